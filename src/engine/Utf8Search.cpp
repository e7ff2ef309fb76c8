// The reply search on the raw bytes of a UTF-8 dictionary.
//
// Why it is exact:
// - For a line that is valid UTF-8 and holds no CR other than the one before its LF, the line read
//   and converted is exactly the UTF-8 decoding of its bytes, so a keyword occurs in the line if and
//   only if the keyword's UTF-8 bytes occur in the line's bytes, and the line equals the input if and
//   only if the bytes equal the input's UTF-8 bytes.
// - Any other line (invalid bytes, or a stray CR, which reading leaves out and which may join two
//   pieces of text) is converted and scored exactly, like the line-by-line search does. A stray CR
//   is found by the scan itself; a line with invalid bytes can score only where a keyword's bytes
//   occur: the converter turns each undecodable byte into U+FFFD, which no keyword here holds, and
//   every other unit it gives comes from that unit's own UTF-8 bytes, side by side.
// - A line in which no keyword's bytes occur therefore scores 0. With a non-empty keyword list such
//   a line never equals the input (the input holds all of its keywords), so while the best score is
//   0 it makes the reply LearnedMessage, and afterwards it changes nothing; it need not be looked at.
// - A keyword holding CR, LF or U+001A occurs in no line and is left out of the byte search.
#include "Utf8Search.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CodePage.h"
#include "Unicode.h"

