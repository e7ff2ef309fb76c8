// Decoding of the banner picture: a JPEG file in memory, read with libjpeg's decompression
// interface into 24-bit RGB rows. Qt's own image plugins are not involved.
#pragma once
#include <QImage>
#include <QByteArray>

#include "Exceptions.h"

// A JPEG that libjpeg refuses (not a JPEG, a broken header, an unsupported colour space...).
class EJPEG : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
  const char* ClassName() const override { return "EJPEG"; }
};

// Decodes a whole JPEG file into an image of format RGB888 (three bytes a pixel, red first).
// Raises EJPEG with libjpeg's own words when the data cannot be decoded; a file that merely ends
// early decodes with libjpeg's grey filler, as libjpeg itself treats it as a warning.
QImage DecodeJpeg(const QByteArray& data);
