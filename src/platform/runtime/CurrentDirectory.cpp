/*
 * Returns the process's working directory as UTF-16, retrying getcwd with a doubled buffer while
 * the path does not fit.
 */
#include "CurrentDirectory.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Unicode.h"

namespace rtl {

std::u16string GetCurrentDir() {
  std::vector<char> buffer(512);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) return Utf8ToUtf16(buffer.data());
    // Any failure other than a short buffer gives an empty string.
    if (errno != ERANGE) return std::u16string();
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace rtl
