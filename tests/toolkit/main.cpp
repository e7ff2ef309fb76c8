#include <QtTest>

#include "Forms.h"
#include "ToolkitTests.h"

namespace {

template <class Test>
int Run(int argc, char** argv) {
  Test test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  int status = 0;
  status |= Run<TextRulesTest>(argc, argv);
  status |= Run<JpegTest>(argc, argv);
  status |= Run<EditTest>(argc, argv);
  status |= Run<MemoTest>(argc, argv);
  status |= Run<ButtonTest>(argc, argv);
  // Last: it creates the main window and ends the loop.
  status |= Run<FormTest>(argc, argv);
  return status;
}
