#include "CodePage.h"

#include "Unicode.h"

namespace rtl {

namespace {
std::string g_codePage = "UTF-8";
}

void InitAnsiCodePage() {}
std::string AnsiCodePageForCodeset(std::string_view codeset) { return std::string(codeset); }
void SetAnsiCodePage(const std::string& iconvName) { g_codePage = iconvName; }
const std::string& AnsiCodePage() { return g_codePage; }
bool AnsiCodePageIsUtf8() { return g_codePage == "UTF-8"; }
std::string WideToAnsi(std::u16string_view text) { return Utf16ToUtf8(text); }
std::u16string AnsiToWide(std::string_view bytes) { return Utf8ToUtf16(bytes); }

}  // namespace rtl
