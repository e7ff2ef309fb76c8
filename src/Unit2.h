// The main window: a borderless window with the banner, the conversation view, the input field,
// a label and the "X" button. Its controls and their look come from Unit2.ui.
#pragma once
#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "ui_Unit2.h"

class TForm2 : public TForm, public Ui_TForm2 {
  Q_OBJECT
 public:
  TForm2();

  // Handlers, bound to their events in the constructor.
  void Button1Click(TObject* Sender);
  void Memo1Click(TObject* Sender);
  void Edit1KeyPress(TObject* Sender, Char& Key);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormCreate(TObject* Sender);

  // The window's own hit test: its whole surface answers as caption.
  void FormNCHitTest(TWMNCHitTest& Message);
};

extern TForm2* Form2;
