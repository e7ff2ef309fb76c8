// The main window as the program builds it: its stored layout, its first place, the focus and key
// rules, the click on the view, the drag by its surface and the close by the "X" button.
#include <QGlyphRun>
#include <QScrollBar>
#include <QTextLayout>
#include <QtTest>

#include "BoxAnswerer.h"
#include "Unit2.h"

namespace {

// Puts a hook back as it was when the test leaves, whether it passed or not.
template <class Hook>
class Restore {
 public:
  explicit Restore(Hook& hook) : hook_(hook), saved_(hook) {}
  ~Restore() { hook_ = saved_; }
  const Hook& saved() const { return saved_; }

 private:
  Hook& hook_;
  Hook saved_;
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void layout_data();
  void layout();
  void windowAndControls();
  void storedTabOrder();
  void japaneseHasGlyphs_data();
  void japaneseHasGlyphs();
  void bannerIsStretched();
  void firstShowIsCentred();
  void tabStaysInEdit_data();
  void tabStaysInEdit();
  void enterAndEscapeReachKeyPress_data();
  void enterAndEscapeReachKeyPress();
  void memoClickReturnsFocus();
  void memoSelectionHiddenAfterClick();
  void memoPressReleasedOutside();
  void buttonPressReleasedOutside();
  void dragBySurface_data();
  void dragBySurface();
  void xButtonEndsTheLoop();

 private:
  QList<int> offered_;  // characters that reached Edit1's key hook
};

void MainWindowTest::initTestCase() {
  Application->MainFormOnTaskBar = true;
  Application->CreateForm(Form2);
  QVERIFY(Form2);
  QCOMPARE(Application->MainForm(), Form2);
  QVERIFY(!Form2->isVisible());
  // Watch what reaches the key hook, and still run the form's own handler.
  TKeyPressEvent bound = Form2->Edit1->OnKeyPress;
  QVERIFY(bound);
  Form2->Edit1->OnKeyPress = [this, bound](TObject* sender, Char& key) {
    offered_.append(key);
    bound(sender, key);
  };
}

void MainWindowTest::layout_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("className");
  QTest::addColumn<QRect>("rect");
  QTest::addColumn<bool>("tabStop");
  QTest::addColumn<QColor>("fill");  // the control's own fill; invalid where it draws none
  QTest::addColumn<QColor>("text");
  QTest::newRow("Image1") << "Image1" << "TImage" << QRect(0, 0, 463, 113) << false << QColor() << QColor();
  QTest::newRow("Label1") << "Label1" << "TLabel" << QRect(310, 307, 147, 13) << false << QColor()
                          << QColor(Qt::white);
  QTest::newRow("Button1") << "Button1" << "TButton" << QRect(446, 112, 17, 17) << false << QColor() << QColor();
  QTest::newRow("Edit1") << "Edit1" << "TEdit" << QRect(23, 283, 402, 21) << true << QColor(Qt::black)
                         << QColor(Qt::white);
  QTest::newRow("Memo1") << "Memo1" << "TMemo" << QRect(23, 136, 417, 129) << false << QColor(Qt::black)
                         << QColor(Qt::white);
}

void MainWindowTest::layout() {
  QFETCH(QString, name);
  QFETCH(QString, className);
  QFETCH(QRect, rect);
  QFETCH(bool, tabStop);
  QFETCH(QColor, fill);
  QFETCH(QColor, text);
  auto* w = Form2->findChild<QWidget*>(name);
  QVERIFY(w);
  QCOMPARE(QString(w->metaObject()->className()), className);
  QCOMPARE(w->geometry(), rect);
  QCOMPARE(bool(w->focusPolicy() & Qt::TabFocus), tabStop);
  if (fill.isValid()) QCOMPARE(w->palette().color(QPalette::Base), fill);
  if (text.isValid()) {
    QCOMPARE(w->palette().color(QPalette::WindowText), text);
    QCOMPARE(w->palette().color(QPalette::Text), text);
  }
  // Tahoma, 11 pixels: the controls' own font, or the window's for the button.
  QCOMPARE(w->font().families().value(0), QStringLiteral("Tahoma"));
  QCOMPARE(w->font().pixelSize(), 11);
}