namespace korimelta::detail {

namespace {

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// True when every surrogate stands in a proper pair and no U+FFFD occurs.
bool HasExactUtf8Form(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u == 0xFFFD || IsLowSurrogate(u)) return false;
    if (IsHighSurrogate(u)) {
      if (i + 1 >= text.size() || !IsLowSurrogate(text[i + 1])) return false;
      ++i;
    }
  }
  return true;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, nothing cut short.
bool IsUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) {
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

std::string WithoutCRs(std::string_view raw) {
  std::string bytes;
  bytes.reserve(raw.size());
  for (char c : raw) {
    if (c != '\r') bytes.push_back(c);
  }
  return bytes;
}

// The line's bytes without its LF.
std::string_view WithoutLF(std::string_view raw) {
  if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
  return raw;
}

// One keyword's UTF-8 bytes, with the summed lengths (UTF-16 units) of the list entries that are
// this keyword, and the two offsets whose bytes the block filter compares.
struct Needle {
  std::string bytes;
  int32_t weight = 0;
  size_t first = 0;
  size_t last = 0;
  uint64_t countedInLine = 0;  // the serial of the line it was last counted in
};

std::vector<Needle> MakeNeedles(const Keywords& keywords) {
  std::map<std::string, int32_t> weights;
  std::vector<std::string> order;
  for (const std::u16string& keyword : keywords) {
    if (keyword.find_first_of(u"\r\n\x1A") != std::u16string::npos) continue;
    std::string bytes = rtl::Utf16ToUtf8(keyword);
    auto [it, added] = weights.emplace(bytes, 0);
    if (added) order.push_back(bytes);
    it->second += static_cast<int32_t>(keyword.size());
  }
  std::vector<Needle> needles;
  for (const std::string& bytes : order) {
    Needle n;
    n.bytes = bytes;
    n.weight = weights[bytes];
    n.last = bytes.size() - 1;
    // The last byte of the first character, a trail byte that is rarer than a lead byte; for a
    // one-character keyword the byte before the last.
    size_t firstEnd = 1;
    while (firstEnd < bytes.size() && (static_cast<unsigned char>(bytes[firstEnd]) & 0xC0) == 0x80) ++firstEnd;
    n.first = firstEnd - 1 < n.last ? firstEnd - 1 : (n.last > 0 ? n.last - 1 : 0);
    needles.push_back(std::move(n));
  }
  return needles;
}

// The choice of the search as the line-by-line search makes it, with the reply kept as the line's
// bytes (CRs left out) and converted once at the end.
class Choice {
 public:
  explicit Choice(std::string codePage) : codePage_(std::move(codePage)) {}

  // A line differing from the input and scoring 0, whose text does not matter.
  void OfferZeroLine() { Offer(0, false, {}); }

  void Offer(int32_t score, bool equalsInput, std::string_view bytes) {
    if (best_ > score || equalsInput) return;
    best_ = score;
    taken_ = true;
    if (score > 0) replyBytes_.assign(bytes.data(), bytes.size());
  }

  int32_t best() const { return best_; }

  std::u16string Reply() const {
    if (!taken_) return {};
    if (best_ == 0) return std::u16string(LearnedMessage);
    return rtl::CodePageToWide(codePage_, replyBytes_);
  }

 private:
  std::string codePage_;
  int32_t best_ = 0;
  bool taken_ = false;
  std::string replyBytes_;
};

class Utf8Scan {
 public:
  Utf8Scan(const Keywords& keywords, const std::u16string& input, const std::string& codePage)
      : keywords_(keywords), input_(input), inputBytes_(rtl::Utf16ToUtf8(input)), codePage_(codePage),
        choice_(codePage), needles_(MakeNeedles(keywords)) {
    reach_ = 1;
    for (const Needle& n : needles_) reach_ = std::max(reach_, n.bytes.size());
#if defined(__SSE2__)
    for (const Needle& n : needles_) filters_.push_back({_mm_set1_epi8(n.bytes[n.first]), _mm_set1_epi8(n.bytes[n.last])});
    masks_.resize(needles_.size());
#endif
  }

  void Piece(std::string_view piece) {
    d_ = piece.data();
    n_ = piece.size();
    done_ = 0;
    lineOpen_ = false;
    Scan();
    CloseLine();
    if (done_ < n_) choice_.OfferZeroLine();
  }

  std::u16string Reply() const { return choice_.Reply(); }

 private:
  static constexpr int kStrayCR = -1;

  // Finds, in order of position, every place where a keyword's bytes start and every CR that no LF
  // follows, and passes each to Event.
  void Scan() {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const size_t count = needles_.size();
    for (; i + 16 + reach_ <= n_; i += 16) {
      const char* q = d_ + i;
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
      const uint32_t crMask = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(here, cr))));
      uint32_t any = crMask;
      for (size_t k = 0; k < count; ++k) {
        const Needle& n = needles_[k];
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + n.first));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + n.last));
        masks_[k] = static_cast<uint32_t>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(a, filters_[k].first), _mm_cmpeq_epi8(b, filters_[k].last))));
        any |= masks_[k];
      }
      while (any != 0) {
        const unsigned bit = static_cast<unsigned>(__builtin_ctz(any));
        any &= any - 1;
        const size_t p = i + bit;
        if ((crMask >> bit) & 1u) Event(p, kStrayCR);
        for (size_t k = 0; k < count; ++k) {
          if (((masks_[k] >> bit) & 1u) &&
              std::memcmp(d_ + p, needles_[k].bytes.data(), needles_[k].bytes.size()) == 0) {
            Event(p, static_cast<int>(k));
          }
        }
      }
    }
