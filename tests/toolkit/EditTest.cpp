// The one-line field's key hook: which characters reach it, one UTF-16 unit a call, before the
// field receives them; and what the field does with what the hook leaves.
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "BoxAnswerer.h"
#include "Exceptions.h"
#include "StdCtrls.h"
#include "FreshApplication.h"


namespace {

// A window holding the field and a second control that can take the focus.
struct Window {
  // The field and the other button are children of top, so deleting the Window also deletes them.
  QWidget top;
  TEdit* edit = new TEdit(&top);
  QPushButton* other = new QPushButton("other", &top);
  QList<int> seen;  // every character the hook was offered

  Window() {
    top.resize(300, 100);
    edit->setGeometry(10, 10, 200, 21);
    other->setGeometry(10, 50, 80, 25);
    // Because other takes the focus only by click, Tab cannot move the focus away from the field.
    // keyReachesHook relies on this when it checks that the focus stays put.
    other->setFocusPolicy(Qt::ClickFocus);  // the field is the only tab stop, as in the main window
    // Records each unit that is offered before the field handles it. The tests that replace
    // OnKeyPress stop this recording.
    edit->OnKeyPress = [this](TObject*, Char& key) { seen.append(key); };
    top.show();
    top.activateWindow();
    edit->setFocus();
  }
};

// Holds the current test's window for the free helpers and the hook lambdas. init creates it and
// cleanup deletes it.
Window* window = nullptr;

// Sends a press and a release carrying text. The text, not the key code, is what the field treats
// as the typed character; for example, Ctrl+M with "\r" is offered as 13, just like Enter.
void Type(Qt::Key key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QTest::sendKeyEvent(QTest::Click, window->edit, key, text, mods);
}

// Delivers a finished input-method commit with no preedit, as an input method would after
// conversion.
void Commit(const QString& text) {
  QInputMethodEvent event;
  event.setCommitString(text);
  QApplication::sendEvent(window->edit, &event);
}

}  // namespace

class EditTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void keyReachesHook_data();
  void keyReachesHook();
  void inputMethodCommit_data();
  void inputMethodCommit();
  void commitEntersUnitByUnit();
  void hookSwallowsCharacter();
  void swallowedEnterDoesNothing();
  void failingHookShowsBoxAndSwallows();
  void hookReplacesCharacter();
  void noLengthLimit();
  void autoSelect_data();
  void autoSelect();

 private:
  FreshApplication app_;
};

void EditTest::init() {
  app_.Start();
  window = new Window;
  QVERIFY(QTest::qWaitForWindowActive(&window->top));
  // The focus may arrive only after the window is activated, so this waits for it rather than
  // checking once.
  QTRY_VERIFY(window->edit->hasFocus());
}

void EditTest::cleanup() {
  // The window is deleted before the application is stopped, so its widgets do not outlive the
  // application.
  delete window;
  window = nullptr;
  app_.Stop();
}

