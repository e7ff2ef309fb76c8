// The form's life with the application object: creation and its handler, the close protocol, the
// drag by the window's surface, the last-chance box and the end of the loop.
#include <QtTest>
#include <stdexcept>

#include "BoxAnswerer.h"
#include "ErrorBox.h"
#include "Exceptions.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "FreshApplication.h"

namespace {

// A small main window: a picture and a label drawn on the surface, a field and a button.
class TestForm : public TForm {
 public:
  TestForm() {
    resize(465, 321);
    setPosition(poDesktopCenter);
    image->setGeometry(0, 0, 463, 113);
    label->setGeometry(310, 307, 147, 13);
    edit->setGeometry(23, 283, 402, 21);
    button->setGeometry(446, 112, 17, 17);
    OnNCHitTest = [](TWMNCHitTest& message) { message.Result = HTCAPTION; };
  }
  TImage* image = new TImage(this);
  TLabel* label = new TLabel(this);
  TEdit* edit = new TEdit(this);
  TButton* button = new TButton(this);
};

bool visibleWhileCreating = true;

// Its creation handler fails as a failed load of a file would.
class FailingCreateForm : public TestForm {
 public:
  FailingCreateForm() {
    OnCreate = [this](TObject*) {
      visibleWhileCreating = isVisible();
      throw rtl::EFOpenError(u"ファイル /tmp/x は開けません。 アクセスが拒否されました ");
    };
  }
};

class AbortingCreateForm : public TestForm {
 public:
  AbortingCreateForm() {
    OnCreate = [](TObject*) { throw rtl::EAbort(u"silent"); };
  }
};

class BrokenForm : public TForm {
 public:
  BrokenForm() { throw std::runtime_error("construction failed"); }
};

// The references the forms are created into: like the program's Form2 they live as long as the
// application, which clears them when it destroys the forms. mainForm is made by MakeMainForm.
TestForm* mainForm = nullptr;
FailingCreateForm* failingForm = nullptr;
AbortingCreateForm* abortingForm = nullptr;

// Creates the test's main window the program's way and shows it.
bool MakeMainForm() {
  Application->CreateForm(mainForm);
  if (!mainForm || Application->MainForm() != mainForm) return false;
  mainForm->Show();
  return QTest::qWaitForWindowActive(mainForm) && QTest::qWaitFor([] { return mainForm->edit->hasFocus(); });
}

}  // namespace

class FormTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void createFailureShowsBoxBeforeShow();
  void abortInCreateShowsNothing();
  void constructionFailureLeavesReferenceEmpty();
  void closeFailureKeepsWindowOpen();
  void closeWithActionNoneKeepsRunning();
  void dragBySurface_data();
  void dragBySurface();
  void errorBoxShowsTextAsWritten_data();
  void errorBoxShowsTextAsWritten();
  void lastChanceBox_data();
  void lastChanceBox();
  void goodCloseEndsTheLoop();

 private:
  FreshApplication app_;
};

void FormTest::init() { app_.Start(); }

void FormTest::cleanup() {
  app_.Stop();
  QCOMPARE(mainForm, nullptr);
  QCOMPARE(failingForm, nullptr);
  QCOMPARE(abortingForm, nullptr);
}

void FormTest::createFailureShowsBoxBeforeShow() {
  BoxAnswerer answerer;
  Application->CreateForm(failingForm);
  FailingCreateForm* form = failingForm;
  QVERIFY(form);
  QCOMPARE(Application->MainForm(), form);
  QVERIFY(!visibleWhileCreating);
  QCOMPARE(answerer.boxes.size(), 1);
  const SeenBox& box = answerer.boxes[0];
  QCOMPARE(box.title, Application->Title);
  // The message ends in a blank: no "." is added.
  QCOMPARE(box.text, QStringLiteral("ファイル /tmp/x は開けません。 アクセスが拒否されました "));
  QCOMPARE(box.icon, QMessageBox::Critical);
  QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QVERIFY(!box.ownerVisible);
  // With no window of the program on screen yet, the box stands in the middle of the screen (not
  // over the place where the hidden window will later show).
  const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
  QVERIFY2((box.place.center() - middle).manhattanLength() <= 2,
           qPrintable(QStringLiteral("box at %1,%2 %3x%4").arg(box.place.x()).arg(box.place.y())
                          .arg(box.place.width()).arg(box.place.height())));
  QVERIFY(!form->isVisible());
  // Afterwards the window opens and works.
  form->Show();
  QVERIFY(QTest::qWaitForWindowActive(form));
  QTRY_VERIFY(form->edit->hasFocus());
}

