// The road of one typed line through the real main window: keys and input-method commits sent to
// Edit1 as the window system delivers them, the view's text, the dictionary's bytes and the sound
// commands that were sent. Each test function runs in an empty working folder of its own with a new
// application and main window; the sound commands are taken by a sink that records their texts
// (the playing itself is tested with the sound room).
#include <sys/file.h>

#include <QSignalSpy>
#include <QtTest>
#include <optional>

#include "BoxAnswerer.h"
#include "FreshApplication.h"
#include "Mci.h"
#include "ReplyEngine.h"
#include "TestSupport.h"
#include "Unit2.h"

namespace {

const char kDictionary[] = "korimeltaa.dic";
const QByteArray kNoFile;  // the dictionary does not exist

// One thing that reaches the field: a key press with the text X sends for it, a commit of the input
// method, or text put into the field without any key (as a paste does).
struct Step {
  enum Kind { Key, Commit, Put };
  Kind kind = Key;
  int key = Qt::Key_unknown;
  int mods = Qt::NoModifier;
  QString text;
};
using Steps = QList<Step>;

Steps Press(Qt::Key key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  return {Step{Step::Key, key, int(mods), text}};
}
Steps Commit(const QString& text) { return {Step{Step::Commit, 0, 0, text}}; }
Steps Put(const QString& text) { return {Step{Step::Put, 0, 0, text}}; }

// Typed on the keyboard, one key per character: ASCII letters, digits and the space bar with their
// own keys; any other character (a character outside the BMP as its two units in one event) with
// no key code, as X delivers the keysyms that Qt has no key for.
Steps Typed(const QString& text) {
  Steps steps;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    const qsizetype n = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString unit = text.mid(i, n);
    i += n - 1;
    const char16_t u = c.unicode();
    Qt::Key key = Qt::Key_unknown;
    if (u >= u'a' && u <= u'z') key = Qt::Key(Qt::Key_A + (u - u'a'));
    if (u >= u'A' && u <= u'Z') key = Qt::Key(Qt::Key_A + (u - u'A'));
    if (u >= u'0' && u <= u'9') key = Qt::Key(Qt::Key_0 + (u - u'0'));
    if (u == u' ') key = Qt::Key_Space;
    steps += Press(key, unit, u >= u'A' && u <= u'Z' ? Qt::ShiftModifier : Qt::NoModifier);
  }
  return steps;
}

Steps Enter() { return Press(Qt::Key_Return, "\r"); }

// The window's controls, found by their names as the form description gives them.
TEdit* Field() { return Form2->findChild<TEdit*>(QStringLiteral("Edit1")); }
TMemo* View() { return Form2->findChild<TMemo*>(QStringLiteral("Memo1")); }

QString Line(const QString& prefix, const QString& text) { return prefix + text + "\r\n"; }
QString You(const QString& text) { return Line(QStringLiteral("あなた:"), text); }
QString Reply(const QString& text) { return Line(QStringLiteral("コリメ:"), text); }
const QString kLearned = QString::fromStdU16String(std::u16string(korimelta::LearnedMessage));

QByteArray Bytes(const QString& text) { return text.toUtf8(); }

void Send(const Step& step) {
  TEdit* edit = Field();
  switch (step.kind) {
    case Step::Key:
      QTest::sendKeyEvent(QTest::Click, edit, Qt::Key(step.key), step.text, Qt::KeyboardModifiers(step.mods));
      break;
    case Step::Commit: {
      QInputMethodEvent event;
      event.setCommitString(step.text);
      QApplication::sendEvent(edit, &event);
      break;
    }
    case Step::Put:
      edit->insert(step.text);
      break;
  }
}

std::optional<QByteArray> DictionaryBytes() {
  if (!testsupport::Exists(kDictionary)) return std::nullopt;
  return QByteArray::fromStdString(testsupport::ReadBytes(kDictionary));
}

void WriteDictionary(const QByteArray& bytes) {
  if (!bytes.isNull()) testsupport::WriteBytes(kDictionary, bytes.toStdString());
}

// The last line of a view's text (the one that ends it, or that a final line break closes).
QString LastLine(QString view) {
  if (view.endsWith("\r\n")) view.chop(2);
  const qsizetype at = view.lastIndexOf("\r\n");
  return at < 0 ? view : view.mid(at + 2);
}

}  // namespace

Q_DECLARE_METATYPE(Step)

class TypedLineTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void road_data();
  void road();
  void enterSoundComesBeforeTheSearch();
  void dictionaryIsAFolder();
  void dictionaryLockedByAnotherProcess();

 private:
  // The sound commands one sound sends, in the working folder: 'k' the key sound, 'E' Enter's.
  static QStringList SoundCommands(const QString& sounds);
  // Makes the window's first show and waits for the field's focus.
  static bool ShowMainWindow();

  std::optional<testsupport::TempWorkDir> folder_;
  FreshApplication app_;
  QStringList commands_;     // every sound command sent, in order
  QStringList viewAtEnter_;  // the view's text each time the Enter sound started
  std::function<void()> atEnterSound_;  // runs each time the Enter sound starts
};

void TypedLineTest::init() {
  folder_.emplace();
  app_.Start();
  commands_.clear();
  viewAtEnter_.clear();
  atEnterSound_ = nullptr;
  rtl::SetMciCommandSink([this](const std::u16string& command) {
    const QString text = QString::fromStdU16String(command);
    commands_ << text;
    const bool enterSound = commands_.size() >= 2 && commands_[commands_.size() - 2].contains("typewriter-return-1.wav");
    if (text == QStringLiteral("play mp3file") && enterSound) {
      viewAtEnter_ << View()->Lines->Text();
      if (atEnterSound_) atEnterSound_();
    }
    return 0;
  });
  Application->MainFormOnTaskBar = true;
  Application->CreateForm(Form2);
  QVERIFY(Form2);
  QVERIFY(Field());
  QVERIFY(View());
  // The window's creation plays the Enter sound once; the road's own sounds are counted from here.
  QCOMPARE(commands_, SoundCommands(QStringLiteral("E")));
  commands_.clear();
  viewAtEnter_.clear();
}

void TypedLineTest::cleanup() {
  rtl::SetMciCommandSink(nullptr);
  app_.Stop();
  folder_.reset();
}

QStringList TypedLineTest::SoundCommands(const QString& sounds) {
  const QString folder = QDir::currentPath();
  QStringList commands;
  for (QChar sound : sounds) {
    const QString file = sound == u'E' ? "typewriter-return-1.wav" : "typewriter-key-1.wav";
    commands << "stop mp3file" << "close mp3file"
             << QStringLiteral("open \"%1\\%2\" type \"waveaudio\" alias mp3file").arg(folder, file)
             << "play mp3file";
  }
  return commands;
}

bool TypedLineTest::ShowMainWindow() {
  Form2->Show();
  if (!QTest::qWaitForWindowActive(Form2)) return false;
  return QTest::qWaitFor([] { return Field()->hasFocus(); });
}

