// The reply search on the raw bytes of a dictionary in UTF-8 or CP932.
//
// Why it is exact:
// - Each keyword is searched in its byte forms: every sequence of the code page's bytes that reads
//   back as the keyword (in UTF-8 its one encoding; in CP932 the product of the byte sequences that
//   read as each of its characters, since a few characters have more than one). The converter turns
//   each byte that forms no character into U+FFFD, which no keyword here holds, and every other unit
//   it gives comes from that character's own bytes, side by side; so wherever a keyword occurs in a
//   line as read, one of its byte forms occurs in the line's bytes. A stray CR (one that no LF
//   follows) is the exception, since reading leaves it out and may join the bytes around it: the
//   scan finds those, and such a line is converted and scored in full.
// - A line in which no byte form occurs therefore scores 0. With a non-empty keyword list such a
//   line never equals the input (the input holds all of its keywords), so while the best score is 0
//   it makes the reply LearnedMessage, and afterwards it changes nothing; it need not be looked at.
// - A line where byte forms occur gets a byte score no lower than its score as read. Only when that
//   reaches the best score so far is it converted and scored in full (CP932, whose bytes do not
//   resynchronise, and UTF-8 lines that are not valid), or, for a valid UTF-8 line, taken as it is:
//   there the bytes decode exactly, the byte score is the score, and the line equals the input
//   exactly when its bytes equal the input's.
// - A keyword holding CR, LF or U+001A occurs in no line and is left out of the byte search, and so
//   is one with a character that no bytes of the code page read as.
#include "RawSearch.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CodePage.h"
#include "Unicode.h"

namespace korimelta::detail {

namespace {

using rtl::HasLoneSurrogate;

std::string WithoutCRs(std::string_view raw) {
  std::string bytes;
  bytes.reserve(raw.size());
  rtl::AppendWithoutCRs(bytes, raw);
  return bytes;
}

// The line's bytes without its LF.
std::string_view WithoutLF(std::string_view raw) {
  if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
  return raw;
}

// One distinct keyword of the list: the summed lengths (UTF-16 units) of the entries that are it.
struct Group {
  int32_t weight = 0;
  uint64_t countedInLine = 0;  // the serial of the line it was last counted in
};

// One byte form of a keyword, with the two offsets whose bytes the block filter compares.
struct Needle {
  std::string bytes;
  size_t group = 0;
  size_t first = 0;
  size_t last = 0;
};

// Every sequence of CP932 bytes that reads as one UTF-16 unit, by that unit, found by converting
// each byte and each pair of bytes that starts with a byte forming no character alone.
class Cp932Forms {
 public:
  static const Cp932Forms& Get() {
    static const Cp932Forms forms;
    return forms;
  }

  // False when some conversion did not give the shape a code page of one- and two-byte characters
  // gives; the byte search is then not used.
  bool usable() const { return usable_; }

  const std::vector<std::string>& Of(char16_t unit) const {
    static const std::vector<std::string> none;
    const auto it = forms_.find(unit);
    return it == forms_.end() ? none : it->second;
  }

 private:
  Cp932Forms() {
    for (int b = 0; b < 256; ++b) {
      const std::string one(1, static_cast<char>(b));
      const std::u16string alone = rtl::CodePageToWide("CP932", one);
      if (alone.size() != 1) {
        usable_ = false;
      } else if (alone[0] != kReplacement) {
        forms_[alone[0]].push_back(one);
      } else {
        for (int t = 0; t < 256; ++t) {
          const std::string two = one + static_cast<char>(t);
          const std::u16string pair = rtl::CodePageToWide("CP932", two);
          if (pair.size() == 1) {
            if (pair[0] != kReplacement) forms_[pair[0]].push_back(two);
          } else if (pair.size() != 2 || pair[0] != kReplacement) {
            usable_ = false;
          }
        }
      }
    }
  }

