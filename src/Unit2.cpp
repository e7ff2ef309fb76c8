#include "Unit2.h"

#include <string>

#include "FileSystem.h"
#include "ReplyEngine.h"
#include "Sleep.h"
#include "TypingSound.h"

namespace {

// The prefixes of the user's lines and of the replies: no blank after the ASCII colon.
const QString kYouPrefix = QStringLiteral("あなた:");
const QString kReplyPrefix = QStringLiteral("コリメ:");
// The dialogue log, in the current working directory.
const QString kLogName = QStringLiteral("daialogs.log");

}  // namespace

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
  // At log-off, shut-down or an end signal the conversation is saved without the close's sound and
  // pause.
  if (Application) Application->OnEndSession = [this] { Memo1->Lines->SaveToFile(kLogName); };
}

void TForm2::Button1Click(TObject* /*Sender*/) { Close(); }

void TForm2::Memo1Click(TObject* /*Sender*/) { Edit1->SetFocus(); }

void TForm2::Edit1KeyPress(TObject* /*Sender*/, Char& Key) {
  if (Key != 13) {
    PlayTypingSound(TypewriterKeySound);
    return;
  }
  // Enter: the road of one typed line. The text is taken as the field holds it (nothing runs that
  // could change it until the end), and a failure of the search or the learning ends the road there:
  // the field keeps its text and the Enter is consumed all the same.
  const QString text = Edit1->Text();
  Memo1->Lines->Add(kYouPrefix + text);
  PlayTypingSound(TypewriterReturnSound);
  const std::u16string input = text.toStdU16String();
  const std::u16string reply = korimelta::FindReply(input);
  Memo1->Lines->Add(kReplyPrefix + QString::fromStdU16String(reply));
  korimelta::LearnInput(input);
  Edit1->SetText(QString());
  Key = 0;
}

void TForm2::FormClose(TObject* /*Sender*/, TCloseAction& /*Action*/) {
  // A failed save ends the handler: no sound, no pause, and the window stays.
  Memo1->Lines->SaveToFile(kLogName);
  PlayTypingSound(TypewriterReturnSound);
  // The window stays on screen while the sound plays on.
  rtl::Sleep(1500);
}

void TForm2::FormCreate(TObject* /*Sender*/) {
  // A failed load ends the handler before the sound; the window then opens with an empty view.
  if (rtl::FileExists(kLogName.toStdU16String())) Memo1->Lines->LoadFromFile(kLogName);
  PlayTypingSound(TypewriterReturnSound);
}

void TForm2::FormNCHitTest(TWMNCHitTest& Message) { Message.Result = HTCAPTION; }