void FormTest::abortInCreateShowsNothing() {
  QVERIFY(MakeMainForm());
  BoxAnswerer answerer;
  Application->CreateForm(abortingForm);
  QVERIFY(abortingForm);
  QCOMPARE(Application->MainForm(), mainForm);  // the first form stays the main window
  QTest::qWait(50);
  QVERIFY(answerer.boxes.isEmpty());
}

void FormTest::constructionFailureLeavesReferenceEmpty() {
  BrokenForm* form = reinterpret_cast<BrokenForm*>(0x1);
  try {
    Application->CreateForm(form);
    QFAIL("the failure did not reach the caller");
  } catch (const std::runtime_error&) {
  }
  QCOMPARE(form, nullptr);
}

void FormTest::closeFailureKeepsWindowOpen() {
  QVERIFY(MakeMainForm());
  int runs = 0;
  mainForm->OnClose = [&runs](TObject*, TCloseAction& action) {
    QCOMPARE(action, caHide);
    ++runs;
    throw rtl::EFCreateError(u"ファイル \"/tmp/daialogs.log\" を作成できません。アクセスが拒否されました");
  };
  BoxAnswerer answerer;
  mainForm->close();  // as the window manager's close (Alt+F4) arrives
  QTRY_COMPARE(answerer.boxes.size(), 1);
  QVERIFY(mainForm->isVisible());
  QVERIFY(!Application->Terminated());
  mainForm->button->OnClick = [](TObject*) { mainForm->Close(); };
  QTest::mouseClick(mainForm->button, Qt::LeftButton);
  QTRY_COMPARE(answerer.boxes.size(), 2);
  QCOMPARE(runs, 2);
  QVERIFY(mainForm->isVisible());
  QVERIFY(!Application->Terminated());
  QVERIFY(answerer.boxes[1].text.endsWith(QStringLiteral("アクセスが拒否されました.")));
  // The window still works.
  QTest::keyClicks(mainForm->edit, "ok");
  QCOMPARE(mainForm->edit->text(), QStringLiteral("ok"));
}

void FormTest::closeWithActionNoneKeepsRunning() {
  QVERIFY(MakeMainForm());
  int runs = 0;
  mainForm->OnClose = [&runs](TObject*, TCloseAction& action) {
    ++runs;
    action = caNone;
  };
  mainForm->Close();
  QCOMPARE(runs, 1);
  QVERIFY(mainForm->isVisible());
  QVERIFY(!Application->Terminated());
}

void FormTest::dragBySurface_data() {
  QTest::addColumn<QString>("where");
  QTest::addColumn<bool>("caption");
  QTest::addColumn<bool>("moves");
  QTest::newRow("picture") << "image" << true << true;
  QTest::newRow("label") << "label" << true << true;
  QTest::newRow("bare surface") << "surface" << true << true;
  QTest::newRow("field") << "edit" << true << false;
  QTest::newRow("button") << "button" << true << false;
  QTest::newRow("surface answering client") << "surface" << false << false;
}

