// The push button's click: by the mouse, and by Enter or Space while it holds the focus.
#include <QtTest>

#include "BoxAnswerer.h"
#include "Exceptions.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "FreshApplication.h"

// Each row of clickRoutes_data drives one way of pressing the button, and the test counts how
// often OnClick fires.
class ButtonTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void clickRoutes_data();
  void clickRoutes();
  void failingClickShowsBox();

 private:
  FreshApplication app_;
};

// Every test gets a freshly started application, and cleanup stops it again.
void ButtonTest::init() { app_.Start(); }

void ButtonTest::cleanup() { app_.Stop(); }

void ButtonTest::clickRoutes_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<int>("clicks");
  QTest::newRow("pressed and released over it") << "mouse" << 1;
  // Pressing over the button and releasing outside it must not count as a click, and Escape must
  // not either.
  QTest::newRow("released outside") << "outside" << 0;
  QTest::newRow("Enter while focused") << "enter" << 1;
  QTest::newRow("Space while focused") << "space" << 1;
  QTest::newRow("Escape while focused") << "escape" << 0;
}

void ButtonTest::clickRoutes() {
  QFETCH(QString, how);
  QFETCH(int, clicks);
  TButton button;
  button.setCaption("X");
  // The button is not a tab stop, so it gets the focus only through setFocus below. The last check
  // shows that neither clicking nor focusing turns TabStop back on.
  button.setTabStop(false);
  button.resize(17, 17);
  int fired = 0;
  button.OnClick = [&fired](TObject*) { ++fired; };
  button.show();
  QVERIFY(QTest::qWaitForWindowActive(&button));
  if (how == "mouse") {
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(8, 8));
  } else if (how == "outside") {
    // The press lands at (8,8) inside the 17x17 button. The move and release at (60,60) fall
    // outside it, so no click is expected.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(8, 8));
    QTest::mouseMove(&button, QPoint(60, 60));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(60, 60));
  } else {
    button.setFocus();
    const Qt::Key key = how == "enter" ? Qt::Key_Return : how == "space" ? Qt::Key_Space : Qt::Key_Escape;
    QTest::keyClick(&button, key);
  }
  QCOMPARE(fired, clicks);
  QCOMPARE(button.TabStop(), false);
}

// A handler that throws must bring up one error box per click and leave the program running. The
// box text is the message with a "." added, and its title is the application's title.
void ButtonTest::failingClickShowsBox() {
  TButton button;
  int fired = 0;
  button.OnClick = [&fired](TObject*) {
    ++fired;
    throw rtl::EWriteError(u"ストリームへの書き込みエラー");
  };
  button.show();
  QVERIFY(QTest::qWaitForWindowExposed(&button));
  // The answerer must exist before the click, because the box is modal and runs its own event loop
  // inside the click.
  BoxAnswerer answerer;
  QTest::mouseClick(&button, Qt::LeftButton);
  QTest::mouseClick(&button, Qt::LeftButton);  // the program went on
  QCOMPARE(fired, 2);
  QCOMPARE(answerer.boxes.size(), 2);
  QCOMPARE(answerer.boxes[0].text, QStringLiteral("ストリームへの書き込みエラー."));
  QCOMPARE(answerer.boxes[0].title, Application->Title);
}

KORIMELTA_QT_TEST_MAIN(ButtonTest)

#include "ButtonTest.moc"
