#include <QtTest>

#include "Forms.h"
#include "ToolkitTests.h"

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  int status = 0;
  {
    TextRulesTest t;
    status |= QTest::qExec(&t, argc, argv);
  }
  {
    JpegTest t;
    status |= QTest::qExec(&t, argc, argv);
  }
  {
    EditTest t;
    status |= QTest::qExec(&t, argc, argv);
  }
  {
    MemoTest t;
    status |= QTest::qExec(&t, argc, argv);
  }
  {
    ButtonTest t;
    status |= QTest::qExec(&t, argc, argv);
  }
  {
    // Last: it creates the main window and ends the loop.
    FormTest t;
    status |= QTest::qExec(&t, argc, argv);
  }
  return status;
}