  static constexpr char16_t kReplacement = 0xFFFD;
  std::unordered_map<char16_t, std::vector<std::string>> forms_;
  bool usable_ = true;
};

// More byte forms than this for one keyword (characters with several CP932 codes, repeated) and the
// search reads line by line instead.
constexpr size_t kMaxForms = 64;

// The byte forms of one keyword, each with the length of its first character's bytes. Empty when no
// bytes read as it. False when there would be too many.
bool ByteForms(const std::u16string& keyword, bool utf8, std::vector<std::pair<std::string, size_t>>& forms) {
  forms.clear();
  if (utf8) {
    const std::string bytes = rtl::Utf16ToUtf8(keyword);
    size_t firstLength = 1;
    while (firstLength < bytes.size() && (static_cast<unsigned char>(bytes[firstLength]) & 0xC0) == 0x80) {
      ++firstLength;
    }
    forms.emplace_back(bytes, firstLength);
    return true;
  }
  const Cp932Forms& table = Cp932Forms::Get();
  forms.emplace_back(std::string(), 0);
  for (char16_t unit : keyword) {
    const std::vector<std::string>& ofUnit = table.Of(unit);
    if (ofUnit.empty()) {
      forms.clear();
      return true;
    }
    if (forms.size() * ofUnit.size() > kMaxForms) return false;
    std::vector<std::pair<std::string, size_t>> longer;
    for (const auto& [bytes, firstLength] : forms) {
      for (const std::string& more : ofUnit) {
        longer.emplace_back(bytes + more, firstLength == 0 ? more.size() : firstLength);
      }
    }
    forms.swap(longer);
  }
  return true;
}

// The groups and needles of the keyword list. False when the byte search cannot be exact for it.
bool MakeNeedles(const Keywords& keywords, bool utf8, std::vector<Group>& groups, std::vector<Needle>& needles) {
  std::map<std::u16string, size_t> groupOf;
  std::vector<std::pair<std::string, size_t>> forms;
  for (const std::u16string& keyword : keywords) {
    if (keyword.find(u'\uFFFD') != std::u16string::npos) return false;
    if (utf8 && HasLoneSurrogate(keyword)) return false;
    // Lines hold no CR, LF or 0x1A; an empty entry adds nothing.
    if (keyword.empty() || keyword.find_first_of(u"\r\n\x1A") != std::u16string::npos) continue;
    const auto [it, added] = groupOf.emplace(keyword, groups.size());
    if (added) {
      groups.emplace_back();
      if (!ByteForms(keyword, utf8, forms)) return false;
      for (const auto& [bytes, firstLength] : forms) {
        Needle n;
        n.bytes = bytes;
        n.group = it->second;
        n.last = bytes.size() - 1;
        // The last byte of the first character, most often a trail byte, rarer than a lead byte;
        // for a one-character keyword the byte before the last.
        n.first = firstLength - 1 < n.last ? firstLength - 1 : (n.last > 0 ? n.last - 1 : 0);
        needles.push_back(std::move(n));
      }
    }
    groups[it->second].weight += static_cast<int32_t>(keyword.size());
  }
  return true;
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

class RawScan {
 public:
  RawScan(const Keywords& keywords, const std::u16string& input, const std::string& codePage, bool utf8,
          std::vector<Group> groups, std::vector<Needle> needles)
      : keywords_(keywords), input_(input), inputBytes_(utf8 ? rtl::Utf16ToUtf8(input) : std::string()),
        codePage_(codePage), bytesReadExactly_(utf8), choice_(codePage), groups_(std::move(groups)),
        needles_(std::move(needles)) {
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
    Group& g = groups_[needles_[static_cast<size_t>(what)].group];
    if (g.countedInLine != lineSerial_) {
      g.countedInLine = lineSerial_;
      lineScore_ += g.weight;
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
    if (lineScore_ < choice_.best()) return;  // its score as read is no higher
    if (!bytesReadExactly_) return OfferExactly(raw);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (!rtl::IsValidUtf8(raw)) return OfferExactly(raw);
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
  const bool bytesReadExactly_;  // UTF-8: a valid line's bytes decode exactly
  Choice choice_;
  std::vector<Group> groups_;
  std::vector<Needle> needles_;
  size_t reach_ = 1;  // the longest needle: blocks stop where a needle could run past the piece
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
// input, else empty. The input is then made of separators only, and inputBytes is its one byte form,
// so a line equals it exactly when its bytes, CRs left out, are inputBytes (a line with bytes that
// form no character holds a U+FFFD, which the input does not).
std::u16string SearchWithoutKeywords(rtl::TextFile& f, const std::string& inputBytes) {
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

bool SearchRawData(rtl::TextFile& f, const Keywords& keywords, const std::u16string& input,
                   std::u16string& reply) {
  const bool utf8 = f.codePage == "UTF-8";
  if (!utf8 && f.codePage != "CP932") return false;
  if (!utf8 && !Cp932Forms::Get().usable()) return false;
  if (keywords.empty()) {
    std::vector<std::pair<std::string, size_t>> forms;
    if (!ByteForms(input, utf8, forms) || forms.size() != 1) return false;
    reply = SearchWithoutKeywords(f, forms[0].first);
    return true;
  }
  std::vector<Group> groups;
  std::vector<Needle> needles;
  if (!MakeNeedles(keywords, utf8, groups, needles)) return false;
  RawScan scan(keywords, input, f.codePage, utf8, std::move(groups), std::move(needles));
  for (;;) {
    const std::string_view piece = rtl::ReadLines(f);
    rtl::IOCheck();
    if (piece.empty()) break;
    scan.Piece(piece);
  }
  reply = scan.Reply();
  return true;
}

}  // namespace korimelta::detail
