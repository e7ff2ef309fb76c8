// The reply search on the raw bytes of a dictionary in UTF-8 or CP932.
//
// Why it is exact:
// - Reading leaves out every CR and cuts lines at LF. The data is read in pieces; a piece that holds a
//   CR that no LF follows in it has all its CRs taken out before it is searched, so in the bytes the
//   search sees every CR stands right before an LF: no CR ever sits inside a line's text, and a line's
//   bytes are its bytes as read (its one CR before the LF aside).
// - Each keyword is searched in its byte forms: every sequence of the code page's bytes that reads
//   back as the keyword, kept as one set of byte codes per character (in UTF-8 its one encoding; in
//   CP932 a few characters have several codes). The converter turns each byte that forms no character
//   into U+FFFD, which no keyword here holds, and every other unit it gives comes from that
//   character's own bytes, side by side; so wherever a keyword occurs in a line as read, one of its
//   byte forms occurs in the line's bytes, starting where the converter starts a character.
// - Conversely a byte form counts only where the converter starts a character. In UTF-8 that is every
//   byte that is not a continuation byte (the converter never swallows one into another character),
//   and every byte form starts with one. In CP932, whose bytes do not resynchronise, the converter is
//   followed up to the occurrence from the line's start, from a byte that is the second of no pair
//   (a character starts on it), or from right after a byte that is a character alone (it starts no
//   pair, so the character it is in ends with it). So a line's byte score is its score as read.
// - A line whose score reaches the best so far equals the input exactly when its bytes read as the
//   input: in UTF-8 when they are the input's bytes, in CP932 when they convert to it (such a line is
//   as short as the input's bytes and stays in memory).
// - A line in which no byte form occurs scores 0. With a non-empty keyword list such a line never
//   equals the input (the input holds all of its keywords), so while the best score is 0 it makes the
//   reply LearnedMessage, and afterwards it changes nothing; it need not be looked at.
// - Only the place of the best line so far is kept; that one line is read again and converted at the
//   end, in pieces, so no line is ever held whole in memory during the search.
// - A large file is cut into shares, one per thread: a share takes the lines that start in it (the
//   line that crosses its end is read on into the next share). Each share's choice is the last of its
//   lines that differ from the input and reach its highest score, so joining the choices in file
//   order (a later share wins a tie, a share that took no line changes nothing) gives the choice over
//   the whole file; the shares after the one whose data ends at the first 0x1A are left out.
// - Where a keyword may occur is found through one two-byte window of each of its byte forms, the one
//   rarest in the data's first bytes; each place the window's bytes stand is checked in full.
// - When every keyword has a stretch of one code of at least 39 bytes, only every stride-th position is
//   looked at (stride = 32 to 256, at most the shortest such stretch less 7): each pattern keeps a
//   block of `stride` consecutive offsets in such a stretch, with the eight bytes from each. Wherever
//   the pattern stands, the block covers `stride` consecutive positions, one of which is looked at (the
//   positions looked at are never more than `stride` apart, across pieces too), and the eight bytes
//   there are one of the block's; that place is then checked in full.
// - A keyword holding CR, LF or U+001A occurs in no line and is left out, and so is one with a
//   character that no bytes of the code page read as. A keyword holding U+FFFD (which bytes that form
//   no character also read as) or, in UTF-8, a lone surrogate (which can stand for half of a
//   character's pair) cannot be searched as bytes; the caller then reads line by line.
#include "RawSearch.h"

#include <iconv.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <system_error>
#include <thread>
#include <memory>
#include <string_view>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KORIMELTA_X86 1
#endif

#include "CodePage.h"
#include "Unicode.h"

namespace korimelta::detail {

namespace {

using rtl::HasLoneSurrogate;

constexpr char16_t kReplacement = 0xFFFD;
constexpr uint64_t kUnknown = ~uint64_t{0};

// The shape of CP932 as the converter reads it, found by converting each byte and each pair of bytes
// that starts with a byte forming no character alone: which bytes are characters alone, which pairs
// are characters, and every sequence of bytes that reads as each UTF-16 unit.
class Cp932Model {
 public:
  static const Cp932Model& Get() {
    static const Cp932Model model;
    return model;
  }

  // False when some conversion did not give the shape a code page of one- and two-byte characters
  // gives; the byte search is then not used.
  bool usable() const { return usable_; }