void TypedLineTest::road_data() {
  QTest::addColumn<QByteArray>("dictionaryBefore");
  QTest::addColumn<QString>("viewBefore");
  QTest::addColumn<Steps>("steps");
  QTest::addColumn<QString>("view");
  QTest::addColumn<QByteArray>("dictionaryAfter");
  QTest::addColumn<QString>("sounds");  // k: the key sound, E: the Enter sound
  QTest::addColumn<QString>("field");

  QTest::newRow("first Enter with no dictionary: the reply is empty, the file is made")
      << kNoFile << "" << Typed("今日は") + Enter() << You("今日は") + Reply("") << Bytes("今日は\r\n")
      << "kkkE" << "";
  QTest::newRow("the second line is answered from the first")
      << kNoFile << "" << Typed("犬が好き") + Enter() + Typed("猫と犬") + Enter()
      << You("犬が好き") + Reply("") + You("猫と犬") + Reply("犬が好き") << Bytes("犬が好き\r\n猫と犬\r\n")
      << "kkkkEkkkE" << "";
  QTest::newRow("ASCII typed with its keys")
      << Bytes("I like Tea\r\n") << "" << Typed("Tea") + Enter() << You("Tea") + Reply("I like Tea")
      << Bytes("I like Tea\r\nTea\r\n") << "kkkE" << "";
  QTest::newRow("Enter on an empty field, a non-empty line learned: the learned message")
      << Bytes("犬\r\n") << "" << Enter() << You("") + Reply(kLearned) << Bytes("犬\r\n\r\n") << "E" << "";
  QTest::newRow("Enter on an empty field, only empty lines learned: an empty reply")
      << Bytes("\r\n") << "" << Enter() << You("") + Reply("") << Bytes("\r\n\r\n") << "E" << "";
  QTest::newRow("Enter on an empty field, no dictionary: an empty line learned")
      << kNoFile << "" << Enter() << You("") + Reply("") << Bytes("\r\n") << "E" << "";
  QTest::newRow("Enter twice: the second runs on the emptied field")
      << kNoFile << "" << Typed("a") + Enter() + Enter() << You("a") + Reply("") + You("") + Reply(kLearned)
      << Bytes("a\r\n\r\n") << "kEE" << "";
  // Trimmed, the keyword 犬 would score on both lines, and the last one would win.
  QTest::newRow("blanks at both ends stay in view, search and dictionary")
      << Bytes("x  犬 y\r\n犬\r\n") << "" << Typed("  犬 ") + Enter() << You("  犬 ") + Reply("x  犬 y")
      << Bytes("x  犬 y\r\n犬\r\n  犬 \r\n") << "kkkkE" << "";
  {
    // Beyond the 32767 units a plain line field would keep; its one keyword stands at the very end.
    const QString longLine = QString(40000, QChar(u'あ')) + QStringLiteral("象");
    QTest::newRow("a very long line stays whole")
        << Bytes("象の話\r\n猫\r\n") << "" << Put(longLine) + Enter() << You(longLine) + Reply("象の話")
        << Bytes("象の話\r\n猫\r\n" + longLine + "\r\n") << "E" << "";
  }
  QTest::newRow("a key sound for each character (control codes too), none for Tab, arrows, Delete")
      << kNoFile << ""
      << Press(Qt::Key_Backspace, "\b") + Press(Qt::Key_Escape, "\x1b") +
             Press(Qt::Key_J, "\n", Qt::ControlModifier) + Press(Qt::Key_A, "\x01", Qt::ControlModifier) +
             Press(Qt::Key_Tab, "\t") + Press(Qt::Key_Left, "") +
             Press(Qt::Key_Delete, "\x7f") + Press(Qt::Key_Home, "") + Press(Qt::Key_F5, "") +
             Press(Qt::Key_Shift, "", Qt::ShiftModifier) + Typed("ab") + Press(Qt::Key_Left, "") +
             Press(Qt::Key_Delete, "\x7f") + Press(Qt::Key_Backspace, "\b")
      << "" << kNoFile << "kkkkkkk" << "";
  QTest::newRow("a commit of the input method: one key sound per UTF-16 unit")
      << kNoFile << "" << Commit("日本語") + Commit("\U00020BB7") + Typed("\U00020BB7") << "" << kNoFile
      << "kkkkkkk" << "日本語\U00020BB7\U00020BB7";
  QTest::newRow("a committed line sent with Enter")
      << kNoFile << "" << Commit("日本語") + Enter() << You("日本語") + Reply("") << Bytes("日本語\r\n") << "kkkE"
      << "";
  QTest::newRow("an Enter inside a commit sends what was committed before it")
      << kNoFile << "" << Commit("今日は\r明日") << You("今日は") + Reply("") << Bytes("今日は\r\n") << "kkkEkk"
      << "明日";
  QTest::newRow("keypad Enter runs the road")
      << kNoFile << "" << Typed("a") + Press(Qt::Key_Enter, "\r", Qt::KeypadModifier) << You("a") + Reply("")
      << Bytes("a\r\n") << "kE" << "";
  QTest::newRow("Ctrl+M runs the road")
      << kNoFile << "" << Typed("a") + Press(Qt::Key_M, "\r", Qt::ControlModifier) << You("a") + Reply("")
      << Bytes("a\r\n") << "kE" << "";
  QTest::newRow("a view that ends without a line break")
      << Bytes("後で\r\n") << QStringLiteral("あなた:前\r\nコリメ:後")
      << Typed("後") + Enter()
      << QStringLiteral("あなた:前\r\nコリメ:後\r\nあなた:後\r\nコリメ:後で") << Bytes("後で\r\n後\r\n") << "kE"
      << "";
  QTest::newRow("a view that ends with a line break")
      << kNoFile << You("前") + Reply("後") << Typed("x") + Enter() << You("前") + Reply("後") + You("x") + Reply("")
      << Bytes("x\r\n") << "kE" << "";
}

void TypedLineTest::road() {
  QFETCH(QByteArray, dictionaryBefore);
  QFETCH(QString, viewBefore);
  QFETCH(Steps, steps);
  QFETCH(QString, view);
  QFETCH(QByteArray, dictionaryAfter);
  QFETCH(QString, sounds);
  QFETCH(QString, field);
  WriteDictionary(dictionaryBefore);
  View()->Lines->SetText(viewBefore);
  QVERIFY(ShowMainWindow());
  QSignalSpy returns(Field(), &QLineEdit::returnPressed);
  BoxAnswerer answerer;

  for (const Step& step : steps) Send(step);

  QCOMPARE(View()->Lines->Text(), view);
  QCOMPARE(DictionaryBytes().value_or(kNoFile), dictionaryAfter);
  QCOMPARE(commands_, SoundCommands(sounds));
  QCOMPARE(Field()->Text(), field);
  // Every Enter was consumed: the field itself never received one.
  QCOMPARE(returns.count(), 0);
  QVERIFY(answerer.boxes.isEmpty());
  // When the Enter sound started, the typed line was the view's last line: no reply yet.
  QCOMPARE(viewAtEnter_.size(), sounds.count(u'E'));
  for (const QString& shown : viewAtEnter_) QVERIFY2(LastLine(shown).startsWith("あなた:"), qPrintable(shown));
  // The newest line is in sight.
  QVERIFY(View()->viewport()->rect().contains(View()->cursorRect()));
}

