/*
 * Converts text between UTF-16 and UTF-8, tests UTF-16 for unpaired surrogates and UTF-8 for
 * strict validity, and copies bytes with every CR dropped. Each function works alone on its
 * argument and shares no state with the others. Utf16ToUtf8 is AppendUtf8 applied to an empty
 * string.
 */
#include "Unicode.h"

#include <cstring>

namespace rtl {

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf8(out, text);
  return out;
}

void AppendUtf8(std::string& out, std::u16string_view text) {
  // Written through a pointer into a buffer sized for the worst case (three bytes per unit), then
  // cut to length: a long text (a large dialogue log) converts at memory speed.
  const size_t start = out.size();
  // A surrogate pair is two units that become four bytes, so no input needs more than three bytes
  // per unit. For example, U+00E9 takes two of its three bytes and U+0041 takes one.
  out.resize(start + text.size() * 3);
  // This write pointer stays inside the buffer only because of the worst-case resize above.
  char* o = &out[start];
  const char16_t* p = text.data();
  const char16_t* end = p + text.size();
  while (p < end) {
    char32_t c = *p++;
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      continue;
    }
    // A high unit followed by a low one forms one code point. For example, D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | (c >> 6));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (c >> 12));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (c >> 18));
      *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // The length is measured from the start of out, so it keeps the earlier contents and drops the
  // unused part of the worst-case buffer.
  out.resize(static_cast<size_t>(o - out.data()));
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
  std::u16string out;
  // No sequence of k bytes yields more than k UTF-16 units (four bytes give two), so this one
  // reservation is enough.
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  // The bounds test keeps a truncated sequence at the end of the input from reading past it.
  auto cont = [&](size_t k) {
    return k < n && (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80;
  };
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    // A bad lead byte or a malformed sequence yields U+FFFD and consumes one byte, and decoding
    // resumes at the next byte. For example, the cut-off pair E3 81 gives two U+FFFD.
    char32_t c = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
      c = ((b & 0x1F) << 6) | (bytes[i + 1] & 0x3F);
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
      const char32_t v = ((b & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F);
      // Overlong three-byte forms (below U+0800) and encoded surrogates are rejected and become
      // U+FFFD.
      if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
        c = v;
        len = 3;
      }
    } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      const char32_t v = ((b & 0x07) << 18) | ((bytes[i + 1] & 0x3F) << 12) |
                         ((bytes[i + 2] & 0x3F) << 6) | (bytes[i + 3] & 0x3F);
      // This rejects overlong four-byte forms and values above U+10FFFF, such as F4 90 80 80.
      if (v >= 0x10000 && v <= 0x10FFFF) {
        c = v;
        len = 4;
      }
    }
    // For example, 0x1F600 splits into D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += len;
  }
  return out;
}

bool HasLoneSurrogate(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsLowSurrogate(text[i])) return true;
    if (IsHighSurrogate(text[i])) {
      if (i + 1 >= text.size() || !IsLowSurrogate(text[i + 1])) return true;
      // This skips the low partner, which was just checked, so it is not counted as a lone unit.
      ++i;
    }
  }
  return false;
}

bool IsValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    // C0, C1 and F5 to FF fall through to the final else and make the input invalid.
    if (c >= 0xC2 && c <= 0xDF) {
      // The length is checked before the continuation bytes are read, so a sequence cut off at the
      // end fails instead of overrunning.
      if (end - p < 2 || !cont(p[1])) return false;
      p += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (end - p < 3 || !cont(p[1]) || !cont(p[2])) return false;
      if (c == 0xE0 && p[1] < 0xA0) return false;  // overlong
      if (c == 0xED && p[1] > 0x9F) return false;  // a surrogate
      p += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (end - p < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return false;
      if (c == 0xF0 && p[1] < 0x90) return false;  // overlong
      if (c == 0xF4 && p[1] > 0x8F) return false;  // above U+10FFFF
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

void AppendWithoutCRs(std::string& out, std::string_view bytes) {
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p < end) {
    // Each memchr call finds the next CR, and the run before it is copied whole. Empty input
    // appends nothing.
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
    if (!cr) {
      out.append(p, end);
      return;
    }
    out.append(p, cr);
    p = cr + 1;
  }
}

}  // namespace rtl