void FormTest::dragBySurface() {
  QFETCH(QString, where);
  QFETCH(bool, caption);
  QFETCH(bool, moves);
  QVERIFY(MakeMainForm());
  mainForm->OnNCHitTest = [caption](TWMNCHitTest& message) { message.Result = caption ? HTCAPTION : HTCLIENT; };
  mainForm->button->OnClick = nullptr;
  QWidget* target = mainForm;
  QPoint at(5, 200);
  if (where == "image") {
    at = QPoint(100, 50);
  } else if (where == "label") {
    at = QPoint(320, 310);
  } else if (where == "edit") {
    target = mainForm->edit;
    at = QPoint(20, 10);
  } else if (where == "button") {
    target = mainForm->button;
    at = QPoint(8, 8);
  }
  if (target == mainForm) {
    // Presses on the picture and the label belong to the window itself.
    QCOMPARE(mainForm->childAt(at) == nullptr || mainForm->childAt(at)->testAttribute(Qt::WA_TransparentForMouseEvents), true);
  }
  const QPoint start = mainForm->pos();
  const QPoint delta(37, -21);
  QTest::mousePress(target, Qt::LeftButton, {}, at);
  QTest::mouseMove(target, at + delta);
  QTest::mouseRelease(target, Qt::LeftButton, {}, at + delta);
  QTRY_COMPARE(mainForm->pos(), moves ? start + delta : start);
}

void FormTest::errorBoxShowsTextAsWritten_data() {
  // Messages carry file names and other outside text: nothing in them is taken for markup.
  QTest::addColumn<QString>("message");
  QTest::newRow("plain") << "ファイル a.log は開けません。";
  QTest::newRow("a tag in a file name") << "ファイル /tmp/<b>x</b>.log は開けません。";
  QTest::newRow("an entity") << "ファイル a&lt;b は開けません。";
  QTest::newRow("a whole document") << "<html><i>x</i></html>";
}

void FormTest::errorBoxShowsTextAsWritten() {
  QFETCH(QString, message);
  BoxAnswerer answerer;
  Application->ShowException(message);
  QCOMPARE(answerer.boxes.size(), 1);
  QCOMPARE(answerer.boxes[0].text, ErrorBoxText(message));
  QVERIFY(answerer.boxes[0].textShownAsWritten);
}

void FormTest::lastChanceBox_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("className");
  QTest::addColumn<QString>("message");
  QTest::newRow("platform exception") << "rtl" << "EFCreateError" << "作成できません。";
  QTest::newRow("standard exception") << "std" << "std::runtime_error" << "out of order.";
}

void FormTest::lastChanceBox() {
  QFETCH(QString, kind);
  QFETCH(QString, className);
  QFETCH(QString, message);
  BoxAnswerer answerer;
  int code = 0;
  try {
    if (kind == "rtl") throw rtl::EFCreateError(message.toStdU16String());
    throw std::runtime_error(message.toStdString());
  } catch (...) {
    code = ShowLastChanceError(nullptr);
  }
  QCOMPARE(code, 1);
  QCOMPARE(answerer.boxes.size(), 1);
  QCOMPARE(answerer.boxes[0].title, QStringLiteral("アプリケーションエラー"));
  QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
  QCOMPARE(answerer.boxes[0].owner, nullptr);
  QCOMPARE(answerer.boxes[0].text, LastChanceText(className, "toolkit_form_tests", "", message));
  QVERIFY(answerer.boxes[0].textShownAsWritten);
}

void FormTest::goodCloseEndsTheLoop() {
  QVERIFY(MakeMainForm());
  int runs = 0;
  mainForm->OnClose = [&runs](TObject*, TCloseAction& action) {
    QCOMPARE(action, caHide);
    ++runs;
  };
  QTimer::singleShot(0, mainForm, [] { mainForm->close(); });
  Application->Run();  // returns once the close has ended the loop
  QCOMPARE(runs, 1);
  QVERIFY(Application->Terminated());
  QVERIFY(mainForm->isVisible());  // the window stays until the application object goes
}

KORIMELTA_QT_TEST_MAIN(FormTest)

#include "FormTest.moc"
