// The dialogue log through the real main window on the offscreen platform: the load when the window
// is created and the save when it closes, the Enter sound after each (the commands observed at the
// sound layer), the pause after the closing sound, the real error box answered from a timer for every
// failure, and the save at the end of the session.
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>
#include <memory>

#include "BoxAnswerer.h"
#include "FreshApplication.h"
#include "CurrentDirectory.h"
#include "FileSystem.h"
#include "Mci.h"
#include "StringListFile.h"
#include "TestSupport.h"
#include "Unit2.h"

using testsupport::LockHolder;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {

const std::string kLog = "daialogs.log";
const std::string kBom = "\xEF\xBB\xBF";

// A sound command as the sound layer got it, with what the window and the log held at that moment.
struct SoundCommand {
  QString text;
  qint64 atMs = 0;
  bool windowVisible = false;
  QString view;
  std::string log;
};

// The box's words for a message: a "." follows a last unit above U+002E.
QString Boxed(const std::u16string& message) {
  QString text = QString::fromStdU16String(message);
  if (!text.isEmpty() && text.back().unicode() > u'.') text += QLatin1Char('.');
  return text;
}

std::u16string Words(int err) {
  std::u16string words = rtl::SysErrorMessage(err);
  while (!words.empty() && (words.back() <= u' ' || words.back() == u'.')) words.pop_back();
  return words;
}

QString CreateMessage(int err) {
  return Boxed(u"ファイル \"" + rtl::GetCurrentDir() + u"/daialogs.log\" を作成できません。" + Words(err));
}

QString OpenMessage(int err) {
  return Boxed(u"ファイル " + rtl::GetCurrentDir() + u"/daialogs.log は開けません。 " + Words(err) + u" ");
}

QStringList Entries() { return QDir::current().entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }

}  // namespace

class DialogueLogTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void conversationCarriesOverAndSoundsFollowLoadAndSave();
  void aRunClosedWithNothingTypedLoadsNextTimeWithoutAMessage();
  void aFolderNamedLikeTheLogFailsEveryClose();
  void aReadOnlyLogLoadsAndFailsTheCloseUntilWritable();
  void aLogHeldByAnotherProcessFailsTheLoadBeforeTheWindowShows();
  void aFullDiskLeavesTheFormerLogWhole();
  void aNulCutsTheViewAndTheBackupKeepsTheFormerLog();
  void theSavedTextIsTheViewsTextWhateverItHolds();
  void theEndOfTheSessionSavesWithoutSoundPauseOrBox();

 private:
  // Creates the window as the start-up does (the creation handler, then the first show).
  void Open();
  // A close request from outside (the window manager's close); returns how long it took.
  qint64 CloseRequest();
  // Types a line and Enter into the field.
  void Type(const QString& line);
  QStringList CommandTexts() const {
    QStringList texts;
    for (const SoundCommand& c : commands_) texts << c.text;
    return texts;
  }
  // The four commands of the Enter sound, as the sound layer gets them.
  QStringList EnterSound() const {
    return {QStringLiteral("stop mp3file"), QStringLiteral("close mp3file"),
            QStringLiteral("open \"%1\\typewriter-return-1.wav\" type \"waveaudio\" alias mp3file")
                .arg(QString::fromStdU16String(rtl::GetCurrentDir())),
            QStringLiteral("play mp3file")};
  }

  std::unique_ptr<testsupport::TempWorkDir> dir_;
  std::unique_ptr<TForm2> form_;
  FreshApplication app_;
  std::unique_ptr<BoxAnswerer> answerer_;
  QList<SoundCommand> commands_;
  QElapsedTimer clock_;
};

void DialogueLogTest::init() {
  dir_ = std::make_unique<testsupport::TempWorkDir>();
  app_.Start();
  answerer_ = std::make_unique<BoxAnswerer>();
  commands_.clear();
  clock_.start();
  rtl::SetMciCommandSink([this](const std::u16string& command) {
    SoundCommand c;
    c.text = QString::fromStdU16String(command);
    c.atMs = clock_.elapsed();
    c.windowVisible = form_ && form_->isVisible();
    c.view = form_ ? form_->Memo1->Lines->Text() : QString();
    c.log = testsupport::Exists(kLog) && !QFileInfo(QString::fromStdString(kLog)).isDir() ? ReadBytes(kLog) : "";
    commands_.append(c);
    return 0;
  });
}