  // The byte sequences that read as the unit (none when no bytes do), in the order of their bytes.
  std::vector<std::string> Of(char16_t unit) const {
    std::vector<uint32_t> keys;
    const size_t high = unit >> 8;
    for (size_t i = byHighStart_[high]; i < byHighStart_[high + 1]; ++i) {
      if (byHigh_[i] >> 16 == unit) keys.push_back(byHigh_[i]);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> forms;
    for (const uint32_t key : keys) {
      const char bytes[2] = {static_cast<char>(key >> 8), static_cast<char>(key)};
      forms.emplace_back(bytes, single_[static_cast<unsigned char>(bytes[0])] ? 1 : 2);
    }
    return forms;
  }

  // Where the converter goes on after the character that starts at q (bytes up to end).
  size_t Next(const char* d, size_t q, size_t end) const {
    const unsigned char b = static_cast<unsigned char>(d[q]);
    if (single_[b] || q + 1 >= end) return q + 1;
    return q + 1 + IsPair(b, static_cast<unsigned char>(d[q + 1]));
  }

  bool IsPair(unsigned char b, unsigned char t) const { return (pair_[(b * 256u + t) >> 6] >> (t & 63)) & 1; }

  // A byte that is the second of no pair: the converter always starts a character on it.
  bool StartsAlways(unsigned char b) const { return !trail_[b]; }
  // A byte that is a character alone: it starts no pair, so whether it stands alone or ends a pair,
  // the converter starts a character right after it.
  bool EndsAlways(unsigned char b) const { return single_[b]; }

 private:
  // Each byte and pair goes through iconv's CP932 decoder, called directly (to wchar_t, one step
  // fewer than to UTF-16): a byte or a pair is a character when it converts whole into one character,
  // which must lie in the BMP (one UTF-16 unit, as the model keeps it). CP932 is read without shifts or
  // other state, so the conversion goes on after bytes that are no character without being reset.
  Cp932Model() {
    forms_.reserve(12288);
    const iconv_t cd = iconv_open(kWideName, "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      usable_ = false;
      return;
    }
    // The unit that the bytes convert to whole, or kReplacement when they do not.
    auto convert = [this, cd](const char* bytes, size_t n) -> char16_t {
      wchar_t out[4];
      char* in = const_cast<char*>(bytes);
      size_t inLeft = n;
      char* to = reinterpret_cast<char*>(out);
      size_t outLeft = sizeof out;
      const size_t r = iconv(cd, &in, &inLeft, &to, &outLeft);
      if (r == static_cast<size_t>(-1) || inLeft != 0 || sizeof out - outLeft != sizeof(wchar_t)) return kReplacement;
      return UnitOf(out[0]);
    };
    for (int b = 0; b < 256; ++b) {
      const char one[2] = {static_cast<char>(b), 0};
      const char16_t alone = convert(one, 1);
      if (alone != kReplacement) {
        single_[b] = true;
        forms_.push_back(Key(alone, static_cast<unsigned char>(b), 0));
      }
    }
    // Every pair that starts with a byte forming no character alone, the pairs of each first byte
    // converted as one run: the converter goes on pair by pair and stops at the first pair that is no
    // character, which is then passed over.
    for (int b = 0; b < 256 && usable_; ++b) {
      if (single_[b]) continue;
      char pairs[512];
      for (int t = 0; t < 256; ++t) {
        pairs[2 * t] = static_cast<char>(b);
        pairs[2 * t + 1] = static_cast<char>(t);
      }
      wchar_t out[256];
      size_t at = 0;
      while (at < sizeof pairs && usable_) {
        char* in = pairs + at;
        size_t inLeft = sizeof pairs - at;
        char* to = reinterpret_cast<char*>(out);
        size_t outLeft = sizeof out;
        const size_t r = iconv(cd, &in, &inLeft, &to, &outLeft);
        const size_t consumed = static_cast<size_t>(in - (pairs + at));
        const size_t units = static_cast<size_t>(to - reinterpret_cast<char*>(out)) / sizeof(wchar_t);
        // Each pair converted must have given one unit.
        if (consumed % 2 != 0 || units != consumed / 2) usable_ = false;
        for (size_t k = 0; k < units && usable_; ++k) {
          const unsigned char t = static_cast<unsigned char>(pairs[at + 2 * k + 1]);
          const char16_t unit = UnitOf(out[k]);
          if (unit == kReplacement) continue;
          forms_.push_back(Key(unit, static_cast<unsigned char>(b), t));
          pair_[(b * 256u + t) >> 6] |= uint64_t{1} << ((b * 256u + t) & 63);
          trail_[t] = true;
        }
        at += consumed;
        if (r == static_cast<size_t>(-1)) at += 2;  // the pair there is no character
      }
    }
    // The converter of the text file must read every byte and pair the same way: a sample of pairs,
    // each followed by an LF (a character alone that is the second of no pair, so each pair is read
    // apart from the others), goes through it in one conversion, and each pair must give one unit
    // when it is a character and two otherwise.
    if (!single_[static_cast<unsigned char>('\n')] || trail_[static_cast<unsigned char>('\n')]) usable_ = false;
    std::string sample;
    std::vector<size_t> expected;
    for (int b = 0; b < 256; b += 11) {
      for (int t = 0; t < 256; t += 13) {
        sample += {static_cast<char>(b), static_cast<char>(t), '\n'};
        expected.push_back(!single_[b] && IsPair(static_cast<unsigned char>(b), static_cast<unsigned char>(t)) ? 1 : 2);
      }
    }
    const std::u16string wide = usable_ ? rtl::CodePageToWide("CP932", sample) : std::u16string();
    size_t read = 0;
    for (size_t i = 0; i < expected.size() && usable_; ++i) {
      read += expected[i];
      if (read >= wide.size() || wide[read] != u'\n') usable_ = false;
      ++read;
    }
    if (read != wide.size()) usable_ = false;
    // The keys by the high byte of their unit, for Of.
    for (const uint32_t key : forms_) ++byHighStart_[(key >> 24) + 1];
    for (size_t h = 0; h < 256; ++h) byHighStart_[h + 1] += byHighStart_[h];
    byHigh_.resize(forms_.size());
    size_t next[256];
    std::copy(byHighStart_, byHighStart_ + 256, next);
    for (const uint32_t key : forms_) byHigh_[next[key >> 24]++] = key;
    // Closed only now: the text file's converter above holds the conversion's modules by then, so
    // closing this one does not let them go.
    iconv_close(cd);
  }

  static constexpr const char* kWideName = "WCHAR_T";

  // The UTF-16 unit of a character converted to wchar_t; one outside the BMP makes the model unusable.
  char16_t UnitOf(wchar_t c) {
    if (static_cast<uint32_t>(c) > 0xFFFF) {
      usable_ = false;
      return kReplacement;
    }
    return static_cast<char16_t>(c);
  }

  // One byte sequence that reads as a unit, as the unit, then its first byte, then its second (0 for
  // a byte that is a character alone: such a byte starts no pair, so the two never meet); the keys
  // sort by unit, then by bytes.
  static uint32_t Key(char16_t unit, unsigned char first, unsigned char second) {
    return uint32_t{unit} << 16 | uint32_t{first} << 8 | second;
  }

  std::vector<uint32_t> forms_;   // the keys, in the order they were found
  std::vector<uint32_t> byHigh_;  // the keys, by the high byte of their unit
  size_t byHighStart_[257] = {};  // where the keys of each high byte start in byHigh_
  bool single_[256] = {};
  bool trail_[256] = {};
  uint64_t pair_[65536 / 64] = {};  // bit b * 256 + t: the bytes b, t are one character
  bool usable_ = true;
};

// One keyword as bytes: a run of slots, each the byte codes one stretch of its characters can have.
struct Pattern {
  std::vector<std::vector<std::string>> slots;
  size_t group = 0;
  size_t maxLength = 0;
};

// Where a two-byte window of the data can lie inside a pattern: at `offset` in form `form` of slot
// `slot`.
struct Entry {
  uint32_t pattern;
  uint32_t slot;
  uint32_t form;
  uint32_t offset;
};

// The patterns of the keyword list, with each distinct keyword's weight (the summed lengths of the
// entries that are it). False when the byte search cannot be exact for it.
bool MakePatterns(const Keywords& keywords, bool utf8, std::vector<int32_t>& weights, std::vector<Pattern>& patterns) {
  std::map<std::u16string, size_t> groupOf;
  for (const std::u16string& keyword : keywords) {
    if (keyword.find(kReplacement) != std::u16string::npos) return false;
    if (utf8 && HasLoneSurrogate(keyword)) return false;
    // Lines hold no CR, LF or 0x1A; an empty entry adds nothing.
    if (keyword.empty() || keyword.find_first_of(u"\r\n\x1A") != std::u16string::npos) continue;
    const auto [it, added] = groupOf.emplace(keyword, weights.size());
    if (added) {
      weights.push_back(0);
      Pattern p;
      p.group = it->second;
      bool possible = true;
      if (utf8) {
        p.slots.push_back({rtl::Utf16ToUtf8(keyword)});
      } else {
        for (char16_t unit : keyword) {
          const std::vector<std::string> forms = Cp932Model::Get().Of(unit);
          if (forms.empty()) {
            possible = false;
            break;
          }
          // Characters of one code each join the slot before when that has one form too.
          if (forms.size() == 1 && !p.slots.empty() && p.slots.back().size() == 1) {
            p.slots.back()[0] += forms[0];
          } else {
            p.slots.push_back(forms);
          }
        }
      }
      if (possible) {
        for (const auto& slot : p.slots) {
          size_t longest = 0;
          for (const std::string& form : slot) longest = std::max(longest, form.size());
          p.maxLength += longest;
        }
        patterns.push_back(std::move(p));
      }
    }
    weights[it->second] += static_cast<int32_t>(keyword.size());
  }
  return true;
}

inline uint32_t KeyAt(const char* d) {
  return static_cast<unsigned char>(d[0]) | (static_cast<uint32_t>(static_cast<unsigned char>(d[1])) << 8);
}

inline uint64_t EightAt(const char* d) {
  uint64_t key;
  std::memcpy(&key, d, sizeof key);
  return key;
}

inline uint32_t FourAt(const char* d) {
  uint32_t key;
  std::memcpy(&key, d, sizeof key);
  return key;
}

// Whether a[0, n) and b[0, n) are the same bytes: most byte forms are a few characters long, and are
// compared in two overlapping loads rather than through a call.
inline bool SameBytes(const char* a, const char* b, size_t n) {
  if (n < 4) return n < 2 ? n == 0 || a[0] == b[0] : KeyAt(a) == KeyAt(b) && (n == 2 || a[2] == b[2]);
  if (n < 8) return FourAt(a) == FourAt(b) && FourAt(a + n - 4) == FourAt(b + n - 4);
  if (n <= 16) return EightAt(a) == EightAt(b) && EightAt(a + n - 8) == EightAt(b + n - 8);
  return std::memcmp(a, b, n) == 0;
}

// The multiplicative hash of a key: its high bits are spread over all the key's bits.
inline uint64_t Mix(uint64_t key) { return key * 0x9E3779B97F4A7C15ull; }

// A set of keys as one bit per value of their hash's top 16 bits: a key outside the set is mostly turned
// away at once, one in it always passes. Empty (and not to be asked) until Reset.
class KeyFilter {
 public:
  static constexpr size_t kBits = size_t{1} << 16;
  void Reset() { bits_.assign(kBits / 64, 0); }
  void Add(uint64_t key) {
    const uint64_t h = Mix(key) >> 48;
    bits_[h >> 6] |= uint64_t{1} << (h & 63);
  }
  bool MayHold(uint64_t key) const {
    const uint64_t h = Mix(key) >> 48;
    return (bits_[h >> 6] >> (h & 63)) & 1;
  }