// offered lists the UTF-16 units the hook saw, in order. An empty list means the key never reached
// the hook: Tab, arrows, F5, Shift alone, Alt+A as a menu key, and Delete even though it carries
// "\x7f".
void EditTest::keyReachesHook_data() {
  QTest::addColumn<Qt::Key>("key");
  QTest::addColumn<int>("mods");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("before");
  QTest::addColumn<int>("cursor");
  QTest::addColumn<QList<int>>("offered");
  QTest::addColumn<QString>("after");
  const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
  QTest::newRow("letter") << Qt::Key_A << none << "a" << "" << 0 << QList<int>{97} << "a";
  QTest::newRow("backspace reaches the hook, then deletes")
      << Qt::Key_Backspace << none << "\b" << "ab" << 2 << QList<int>{8} << "a";
  // In an empty field Backspace is still offered as 8 and simply deletes nothing.
  QTest::newRow("backspace in an empty field") << Qt::Key_Backspace << none << "\b" << "" << 0 << QList<int>{8} << "";
  QTest::newRow("escape") << Qt::Key_Escape << none << "\x1b" << "ab" << 2 << QList<int>{27} << "ab";
  QTest::newRow("enter") << Qt::Key_Return << none << "\r" << "ab" << 2 << QList<int>{13} << "ab";
  QTest::newRow("keypad enter") << Qt::Key_Enter << int(Qt::KeypadModifier) << "\r" << "ab" << 2 << QList<int>{13} << "ab";
  QTest::newRow("ctrl+a") << Qt::Key_A << ctrl << "\x01" << "ab" << 2 << QList<int>{1} << "ab";
  QTest::newRow("ctrl+m") << Qt::Key_M << ctrl << "\r" << "ab" << 2 << QList<int>{13} << "ab";
  QTest::newRow("ctrl+j, line feed") << Qt::Key_J << ctrl << "\n" << "ab" << 2 << QList<int>{10} << "ab";
  QTest::newRow("hiragana") << Qt::Key_unknown << none << "あ" << "" << 0 << QList<int>{0x3042} << "あ";
  // U+20BB7 minus 0x10000 is 0x10BB7. Its top ten bits, 0x42, give the high unit 0xD842, and its
  // low ten bits, 0x3B7, give the low unit 0xDFB7.
  QTest::newRow("outside the BMP: two units")
      << Qt::Key_unknown << none << "\U00020BB7" << "" << 0 << QList<int>{0xD842, 0xDFB7} << "\U00020BB7";
  QTest::newRow("tab") << Qt::Key_Tab << none << "\t" << "ab" << 2 << QList<int>{} << "ab";
  QTest::newRow("shift+tab") << Qt::Key_Backtab << shift << "" << "ab" << 2 << QList<int>{} << "ab";
  // With the cursor at 0 in "ab", Delete removes the "a" after the cursor and leaves "b".
  QTest::newRow("delete: no character, the field deletes")
      << Qt::Key_Delete << none << "\x7f" << "ab" << 0 << QList<int>{} << "b";
  QTest::newRow("left arrow") << Qt::Key_Left << none << "" << "ab" << 2 << QList<int>{} << "ab";
  QTest::newRow("F5") << Qt::Key_F5 << none << "" << "ab" << 2 << QList<int>{} << "ab";
  QTest::newRow("alt+a, a menu key") << Qt::Key_A << int(Qt::AltModifier) << "a" << "ab" << 2 << QList<int>{} << "ab";
  QTest::newRow("ctrl+v asks for the paste") << Qt::Key_V << ctrl << "\x16" << "ab" << 2 << QList<int>{22} << "ab";
  QTest::newRow("shift alone") << Qt::Key_Shift << shift << "" << "ab" << 2 << QList<int>{} << "ab";
}

void EditTest::keyReachesHook() {
  QFETCH(Qt::Key, key);
  QFETCH(int, mods);
  QFETCH(QString, text);
  QFETCH(QString, before);
  QFETCH(int, cursor);
  QFETCH(QList<int>, offered);
  QFETCH(QString, after);
  // Sets the text and cursor first so that Backspace and Delete have something to act on.
  window->edit->setText(before);
  window->edit->setCursorPosition(cursor);
  Type(key, text, Qt::KeyboardModifiers(mods));
  QCOMPARE(window->seen, offered);
  QCOMPARE(window->edit->text(), after);
  QVERIFY(window->edit->hasFocus());
}

void EditTest::inputMethodCommit_data() {
  QTest::addColumn<QString>("commit");
  QTest::addColumn<QList<int>>("offered");
  QTest::addColumn<QString>("after");
  QTest::newRow("one character") << "漢" << QList<int>{0x6F22} << "漢";
  QTest::newRow("several units, one call each") << "日本語" << QList<int>{0x65E5, 0x672C, 0x8A9E} << "日本語";
  QTest::newRow("surrogate pair") << "\U00020BB7" << QList<int>{0xD842, 0xDFB7} << "\U00020BB7";
}

void EditTest::inputMethodCommit() {
  QFETCH(QString, commit);
  QFETCH(QList<int>, offered);
  QFETCH(QString, after);
  Commit(commit);
  QCOMPARE(window->seen, offered);
  QCOMPARE(window->edit->text(), after);
}

void EditTest::commitEntersUnitByUnit() {
  // Each committed unit is in the field before the next is offered: an Enter in the middle of a
  // commit (here taken as the typed line's handler takes it: the field read, then emptied) sees the
  // units before it, and the units after it go into the emptied field.
  QStringList fieldAtHook;
  window->edit->OnKeyPress = [&fieldAtHook](TObject*, Char& key) {
    fieldAtHook << window->edit->Text();
    if (key == 13) {
      window->edit->SetText(QString());
      // Setting key to 0 stops the \r from being entered as well.
      key = 0;
    }
  };
  window->edit->setText("x");
  Commit(QStringLiteral("日本\r語\U00020BB7!"));
  // Trace for the units 日 本 \r 語 D842 DFB7 !: the hook sees "x", "x日", "x日本", then "" after the
  // Enter empties the field, then "語" twice. The high surrogate is not in the field when its low
  // partner is offered, so the pair is entered whole. "!" then sees "語" followed by the pair.
  QCOMPARE(fieldAtHook, (QStringList{"x", "x日", "x日本", "", "語", "語", "語\U00020BB7"}));
  QCOMPARE(window->edit->text(), QStringLiteral("語\U00020BB7!"));
}

