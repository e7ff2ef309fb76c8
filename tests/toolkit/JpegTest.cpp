// The banner decoded by libjpeg, and what a broken JPEG does: an exception, never an end of the
// program.
#include <QFile>
#include <QtTest>

#include "ExtCtrls.h"
#include "JpegDecoder.h"
#include "FreshApplication.h"

namespace {

// Reads the banner from the program's Qt resources. If the resource can't be opened it returns an
// empty array, which DecodeJpeg refuses with EJPEG, as the "empty" row below expects.
QByteArray Banner() {
  QFile file(":/banner.jpg");
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// The mean difference per colour sample of two images of one size.
double MeanDifference(const QImage& a, const QImage& b) {
  // Both images are converted to RGB888, so each pixel is three bytes. The loop reads width*3
  // bytes per row, which skips any scan line padding. It takes its size from a alone, so b must be
  // at least as large. Example: two 1x1 images that differ by 6 in one channel give 6/3 = 2.
  const QImage x = a.convertToFormat(QImage::Format_RGB888);
  const QImage y = b.convertToFormat(QImage::Format_RGB888);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    const uchar* p = x.constScanLine(row);
    const uchar* q = y.constScanLine(row);
    for (int i = 0; i < x.width() * 3; ++i) sum += std::abs(int(p[i]) - int(q[i]));
  }
  return sum / (x.width() * x.height() * 3.0);
}

}  // namespace

class JpegTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void decodesTheBanner();
  void refusesBrokenData_data();
  void refusesBrokenData();
  void imageDrawsItStretched();
  void imageWithoutResource();

 private:
  FreshApplication app_;
};

void JpegTest::init() { app_.Start(); }

void JpegTest::cleanup() { app_.Stop(); }

void JpegTest::decodesTheBanner() {
  const QImage image = DecodeJpeg(Banner());
  QCOMPARE(image.size(), QSize(463, 120));
  QCOMPARE(image.format(), QImage::Format_RGB888);
  // The banner's gradient runs from dark blue at the top to lighter blue at the bottom.
  const QColor top = image.pixelColor(2, 2);
  const QColor bottom = image.pixelColor(2, 117);
  QVERIFY(top.blue() > top.red());
  // The margin of 60 stops a flat or reversed gradient from passing. On failure the message prints
  // both colours.
  QVERIFY2(bottom.blue() > top.blue() + 60, qPrintable(QString("%1 %2").arg(top.name(), bottom.name())));
}

void JpegTest::refusesBrokenData_data() {
  QTest::addColumn<QByteArray>("data");
  const QByteArray banner = Banner();
  QTest::newRow("empty") << QByteArray();
  QTest::newRow("not a JPEG") << QByteArray("GIF89a, not a JPEG at all");
  QTest::newRow("cut before the image data") << banner.left(120);
  QByteArray zeroWidth = banner;
  // Finds the baseline frame marker FF C0. Its header holds the length (2 bytes), the precision
  // (1) and the height (2) before the width, so offsets 7 and 8 are the two width bytes. QVERIFY
  // stops the data function if the marker isn't found.
  const qsizetype sof = zeroWidth.indexOf(QByteArray("\xFF\xC0", 2));
  QVERIFY(sof > 0);
  zeroWidth[sof + 7] = 0;
  zeroWidth[sof + 8] = 0;
  QTest::newRow("frame header with width 0") << zeroWidth;
  QTest::newRow("start marker then garbage") << QByteArray("\xFF\xD8\x00\x11\x22\x33\x44\x55\x66", 9);
}

void JpegTest::refusesBrokenData() {
  QFETCH(QByteArray, data);
  try {
    DecodeJpeg(data);
    // Reached only when DecodeJpeg returns. An exception other than EJPEG isn't caught here.
    QFAIL("a broken JPEG decoded");
  } catch (const EJPEG& e) {
    QCOMPARE(QString(e.ClassName()), QStringLiteral("EJPEG"));
    QVERIFY(!e.Message.empty());  // libjpeg's own words
  }
}

void JpegTest::imageDrawsItStretched() {
  const QImage picture = DecodeJpeg(Banner());
  TImage image;
  image.setGeometry(0, 0, 463, 113);
  image.setPicture(":/banner.jpg");
  image.setStretch(true);
  // grab() renders the widget without it being shown. The 113-pixel frame is 7 rows shorter than
  // the 120-row picture, so stretching must squeeze it.
  const QImage stretched = image.grab().toImage().convertToFormat(QImage::Format_RGB888);
  QCOMPARE(stretched.size(), QSize(463, 113));
  const QImage squeezed = picture.scaled(463, 113, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QImage cropped = picture.copy(0, 0, 463, 113);
  const double toSqueezed = MeanDifference(stretched, squeezed);
  QVERIFY2(toSqueezed < 4.0, qPrintable(QString::number(toSqueezed)));
  // The result must be closer to the scaled copy than to the top 113 rows cut out, which tells
  // scaling apart from cropping.
  QVERIFY(MeanDifference(stretched, cropped) > toSqueezed);

  image.setStretch(false);
  const QImage unscaled = image.grab().toImage();
  // With stretch off, the widget must match the top-left crop within 1 per sample.
  QVERIFY(MeanDifference(unscaled, cropped) < 1.0);
}

void JpegTest::imageWithoutResource() {
  TImage image;
  QVERIFY_THROWS_EXCEPTION(rtl::EFOpenError, image.setPicture(":/no-such-picture.jpg"));
  QVERIFY(image.Picture().isNull());
}

KORIMELTA_QT_TEST_MAIN(JpegTest)

#include "JpegTest.moc"
