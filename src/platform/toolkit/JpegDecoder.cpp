#include "JpegDecoder.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

// libjpeg's error manager, extended by the place to return to when it gives up. libjpeg's own
// error_exit would end the process.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf escape;
  char message[JMSG_LENGTH_MAX];
};

extern "C" void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->escape, 1);
}

// Warnings (a file that ends early, extra bytes) are not shown anywhere.
extern "C" void OutputMessage(j_common_ptr) {}

// Runs the decompression. Kept free of objects with destructors, since ErrorExit jumps back
// into it. Returns false with err->message filled when libjpeg failed.
bool Decompress(jpeg_decompress_struct* cinfo, ErrorManager* err, const QByteArray& data, QImage* out) {
  if (setjmp(err->escape)) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(cinfo, TRUE);
  cinfo->out_color_space = JCS_RGB;
  jpeg_start_decompress(cinfo);
  // The image is made before any further libjpeg call that could jump back; *out owns it.
  *out = QImage(static_cast<int>(cinfo->output_width), static_cast<int>(cinfo->output_height),
                QImage::Format_RGB888);
  if (out->isNull()) {
    jpeg_destroy_decompress(cinfo);
    std::snprintf(err->message, sizeof err->message, "Image too large");
    return false;
  }
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = out->scanLine(static_cast<int>(cinfo->output_scanline));
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  return true;
}

}  // namespace

QImage DecodeJpeg(const QByteArray& data) {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = OutputMessage;
  QImage image;
  if (!Decompress(&cinfo, &err, data, &image)) {
    throw EJPEG(rtl::Utf8ToUtf16(err.message));
  }
  return image;
}