#endif
    for (; i < n_; ++i) {
      if (d_[i] == '\r' && (i + 1 == n_ || d_[i + 1] != '\n')) Event(i, kStrayCR);
      for (size_t k = 0; k < needles_.size(); ++k) {
        const std::string& bytes = needles_[k].bytes;
        if (i + bytes.size() <= n_ && std::memcmp(d_ + i, bytes.data(), bytes.size()) == 0) {
          Event(i, static_cast<int>(k));
        }
      }
    }
  }

  void Event(size_t p, int what) {
    if (!lineOpen_ || p >= lineEnd_) {
      CloseLine();
      OpenLine(p);
    }
    if (what == kStrayCR) {
      lineExact_ = true;
      return;
    }
    Needle& n = needles_[static_cast<size_t>(what)];
    if (n.countedInLine != lineSerial_) {
      n.countedInLine = lineSerial_;
      lineScore_ += n.weight;
    }
  }

  // Opens the line that holds position p; the lines between the last one looked at and this one
  // hold no keyword.
  void OpenLine(size_t p) {
    const void* lf = memrchr(d_ + done_, '\n', p - done_);
    lineStart_ = lf ? static_cast<size_t>(static_cast<const char*>(lf) - d_) + 1 : done_;
    if (lineStart_ > done_) choice_.OfferZeroLine();
    const void* end = std::memchr(d_ + p, '\n', n_ - p);
    lineEnd_ = end ? static_cast<size_t>(static_cast<const char*>(end) - d_) + 1 : n_;
    lineOpen_ = true;
    ++lineSerial_;
    lineScore_ = 0;
    lineExact_ = false;
  }

  void CloseLine() {
    if (!lineOpen_) return;
    lineOpen_ = false;
    done_ = lineEnd_;
    std::string_view raw = WithoutLF(std::string_view(d_ + lineStart_, lineEnd_ - lineStart_));
    if (lineExact_) return OfferExactly(raw);
    if (lineScore_ < choice_.best()) return;  // its exact score is no higher
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (!IsUtf8(raw)) return OfferExactly(raw);
    choice_.Offer(lineScore_, raw == inputBytes_, raw);
  }

  // Reads the line as the line-by-line search does: CRs left out, converted, scored in UTF-16.
  void OfferExactly(std::string_view raw) {
    const std::string bytes = WithoutCRs(raw);
    const std::u16string line = rtl::CodePageToWide(codePage_, bytes);
    choice_.Offer(ScoreLine(keywords_, line), line == input_, bytes);
  }

  const Keywords& keywords_;
  const std::u16string& input_;
  const std::string inputBytes_;
  const std::string codePage_;
  Choice choice_;
  std::vector<Needle> needles_;
  size_t reach_ = 1;  // how far past a block's start the filter's loads reach, less 15
#if defined(__SSE2__)
  // Each needle's two filter bytes, repeated across a block.
  struct Filter {
    __m128i first;
    __m128i last;
  };
  std::vector<Filter> filters_;
  std::vector<uint32_t> masks_;
#endif

  const char* d_ = nullptr;
  size_t n_ = 0;
  size_t done_ = 0;  // the piece's bytes before this are looked at
  bool lineOpen_ = false;
  size_t lineStart_ = 0;
  size_t lineEnd_ = 0;  // just after the line's LF, or the end of the piece
  uint64_t lineSerial_ = 0;
  int32_t lineScore_ = 0;
  bool lineExact_ = false;
};

// With no keyword every line scores 0: the reply is LearnedMessage when some line differs from the
// input, else empty. The input is then made of separators only, so a line equals it exactly when its
// bytes, CRs left out, are the input's UTF-8 bytes (a line with invalid bytes holds a U+FFFD).
std::u16string SearchWithoutKeywords(rtl::TextFile& f, const std::u16string& input) {
  const std::string inputBytes = rtl::Utf16ToUtf8(input);
  bool differs = false;
  for (;;) {
    const std::string_view piece = rtl::ReadLines(f);
    rtl::IOCheck();
    if (piece.empty()) break;
    for (size_t pos = 0; pos < piece.size() && !differs;) {
      const void* lf = std::memchr(piece.data() + pos, '\n', piece.size() - pos);
      const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - piece.data()) + 1 : piece.size();
      const std::string_view raw = WithoutLF(piece.substr(pos, end - pos));
      pos = end;
      if (raw.find('\r') == std::string_view::npos ? raw != inputBytes : WithoutCRs(raw) != inputBytes) {
        differs = true;
      }
    }
  }
  return differs ? std::u16string(LearnedMessage) : std::u16string();
}

}  // namespace

bool CanSearchUtf8Data(const rtl::TextFile& f, const Keywords& keywords) {
  if (f.codePage != "UTF-8") return false;
  for (const std::u16string& keyword : keywords) {
    if (!HasExactUtf8Form(keyword)) return false;
  }
  return true;
}

std::u16string SearchUtf8Data(rtl::TextFile& f, const Keywords& keywords, const std::u16string& input) {
  if (keywords.empty()) return SearchWithoutKeywords(f, input);
  Utf8Scan scan(keywords, input, f.codePage);
  for (;;) {
    const std::string_view piece = rtl::ReadLines(f);
    rtl::IOCheck();
    if (piece.empty()) break;
    scan.Piece(piece);
  }
  return scan.Reply();
}

}  // namespace korimelta::detail
