// Runtime room. UTF-16 <-> UTF-8 for the program's own texts (not the ANSI code page: see
// CodePage.h), and the checks on UTF-16 units and UTF-8 bytes that the text file, the search and the
// log share.
#pragma once
#include <string>
#include <string_view>

namespace rtl {

// A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// The same, appended to out.
void AppendUtf8(std::string& out, std::u16string_view text);
// Each byte that starts no valid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view bytes);

inline bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
// True when a surrogate stands without its partner (a low one first, or a high one last or before
// anything but a low one).
bool HasLoneSurrogate(std::u16string_view text);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, nothing cut short.
bool IsValidUtf8(std::string_view bytes);

// Appends the bytes to out, leaving out every CR byte wherever it stands.
void AppendWithoutCRs(std::string& out, std::string_view bytes);

}  // namespace rtl