void MainWindowTest::windowAndControls() {
  QCOMPARE(Form2->objectName(), QStringLiteral("Form2"));
  QCOMPARE(Form2->windowTitle(), QStringLiteral("Form2"));
  QVERIFY(Form2->windowFlags() & Qt::FramelessWindowHint);
  QVERIFY(Form2->isWindow());
  QCOMPARE(Form2->size(), QSize(465, 321));
  QCOMPARE(Form2->minimumSize(), QSize(465, 321));
  QCOMPARE(Form2->maximumSize(), QSize(465, 321));
  QCOMPARE(Form2->palette().color(QPalette::Window), QColor(0, 0, 128));
  QVERIFY(Form2->autoFillBackground());
  QCOMPARE(Form2->font().pixelSize(), 11);
  QStringList order;
  for (QObject* child : Form2->children()) {
    if (child->isWidgetType()) order << child->objectName();
  }
  QCOMPARE(order, (QStringList{"Image1", "Label1", "Button1", "Edit1", "Memo1"}));
  QCOMPARE(Form2->Button1->text(), QStringLiteral("X"));
  QVERIFY(!Form2->Button1->isDefault());
  QVERIFY(!Form2->Label1->text().isEmpty());
  QVERIFY(Form2->Label1->fontMetrics().horizontalAdvance(Form2->Label1->text()) <= 147);
  QVERIFY(Form2->Label1->testAttribute(Qt::WA_TransparentForMouseEvents));
  QVERIFY(Form2->Image1->testAttribute(Qt::WA_TransparentForMouseEvents));
  QVERIFY(Form2->Edit1->text().isEmpty());
  QVERIFY(!Form2->Edit1->isReadOnly());
  QVERIFY(Form2->Memo1->isReadOnly());
  QVERIFY(Form2->Memo1->Lines->Text().isEmpty());
  QCOMPARE(Form2->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCOMPARE(Form2->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  QCOMPARE(Form2->Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  QVERIFY(Form2->Memo1->tabChangesFocus());
}

void MainWindowTest::storedTabOrder() {
  // TabOrder: Memo1 0, Button1 1, Edit1 2. The focus chain is a ring, so the order is read from
  // Memo1 on: Tab goes Memo1, Button1, Edit1 and back to Memo1 (for the controls that may take it).
  QStringList ring;
  for (QWidget* w = Form2->nextInFocusChain(); w && w != Form2; w = w->nextInFocusChain()) {
    if (w->parentWidget() == Form2 && w->focusPolicy() != Qt::NoFocus) ring << w->objectName();
  }
  const qsizetype memo = ring.indexOf(QStringLiteral("Memo1"));
  QVERIFY(memo >= 0);
  const QStringList order = ring.mid(memo) + ring.mid(0, memo);
  QCOMPARE(order, (QStringList{"Memo1", "Button1", "Edit1"}));
}

namespace {

// How many characters of TEXT the font, with the system's fallback fonts, has no glyph for.
int MissingGlyphs(const QFont& font, const QString& text) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  int missing = 0;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    for (quint32 glyph : run.glyphIndexes()) missing += glyph == 0 ? 1 : 0;
  }
  return missing;
}

}  // namespace

void MainWindowTest::japaneseHasGlyphs_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("text");
  const QString line = QStringLiteral("あなた:今日は雨ですね。コリメ:「カタカナ」ＡＢＣ１２３ abc");
  QTest::newRow("Label1, its caption") << "Label1" << Form2->Label1->text();
  QTest::newRow("Edit1") << "Edit1" << line;
  QTest::newRow("Memo1") << "Memo1" << line;
  QTest::newRow("Edit1, a name beyond the BMP") << "Edit1" << QStringLiteral("𠮷田さん");
}

void MainWindowTest::japaneseHasGlyphs() {
  // Tahoma names the font; the characters it lacks (all of Japanese) come from the system's
  // fallback fonts, so none of them is drawn as an empty box.
  QFETCH(QString, name);
  QFETCH(QString, text);
  auto* w = Form2->findChild<QWidget*>(name);
  QVERIFY(w);
  QCOMPARE(MissingGlyphs(w->font(), text), 0);
}

void MainWindowTest::bannerIsStretched() {
  QCOMPARE(Form2->Image1->Picture().size(), QSize(463, 120));
  QVERIFY(Form2->Image1->Stretch());
  const QImage drawn = Form2->Image1->grab().toImage();
  QCOMPARE(drawn.size(), QSize(463, 113));
  // The bottom row of the area shows the picture's bottom row, squeezed from 120 rows.
  const QColor last = Form2->Image1->Picture().pixelColor(230, 119);
  const QColor shown = drawn.pixelColor(230, 112);
  QVERIFY2(std::abs(last.blue() - shown.blue()) < 12, qPrintable(last.name() + " " + shown.name()));
}

void MainWindowTest::firstShowIsCentred() {
  QCOMPARE(QGuiApplication::primaryScreen()->virtualGeometry(), QRect(0, 0, 1920, 1080));
  Form2->Show();
  QVERIFY(QTest::qWaitForWindowActive(Form2));
  QCOMPARE(Form2->pos(), QPoint(728, 380));
  QTRY_VERIFY(Form2->Edit1->hasFocus());
  // A later show keeps the place.
  Form2->move(700, 300);
  Form2->Show();
  QCOMPARE(Form2->pos(), QPoint(700, 300));
  Form2->move(728, 380);
}

