// UTF-16 <-> UTF-8 for the program's own texts (not the ANSI code page: see CodePage.h).
#pragma once
#include <string>
#include <string_view>

namespace rtl {

// A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Each byte that starts no valid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view bytes);

}  // namespace rtl