 private:
  std::vector<uint64_t> bits_;
};

// How often each of a set of keys occurs in a sample of the data: an open-addressing table of the keys,
// so that counting costs one probe per position of the sample however many keys there are, behind a
// filter that turns away most positions (which hold none of the keys) at once.
template <class Key>
class SampleCounts {
 public:
  explicit SampleCounts(const std::vector<Key>& keys) {
    while ((size_t{1} << bits_) < 2 * keys.size()) ++bits_;
    slots_.assign(size_t{1} << bits_, Slot{0, kAbsent});
    filter_.Reset();
    for (Key key : keys) {
      Slot& s = Find(key);
      if (s.count == kAbsent) s = Slot{key, 0};
      filter_.Add(key);
    }
  }
  // Counts one occurrence of key, when it is one of the keys.
  void Add(Key key) {
    if (!filter_.MayHold(key)) return;
    Slot& s = Find(key);
    if (s.count != kAbsent) ++s.count;
  }
  uint32_t Of(Key key) {
    const Slot& s = Find(key);
    return s.count == kAbsent ? 0 : s.count;
  }

 private:
  static constexpr uint32_t kAbsent = ~uint32_t{0};
  struct Slot {
    Key key;
    uint32_t count;
  };
  Slot& Find(Key key) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(Mix(key) >> (64 - bits_));; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.count == kAbsent || s.key == key) return s;
    }
  }
  KeyFilter filter_;
  int bits_ = 4;
  std::vector<Slot> slots_;
};

// For long keywords only: instead of a window at every position, the eight bytes at every stride-th
// position. Each pattern has a block of `stride` consecutive offsets in a form of a slot that has one
// form, each with eight bytes of that form from it on. Wherever the pattern stands, its block covers
// `stride` consecutive positions of the data, so one of them is looked at, and the eight bytes there
// are the form's eight bytes at that offset: an entry of that key.
class Strides {
 public:
  static constexpr size_t kMin = 32;
  static constexpr size_t kMax = 256;

  Strides(const std::vector<Pattern>& patterns, std::string_view sample) {
    size_t stride = kMax;
    for (const Pattern& p : patterns) {
      size_t longest = 0;
      for (const auto& slot : p.slots) {
        if (slot.size() == 1) longest = std::max(longest, slot[0].size());
      }
      if (longest < kMin + 7) return;
      stride = std::min(stride, longest - 7);
    }
    // The keys set at most a sixteenth of the filter's bits.
    stride = std::min(stride, KeyFilter::kBits / 16 / std::max<size_t>(patterns.size(), 1));
    if (stride < kMin) return;
    // How often each key that a block could use occurs in the sample.
    std::vector<uint64_t> keys;
    ForEachLongForm(patterns, stride, [&](uint32_t, uint32_t, const std::string& form) {
      for (size_t o = 0; o + 8 <= form.size(); ++o) keys.push_back(EightAt(form.data() + o));
    });
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    SampleCounts<uint64_t> count(keys);
    for (size_t i = 0; i + 8 <= sample.size(); ++i) count.Add(EightAt(sample.data() + i));
    auto countOf = [&](const char* at) -> uint64_t { return count.Of(EightAt(at)); };
    // For each pattern the block whose keys are rarest, summed.
    std::vector<uint64_t> bestCost(patterns.size(), ~uint64_t{0});
    std::vector<std::pair<uint32_t, uint32_t>> best(patterns.size());
    ForEachLongForm(patterns, stride, [&](uint32_t pi, uint32_t si, const std::string& form) {
      uint64_t cost = 0;
      for (size_t j = 0; j < stride; ++j) cost += countOf(form.data() + j);
      for (size_t o = 0;; ++o) {
        if (cost < bestCost[pi]) {
          bestCost[pi] = cost;
          best[pi] = {si, static_cast<uint32_t>(o)};
        }
        if (o + stride + 8 > form.size()) break;
        cost = cost - countOf(form.data() + o) + countOf(form.data() + o + stride);
      }
    });
    filter_.Reset();
    std::vector<std::pair<uint64_t, Entry>> byKey;
    for (uint32_t pi = 0; pi < patterns.size(); ++pi) {
      const auto [slot, offset] = best[pi];
      const std::string& form = patterns[pi].slots[slot][0];
      for (uint32_t j = 0; j < stride; ++j) byKey.push_back({EightAt(form.data() + offset + j), Entry{pi, slot, 0, offset + j}});
    }
    std::stable_sort(byKey.begin(), byKey.end(),
                     [](const std::pair<uint64_t, Entry>& a, const std::pair<uint64_t, Entry>& b) { return a.first < b.first; });
    for (const auto& [key, e] : byKey) {
      filter_.Add(key);
      keys_.push_back(key);
      entries_.push_back(e);
    }
    stride_ = stride;
  }

  // How far apart the positions looked at are; 0 when the patterns are not all long enough.
  size_t stride() const { return stride_; }

  bool Hit(uint64_t key) const { return filter_.MayHold(key); }

  // The entries of a key that Hit (none when the filter erred).
  std::pair<const Entry*, const Entry*> Of(uint64_t key) const {
    const auto range = std::equal_range(keys_.begin(), keys_.end(), key);
    const Entry* first = entries_.data() + (range.first - keys_.begin());
    return {first, first + (range.second - range.first)};
  }

 private:

  // Calls f(pattern, slot, form) for each form of a slot with one form that can hold a block.
  template <class F>
  static void ForEachLongForm(const std::vector<Pattern>& patterns, size_t stride, F&& f) {
    for (uint32_t pi = 0; pi < patterns.size(); ++pi) {
      for (uint32_t si = 0; si < patterns[pi].slots.size(); ++si) {
        const auto& slot = patterns[pi].slots[si];
        if (slot.size() == 1 && slot[0].size() >= stride + 7) f(pi, si, slot[0]);
      }
    }
  }

  size_t stride_ = 0;
  KeyFilter filter_;            // the keys_, once the strides are usable
  std::vector<uint64_t> keys_;  // sorted
  std::vector<Entry> entries_;  // the entries of keys_[i]
};

// The two-byte windows of the data where a pattern may start to be checked: for each pattern the
// window that is rarest in a sample of the data, and for every key the entries it stands for.
class Windows {
 public:
  static constexpr size_t kMaxVectorFilters = 12;