void MainWindowTest::tabStaysInEdit_data() {
  QTest::addColumn<Qt::Key>("key");
  QTest::addColumn<int>("mods");
  QTest::newRow("Tab") << Qt::Key_Tab << int(Qt::NoModifier);
  QTest::newRow("Shift+Tab") << Qt::Key_Backtab << int(Qt::ShiftModifier);
}

void MainWindowTest::tabStaysInEdit() {
  QFETCH(Qt::Key, key);
  QFETCH(int, mods);
  Form2->Edit1->setText("abc");
  Form2->Edit1->deselect();
  offered_.clear();
  QTest::keyClick(Form2->Edit1, key, Qt::KeyboardModifiers(mods));
  QVERIFY(Form2->Edit1->hasFocus());
  QCOMPARE(Form2->Edit1->text(), QStringLiteral("abc"));
  QVERIFY(!Form2->Edit1->hasSelectedText());
  QVERIFY(offered_.isEmpty());
  Form2->Edit1->clear();
}

void MainWindowTest::enterAndEscapeReachKeyPress_data() {
  QTest::addColumn<Qt::Key>("key");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("code");
  QTest::newRow("Enter") << Qt::Key_Return << "\r" << 13;
  QTest::newRow("Escape") << Qt::Key_Escape << "\x1b" << 27;
}

void MainWindowTest::enterAndEscapeReachKeyPress() {
  QFETCH(Qt::Key, key);
  QFETCH(QString, text);
  QFETCH(int, code);
  int buttonClicks = 0;
  Restore<TNotifyEvent> restore(Form2->Button1->OnClick);
  Form2->Button1->OnClick = [&buttonClicks](TObject*) { ++buttonClicks; };
  offered_.clear();
  QTest::sendKeyEvent(QTest::Click, Form2->Edit1, key, text, Qt::NoModifier);
  QCOMPARE(offered_, QList<int>{code});
  QCOMPARE(buttonClicks, 0);
  QVERIFY(Form2->isVisible());
  QVERIFY(!Application->Terminated());
}

void MainWindowTest::memoClickReturnsFocus() {
  QTest::keyClicks(Form2->Edit1, "abc");
  QCOMPARE(Form2->Edit1->text(), QStringLiteral("abc"));
  QTest::mouseClick(Form2->Memo1->viewport(), Qt::LeftButton, {}, QPoint(40, 20));
  QTRY_VERIFY(Form2->Edit1->hasFocus());
  QCOMPARE(Form2->Edit1->selectedText(), QStringLiteral("abc"));
  Form2->Edit1->clear();
}

namespace {

// How many pixels of the view show the colour of a selection.
int SelectionPixels(TMemo* memo) {
  const QColor highlight = memo->palette().color(QPalette::Active, QPalette::Highlight);
  const QImage shown = memo->viewport()->grab().toImage();
  int n = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) n += shown.pixelColor(x, y) == highlight ? 1 : 0;
  }
  return n;
}

}  // namespace

void MainWindowTest::memoSelectionHiddenAfterClick() {
  // HideSelection: a selection made in the view shows while the view has the focus; once the
  // click has given the focus back to the field, the view shows none.
  Form2->Memo1->Lines->SetText(QStringLiteral("あなた:selected text\r\nコリメ:reply\r\n"));
  QTest::mousePress(Form2->Memo1->viewport(), Qt::LeftButton, {}, QPoint(4, 6));
  QTest::mouseMove(Form2->Memo1->viewport(), QPoint(200, 20));
  QVERIFY(Form2->Memo1->hasFocus());
  QVERIFY(Form2->Memo1->textCursor().hasSelection());
  QVERIFY(SelectionPixels(Form2->Memo1) > 0);
  QTest::mouseRelease(Form2->Memo1->viewport(), Qt::LeftButton, {}, QPoint(200, 20));
  QTRY_VERIFY(Form2->Edit1->hasFocus());
  QVERIFY(Form2->Memo1->textCursor().hasSelection());
  QCOMPARE(SelectionPixels(Form2->Memo1), 0);
  Form2->Memo1->Lines->SetText(QString());
}

