// The ANSI code page: the byte encoding of the program's text files. It is chosen once at start from
// the user's locale; all conversions go through glibc iconv (UTF-8 has its own exact decoder).
#pragma once
#include <string>
#include <string_view>

namespace rtl {

// Chooses the code page from the user's locale: setlocale(LC_CTYPE, ""), then nl_langinfo(CODESET).
void InitAnsiCodePage();
// The iconv name InitAnsiCodePage picks for a given CODESET string: plain ASCII (the C/POSIX locale)
// stands for "UTF-8"; any Shift_JIS spelling (SJIS, SHIFT_JIS, CP932, WINDOWS-31J, MS_KANJI, ...)
// is "CP932"; any UTF-8 spelling is "UTF-8"; anything else is returned as it stands.
std::string AnsiCodePageForCodeset(std::string_view codeset);
// Sets the code page by its iconv name ("UTF-8", "CP932", ...); a spelling is taken as
// AnsiCodePageForCodeset reads it, and a name iconv does not know falls back to "UTF-8".
void SetAnsiCodePage(const std::string& iconvName);
const std::string& AnsiCodePage();
bool AnsiCodePageIsUtf8();

// UTF-16 to the code page: each UTF-16 unit the code page lacks becomes '?' (a lone surrogate too).
// Never fails.
std::string WideToAnsi(std::u16string_view text);
// The code page to UTF-16: each byte that forms no character becomes U+FFFD; the byte after it
// (an LF included) is decoded on its own. Never fails.
std::u16string AnsiToWide(std::string_view bytes);

// The same conversions with a code page named explicitly (an iconv name as AnsiCodePage gives it);
// a text file converts with the code page it was bound with. An unknown name converts as UTF-8.
std::string WideToCodePage(const std::string& codePage, std::u16string_view text);
std::u16string CodePageToWide(const std::string& codePage, std::string_view bytes);

}  // namespace rtl