  Windows(const std::vector<Pattern>& patterns, std::string_view sample) : strides_(patterns, sample) {
    if (strides_.stride() != 0) return;  // only the strides are looked at
    // How often each window that some pattern could use, and each byte, occurs in the sample.
    std::vector<uint32_t> keys;
    for (const Pattern& p : patterns) {
      for (const auto& slot : p.slots) {
        for (const std::string& form : slot) {
          for (size_t o = 0; o + 1 < form.size(); ++o) keys.push_back(KeyAt(form.data() + o));
        }
      }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    SampleCounts<uint32_t> keyCount(keys);
    uint32_t byteCount[256] = {};
    for (size_t i = 0; i + 1 < sample.size(); ++i) {
      ++byteCount[static_cast<unsigned char>(sample[i])];
      keyCount.Add(KeyAt(sample.data() + i));
    }
    auto countOf = [&](uint32_t key) { return keyCount.Of(key); };
    // For each pattern the slot and offset whose windows are rarest, summed over the slot's forms.
    std::vector<uint64_t> bestCost(patterns.size(), ~uint64_t{0});
    std::vector<std::pair<uint32_t, uint32_t>> best(patterns.size());
    for (uint32_t pi = 0; pi < patterns.size(); ++pi) {
      const Pattern& p = patterns[pi];
      for (uint32_t s = 0; s < p.slots.size(); ++s) {
        size_t shortest = ~size_t{0};
        for (const std::string& form : p.slots[s]) shortest = std::min(shortest, form.size());
        for (uint32_t o = 0; o < shortest; ++o) {
          uint64_t cost = 0;
          for (const std::string& form : p.slots[s]) {
            cost += o + 1 < form.size() ? countOf(KeyAt(form.data() + o)) + 1
                                        : byteCount[static_cast<unsigned char>(form[o])] + 256;
          }
          if (cost < bestCost[pi]) {
            bestCost[pi] = cost;
            best[pi] = {s, o};
          }
        }
      }
    }
    bits_.assign(65536 / 64, 0);
    std::vector<std::pair<uint32_t, Entry>> byKey;
    for (uint32_t pi = 0; pi < patterns.size(); ++pi) {
      const auto [slotIndex, offset] = best[pi];
      const std::vector<std::string>& slot = patterns[pi].slots[slotIndex];
      for (uint32_t fi = 0; fi < slot.size(); ++fi) {
        const std::string& form = slot[fi];
        const Entry e{pi, slotIndex, fi, offset};
        if (offset + 1 < form.size()) {
          byKey.emplace_back(KeyAt(form.data() + offset), e);
          pairs_.emplace_back(form[offset], form[offset + 1]);
        } else {
          const uint32_t b0 = static_cast<unsigned char>(form[offset]);
          for (uint32_t x = 0; x < 256; ++x) byKey.emplace_back(b0 | x << 8, e);
          wildFirsts_.push_back(form[offset]);
        }
      }
    }
    std::stable_sort(byKey.begin(), byKey.end(),
                     [](const std::pair<uint32_t, Entry>& a, const std::pair<uint32_t, Entry>& b) { return a.first < b.first; });
    for (const auto& [key, e] : byKey) {
      bits_[key >> 6] |= uint64_t{1} << (key & 63);
      keys_.push_back(key);
      entries_.push_back(e);
    }
    for (uint32_t i = 0; i < keys_.size(); ++i) {
      if (i == 0 || keys_[i] != keys_[i - 1]) few_.push_back({keys_[i], i, i});
      ++few_.back().end;
    }
    if (few_.size() > kFewKeys) few_.clear();
    std::sort(wildFirsts_.begin(), wildFirsts_.end());
    wildFirsts_.erase(std::unique(wildFirsts_.begin(), wildFirsts_.end()), wildFirsts_.end());
    std::sort(pairs_.begin(), pairs_.end());
    pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());
    pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(),
                                [this](const std::pair<char, char>& p) {
                                  return std::binary_search(wildFirsts_.begin(), wildFirsts_.end(), p.first);
                                }),
                 pairs_.end());
  }

  // The entries of a key that Hit.
  std::pair<const Entry*, const Entry*> Of(uint32_t key) const {
    for (const KeyRun& run : few_) {
      if (run.key == key) return {entries_.data() + run.begin, entries_.data() + run.end};
    }
    if (!few_.empty()) return {nullptr, nullptr};
    const auto range = std::equal_range(keys_.begin(), keys_.end(), key);
    const Entry* first = entries_.data() + (range.first - keys_.begin());
    return {first, first + (range.second - range.first)};
  }

  bool Hit(uint32_t key) const { return (bits_[key >> 6] >> (key & 63)) & 1; }

  // Few enough distinct windows to compare whole blocks of the data against each of them.
  bool FewEnough() const { return pairs_.size() + wildFirsts_.size() <= kMaxVectorFilters; }
  // When every pattern is long: the positions to look at instead, fewer.
  const Strides& strides() const { return strides_; }
  const std::vector<std::pair<char, char>>& pairs() const { return pairs_; }
  const std::vector<char>& wildFirsts() const { return wildFirsts_; }

 private:
  std::vector<uint32_t> keys_;  // sorted
  std::vector<Entry> entries_;  // the entries of keys_[i]
  // When there are few distinct keys: each with the range of its entries, looked through in turn.
  struct KeyRun {
    uint32_t key;
    uint32_t begin;
    uint32_t end;
  };
  static constexpr size_t kFewKeys = 16;
  std::vector<KeyRun> few_;
  std::vector<uint64_t> bits_;
  std::vector<std::pair<char, char>> pairs_;  // windows of two known bytes
  std::vector<char> wildFirsts_;              // windows whose second byte may be any
  Strides strides_;
};

#if defined(KORIMELTA_X86)
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Bit j set where the two bytes at p + j (j below 32) are one of the windows given.
__attribute__((target("avx2"))) inline uint32_t WindowBits(const char* p, const __m256i* first, const __m256i* second,
                                                           size_t pairs, const __m256i* wild, size_t wilds) {
  const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  __m256i any = _mm256_setzero_si256();
  for (size_t k = 0; k < pairs; ++k) {
    any = _mm256_or_si256(any, _mm256_and_si256(_mm256_cmpeq_epi8(here, first[k]), _mm256_cmpeq_epi8(next, second[k])));
  }
  for (size_t k = 0; k < wilds; ++k) any = _mm256_or_si256(any, _mm256_cmpeq_epi8(here, wild[k]));
  return static_cast<uint32_t>(_mm256_movemask_epi8(any));
}

// The stretches of 64 positions in [q, q + 64 * count) where one of the few windows stands: for the
// k-th such stretch (k below the number returned) numbers[k] is its number and masks[k] has bit j set
// where the two bytes at its position j are a window. kPairs and kWilds fix the numbers of windows at
// compile time for the usual small sets (0 for "as many as w has"), so that the filters stay in
// registers; nothing else is done in the loop. Reads up to 65 bytes past the last stretch's start.
template <size_t kPairs, size_t kWilds>
__attribute__((target("avx2"))) size_t MaskStretchesAvx2(const char* d, size_t q, size_t count, const Windows& w,
                                                         uint64_t* masks, uint32_t* numbers) {
  __m256i first[Windows::kMaxVectorFilters], second[Windows::kMaxVectorFilters], wild[Windows::kMaxVectorFilters];
  const size_t pairs = kPairs != 0 || kWilds != 0 ? kPairs : w.pairs().size();
  const size_t wilds = kPairs != 0 || kWilds != 0 ? kWilds : w.wildFirsts().size();
  for (size_t k = 0; k < pairs; ++k) {
    first[k] = _mm256_set1_epi8(w.pairs()[k].first);
    second[k] = _mm256_set1_epi8(w.pairs()[k].second);
  }
  for (size_t k = 0; k < wilds; ++k) wild[k] = _mm256_set1_epi8(w.wildFirsts()[k]);
  size_t found = 0;
  for (size_t n = 0; n < count; ++n, q += 64) {
    const uint64_t mask = WindowBits(d + q, first, second, pairs, wild, wilds) |
                          uint64_t{WindowBits(d + q + 32, first, second, pairs, wild, wilds)} << 32;
    if (mask != 0) {
      masks[found] = mask;
      numbers[found++] = static_cast<uint32_t>(n);
    }
  }
  return found;
}

// Calls hit(q) for each q in [from, to) where the two bytes at q are one of the few windows; returns
// where it stopped (the rest is left to the byte-by-byte loop). The positions are masked a run at a
// time and the hits handled after each run, so the masking loop holds nothing but the filters.
template <class Hit>
size_t ScanBlocksAvx2(const char* d, size_t from, size_t to, const Windows& w, Hit&& hit) {
  auto masker = &MaskStretchesAvx2<0, 0>;
  if (w.wildFirsts().empty()) {
    switch (w.pairs().size()) {
      case 1: masker = &MaskStretchesAvx2<1, 0>; break;
      case 2: masker = &MaskStretchesAvx2<2, 0>; break;
      case 3: masker = &MaskStretchesAvx2<3, 0>; break;
      case 4: masker = &MaskStretchesAvx2<4, 0>; break;
      default: break;
    }
  }
  constexpr size_t kRun = 64;  // stretches of 64 positions
  uint64_t masks[kRun];
  uint32_t numbers[kRun];
  size_t q = from;
  while (q + 64 <= to) {
    const size_t count = std::min(kRun, (to - q) / 64);
    const size_t found = masker(d, q, count, w, masks, numbers);
    for (size_t k = 0; k < found; ++k) {
      const size_t at = q + 64 * size_t{numbers[k]};
      for (uint64_t bits = masks[k]; bits != 0; bits &= bits - 1) hit(at + static_cast<size_t>(__builtin_ctzll(bits)));
    }
    q += 64 * count;
  }
  return q;
}
#endif

// Calls hit(q) for each q in [from, to) where the two bytes at q are a window of some pattern.
template <class Hit>
void ScanWindows(const char* d, size_t from, size_t to, const Windows& w, Hit&& hit) {
  size_t q = from;
#if defined(KORIMELTA_X86)
  if (w.FewEnough() && HasAvx2()) q = ScanBlocksAvx2(d, from, to, w, hit);
#endif
  for (; q < to; ++q) {
    if (w.Hit(KeyAt(d + q))) hit(q);
  }
}