void MainWindowTest::memoPressReleasedOutside() {
  Form2->Memo1->Lines->Add("あなた:こんにちは");
  const QString before = Form2->Memo1->Lines->Text();
  QTest::mousePress(Form2->Memo1->viewport(), Qt::LeftButton, {}, QPoint(40, 20));
  QTest::mouseRelease(Form2->Memo1->viewport(), Qt::LeftButton, {}, QPoint(40, 200));
  QVERIFY(Form2->Memo1->hasFocus());
  offered_.clear();
  QTest::sendKeyEvent(QTest::Click, Form2->Memo1, Qt::Key_A, QStringLiteral("a"), Qt::NoModifier);
  QTest::sendKeyEvent(QTest::Click, Form2->Memo1, Qt::Key_Return, QStringLiteral("\r"), Qt::NoModifier);
  QCOMPARE(Form2->Memo1->Lines->Text(), before);
  QVERIFY(offered_.isEmpty());
  // Tab brings the focus back to the field, its whole text selected.
  Form2->Edit1->setText("xyz");
  QTest::keyClick(Form2->Memo1, Qt::Key_Tab);
  QTRY_VERIFY(Form2->Edit1->hasFocus());
  QCOMPARE(Form2->Edit1->selectedText(), QStringLiteral("xyz"));
  Form2->Edit1->clear();
}

void MainWindowTest::buttonPressReleasedOutside() {
  int closes = 0;
  Restore<TCloseEvent> restore(Form2->OnClose);
  Form2->OnClose = [&closes](TObject*, TCloseAction& action) {
    ++closes;
    action = caNone;  // keep the window for the rest of the tests
  };
  QTest::mousePress(Form2->Button1, Qt::LeftButton, {}, QPoint(8, 8));
  QTest::mouseMove(Form2->Button1, QPoint(-40, 60));
  QTest::mouseRelease(Form2->Button1, Qt::LeftButton, {}, QPoint(-40, 60));
  QCOMPARE(closes, 0);
  QVERIFY(Form2->Button1->hasFocus());
  // Holding the focus, the button takes Enter: the window is asked to close.
  QTest::keyClick(Form2->Button1, Qt::Key_Return);
  QCOMPARE(closes, 1);
  QTest::keyClick(Form2->Button1, Qt::Key_Tab);
  QTRY_VERIFY(Form2->Edit1->hasFocus());
}

void MainWindowTest::dragBySurface_data() {
  QTest::addColumn<QString>("target");
  QTest::addColumn<QPoint>("at");
  QTest::addColumn<bool>("moves");
  QTest::newRow("banner") << "Form2" << QPoint(100, 50) << true;
  QTest::newRow("label") << "Form2" << QPoint(330, 312) << true;
  QTest::newRow("navy strip right of the banner") << "Form2" << QPoint(464, 50) << true;
  QTest::newRow("navy below the view") << "Form2" << QPoint(10, 275) << true;
  QTest::newRow("input field") << "Edit1" << QPoint(30, 10) << false;
  QTest::newRow("view") << "Memo1" << QPoint(30, 30) << false;
  QTest::newRow("view's scroll bar") << "scrollbar" << QPoint(5, 60) << false;
  QTest::newRow("X button") << "Button1" << QPoint(8, 8) << false;
}

void MainWindowTest::dragBySurface() {
  QFETCH(QString, target);
  QFETCH(QPoint, at);
  QFETCH(bool, moves);
  QWidget* w = Form2;
  if (target == "Memo1") {
    w = Form2->Memo1->viewport();
  } else if (target == "scrollbar") {
    w = Form2->Memo1->verticalScrollBar();
  } else if (target != "Form2") {
    w = Form2->findChild<QWidget*>(target);
  }
  QVERIFY(w);
  // The banner and the label take no presses: the press lands on the window's own surface.
  if (w == Form2) QCOMPARE(Form2->childAt(at), nullptr);
  Restore<TNotifyEvent> restore(Form2->Button1->OnClick);
  Form2->Button1->OnClick = nullptr;
  const QPoint start = Form2->pos();
  const QPoint delta(-45, 33);
  QTest::mousePress(w, Qt::LeftButton, {}, at);
  QTest::mouseMove(w, at + delta);
  QTest::mouseRelease(w, Qt::LeftButton, {}, at + delta);
  const QPoint end = Form2->pos();
  Form2->move(start);
  Form2->Edit1->SetFocus();
  QCOMPARE(end, moves ? start + delta : start);
}

void MainWindowTest::xButtonEndsTheLoop() {
  int closes = 0;
  Restore<TCloseEvent> restore(Form2->OnClose);
  Form2->OnClose = [&closes, &restore](TObject* sender, TCloseAction& action) {
    ++closes;
    restore.saved()(sender, action);
  };
  BoxAnswerer answerer;
  QTimer::singleShot(0, Form2, [] { QTest::mouseClick(Form2->Button1, Qt::LeftButton); });
  // Should the click fail to end the loop, the test must still end (and fail below).
  QTimer::singleShot(120000, Form2, [] { QCoreApplication::exit(1); });
  Application->Run();
  QCOMPARE(closes, 1);
  QVERIFY(Application->Terminated());
  QVERIFY(answerer.boxes.isEmpty());
}

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "MainWindowTest.moc"
