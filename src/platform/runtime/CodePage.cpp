#include "CodePage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <map>
#include <memory>

#include "Unicode.h"

namespace rtl {

namespace {

std::string g_ansiCodePage = "UTF-8";

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr const char* kWideName = "UTF-16BE";
#else
constexpr const char* kWideName = "UTF-16LE";
#endif

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// The two iconv descriptors of one code page, opened once and reused; their state is reset before
// every conversion. Descriptors are not shared between threads.
struct Converter {
  iconv_t toWide = kNoDescriptor;
  iconv_t fromWide = kNoDescriptor;
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  explicit Converter(const std::string& codePage) {
    toWide = iconv_open(kWideName, codePage.c_str());
    fromWide = iconv_open(codePage.c_str(), kWideName);
  }
  ~Converter() {
    if (toWide != kNoDescriptor) iconv_close(toWide);
    if (fromWide != kNoDescriptor) iconv_close(fromWide);
  }
  bool usable() const { return toWide != kNoDescriptor && fromWide != kNoDescriptor; }
};

// nullptr when iconv does not know the code page.
Converter* ConverterFor(const std::string& codePage) {
  thread_local std::map<std::string, std::unique_ptr<Converter>> cache;
  auto it = cache.find(codePage);
  if (it == cache.end()) {
    it = cache.emplace(codePage, std::make_unique<Converter>(codePage)).first;
  }
  return it->second->usable() ? it->second.get() : nullptr;
}

std::string Normalized(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '-' || c == '_' || c == '.' || c == ' ') continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

bool IsUtf8Name(const std::string& codePage) { return Normalized(codePage) == "UTF8"; }

// UTF-8 with '?' in place of each lone surrogate (a code page byte for a unit it cannot hold).
std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      out += Utf16ToUtf8(text.substr(start, i - start));
      out += '?';
      start = i + 1;
    }
  }
  if (start == 0) return Utf16ToUtf8(text);
  out += Utf16ToUtf8(text.substr(start));
  return out;
}

// One iconv step over the whole input; grows `out` when it runs short. Returns false with errno
// EILSEQ or EINVAL when it stopped at input it could not convert.
bool ConvertStep(iconv_t cd, const char*& in, size_t& inLeft, std::string& out, size_t& used) {
  for (;;) {
    char* outPtr = &out[used];
    size_t outLeft = out.size() - used;
    char* inPtr = const_cast<char*>(in);
    const size_t r = iconv(cd, inLeft ? &inPtr : nullptr, inLeft ? &inLeft : nullptr, &outPtr, &outLeft);
    const int err = errno;
    in = inPtr;
    used = out.size() - outLeft;
    if (r != static_cast<size_t>(-1)) return true;
    if (err == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    errno = err;
    return false;
  }
}

}  // namespace

std::string AnsiCodePageForCodeset(std::string_view codeset) {
  static const char* const kAscii[] = {"", "ANSIX341968", "ASCII", "USASCII", "646", "ISO646US"};
  static const char* const kShiftJis[] = {"SJIS",       "SHIFTJIS",     "CP932",       "WINDOWS31J",
                                          "MSKANJI",    "CSSHIFTJIS",   "CSWINDOWS31J", "SJISOPEN",
                                          "SJISWIN",    "MS932",        "WINDOWS932",   "IBM943",
                                          "SHIFTJISX0213"};
  const std::string n = Normalized(codeset);
  if (n == "UTF8") return "UTF-8";
  for (const char* a : kAscii) {
    if (n == a) return "UTF-8";
  }
  for (const char* s : kShiftJis) {
    if (n == s) return "CP932";
  }
  return std::string(codeset);
}

void InitAnsiCodePage() {
  setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  SetAnsiCodePage(codeset ? codeset : "");
}

void SetAnsiCodePage(const std::string& iconvName) {
  std::string name = AnsiCodePageForCodeset(iconvName);
  if (!IsUtf8Name(name) && !ConverterFor(name)) name = "UTF-8";
  g_ansiCodePage = name;
}

const std::string& AnsiCodePage() { return g_ansiCodePage; }

bool AnsiCodePageIsUtf8() { return IsUtf8Name(g_ansiCodePage); }

std::string WideToCodePage(const std::string& codePage, std::u16string_view text) {
  Converter* conv = IsUtf8Name(codePage) ? nullptr : ConverterFor(codePage);
  if (!conv) return WideToUtf8(text);
  static const char16_t kQuestion[] = u"?";
  iconv(conv->fromWide, nullptr, nullptr, nullptr, nullptr);
  std::string out(text.size() * 2 + 16, '\0');
  size_t used = 0;
  const char* in = reinterpret_cast<const char*>(text.data());
  size_t inLeft = text.size() * sizeof(char16_t);
  while (inLeft > 0) {
    if (ConvertStep(conv->fromWide, in, inLeft, out, used)) break;
    // A unit the code page lacks, a lone surrogate, or a high surrogate cut off at the end: one '?'
    // (through the converter, so a stateful code page stays in step) per UTF-16 unit.
    const size_t at = text.size() - inLeft / sizeof(char16_t);
    const size_t units =
        (IsHighSurrogate(text[at]) && at + 1 < text.size() && IsLowSurrogate(text[at + 1])) ? 2 : 1;
    for (size_t k = 0; k < units; ++k) {
      const char* q = reinterpret_cast<const char*>(kQuestion);
      size_t qLeft = sizeof(char16_t);
      ConvertStep(conv->fromWide, q, qLeft, out, used);
    }
    in += units * sizeof(char16_t);
    inLeft -= units * sizeof(char16_t);
  }
  // Return a stateful code page to its initial state.
  size_t none = 0;
  const char* end = nullptr;
  ConvertStep(conv->fromWide, end, none, out, used);
  out.resize(used);
  return out;
}

std::u16string CodePageToWide(const std::string& codePage, std::string_view bytes) {
  Converter* conv = IsUtf8Name(codePage) ? nullptr : ConverterFor(codePage);
  if (!conv) return Utf8ToUtf16(bytes);
  iconv(conv->toWide, nullptr, nullptr, nullptr, nullptr);
  std::string out(bytes.size() * sizeof(char16_t) + 16, '\0');
  size_t used = 0;
  const char* in = bytes.data();
  size_t inLeft = bytes.size();
  static const char16_t kReplacement = 0xFFFD;
  while (inLeft > 0) {
    if (ConvertStep(conv->toWide, in, inLeft, out, used)) break;
    // A byte that forms no character (or starts a sequence the data cuts off): U+FFFD for it alone,
    // and the next byte is decoded on its own.
    if (out.size() - used < sizeof(char16_t)) out.resize(out.size() * 2 + 16);
    std::memcpy(&out[used], &kReplacement, sizeof(char16_t));
    used += sizeof(char16_t);
    ++in;
    --inLeft;
    iconv(conv->toWide, nullptr, nullptr, nullptr, nullptr);
  }
  std::u16string wide(used / sizeof(char16_t), u'\0');
  std::memcpy(wide.data(), out.data(), wide.size() * sizeof(char16_t));
  return wide;
}

std::string WideToAnsi(std::u16string_view text) { return WideToCodePage(g_ansiCodePage, text); }

std::u16string AnsiToWide(std::string_view bytes) { return CodePageToWide(g_ansiCodePage, bytes); }

}  // namespace rtl
