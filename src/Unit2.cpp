#include "Unit2.h"

TForm2* Form2 = nullptr;

TForm2::TForm2() {
  // The banner lives in the form's resources, linked in with the form's library.
  Q_INIT_RESOURCE(assets);
  setupUi(this);
  OnCreate = Bind(this, &TForm2::FormCreate);
  OnClose = Bind(this, &TForm2::FormClose);
  OnNCHitTest = Bind(this, &TForm2::FormNCHitTest);
  Button1->OnClick = Bind(this, &TForm2::Button1Click);
  Memo1->OnClick = Bind(this, &TForm2::Memo1Click);
  Edit1->OnKeyPress = Bind(this, &TForm2::Edit1KeyPress);
}

void TForm2::Button1Click(TObject* /*Sender*/) { Close(); }

void TForm2::Memo1Click(TObject* /*Sender*/) { Edit1->SetFocus(); }

void TForm2::Edit1KeyPress(TObject* /*Sender*/, Char& /*Key*/) {}

void TForm2::FormClose(TObject* /*Sender*/, TCloseAction& /*Action*/) {}

void TForm2::FormCreate(TObject* /*Sender*/) {}

void TForm2::FormNCHitTest(TWMNCHitTest& Message) { Message.Result = HTCAPTION; }
