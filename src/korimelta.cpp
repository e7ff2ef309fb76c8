// The program's start: the application object, the main window, the message loop. A failure that
// escapes the start-up ends in the last-chance box and exit code 1.
#include "ErrorBox.h"
#include "Forms.h"
#include "Unit2.h"

int main(int argc, char* argv[]) {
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