void TypedLineTest::enterSoundComesBeforeTheSearch() {
  // A line that reaches the dictionary only as the Enter sound starts is found: the search runs
  // after the sound.
  WriteDictionary(Bytes("犬が好き\r\n"));
  atEnterSound_ = [] {
    const std::string bytes = testsupport::ReadBytes(kDictionary);
    testsupport::WriteBytes(kDictionary, bytes + Bytes("猫が好き\r\n").toStdString());
  };
  QVERIFY(ShowMainWindow());
  for (const Step& step : Typed("猫") + Enter()) Send(step);
  QCOMPARE(viewAtEnter_, QStringList{You("猫")});
  QCOMPARE(View()->Lines->Text(), You("猫") + Reply("猫が好き"));
  QCOMPARE(DictionaryBytes().value_or(kNoFile), Bytes("犬が好き\r\n猫が好き\r\n猫\r\n"));
}

void TypedLineTest::dictionaryIsAFolder() {
  QVERIFY(QDir().mkdir(kDictionary));
  QVERIFY(ShowMainWindow());
  QSignalSpy returns(Field(), &QLineEdit::returnPressed);
  {
    BoxAnswerer answerer;
    for (const Step& step : Typed("abc") + Enter()) Send(step);
    // The search finds no file and answers with the empty text; the learning fails.
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].text, QStringLiteral("ファイルへのアクセスが拒否されました."));
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes[0].title, Application->Title);
  }
  QCOMPARE(View()->Lines->Text(), You("abc") + Reply(""));
  QCOMPARE(Field()->Text(), QStringLiteral("abc"));
  QCOMPARE(returns.count(), 0);
  QVERIFY(QFileInfo(kDictionary).isDir());
  QVERIFY(QDir(kDictionary).isEmpty());
  QCOMPARE(commands_, SoundCommands("kkkE"));

  // Once the folder is gone, the next Enter runs the whole road on the text the field kept.
  QVERIFY(QDir().rmdir(kDictionary));
  BoxAnswerer answerer;
  Send(Enter().first());
  QVERIFY(answerer.boxes.isEmpty());
  QCOMPARE(View()->Lines->Text(), You("abc") + Reply("") + You("abc") + Reply(""));
  QCOMPARE(DictionaryBytes().value_or(kNoFile), Bytes("abc\r\n"));
  QCOMPARE(Field()->Text(), QString());
  QCOMPARE(commands_, SoundCommands("kkkEE"));
}

void TypedLineTest::dictionaryLockedByAnotherProcess() {
  const QByteArray before = Bytes("犬が好き\r\n");
  WriteDictionary(before);
  QVERIFY(ShowMainWindow());
  QSignalSpy returns(Field(), &QLineEdit::returnPressed);
  {
    testsupport::LockHolder other(kDictionary, LOCK_EX);
    QVERIFY(other.holding());
    BoxAnswerer answerer;
    for (const Step& step : Typed("犬") + Enter()) Send(step);
    // The search fails: the road ends after the user's line, nothing is learned.
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].text, QStringLiteral("I/O エラー 32."));
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
  }
  QCOMPARE(View()->Lines->Text(), You("犬"));
  QCOMPARE(DictionaryBytes().value_or(kNoFile), before);
  QCOMPARE(Field()->Text(), QStringLiteral("犬"));
  QCOMPARE(returns.count(), 0);
  QCOMPARE(commands_, SoundCommands("kE"));

  // The other process has let go: the next Enter runs the whole road again.
  BoxAnswerer answerer;
  Send(Enter().first());
  QVERIFY(answerer.boxes.isEmpty());
  QCOMPARE(View()->Lines->Text(), You("犬") + You("犬") + Reply("犬が好き"));
  QCOMPARE(DictionaryBytes().value_or(kNoFile), Bytes("犬が好き\r\n犬\r\n"));
  QCOMPARE(Field()->Text(), QString());
  QCOMPARE(commands_, SoundCommands("kEE"));
}

KORIMELTA_QT_TEST_MAIN(TypedLineTest)

#include "TypedLineTest.moc"
