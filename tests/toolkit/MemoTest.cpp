// The multi-line view: adding a line to its text, replacing the text, and its click.
#include <QScrollBar>
#include <QtTest>

#include "StdCtrls.h"
#include "FreshApplication.h"

class MemoTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void addLine_data();
  void addLine();
  void addIsNotUndoableAndScrollsToEnd();
  void setTextStopsAtNul();
  void click_data();
  void click();

 private:
  FreshApplication app_;
};

void MemoTest::init() { app_.Start(); }

void MemoTest::cleanup() { app_.Stop(); }

void MemoTest::addLine_data() {
  QTest::addColumn<QString>("before");
  QTest::addColumn<QStringList>("added");
  QTest::addColumn<QString>("after");
  // The rows expect this rule. After an empty text, or one ending in \r\n, the line comes with its
  // own \r\n. Otherwise a \r\n goes before the line and none after it: "x" + y gives "x\r\ny",
  // then + z gives "x\r\ny\r\nz".
  QTest::newRow("to an empty view") << "" << QStringList{"あなた:こんにちは"} << "あなた:こんにちは\r\n";
  QTest::newRow("a whole turn") << "" << QStringList{"あなた:a", "コリメ:"} << "あなた:a\r\nコリメ:\r\n";
  QTest::newRow("after a line break") << "x\r\n" << QStringList{"y"} << "x\r\ny\r\n";
  QTest::newRow("after a text without line break")
      << "x" << QStringList{"y", "z"} << "x\r\ny\r\nz";
  QTest::newRow("an empty line to an empty view") << "" << QStringList{""} << "\r\n";
  QTest::newRow("after an empty line") << "a\r\n\r\n" << QStringList{"b"} << "a\r\n\r\nb\r\n";
  // The view's text is kept unit for unit: no-break spaces and line separators are no blanks or
  // line breaks.
  QTest::newRow("no-break spaces stay")
      << QString::fromUtf16(u"x\u00A0y\r\n") << QStringList{QString::fromUtf16(u"\u00A0a\u00A0")}
      << QString::fromUtf16(u"x\u00A0y\r\n\u00A0a\u00A0\r\n");
  QTest::newRow("a line separator stays inside its line")
      << QString::fromUtf16(u"x\u2028y\r\n") << QStringList{QString::fromUtf16(u"a\u2028b")}
      << QString::fromUtf16(u"x\u2028y\r\na\u2028b\r\n");
}

void MemoTest::addLine() {
  QFETCH(QString, before);
  QFETCH(QStringList, added);
  QFETCH(QString, after);
  TMemo memo;
  memo.setReadOnly(true);  // restrains only the user
  // SetText and Text must round-trip first, so any difference in after comes from Add alone.
  memo.Lines->SetText(before);
  QCOMPARE(memo.Lines->Text(), before);
  for (const QString& line : added) memo.Lines->Add(line);
  QCOMPARE(memo.Lines->Text(), after);
}

void MemoTest::addIsNotUndoableAndScrollsToEnd() {
  TMemo memo;
  memo.setVerticalScrollBar(true);
  memo.resize(200, 80);
  memo.show();
  QVERIFY(QTest::qWaitForWindowExposed(&memo));
  // Fifty lines overflow an 80-pixel view, so the scroll bar must move away from 0.
  for (int i = 0; i < 50; ++i) memo.Lines->Add(QStringLiteral("line %1").arg(i));
  QVERIFY(!memo.document()->isUndoAvailable());
  // characterCount() includes the document's closing paragraph separator, so one less is the last
  // cursor position. Add must leave the cursor there.
  QCOMPARE(memo.textCursor().position(), memo.document()->characterCount() - 1);
  QVERIFY(memo.verticalScrollBar()->value() > 0);
  QVERIFY(memo.viewport()->rect().contains(memo.cursorRect()));
}

void MemoTest::setTextStopsAtNul() {
  TMemo memo;
  memo.Lines->Add("old");
  // The explicit length 9 keeps the NUL and the "c" in the string. SetText must drop everything
  // from the NUL on, replace "old", and put the cursor back at 0.
  memo.Lines->SetText(QString::fromUtf16(u"a\r\nb\0c\r\n", 9));
  QCOMPARE(memo.Lines->Text(), QStringLiteral("a\r\nb"));
  QCOMPARE(memo.textCursor().position(), 0);
}

void MemoTest::click_data() {
  QTest::addColumn<int>("button");
  QTest::addColumn<QPoint>("releaseAt");
  QTest::addColumn<int>("clicks");
  QTest::newRow("pressed and released inside") << int(Qt::LeftButton) << QPoint(60, 30) << 1;
  // The press is always at (50,20) in the 200x80 viewport. These release points (x 500, y -20)
  // fall outside it, so no click may fire.
  QTest::newRow("released outside") << int(Qt::LeftButton) << QPoint(500, 30) << 0;
  QTest::newRow("released above") << int(Qt::LeftButton) << QPoint(60, -20) << 0;
  QTest::newRow("right button") << int(Qt::RightButton) << QPoint(60, 30) << 0;
}

void MemoTest::click() {
  QFETCH(int, button);
  QFETCH(QPoint, releaseAt);
  QFETCH(int, clicks);
  TMemo memo;
  memo.setReadOnly(true);
  // With no context menu, the right-button row measures only OnClick.
  memo.setContextMenuPolicy(Qt::NoContextMenu);
  memo.resize(200, 80);
  int fired = 0;
  // A failing QCOMPARE here records the failure and leaves only the lambda. The count checked
  // below still decides the row.
  memo.OnClick = [&fired, &memo](TObject* sender) {
    QCOMPARE(sender, &memo);
    ++fired;
  };
  memo.show();
  QVERIFY(QTest::qWaitForWindowExposed(&memo));
  const auto b = Qt::MouseButton(button);
  QTest::mousePress(memo.viewport(), b, {}, QPoint(50, 20));
  QTest::mouseRelease(memo.viewport(), b, {}, releaseAt);
  QCOMPARE(fired, clicks);
}

KORIMELTA_QT_TEST_MAIN(MemoTest)

#include "MemoTest.moc"