#if defined(KORIMELTA_X86)
__attribute__((target("avx2"))) inline __m256i Load32(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The blocks of DataEnd: stops at the block that holds a 0x1A.
__attribute__((target("avx2"))) size_t DataEndBlocksAvx2(const char* d, size_t n, bool& strayCR) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i eod = _mm256_set1_epi8(0x1A);
  __m256i stray = _mm256_setzero_si256();
  size_t i = 0;
  // Four blocks at a time while no 0x1A stands in them; the four that hold one are gone through
  // one by one below.
  for (; i + 129 <= n; i += 128) {
    const __m256i h0 = Load32(d + i), h1 = Load32(d + i + 32), h2 = Load32(d + i + 64), h3 = Load32(d + i + 96);
    const __m256i ends = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(h0, eod), _mm256_cmpeq_epi8(h1, eod)),
                                         _mm256_or_si256(_mm256_cmpeq_epi8(h2, eod), _mm256_cmpeq_epi8(h3, eod)));
    if (!_mm256_testz_si256(ends, ends)) break;
    const __m256i s0 = _mm256_andnot_si256(_mm256_cmpeq_epi8(Load32(d + i + 1), lf), _mm256_cmpeq_epi8(h0, cr));
    const __m256i s1 = _mm256_andnot_si256(_mm256_cmpeq_epi8(Load32(d + i + 33), lf), _mm256_cmpeq_epi8(h1, cr));
    const __m256i s2 = _mm256_andnot_si256(_mm256_cmpeq_epi8(Load32(d + i + 65), lf), _mm256_cmpeq_epi8(h2, cr));
    const __m256i s3 = _mm256_andnot_si256(_mm256_cmpeq_epi8(Load32(d + i + 97), lf), _mm256_cmpeq_epi8(h3, cr));
    stray = _mm256_or_si256(stray, _mm256_or_si256(_mm256_or_si256(s0, s1), _mm256_or_si256(s2, s3)));
  }
  for (; i + 33 <= n; i += 32) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, eod)) != 0) break;
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i + 1));
    stray = _mm256_or_si256(stray, _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(here, cr)));
  }
  strayCR = _mm256_movemask_epi8(stray) != 0;
  return i;
}
#endif

// Where the data of d[0, n) ends (at its first 0x1A, else n), and whether a stray CR (one that no LF
// follows) stands before that: both in one pass. A CR in the last byte, whose next byte is not in d,
// is told apart in crAtEnd (when no 0x1A comes first).
size_t DataEnd(const char* d, size_t n, bool& strayCR, bool& crAtEnd) {
  size_t i = 0;
  strayCR = crAtEnd = false;
#if defined(KORIMELTA_X86)
  if (HasAvx2()) i = DataEndBlocksAvx2(d, n, strayCR);
#endif
  for (; i < n; ++i) {
    if (d[i] == 0x1A) return i;
    if (d[i] == '\r' && i + 1 < n && d[i + 1] != '\n') strayCR = true;
  }
  crAtEnd = n > 0 && d[n - 1] == '\r';
  return n;
}

// Takes every CR out of d[0, n); returns the new length.
size_t WithoutCRs(char* d, size_t n) {
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    d[out] = d[i];
    out += d[i] != '\r';
  }
  return out;
}

// Where a line starts in the file: the byte offset of a piece, and how many bytes of it (CRs left
// out) come before the line.
struct Place {
  int64_t raw = 0;
  uint64_t skip = 0;
};

// The data as the search sees it: read in pieces into one buffer that never grows past its room, a
// piece with a stray CR having all its CRs taken out. Positions are counted in these bytes from the
// start of the data ("stream positions"); the buffer holds those from base() to base() + size().
class Stream {
 public:
  // Bytes asked for by one read: small enough that a piece is still in the cache when it is searched.
  static constexpr size_t kPiece = 128 * 1024;

  // The whole data, read in order from the file's position.
  Stream(rtl::TextFile& f, size_t room)
      : f_(f), piece_(std::min(std::clamp<size_t>(f.pieceSize, 1, kPiece), std::max<size_t>(room, 64))) {
    cap_ = room + piece_;
    // Room for the kept bytes to be placed so that each read lands on a page boundary (the kernel
    // copies faster there), and for block loads past the end.
    buf_.reset(new char[cap_ + 2 * kAlign + kSlack]);
    d_ = Aligned(buf_.get());
    std::memset(d_ + cap_, 0, kSlack);
  }

  // Only the lines that start at a file offset in [begin, limit), read at their offsets (a file of
  // fileSize bytes); the data still ends at the first 0x1A, which hitEndOfData() then tells.
  Stream(rtl::TextFile& f, size_t room, int64_t begin, int64_t limit, int64_t fileSize)
      : Stream(f, std::min<size_t>(room, static_cast<size_t>(std::max<int64_t>(fileSize, 0)) + 64)) {
    ranged_ = true;
    skipping_ = begin > 0;
    next_ = begin > 0 ? begin - 1 : 0;  // from the byte before: a line starts after an LF
    limit_ = limit;
    fileSize_ = fileSize;
  }

  bool hitEndOfData() const { return hitEndOfData_; }

  const char* data() const { return d_; }
  size_t size() const { return len_; }
  uint64_t base() const { return base_; }
  bool ended() const { return ended_; }

  // Reads the next piece behind the bytes held; false at the end of the data. Failures of reading
  // leave as rtl::EInOutError.
  bool Read() {
    if (ended_) return false;
    for (;;) {
      char* to = d_ + len_;
      const size_t want = std::min(piece_, cap_ - len_);
      size_t n = 0;
      int64_t raw = 0;
      bool last = false;  // the data of this stream ends with these bytes
      bool strayCR = false;
      if (!ranged_) {
        n = rtl::ReadData(f_, to, want);
        rtl::IOCheck();
        raw = rawRead_;
        rawRead_ += static_cast<int64_t>(n);
        bool crAtEnd = false;
        DataEnd(to, n, strayCR, crAtEnd);
        strayCR = strayCR || crAtEnd;
      } else {
        n = rtl::ReadBytesAt(f_, next_, to, want);
        rtl::IOCheck();
        const bool endOfFile = n == 0;
        bool crAtEnd = false;
        size_t end = DataEnd(to, n, strayCR, crAtEnd);
        if (crAtEnd && !strayCR && n > 1) {
          // Whether the CR in the last byte is stray depends on the next byte: it is read again with
          // the next piece, and this piece needs no CR taken out.
          end = --n;
          crAtEnd = false;
        }
        strayCR = strayCR || crAtEnd;
        raw = next_;
        next_ += static_cast<int64_t>(n);
        if (end < n) {
          n = end;
          last = hitEndOfData_ = true;
        }
        if (skipping_ && n > 0) {
          const void* lf = std::memchr(to, '\n', n);
          if (!lf) {
            if (raw + static_cast<int64_t>(n) + 1 >= limit_) {
              n = 0;  // no LF up to the limit: no line of this stream starts before it
              last = true;
            } else if (!last) {
              continue;
            }
            n = 0;
          } else {
            const size_t k = static_cast<size_t>(static_cast<const char*>(lf) - to) + 1;
            if (raw + static_cast<int64_t>(k) >= limit_) {
              n = 0;  // the first line of this stream would start at the limit: it has none
              last = true;
              hitEndOfData_ = false;
            } else {
              std::memmove(to, to + k, n - k);
              n -= k;
              raw += static_cast<int64_t>(k);
              skipping_ = false;
            }
          }
        }
        // The line that holds the byte before the limit is the last one.
        if (n > 0 && raw + static_cast<int64_t>(n) >= limit_) {
          const size_t from = limit_ - 1 > raw ? static_cast<size_t>(limit_ - 1 - raw) : 0;
          if (const void* lf = std::memchr(to + from, '\n', n - from)) {
            n = static_cast<size_t>(static_cast<const char*>(lf) - to) + 1;
            last = true;
            hitEndOfData_ = false;  // a 0x1A after it is for the next stream to meet
          }
        }
        if (n == 0 && !last && !endOfFile) continue;  // the skipped bytes filled the whole read
      }
      if (n == 0) {
        ended_ = true;
        to[0] = 0;
        return false;
      }
      if (strayCR) n = WithoutCRs(to, n);
      pieces_.push_back({base_ + len_, raw, strayCR});
      len_ += n;
      d_[len_] = 0;
      if (last) ended_ = true;
      return true;
    }
  }

  // Forgets the bytes before buffer position `from`.
  void Drop(size_t from) {
    if (from == 0) return;
    const size_t kept = len_ - from;
    char* to = Aligned(buf_.get()) + (kAlign - kept % kAlign) % kAlign;
    std::memmove(to, d_ + from, kept);
    d_ = to;
    len_ -= from;
    base_ += from;
    size_t first = 0;
    while (first + 1 < pieces_.size() && pieces_[first + 1].start <= base_) ++first;
    pieces_.erase(pieces_.begin(), pieces_.begin() + static_cast<std::ptrdiff_t>(first));
  }

