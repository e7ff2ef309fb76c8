/*
 * Implements the picture control. setPicture reads a resource file, decodes it with DecodeJpeg
 * into picture_ and schedules a repaint. paintEvent then draws it stretched to the control or at
 * its own size.
 */
#include "ExtCtrls.h"

#include <QFile>
#include <QPaintEvent>
#include <QPainter>

#include "JpegDecoder.h"

TImage::TImage(QWidget* parent) : TControl<QWidget>(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void TImage::setPicture(const QString& resource) {
  QFile file(resource);
  if (!file.open(QIODevice::ReadOnly)) {
    // The throw comes before picture_ is assigned, so a failed load keeps the previous picture.
    throw rtl::EFOpenError(resource.toStdU16String());
  }
  picture_ = DecodeJpeg(file.readAll());
  update();
}

void TImage::setStretch(bool stretch) {
  stretch_ = stretch;
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  // Nothing is painted until a picture has been set.
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (stretch_) {
    painter.drawImage(rect(), picture_);
  } else {
    painter.drawImage(QPoint(0, 0), picture_);
  }
}
