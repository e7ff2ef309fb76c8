// Runs a stretch of work on an open text file and closes the file however the stretch ends.
#pragma once
#include "TextFile.h"

namespace korimelta::detail {

// Runs work, then closes the file with its I/O check. When work fails, the file is closed before the
// failure goes on, and that failure stands: a failing close is dropped with it.
template <typename Work>
void UseThenClose(rtl::TextFile& f, Work work) {
  try {
    work();
  } catch (...) {
    rtl::CloseFile(f);
    rtl::IOResult();
    throw;
  }
  rtl::CloseFile(f);
  rtl::IOCheck();
}

}  // namespace korimelta::detail