void DialogueLogTest::cleanup() {
  rtl::SetMciCommandSink({});
  form_.reset();
  answerer_.reset();
  app_.Stop();
  dir_.reset();
}

void DialogueLogTest::Open() {
  form_ = std::make_unique<TForm2>();
  form_->DoCreate();
  form_->Show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

qint64 DialogueLogTest::CloseRequest() {
  QElapsedTimer took;
  took.start();
  form_->close();
  return took.elapsed();
}

void DialogueLogTest::Type(const QString& line) {
  form_->Edit1->SetText(line);
  QTest::sendKeyEvent(QTest::Click, form_->Edit1, Qt::Key_Return, QStringLiteral("\r"), Qt::NoModifier);
}

void DialogueLogTest::conversationCarriesOverAndSoundsFollowLoadAndSave() {
  WriteBytes(kLog, kBom + "あなた:前の\r\nコリメ:\r\n");
  Open();
  QCOMPARE(form_->Memo1->Lines->Text(), QStringLiteral("あなた:前の\r\nコリメ:\r\n"));
  // The opening sound came after the load, before the window showed.
  QCOMPARE(CommandTexts(), EnterSound());
  QCOMPARE(commands_.last().view, QStringLiteral("あなた:前の\r\nコリメ:\r\n"));
  QVERIFY(!commands_.last().windowVisible);
  QVERIFY(answerer_->boxes.isEmpty());

  Type(QStringLiteral("猫"));
  const QString shown = form_->Memo1->Lines->Text();
  commands_.clear();
  const qint64 took = CloseRequest();
  QVERIFY(answerer_->boxes.isEmpty());
  const std::string saved = kBom + shown.toStdString();
  QCOMPARE(ReadBytes(kLog), saved);
  // The closing sound after the save, with the window on screen; the pause after it.
  QCOMPARE(CommandTexts(), EnterSound());
  QCOMPARE(commands_.last().log, saved);
  QVERIFY(commands_.last().windowVisible);
  QVERIFY2(took >= 1500, qPrintable(QString::number(took)));
  QVERIFY(clock_.elapsed() - commands_.last().atMs >= 1500);
  QVERIFY(!form_->isVisible());

  // The next run shows the conversation.
  commands_.clear();
  Open();
  QCOMPARE(form_->Memo1->Lines->Text(), shown);
  QCOMPARE(Entries(), (QStringList{QStringLiteral("daialogs.log"), QStringLiteral("korimeltaa.dic")}));
}

void DialogueLogTest::aRunClosedWithNothingTypedLoadsNextTimeWithoutAMessage() {
  Open();
  QCOMPARE(CommandTexts(), EnterSound());
  CloseRequest();
  // The code page of the test's locale is UTF-8: the log holds the BOM alone.
  QCOMPARE(ReadBytes(kLog), kBom);
  commands_.clear();
  Open();
  QVERIFY(answerer_->boxes.isEmpty());
  QVERIFY(form_->Memo1->Lines->Text().isEmpty());
  QCOMPARE(CommandTexts(), EnterSound());
}

void DialogueLogTest::aFolderNamedLikeTheLogFailsEveryClose() {
  QVERIFY(QDir().mkdir(QStringLiteral("daialogs.log")));
  Open();
  QVERIFY(answerer_->boxes.isEmpty());
  QVERIFY(form_->Memo1->Lines->Text().isEmpty());
  QCOMPARE(CommandTexts(), EnterSound());
  Type(QStringLiteral("猫"));
  for (int attempt = 1; attempt <= 2; ++attempt) {
    commands_.clear();
    const qint64 took = CloseRequest();
    QCOMPARE(answerer_->boxes.size(), attempt);
    QCOMPARE(answerer_->boxes.last().text, CreateMessage(EISDIR));
    QCOMPARE(answerer_->boxes.last().icon, QMessageBox::Critical);
    QVERIFY(commands_.isEmpty());
    QVERIFY(took < 1500);
    QVERIFY(form_->isVisible());
  }
  QVERIFY(QFileInfo(QStringLiteral("daialogs.log")).isDir());
}

void DialogueLogTest::aReadOnlyLogLoadsAndFailsTheCloseUntilWritable() {
  WriteBytes(kLog, kBom + "あなた:前の\r\n");
  QCOMPARE(chmod(kLog.c_str(), 0444), 0);
  Open();
  QVERIFY(answerer_->boxes.isEmpty());
  QCOMPARE(form_->Memo1->Lines->Text(), QStringLiteral("あなた:前の\r\n"));
  QCOMPARE(CommandTexts(), EnterSound());
  commands_.clear();
  CloseRequest();
  QCOMPARE(answerer_->boxes.size(), 1);
  QCOMPARE(answerer_->boxes.last().text, CreateMessage(EACCES));
  QVERIFY(commands_.isEmpty());
  QVERIFY(form_->isVisible());
  // The conversation goes on.
  Type(QStringLiteral("猫"));
  const QString shown = form_->Memo1->Lines->Text();
  QCOMPARE(chmod(kLog.c_str(), 0644), 0);
  commands_.clear();
  CloseRequest();
  QCOMPARE(answerer_->boxes.size(), 1);
  QCOMPARE(ReadBytes(kLog), kBom + shown.toStdString());
  QCOMPARE(CommandTexts(), EnterSound());
}

void DialogueLogTest::aLogHeldByAnotherProcessFailsTheLoadBeforeTheWindowShows() {
  WriteBytes(kLog, kBom + "あなた:前の\r\n");
  {
    LockHolder holder(kLog, LOCK_EX);
    QVERIFY(holder.holding());
    form_ = std::make_unique<TForm2>();
    form_->DoCreate();
    // The box was shown and answered while the window was not yet on screen.
    QCOMPARE(answerer_->boxes.size(), 1);
    QVERIFY(!form_->isVisible());
    QCOMPARE(answerer_->boxes.last().text, OpenMessage(EWOULDBLOCK));
    QVERIFY(commands_.isEmpty());
  }
  form_->Show();
  QVERIFY(form_->Memo1->Lines->Text().isEmpty());
  // The log the window never showed is kept at the close.
  Type(QStringLiteral("猫"));
  CloseRequest();
  QCOMPARE(answerer_->boxes.size(), 1);
  QCOMPARE(ReadBytes(rtl::BackupName(kLog, 1)), kBom + "あなた:前の\r\n");
  QCOMPARE(ReadBytes(kLog), kBom + form_->Memo1->Lines->Text().toStdString());
}

void DialogueLogTest::aFullDiskLeavesTheFormerLogWhole() {
  const std::string former = kBom + "あなた:前の\r\n";
  WriteBytes(kLog, former);
  Open();
  Type(QString(3000, QLatin1Char('x')));
  // No file of this process may grow beyond 2048 bytes for a while: the log's write fails as on a
  // full disk.
  struct rlimit saved;
  QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const struct rlimit small = {2048, saved.rlim_max};
  auto* oldHandler = signal(SIGXFSZ, SIG_IGN);
  QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
  commands_.clear();
  CloseRequest();
  QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
  signal(SIGXFSZ, oldHandler);
  QCOMPARE(answerer_->boxes.size(), 1);
  QCOMPARE(answerer_->boxes.last().text, QStringLiteral("ストリームへの書き込みエラー."));
  QVERIFY(commands_.isEmpty());
  QVERIFY(form_->isVisible());
  QCOMPARE(ReadBytes(kLog), former);
  QCOMPARE(Entries(), (QStringList{QStringLiteral("daialogs.log"), QStringLiteral("korimeltaa.dic")}));
  // With room again the close goes through.
  CloseRequest();
  QCOMPARE(answerer_->boxes.size(), 1);
  QCOMPARE(ReadBytes(kLog), kBom + form_->Memo1->Lines->Text().toStdString());
}

void DialogueLogTest::aNulCutsTheViewAndTheBackupKeepsTheFormerLog() {
  const std::string former = kBom + "a\r\nb" + std::string(1, '\0') + "c\r\n";
  WriteBytes(kLog, former);
  Open();
  QVERIFY(answerer_->boxes.isEmpty());
  QCOMPARE(form_->Memo1->Lines->Text(), QStringLiteral("a\r\nb"));
  CloseRequest();
  QCOMPARE(ReadBytes(kLog), kBom + "a\r\nb");
  QCOMPARE(ReadBytes(rtl::BackupName(kLog, 1)), former);
}

// The text that a save writes is the view's text as its document holds it (lines separated by CR LF),
// whatever the loaded text and the added lines held, and after a change that came another way.
void DialogueLogTest::theSavedTextIsTheViewsTextWhateverItHolds() {
  Open();
  TStrings* lines = form_->Memo1->Lines;
  auto documentText = [this] {
    QString raw = form_->Memo1->document()->toRawText();
    return raw.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
  };
  struct Case {
    const char* what;
    QString loaded;
    QStringList added;
  };
  const QChar nbsp(0x00A0), lineSep(0x2028), paraSep(0x2029), frame(0xFDD0), tab(u'\t');
  const QList<Case> cases = {
      {"empty, nothing added", QString(), {}},
      {"CR LF lines and two added", QStringLiteral("a\r\nb\r\n"), {QStringLiteral("c"), QStringLiteral("d")}},
      {"no final break", QStringLiteral("a\r\nb"), {QStringLiteral("c")}},
      {"no-break space, U+2028 and a tab stay", QStringLiteral("x") + nbsp + lineSep + tab, {QString(lineSep) + nbsp}},
      {"a lone CR and a lone LF loaded", QStringLiteral("a\rb\nc"), {QStringLiteral("d")}},
      {"U+2029 and a frame mark added", QStringLiteral("a\r\n"), {QString(paraSep), QString(frame) + QLatin1Char('x')}},
      {"a CR LF inside an added line", QString(), {QStringLiteral("p\r\nq"), QStringLiteral("r\ns")}},
      {"a NUL cuts the loaded text", QStringLiteral("a") + QChar(0) + QLatin1Char('b'), {QStringLiteral("c")}},
  };
  for (const Case& c : cases) {
    lines->SetText(c.loaded);
    QCOMPARE(lines->Text(), documentText());
    for (const QString& line : c.added) {
      lines->Add(line);
      QVERIFY2(lines->Text() == documentText(), c.what);
    }
    lines->SaveToFile(QStringLiteral("daialogs.log"));
    QVERIFY2(ReadBytes(kLog) == kBom + documentText().toStdString(), c.what);
  }
  // A change that does not come through the line list.
  lines->SetText(QStringLiteral("a\r\n"));
  form_->Memo1->appendPlainText(QStringLiteral("b"));
  QCOMPARE(lines->Text(), documentText());
  lines->Add(QStringLiteral("c"));
  QCOMPARE(lines->Text(), documentText());
  form_->Memo1->document()->setPlainText(QStringLiteral("d"));
  QCOMPARE(lines->Text(), QStringLiteral("d"));
}

void DialogueLogTest::theEndOfTheSessionSavesWithoutSoundPauseOrBox() {
  // The last test: the application ends its session only once.
  Open();
  Type(QStringLiteral("猫"));
  const QString shown = form_->Memo1->Lines->Text();
  commands_.clear();
  QElapsedTimer took;
  took.start();
  // The session manager's end of the session reaches the application as the quit request (an end
  // signal takes the same road: see the signal test, which sends it to the program itself).
  QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
  QTRY_VERIFY(testsupport::Exists(kLog));
  QCOMPARE(ReadBytes(kLog), kBom + shown.toStdString());
  QVERIFY2(took.elapsed() < 1500, qPrintable(QString::number(took.elapsed())));
  QVERIFY(commands_.isEmpty());
  QVERIFY(answerer_->boxes.isEmpty());
  QVERIFY(Application->Terminated());
}

KORIMELTA_QT_TEST_MAIN(DialogueLogTest)

#include "DialogueLogTest.moc"
