// The texts and the placement the layer computes: the error box's "." rule, the title, the
// last-chance text, the centring on the virtual screen.
#include <QtTest>

#include "ErrorBox.h"
#include "Forms.h"
#include "FreshApplication.h"

class TextRulesTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void errorBoxText_data();
  void errorBoxText();
  void title_data();
  void title();
  void titleOfThisProgram();
  void lastChanceText_data();
  void lastChanceText();
  void desktopCenter_data();
  void desktopCenter();

 private:
  FreshApplication app_;
};

void TextRulesTest::init() { app_.Start(); }

void TextRulesTest::cleanup() { app_.Stop(); }

void TextRulesTest::errorBoxText_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  // The rows expect a dot only when the last character's code is above that of ".". So "/" gets
  // one, but "-", "!", a blank and "\n" don't. Neither does an empty message or one already ending
  // in ".".
  QTest::newRow("empty") << "" << "";
  QTest::newRow("letter") << "abc" << "abc.";
  QTest::newRow("digit") << "I/O エラー 5" << "I/O エラー 5.";
  QTest::newRow("ideographic full stop") << "見つかりません。" << "見つかりません。.";
  QTest::newRow("ascii full stop") << "done." << "done.";
  QTest::newRow("trailing blank") << "ファイル a は開けません。 b " << "ファイル a は開けません。 b ";
  QTest::newRow("hyphen below the dot") << "a-" << "a-";
  QTest::newRow("exclamation below the dot") << "a!" << "a!";
  QTest::newRow("slash above the dot") << "a/" << "a/.";
  QTest::newRow("line break") << "a\r\n" << "a\r\n";
}

void TextRulesTest::errorBoxText() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  QCOMPARE(ErrorBoxText(message), shown);
}

void TextRulesTest::title_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("title");
  // The titles take the file name up to its first dot, keep the first character as it is, and
  // lowercase the rest. "KoriMelta" gives "Korimelta", and ".korimelta" gives an empty title.
  QTest::newRow("plain") << "/usr/local/bin/korimelta" << "korimelta";
  QTest::newRow("with extension") << "/opt/korimelta.exe" << "korimelta";
  QTest::newRow("capitals") << "/opt/KORIMELTA.EXE" << "Korimelta";
  QTest::newRow("mixed case") << "/opt/KoriMelta" << "Korimelta";
  QTest::newRow("several dots") << "/opt/Kori.Melta.bin" << "Kori";
  QTest::newRow("copy under another name") << "/home/u/Chat-Partner" << "Chat-partner";
  QTest::newRow("no folder") << "KORI" << "Kori";
  QTest::newRow("non-ASCII capitals") << "/opt/ÄÖÜ.x" << "Äöü";
  QTest::newRow("Japanese name") << "/opt/コリメ.bin" << "コリメ";
  QTest::newRow("starts with a dot") << "/opt/.korimelta" << "";
  // The surrogate pair stays whole at the front, while the "BC" after it is lowercased.
  QTest::newRow("first character outside the BMP") << "/opt/\U0001D400BC" << "\U0001D400bc";
}

void TextRulesTest::title() {
  QFETCH(QString, path);
  QFETCH(QString, title);
  QCOMPARE(TitleFromProgramPath(path), title);
}

void TextRulesTest::titleOfThisProgram() {
  // The application object computed it from this test program's own file.
  QCOMPARE(Application->Title, QStringLiteral("toolkit_text_rules_tests"));
}

void TextRulesTest::lastChanceText_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("text");
  QTest::newRow("message without dot")
      << "I/O エラー 5" << "EInOutError がモジュール korimelta の 00A0 で発生しました。\r\nI/O エラー 5.\r\n";
  QTest::newRow("message with dot")
      << "stop." << "EInOutError がモジュール korimelta の 00A0 で発生しました。\r\nstop.\r\n";
  // Unlike the error box, any last character but "." gets one: a blank and "。" too.
  QTest::newRow("ideographic full stop")
      << "失敗。" << "EInOutError がモジュール korimelta の 00A0 で発生しました。\r\n失敗。.\r\n";
  QTest::newRow("trailing blank")
      << "a " << "EInOutError がモジュール korimelta の 00A0 で発生しました。\r\na .\r\n";
  // An empty message gets no dot, which leaves two line breaks back to back.
  QTest::newRow("empty") << "" << "EInOutError がモジュール korimelta の 00A0 で発生しました。\r\n\r\n";
}

void TextRulesTest::lastChanceText() {
  QFETCH(QString, message);
  QFETCH(QString, text);
  QCOMPARE(LastChanceText("EInOutError", "korimelta", "00A0", message), text);
}

void TextRulesTest::desktopCenter_data() {
  QTest::addColumn<QRect>("virtualScreen");
  QTest::addColumn<QPoint>("position");
  // The expected corner is the centre minus half of the 465x321 window, each half cut to an
  // integer: 960-232 = 728 and 540-160 = 380.
  QTest::newRow("one 1920x1080 screen") << QRect(0, 0, 1920, 1080) << QPoint(728, 380);
  QTest::newRow("two side by side: straddles the seam") << QRect(0, 0, 3840, 1080) << QPoint(1688, 380);
  QTest::newRow("negative origin") << QRect(-1920, 0, 3840, 1080) << QPoint(-232, 380);
  // 1367/2 = 683 and 683-232 = 451; 769/2 = 384 and 384-160 = 224.
  QTest::newRow("odd sizes drop the remainder") << QRect(0, 0, 1367, 769) << QPoint(451, 224);
  // A corner that would fall left of or above the origin is clamped to it. For example,
  // 100+200-232 = 68 becomes 100, and -50+150-160 = -60 becomes -50.
  QTest::newRow("smaller than the window: clamped") << QRect(0, 0, 400, 300) << QPoint(0, 0);
  QTest::newRow("smaller, off origin: clamped to X/Y") << QRect(100, -50, 400, 300) << QPoint(100, -50);
  QTest::newRow("only narrower: left clamped") << QRect(0, 0, 400, 1080) << QPoint(0, 380);
}

void TextRulesTest::desktopCenter() {
  QFETCH(QRect, virtualScreen);
  QFETCH(QPoint, position);
  QCOMPARE(DesktopCenter(virtualScreen, QSize(465, 321)), position);
}

KORIMELTA_QT_TEST_MAIN(TextRulesTest)

#include "TextRulesTest.moc"