  // The place in the file of stream position pos, which the buffer holds.
  Place PlaceOf(uint64_t pos) const {
    size_t i = pieces_.size() - 1;
    while (i > 0 && pieces_[i].start > pos) --i;
    const PieceStart& p = pieces_[i];
    if (p.compacted) return {p.raw, pos - p.start};
    return {p.raw + static_cast<int64_t>(pos - p.start), 0};
  }

 private:
  static constexpr size_t kSlack = 64;  // block loads may read this far past the bytes held
  struct PieceStart {
    uint64_t start;  // stream position of its first byte
    int64_t raw;     // file offset of its first byte
    bool compacted;  // its CRs were taken out
  };

  rtl::TextFile& f_;
  size_t piece_;
  size_t cap_ = 0;
  static constexpr size_t kAlign = 4096;
  static char* Aligned(char* p) {
    return p + (kAlign - reinterpret_cast<uintptr_t>(p) % kAlign) % kAlign;
  }

  std::unique_ptr<char[]> buf_;
  char* d_ = nullptr;  // the bytes held: within buf_, placed so that the next read is page-aligned
  size_t len_ = 0;
  uint64_t base_ = 0;
  bool ended_ = false;
  int64_t rawRead_ = 0;
  std::vector<PieceStart> pieces_;
  // A stream of a range of lines.
  bool ranged_ = false;
  bool skipping_ = false;  // up to the first LF
  bool hitLimit_ = false;
  bool hitEndOfData_ = false;
  int64_t next_ = 0;  // the file offset of the next read
  int64_t limit_ = 0;
  int64_t fileSize_ = 0;
};

// A short line's bytes stay in the buffer whole; longer lines are never gathered.
constexpr size_t kShortLine = 64 * 1024;

// Reads the line at `place` again and converts it, in pieces: CRs are left out and the line ends at
// its LF or at the end of the data.
std::u16string ReadLineAt(rtl::TextFile& f, Place place, const std::string& codePage) {
  constexpr size_t kPiece = 256 * 1024;
  const bool utf8 = codePage == "UTF-8";
  // The reads start small and grow: most lines are short, and each page of a fresh buffer costs a
  // fault when first written.
  size_t pieceSize = 16 * 1024;
  std::unique_ptr<char[]> piece(new char[pieceSize]);
  std::string pending;  // bytes of the line not yet converted
  std::u16string line;
  auto convert = [&](bool last) {
    size_t cut = pending.size();
    if (!last) {
      if (utf8) {
        // A byte that is no continuation byte starts a character; four continuation bytes in a row
        // end one.
        for (size_t k = 1; k <= 4 && k <= pending.size(); ++k) {
          if ((static_cast<unsigned char>(pending[pending.size() - k]) & 0xC0) != 0x80) {
            cut = pending.size() - k;
            break;
          }
        }
      } else {
        const Cp932Model& model = Cp932Model::Get();
        size_t q = 0;
        while (q + 1 < pending.size()) q = model.Next(pending.data(), q, pending.size());
        cut = q;  // the last character may pair with the next piece's first byte
      }
    }
    line += rtl::CodePageToWide(codePage, std::string_view(pending.data(), cut));
    pending.erase(0, cut);
  };
  int64_t at = place.raw;
  uint64_t skip = place.skip;
  for (;;) {
    size_t n = rtl::ReadBytesAt(f, at, piece.get(), pieceSize);
    rtl::IOCheck();
    if (n == 0) break;
    at += static_cast<int64_t>(n);
    const void* eod = std::memchr(piece.get(), 0x1A, n);
    if (eod) n = static_cast<size_t>(static_cast<const char*>(eod) - piece.get());
    const size_t kept = WithoutCRs(piece.get(), n);
    size_t from = 0;
    if (skip > 0) {
      from = static_cast<size_t>(std::min<uint64_t>(skip, kept));
      skip -= from;
    }
    const void* lf = std::memchr(piece.get() + from, '\n', kept - from);
    const size_t to = lf ? static_cast<size_t>(static_cast<const char*>(lf) - piece.get()) : kept;
    pending.append(piece.get() + from, to - from);
    if (lf || eod) break;
    if (pending.size() >= kPiece) convert(false);
    if (pieceSize < kPiece) {
      pieceSize *= 2;
      piece.reset(new char[pieceSize]);
    }
  }
  convert(true);
  return line;
}

// The choice of the line-by-line search, with the place of the line taken last kept instead of its
// text.
class Choice {
 public:
  // Offers a line; equalsInput is asked only when the line's score reaches the best.
  template <class Equals>
  void Offer(int32_t score, Equals&& equalsInput, const Place& place) {
    if (best_ > score || equalsInput()) return;
    best_ = score;
    taken_ = true;
    if (score > 0) place_ = place;
  }
  // A line scoring 0 that differs from the input.
  void OfferZeroLine() {
    if (best_ == 0) taken_ = true;
  }

  int32_t best() const { return best_; }

  // The choice over this one's lines followed by the other's.
  void Then(const Choice& later) {
    if (!later.taken_ || later.best_ < best_) return;
    if (later.best_ > 0 || !taken_) place_ = later.place_;
    best_ = later.best_;
    taken_ = true;
  }

  std::u16string Reply(rtl::TextFile& f) const {
    if (!taken_) return {};
    if (best_ == 0) return std::u16string(LearnedMessage);
    return ReadLineAt(f, place_, f.codePage);
  }

 private:
  int32_t best_ = 0;
  bool taken_ = false;
  Place place_;
};

class RawScan {
 public:
  RawScan(rtl::TextFile& f, const std::u16string& input, bool utf8, std::vector<int32_t> weights,
          std::vector<Pattern> patterns)
      : f_(f), input_(input), utf8_(utf8), weights_(std::move(weights)), patterns_(std::move(patterns)),
        counted_(weights_.size(), 0) {
    if (utf8_) {
      inputBytesMin_ = inputBytesMax_ = rtl::Utf16ToUtf8(input).size();
      inputBytes_ = rtl::Utf16ToUtf8(input);
    } else {
      // The input's bytes in CP932 are from one to two bytes per unit.
      inputBytesMin_ = input.size();
      inputBytesMax_ = 2 * input.size();
    }
    reach_ = 2;
    for (const Pattern& p : patterns_) reach_ = std::max(reach_, p.maxLength + 1);
    shortLine_ = std::max(kShortLine, inputBytesMax_ + 2);
    ring_.assign(RoundUp(2 * reach_ + 64), 0);
  }

  // Room enough for the bytes a stream must keep.
  size_t Room() const { return shortLine_ + 4 * reach_ + 64; }

  const std::vector<Pattern>& patterns() const { return patterns_; }

  // Searches the stream's lines (its first piece may be read already); their choice.
  const Choice& Run(Stream& stream, const Windows& windows) {
    s_ = &stream;
    if (stream.size() == 0) stream.Read();
    w_ = &windows;
    size_t scanFrom = 0;  // buffer position of the next window to look at
    for (;;) {
      const size_t n = stream.size();
      const size_t to = stream.ended() ? n : (n > reach_ ? n - reach_ : 0);
      if (to > scanFrom) {
        if (windows.strides().stride() != 0) {
          LookEveryStride(scanFrom, to);
        } else {
          ScanWindows(stream.data(), scanFrom, to, windows, [this](size_t q) { Candidate(q); });
        }
        scanFrom = to;
      }
      if (stream.ended()) break;
      // A line that ended before the bytes about to go can hold no further keyword: it is closed
      // while its bytes are still there.
      if (lineOpen_ && lineEnd_ != kUnknown && lineEnd_ + reach_ <= stream.base() + scanFrom) CloseLine();
      const size_t keep = Keep(scanFrom);
      stream.Drop(keep);
      scanFrom -= keep;
      stream.Read();
      FindLineEnd();
    }
    if (lineOpen_) CloseLine();
    if (done_ < stream.base() + stream.size()) choice_.OfferZeroLine();
    return choice_;
  }

 private:
  static size_t RoundUp(size_t n) {
    size_t p = 1;
    while (p < n) p <<= 1;
    return p;
  }

  // The two bytes at buffer position q are a window: checks each pattern that may lie there.
  void Candidate(size_t q) {
    const auto [first, last] = w_->Of(KeyAt(s_->data() + q));
    for (const Entry* e = first; e != last; ++e) Check(q, *e);
  }