void EditTest::hookSwallowsCharacter() {
  window->edit->OnKeyPress = [](TObject*, Char& key) {
    if (key == u'b' || key == u'い') key = 0;
  };
  Type(Qt::Key_A, "a");
  Type(Qt::Key_B, "b");
  Type(Qt::Key_C, "c");
  QCOMPARE(window->edit->text(), QStringLiteral("ac"));
  // The swallowed units of a commit are left out of what the field receives.
  Commit("あいう");
  // い is dropped from the commit, while あ and う go in around the gap.
  QCOMPARE(window->edit->text(), QStringLiteral("acあう"));
}

void EditTest::swallowedEnterDoesNothing() {
  QSignalSpy returns(window->edit, &QLineEdit::returnPressed);
  window->edit->setText("line");
  Type(Qt::Key_Return, "\r");
  QCOMPARE(returns.count(), 1);  // left alone, Enter reaches the field

  window->edit->OnKeyPress = [](TObject*, Char& key) {
    if (key == 13) key = 0;
  };
  // Once the hook zeroes 13, the field does not emit returnPressed and its text stays the same.
  Type(Qt::Key_Return, "\r");
  QCOMPARE(returns.count(), 1);
  QCOMPARE(window->edit->text(), QStringLiteral("line"));
}

// A hook that throws shows one critical box whose text has "." added, and the character that
// caused it is not entered. The following "y" goes in normally, so the field is left working.
void EditTest::failingHookShowsBoxAndSwallows() {
  window->edit->OnKeyPress = [](TObject*, Char& key) {
    if (key == u'x') throw rtl::EInOutError(5, u"アクセスが拒否されました");
  };
  // The answerer has to exist before typing, since the modal box opens inside the key event.
  BoxAnswerer answerer;
  Type(Qt::Key_X, "x");
  Type(Qt::Key_Y, "y");
  QCOMPARE(window->edit->text(), QStringLiteral("y"));
  QCOMPARE(answerer.boxes.size(), 1);
  QCOMPARE(answerer.boxes[0].text, QStringLiteral("アクセスが拒否されました."));
  QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
}

void EditTest::hookReplacesCharacter() {
  window->edit->OnKeyPress = [](TObject*, Char& key) {
    if (key == u'a') key = u'A';
  };
  Type(Qt::Key_A, "a");
  // The replacement also applies to a commit: its "a" becomes "A", and "か" passes through
  // unchanged.
  Commit("かa");
  QCOMPARE(window->edit->text(), QStringLiteral("AかA"));
}

void EditTest::noLengthLimit() {
  // The field sets no limit of its own: a long line, set or typed, is kept whole.
  const QString line(40000, QChar(u'あ'));
  window->edit->SetText(line);
  QCOMPARE(window->edit->Text().size(), line.size());
  // Moves the cursor to the end so that the commit and the typed key are appended after the long
  // line.
  window->edit->end(false);
  Commit("いう");
  Type(Qt::Key_A, "a");
  QCOMPARE(window->edit->Text().size(), line.size() + 3);
  QVERIFY(window->edit->Text() == line + QStringLiteral("いうa"));
  // SetText offers nothing to the hook, so only the three units that were committed or typed
  // appear.
  QCOMPARE(window->seen, (QList<int>{0x3044, 0x3046, 97}));
}

void EditTest::autoSelect_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<QString>("selected");
  QTest::newRow("SetFocus") << "SetFocus" << "abc";
  QTest::newRow("Tab from another control") << "tab" << "abc";
  // Gaining the focus by SetFocus or by Tab selects all the text, while a mouse press only places
  // the cursor.
  QTest::newRow("mouse press in the field") << "mouse" << "";
}

void EditTest::autoSelect() {
  QFETCH(QString, how);
  QFETCH(QString, selected);
  window->edit->setText("abc");
  // The focus is moved away first so that each way gives the field a fresh focus-in.
  window->other->setFocus();
  QTRY_VERIFY(window->other->hasFocus());
  if (how == "SetFocus") {
    window->edit->SetFocus();
  } else if (how == "tab") {
    QTest::keyClick(window->other, Qt::Key_Tab);
  } else {
    // (150,10) is inside the 200x21 field.
    QTest::mouseClick(window->edit, Qt::LeftButton, {}, QPoint(150, 10));
  }
  QTRY_VERIFY(window->edit->hasFocus());
  QCOMPARE(window->edit->selectedText(), selected);
  // Changing the focus offers no character to the hook.
  QVERIFY(window->seen.isEmpty());
}

KORIMELTA_QT_TEST_MAIN(EditTest)

#include "EditTest.moc"
