// The program's start: the application object, the main window, the message loop. A failure that
// escapes the start-up ends in the last-chance box and exit code 1; without a display to open the
// window on, the program says so on standard error and ends with exit code 1.
#include "ErrorBox.h"
#include "Forms.h"
#include "Unit2.h"

#include <cstdio>
#include <string>

int main(int argc, char* argv[]) {
  // Without a display Qt would abort with advice to reinstall it; one line of our own instead.
  const std::string noDisplay = NoDisplayReason(argc, argv);
  if (!noDisplay.empty()) {
    std::fprintf(stderr, "korimelta: there is no display to open the window on (%s)\n", noDisplay.c_str());
    return 1;
  }
  TApplication application(argc, argv);
  try {
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(Form2);
    Application->Run();
  } catch (...) {
    return ShowLastChanceError(argc > 0 ? argv[0] : nullptr);
  }
  return 0;
}