  // Looks at the positions [from, to) of the buffer every stride-th one, from the first: the scan
  // goes on from `to` next, so no stride of positions goes without one looked at.
  void LookEveryStride(size_t from, size_t to) {
    const Strides& strides = w_->strides();
    const size_t n = s_->size();
    for (size_t q = from; q < to && q + 8 <= n; q += strides.stride()) {
      const uint64_t key = EightAt(s_->data() + q);
      if (!strides.Hit(key)) continue;
      const auto [first, last] = strides.Of(key);
      for (const Entry* e = first; e != last; ++e) Check(q, *e);
    }
  }

  // Checks the pattern of the entry where its form's byte e.offset stands at buffer position q.
  void Check(size_t q, const Entry& e) {
    const Pattern& p = patterns_[e.pattern];
    const std::string& form = p.slots[e.slot][e.form];
    if (q < e.offset) return;
    const size_t at = q - e.offset;
    if (!Matches(at, form) || !Forward(p, e.slot + 1, at + form.size())) return;
    Backward(p, static_cast<int64_t>(e.slot) - 1, at, p.group);
  }

  bool Matches(size_t at, const std::string& form) const {
    const size_t n = form.size();
    return at + n <= s_->size() && SameBytes(s_->data() + at, form.data(), n);
  }

  bool Forward(const Pattern& p, size_t slot, size_t at) const {
    if (slot == p.slots.size()) return true;
    for (const std::string& form : p.slots[slot]) {
      if (Matches(at, form) && Forward(p, slot + 1, at + form.size())) return true;
    }
    return false;
  }

  void Backward(const Pattern& p, int64_t slot, size_t end, size_t group) {
    if (slot < 0) return Found(end, group);
    for (const std::string& form : p.slots[static_cast<size_t>(slot)]) {
      if (end >= form.size() && Matches(end - form.size(), form)) Backward(p, slot - 1, end - form.size(), group);
    }
  }

  // A byte form of the keyword `group` stands at buffer position at.
  void Found(size_t at, size_t group) {
    const uint64_t pos = s_->base() + at;
    if (!lineOpen_ || pos >= lineEnd_) {
      if (lineOpen_) CloseLine();
      OpenLine(at);
    }
    if (!utf8_ && !StartsCharacter(pos)) return;
    if (counted_[group] != lineSerial_) {
      counted_[group] = lineSerial_;
      lineScore_ += weights_[group];
    }
  }

  // Opens the line that holds buffer position at; the lines between the last one looked at and this
  // one hold no keyword.
  void OpenLine(size_t at) {
    const char* d = s_->data();
    const uint64_t base = s_->base();
    const size_t from = done_ > base ? static_cast<size_t>(done_ - base) : 0;
    const void* lf = at > from ? memrchr(d + from, '\n', at - from) : nullptr;
    if (lf) {
      lineStart_ = base + static_cast<size_t>(static_cast<const char*>(lf) - d) + 1;
    } else {
      lineStart_ = done_ >= base ? done_ : frontLineStart_;
    }
    if (lineStart_ > done_) choice_.OfferZeroLine();
    place_ = lineStart_ >= base ? s_->PlaceOf(lineStart_) : frontPlace_;
    lineOpen_ = true;
    ++lineSerial_;
    lineScore_ = 0;
    lineEnd_ = kUnknown;
    lfSearchedTo_ = base + at;
    FindLineEnd();
  }

  // Looks for the open line's LF in the bytes not yet searched.
  void FindLineEnd() {
    if (!lineOpen_ || lineEnd_ != kUnknown) return;
    const uint64_t base = s_->base();
    const size_t from = static_cast<size_t>(lfSearchedTo_ - base);
    if (const void* lf = std::memchr(s_->data() + from, '\n', s_->size() - from)) {
      lineEnd_ = base + static_cast<size_t>(static_cast<const char*>(lf) - s_->data()) + 1;
    } else {
      lfSearchedTo_ = base + s_->size();
      if (s_->ended()) lineEnd_ = lfSearchedTo_;
    }
  }

  void CloseLine() {
    lineOpen_ = false;
    if (lineEnd_ == kUnknown) lineEnd_ = s_->base() + s_->size();
    done_ = lineEnd_;
    choice_.Offer(lineScore_, [this] { return LineEqualsInput(); }, place_);
  }

  bool LineEqualsInput() const {
    const uint64_t base = s_->base();
    if (lineStart_ < base) return false;  // longer than any input
    const char* start = s_->data() + (lineStart_ - base);
    size_t length = static_cast<size_t>(lineEnd_ - lineStart_);
    if (length > 0 && start[length - 1] == '\n') --length;
    if (length > 0 && start[length - 1] == '\r') --length;
    if (length < inputBytesMin_ || length > inputBytesMax_) return false;
    if (utf8_) return std::memcmp(start, inputBytes_.data(), length) == 0;
    return rtl::CodePageToWide(f_.codePage, std::string_view(start, length)) == input_;
  }

  // CP932: whether the converter, reading the open line from its start, starts a character at pos.
  bool StartsCharacter(uint64_t pos) {
    const Cp932Model& model = Cp932Model::Get();
    const char* d = s_->data();
    const uint64_t base = s_->base();
    if (walkLine_ != lineStart_) {
      // The first look into this line: the walk starts at the last byte before pos on which the
      // converter surely starts a character (the line's start when there is none).
      walkLine_ = lineStart_;
      walkAt_ = lineStart_;
      for (uint64_t q = pos; q > lineStart_ && lineStart_ >= base; --q) {
        const unsigned char b = static_cast<unsigned char>(d[q - 1 - base]);
        if (model.EndsAlways(b)) {
          walkAt_ = q;
          break;
        }
        if (model.StartsAlways(b)) {
          walkAt_ = q - 1;
          break;
        }
      }
      walkFrom_ = walkAt_;
    }
    if (pos < walkFrom_) {
      // Before the bytes walked: followed afresh from the line's start. Its bytes are still held:
      // walkFrom_ moves past the line's start above only when the line starts in the buffer, and
      // before the line's start is dropped Keep walks the line again from it, so that walkFrom_ is
      // then at most the first byte kept.
      uint64_t q = lineStart_;
      while (q < pos) q = base + model.Next(d, static_cast<size_t>(q - base), s_->size());
      return q == pos;
    }
    if (pos < walkAt_) return ring_[pos & (ring_.size() - 1)] != 0;
    Walk(pos, false);
    return walkAt_ == pos;
  }

  // Follows the converter from walkAt_ to pos or just past it, noting which bytes start characters.
  // With jump, it may go on from the last byte before pos on which a character always starts.
  void Walk(uint64_t pos, bool jump) {
    const Cp932Model& model = Cp932Model::Get();
    const char* d = s_->data();
    const uint64_t base = s_->base();
    if (jump) {
      for (uint64_t q = pos; q > walkAt_; --q) {
        if (model.StartsAlways(static_cast<unsigned char>(d[q - base]))) {
          walkAt_ = walkFrom_ = q;
          break;
        }
      }
    }
    const size_t mask = ring_.size() - 1;
    while (walkAt_ < pos) {
      ring_[walkAt_ & mask] = 1;
      const uint64_t next = base + model.Next(d, static_cast<size_t>(walkAt_ - base), s_->size());
      if (next == walkAt_ + 2) ring_[(walkAt_ + 1) & mask] = 0;
      walkAt_ = next;
    }
    ring_[walkAt_ & mask] = 1;
  }

  // How many bytes at the buffer's front may go before the next read: all but the reach of a pattern
  // back from scanFrom, and all but the line there when it is short.
  size_t Keep(size_t scanFrom) {
    const char* d = s_->data();
    const uint64_t base = s_->base();
    const size_t k0 = scanFrom > reach_ ? scanFrom - reach_ : 0;
    if (const void* lf = k0 > 0 ? memrchr(d, '\n', k0) : nullptr) {
      frontLineStart_ = base + static_cast<size_t>(static_cast<const char*>(lf) - d) + 1;
      frontPlace_ = s_->PlaceOf(frontLineStart_);
    } else if (frontLineStart_ < base) {
      // The line began before the buffer: its place was noted then.
    } else {
      frontLineStart_ = std::max(frontLineStart_, base);
      frontPlace_ = s_->PlaceOf(frontLineStart_);
    }
    const uint64_t at = base + k0;
    if (frontLineStart_ >= base && at - frontLineStart_ <= shortLine_) {
      return static_cast<size_t>(frontLineStart_ - base);
    }
    if (!utf8_) {
      // The converter's place inside this long line is carried over the bytes dropped.
      if (walkLine_ != frontLineStart_ || walkFrom_ > at) {
        // (A walk that began after the first byte kept began in this line, which then starts in the
        // buffer: it is walked again from its start.)
        walkLine_ = frontLineStart_;
        walkAt_ = walkFrom_ = frontLineStart_;
      }
      if (walkAt_ < at) Walk(at, true);
    }
    return k0;
  }

