/*
 * Converts string-list file bytes to UTF-16 text and back, and finds which encoding a file's
 * signature announces. DetectEncoding reports the signature's length so the caller can pass only
 * the bytes after it to DecodeText. DecodeText always ends in NormaliseLineBreaks, except on
 * invalid UTF-8, so its text holds CR LF breaks only. EncodeText starts from Preamble, so a saved
 * file carries the signature that detection looks for.
 */
#include "TextEncoding.h"

#include "CodePage.h"
#include "Unicode.h"

namespace rtl {

namespace {

constexpr std::string_view kUtf8Bom("\xEF\xBB\xBF", 3);
constexpr std::string_view kUtf16LEBom("\xFF\xFE", 2);
constexpr std::string_view kUtf16BEBom("\xFE\xFF", 2);

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.compare(0, prefix.size(), prefix) == 0;
}

// Only whole pairs become units: 5 bytes give 2 units, and the odd last byte is dropped.
std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string text(bytes.size() / 2, u'\0');
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < text.size(); ++i, p += 2) {
    text[i] = bigEndian ? static_cast<char16_t>(p[0] << 8 | p[1]) : static_cast<char16_t>(p[1] << 8 | p[0]);
  }
  return text;
}

// Grows the string once, then writes each unit's two bytes in place; only their order differs
// between the endians.
void AppendUtf16(std::string& out, std::u16string_view text, bool bigEndian) {
  const size_t start = out.size();
  out.resize(start + text.size() * 2);
  char* p = &out[start];
  for (char16_t u : text) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    *p++ = bigEndian ? hi : lo;
    *p++ = bigEndian ? lo : hi;
  }
}

}  // namespace

TextEncoding DetectEncoding(std::string_view bytes, size_t& bomLength) {
  if (StartsWith(bytes, kUtf8Bom)) {
    bomLength = kUtf8Bom.size();
    return TextEncoding::Utf8;
  }
  if (StartsWith(bytes, kUtf16LEBom)) {
    bomLength = kUtf16LEBom.size();
    return TextEncoding::Utf16LE;
  }
  if (StartsWith(bytes, kUtf16BEBom)) {
    bomLength = kUtf16BEBom.size();
    return TextEncoding::Utf16BE;
  }
  // bomLength is written on every path, so the caller need not set it first.
  bomLength = 0;
  return TextEncoding::Ansi;
}

std::string_view Preamble(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8:
      return kUtf8Bom;
    case TextEncoding::Utf16LE:
      return kUtf16LEBom;
    case TextEncoding::Utf16BE:
      return kUtf16BEBom;
    case TextEncoding::Ansi:
      break;
  }
  // ANSI text gets the UTF-8 signature only when the code page is UTF-8, so the file reads back as
  // UTF-8.
  return AnsiCodePageIsUtf8() ? kUtf8Bom : std::string_view();
}

std::u16string DecodeText(TextEncoding encoding, std::string_view bytes, bool* lossless) {
  if (lossless) *lossless = true;
  std::u16string text;
  switch (encoding) {
    case TextEncoding::Utf8:
      // Returns before normalising: any invalid sequence gives the empty text and lossless false.
      if (!IsValidUtf8(bytes)) {
        if (lossless) *lossless = false;
        return text;
      }
      text = Utf8ToUtf16(bytes);
      break;
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
      text = DecodeUtf16(bytes, encoding == TextEncoding::Utf16BE);
      break;
    case TextEncoding::Ansi:
      text = AnsiToWide(bytes);
      break;
  }
  return NormaliseLineBreaks(std::move(text));
}

std::u16string NormaliseLineBreaks(std::u16string text) {
  // Most logs already hold CR LF only: then the text is taken as it stands.
  size_t extra = 0;
  // Counts the units to insert: "a\nb\rc\r\n" (7 units) has a lone LF and a lone CR, so extra is 2
  // and the output holds 9 units.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      if (i + 1 < text.size() && text[i + 1] == u'\n') {
        ++i;
      } else {
        ++extra;
      }
    } else if (text[i] == u'\n') {
      ++extra;
    }
  }
  if (extra == 0) return text;
  std::u16string out;
  out.reserve(text.size() + extra);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u == u'\r' || u == u'\n') {
      out += u"\r\n";
      // Skips the LF of a CR LF pair so it is not doubled; LF CR still gives two breaks.
      if (u == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out += u;
    }
  }
  return out;
}

std::string EncodeText(TextEncoding encoding, std::u16string_view text) {
  std::string bytes(Preamble(encoding));
  switch (encoding) {
    case TextEncoding::Utf8:
      AppendUtf8(bytes, text);
      break;
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
      AppendUtf16(bytes, text, encoding == TextEncoding::Utf16BE);
      break;
    case TextEncoding::Ansi:
      bytes += WideToAnsi(text);
      break;
  }
  return bytes;
}

}  // namespace rtl