  rtl::TextFile& f_;
  const std::u16string& input_;
  const bool utf8_;
  std::vector<int32_t> weights_;
  std::vector<Pattern> patterns_;
  std::vector<uint64_t> counted_;  // per keyword: the serial of the line it was last counted in
  std::string inputBytes_;
  size_t inputBytesMin_ = 0;
  size_t inputBytesMax_ = 0;
  size_t reach_ = 2;  // longer than the longest byte form
  size_t shortLine_ = kShortLine;
  Choice choice_;
  Stream* s_ = nullptr;
  const Windows* w_ = nullptr;

  uint64_t done_ = 0;  // stream position after the last line looked at
  bool lineOpen_ = false;
  uint64_t lineStart_ = 0;
  uint64_t lineEnd_ = 0;  // after its LF, or the end of the data; kUnknown until found
  uint64_t lfSearchedTo_ = 0;
  uint64_t lineSerial_ = 0;
  int32_t lineScore_ = 0;
  Place place_;
  uint64_t frontLineStart_ = 0;  // the start of the line that holds the first byte kept
  Place frontPlace_;

  // CP932: the converter's walk through a line.
  uint64_t walkLine_ = kUnknown;
  uint64_t walkAt_ = 0;
  uint64_t walkFrom_ = 0;  // where the walk through walkLine_ began: the ring holds the bytes from there
  std::vector<uint8_t> ring_;  // by stream position: 1 where a character starts, for the last bytes walked
};

// With no keyword every line scores 0: the reply is LearnedMessage when some line differs from the
// input, else empty. The input is then made of separators only, and inputBytes is its one byte form,
// so a line equals it exactly when its bytes, CRs left out, are inputBytes (a line with bytes that
// form no character holds a U+FFFD, which the input does not).
std::u16string SearchWithoutKeywords(rtl::TextFile& f, const std::string& inputBytes) {
  const size_t shortLine = std::max(kShortLine, inputBytes.size() + 2);
  Stream stream(f, shortLine + 64);
  uint64_t lineStart = 0;  // stream position
  stream.Read();
  for (;;) {
    const char* d = stream.data();
    const uint64_t base = stream.base();
    size_t at = static_cast<size_t>(std::max(lineStart, base) - base);
    for (;;) {
      const void* lf = std::memchr(d + at, '\n', stream.size() - at);
      if (!lf && !stream.ended()) break;
      const uint64_t end = lf ? base + static_cast<size_t>(static_cast<const char*>(lf) - d) : base + stream.size();
      if (!lf && end == lineStart) return {};  // no line after the last LF
      size_t length = static_cast<size_t>(end - lineStart);
      if (lineStart >= base && length > 0 && d[lineStart - base + length - 1] == '\r') --length;
      if (lineStart < base || length != inputBytes.size() ||
          std::memcmp(d + (lineStart - base), inputBytes.data(), length) != 0) {
        return std::u16string(LearnedMessage);
      }
      if (!lf) return {};
      lineStart = end + 1;
      at = static_cast<size_t>(lineStart - base);
    }
    // The line goes on past the bytes held: too long to be the input once it passes the short length.
    if (base + stream.size() - lineStart > inputBytes.size() + 1) return std::u16string(LearnedMessage);
    stream.Drop(static_cast<size_t>(lineStart - base));
    if (!stream.Read()) {
      continue;  // the end of the data: the loop above ends the last line
    }
  }
}

// One worker for each processor this process may run on, each with a share of at least 16 MB: every
// worker costs a thread and the first writes into its buffer's fresh pages, which a smaller share does
// not win back.
int WorkersFor(rtl::TextFile& f) {
  struct stat st;
  if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return 1;
  cpu_set_t cpus;
  int processors = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  processors = std::clamp(processors, 1, 16);
  const int64_t shares = st.st_size / (int64_t{16} << 20);
  return static_cast<int>(std::clamp<int64_t>(shares, 1, processors));
}

}  // namespace

bool SearchRawData(rtl::TextFile& f, const Keywords& keywords, const std::u16string& input,
                   std::u16string& reply, int workers) {
  const bool utf8 = f.codePage == "UTF-8";
  if (!utf8 && f.codePage != "CP932") return false;
  if (!utf8 && !Cp932Model::Get().usable()) return false;
  if (keywords.empty()) {
    // The input is made of separators only; each has one byte code.
    std::string bytes;
    if (utf8) {
      bytes = rtl::Utf16ToUtf8(input);
    } else {
      for (char16_t unit : input) {
        const std::vector<std::string> forms = Cp932Model::Get().Of(unit);
        if (forms.size() != 1) return false;
        bytes += forms[0];
      }
    }
    reply = SearchWithoutKeywords(f, bytes);
    return true;
  }
  std::vector<int32_t> weights;
  std::vector<Pattern> patterns;
  if (!MakePatterns(keywords, utf8, weights, patterns)) return false;
  if (workers == 0) workers = WorkersFor(f);
  struct stat st;
  if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Not a file that can be read at offsets: read in order.
    RawScan scan(f, input, utf8, std::move(weights), std::move(patterns));
    Stream stream(f, scan.Room());
    stream.Read();
    const std::string_view sample(stream.data(), std::min<size_t>(stream.size(), 1 << 16));
    const Windows windows(scan.patterns(), sample);
    reply = scan.Run(stream, windows).Reply(f);
    return true;
  }
  // Each worker takes the lines that start in its share of the file; their choices are joined in
  // file order, up to the first share whose data ends at a 0x1A.
  const int64_t size = st.st_size;
  workers = std::max(workers, 1);
  // Everything a worker uses is made here, so its memory comes from this thread's heap.
  std::vector<std::unique_ptr<RawScan>> scans;
  std::vector<std::unique_ptr<Stream>> streams;
  for (int i = 0; i < workers; ++i) {
    scans.push_back(std::make_unique<RawScan>(f, input, utf8, weights, patterns));
    const int64_t begin = size * i / workers;
    const int64_t limit = i + 1 == workers ? std::numeric_limits<int64_t>::max() : size * (i + 1) / workers;
    streams.push_back(std::make_unique<Stream>(f, scans.back()->Room(), begin, limit, size));
  }
  // The windows are chosen once, by their rarity in the data's first bytes (the first worker's first
  // piece), and the workers share them.
  streams[0]->Read();
  const Windows windows(patterns, std::string_view(streams[0]->data(), std::min<size_t>(streams[0]->size(), 1 << 16)));
  std::vector<Choice> choices(static_cast<size_t>(workers));
  std::vector<char> hitEnd(static_cast<size_t>(workers), 0);
  std::vector<std::exception_ptr> failures(static_cast<size_t>(workers));
  auto work = [&](int i) {
    try {
      const size_t k = static_cast<size_t>(i);
      choices[k] = scans[k]->Run(*streams[k], windows);
      hitEnd[k] = streams[k]->hitEndOfData();
    } catch (...) {
      failures[static_cast<size_t>(i)] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  int started = 1;
  try {
    for (; started < workers; ++started) threads.emplace_back(work, started);
  } catch (const std::system_error&) {
    // No more threads to be had: this one does the rest.
  }
  work(0);
  for (int i = started; i < workers; ++i) work(i);
  for (std::thread& t : threads) t.join();
  Choice choice;
  for (int i = 0; i < workers; ++i) {
    if (failures[static_cast<size_t>(i)]) std::rethrow_exception(failures[static_cast<size_t>(i)]);
    choice.Then(choices[static_cast<size_t>(i)]);
    if (hitEnd[static_cast<size_t>(i)]) break;
  }
  reply = choice.Reply(f);
  return true;
}

}  // namespace korimelta::detail
