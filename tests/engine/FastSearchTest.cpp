// The search on raw bytes against the line-by-line search, on many random dictionaries: both must
// give the same reply for every input.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "RawSearch.h"
#include "TestSupport.h"
#include "TextFile.h"
#include "Unicode.h"

namespace {

using enginetest::EngineTest;
using korimelta::FindReply;
using korimelta::FindReplyReference;

// Pieces of text that make keywords, separators, ties and near-misses.
const std::vector<std::u16string> kTextPieces = {
    u"猫", u"犬", u"鳥", u"と", u"が", u"好き", u"の", u"は", u"天気", u"今日", u"東京", u"ー", u"、",
    u"。", u"a", u"b", u"A", u" ", u"ＡＢＣ", u"𠮷", u"野家", u"ょ", u"ば", u"猫と犬", u"\u3000",
    u"￢", u"≒", u"Ⅰ", u"髙", u"ｱ", u"?"};

// Bytes that are not plain text in the file: invalid or cut-short sequences, a stray CR, U+FFFD
// written out, NUL, and the end-of-data byte.
const std::vector<std::string> kUtf8OddBytes = {
    "\xFF", "\xE3\x81", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xEF\xBF\xBD", "\r",
    std::string(1, '\0'), "\x80", "\xE7\x8C"};
// In CP932 also the other codes of characters that have several: ￢ (EEF9, FA54), ≒ (8790) and
// Ⅰ (FA4A) read as the same characters as 81CA, 81E0 and 8754.
const std::vector<std::string> kCp932OddBytes = {"\x81", "\xFF", "\xA0", "\r", std::string(1, '\0'), "\xB1",
                                                 "\x82", "\xEE\xF9", "\xFA\x54", "\x87\x90", "\xFA\x4A"};

class RandomDictionaries {
 public:
  RandomDictionaries(const std::string& codePage, const std::vector<std::string>& oddBytes, unsigned seed)
      : codePage_(codePage), oddBytes_(oddBytes), rng_(seed) {}

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::u16string Text(int maxPieces) {
    std::u16string text;
    for (int i = Below(maxPieces + 1); i > 0; --i) text += kTextPieces[Below(static_cast<int>(kTextPieces.size()))];
    return text;
  }

  std::string LineBytes() {
    std::string bytes;
    const int pieces = Below(50) == 0 ? 400 : Below(8);
    for (int i = 0; i < pieces; ++i) {
      if (Below(12) == 0) {
        bytes += oddBytes_[Below(static_cast<int>(oddBytes_.size()))];
      } else {
        bytes += rtl::WideToCodePage(codePage_, kTextPieces[Below(static_cast<int>(kTextPieces.size()))]);
      }
    }
    return bytes;
  }

  // A dictionary of `lines` lines; some repeat earlier ones, some are an input's bytes.
  std::string Dictionary(int lines, const std::vector<std::u16string>& inputs) {
    std::string data;
    std::vector<std::string> made;
    for (int i = 0; i < lines; ++i) {
      std::string line;
      const int kind = Below(10);
      if (kind == 0 && !made.empty()) {
        line = made[Below(static_cast<int>(made.size()))];
      } else if (kind == 1 && !inputs.empty()) {
        line = rtl::WideToCodePage(codePage_, inputs[Below(static_cast<int>(inputs.size()))]);
      } else {
        line = LineBytes();
      }
      made.push_back(line);
      data += line;
      const int end = Below(20);
      if (i + 1 == lines && end < 3) break;  // no line end after the last line
      data += end == 3 ? "\n" : end == 4 ? "\r\r\n" : "\r\n";
    }
    if (Below(15) == 0) data.insert(Below(static_cast<int>(data.size()) + 1), "\x1A");
    return data;
  }

  std::u16string Input() {
    std::u16string input = Text(5);
    switch (Below(14)) {
      case 0: input += u"\xD800"; break;  // a lone surrogate
      case 1: input += u"\uFFFD"; break;
      case 2: input.insert(input.begin() + static_cast<std::ptrdiff_t>(input.size() / 2), u'\r'); break;
      case 3: input += u"\n"; break;
      case 4: input.clear(); break;
      default: break;
    }
    return input;
  }

 private:
  std::string codePage_;
  std::vector<std::string> oddBytes_;
  std::mt19937 rng_;
};

std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes.substr(0, 600)) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// The search on raw bytes of the dictionary with that many workers, each taking the lines that start
// in its share of the file, and reads of that size. False when it leaves the file to the line-by-line
// search.
bool SearchInShares(const std::u16string& input, int workers, std::u16string& reply, size_t pieceSize = 0) {
  rtl::TextFile f;
  rtl::AssignFile(f, u"korimeltaa.dic");
  if (pieceSize) f.pieceSize = pieceSize;
  rtl::Reset(f);
  EXPECT_EQ(rtl::IOResult(), 0);
  korimelta::Keywords keywords;
  korimelta::ExtractKeywords(input, keywords);
  const bool searched = korimelta::detail::SearchRawData(f, keywords, input, reply, workers);
  rtl::CloseFile(f);
  EXPECT_EQ(rtl::IOResult(), 0);
  return searched;
}

// How many bytes the text file reads at once.
const size_t kOneRead = rtl::TextFile().pieceSize;

class FastSearch : public EngineTest {
 protected:
  // Returns how many (dictionary, input) pairs disagreed; reports the first few.
  int Compare(const std::string& codePage, const std::vector<std::string>& oddBytes, unsigned seed,
              int dictionaries, int minLines, int maxLines) {
    rtl::SetAnsiCodePage(codePage);
    RandomDictionaries random(codePage, oddBytes, seed);
    int mismatches = 0;
    for (int d = 0; d < dictionaries; ++d) {
      std::vector<std::u16string> inputs;
      for (int i = 0; i < 6; ++i) inputs.push_back(random.Input());
      const std::string data = random.Dictionary(minLines + random.Below(maxLines - minLines + 1), inputs);
      WriteDictionary(data);
      if (minLines > 0) {
        EXPECT_GT(data.size(), kOneRead) << "the dictionary spans several reads";
      }
      // Besides the inputs: lines of the file read back, which equal some lines exactly.
      inputs.push_back(rtl::CodePageToWide(codePage, data.substr(0, data.find('\n'))));
      for (const std::u16string& input : inputs) {
        const std::u16string fast = FindReply(input);
        const std::u16string reference = FindReplyReference(input);
        if (fast != reference && ++mismatches <= 3) {
          ADD_FAILURE() << "dictionary " << Printable(data) << "\ninput " << Printable(rtl::Utf16ToUtf8(input))
                        << "\nfast " << Printable(rtl::Utf16ToUtf8(fast)) << "\nreference "
                        << Printable(rtl::Utf16ToUtf8(reference));
        }
      }
    }
    return mismatches;
  }
};

TEST_F(FastSearch, GivesTheLineByLineRepliesOnSmallUtf8Dictionaries) {
  EXPECT_EQ(Compare("UTF-8", kUtf8OddBytes, 1, 600, 0, 60), 0);
}

TEST_F(FastSearch, GivesTheLineByLineRepliesOnUtf8DictionariesOfSeveralPieces) {
  // Larger than one read of the file, so that lines meet the edges of the pieces.
  EXPECT_EQ(Compare("UTF-8", kUtf8OddBytes, 2, 3, 60000, 80000), 0);
}

TEST_F(FastSearch, GivesTheLineByLineRepliesOnCp932Dictionaries) {
  EXPECT_EQ(Compare("CP932", kCp932OddBytes, 3, 400, 0, 60), 0);
}

TEST_F(FastSearch, GivesTheLineByLineRepliesOnCp932DictionariesOfSeveralPieces) {
  EXPECT_EQ(Compare("CP932", kCp932OddBytes, 4, 3, 60000, 80000), 0);
}

// Lines of arbitrary bytes (weighted towards lead bytes, CR, LF and 0x1A), searched for inputs cut
// from the text as read: keywords then also stand where their bytes were read across characters,
// next to bytes that form no character, or joined by a stray CR.
class ArbitraryBytes : public EngineTest {
 protected:
  int Compare(const std::string& codePage, unsigned seed, int dictionaries) {
    rtl::SetAnsiCodePage(codePage);
    std::mt19937 rng(seed);
    auto below = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    const std::vector<std::string> odd = {"\r", "\n", "\r\n", "\x1A", "\x81", "\x82", "\xE3", "\xE3\x81",
                                          "\xEF\xBF\xBD", "\xF0\x9F", "\xC0\x80", "\xED\xA0\x80"};
    const std::vector<std::u16string> words = {u"猫", u"こ", u"ア", u"ｱ", u"A", u"@", u"￢", u"𠮷", u"日本", u"日本語"};
    int mismatches = 0;
    for (int d = 0; d < dictionaries; ++d) {
      std::string data;
      for (size_t i = below(40); i > 0; --i) {
        const size_t kind = below(10);
        if (kind < 3) {
          data += static_cast<char>(below(256));
        } else if (kind < 5) {
          data += odd[below(odd.size())];
        } else {
          data += rtl::WideToCodePage(codePage, words[below(words.size())]);
        }
      }
      WriteDictionary(data);
      // The text as read, lines joined by LF, the data ending at the first 0x1A.
      const std::string kept = data.substr(0, data.find('\x1A'));
      std::string withoutCr;
      for (char c : kept) {
        if (c != '\r') withoutCr += c;
      }
      const std::u16string text = rtl::CodePageToWide(codePage, withoutCr);
      std::vector<std::u16string> inputs;
      for (int i = 0; i < 6 && !text.empty(); ++i) {
        std::u16string input = text.substr(below(text.size()), 1 + below(5));
        if (below(3) == 0) input += u"と" + text.substr(below(text.size()), 1 + below(3));
        inputs.push_back(input);
      }
      size_t start = 0;
      for (size_t lf; (lf = text.find(u'\n', start)) != std::u16string::npos; start = lf + 1) {
        if (below(3) == 0) inputs.push_back(text.substr(start, lf - start));  // a whole line
      }
      for (const std::u16string& input : inputs) {
        std::u16string fast = FindReply(input);
        const std::u16string reference = FindReplyReference(input);
        // Also in shares of the file, which fall anywhere among these few bytes.
        std::u16string inShares;
        if (d % 10 == 0 && SearchInShares(input, 2 + d % 3, inShares) && inShares != reference) fast = inShares;
        if (fast != reference && ++mismatches <= 3) {
          ADD_FAILURE() << codePage << " dictionary " << Printable(data) << "\ninput "
                        << Printable(rtl::Utf16ToUtf8(input)) << "\nfast " << Printable(rtl::Utf16ToUtf8(fast))
                        << "\nreference " << Printable(rtl::Utf16ToUtf8(reference));
        }
      }
    }
    return mismatches;
  }
};

TEST_F(ArbitraryBytes, GiveTheLineByLineRepliesForInputsCutFromTheText) {
  EXPECT_EQ(Compare("UTF-8", 5, 600), 0);
  EXPECT_EQ(Compare("CP932", 6, 600), 0);
}

// A long keyword is looked for at every so many bytes only: it is found whatever the number of bytes
// before it, in the file and in its line.
TEST_F(FastSearch, FindsALongKeywordWhateverStandsBeforeIt) {
  std::u16string keyword;
  std::mt19937 rng(9);
  static const std::u16string kanji = u"東京天気電車猫犬鳥雨雪";
  while (keyword.size() < 60) keyword += kanji[rng() % kanji.size()];
  for (const std::string codePage : {"UTF-8", "CP932"}) {
    rtl::SetAnsiCodePage(codePage);
    const std::string bytes = rtl::WideToCodePage(codePage, keyword);
    for (size_t before = 0; before < 2 * bytes.size(); ++before) {
      WriteDictionary("a\r\n" + std::string(before, 'x') + bytes + "y\r\n" + std::string(4 * bytes.size(), 'b') + "\r\n");
      const std::u16string expected = u"" + std::u16string(before, u'x') + keyword + u"y";
      ASSERT_EQ(FindReplyReference(keyword), expected);
      EXPECT_EQ(FindReply(keyword), expected) << codePage << ", " << before << " bytes before it";
    }
  }
}

// In CP932 the converter is followed from a byte on which it surely starts a character. Keywords that
// overlap are found in any order: one may start before the byte the walk through its line began on,
// also where that line is longer than what the search keeps of a line and its start leaves the buffer
// between the two. The first keywords of such a line stand at every place across a read.
TEST_F(FastSearch, FollowsTheCp932ConverterToOverlappingKeywordsInALongLine) {
  rtl::SetAnsiCodePage("CP932");
  std::mt19937 rng(12);
  auto below = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  auto bytes = [](const std::u16string& text) { return rtl::WideToCodePage("CP932", text); };
  // 猫 ends on a byte that is a character alone (0x4C), so a walk to 京タ may begin right before 京.
  const std::u16string input = u"猫京タワーと京タ";
  const std::vector<std::u16string> put = {u"猫京タワー", u"京タ", u"猫京タ"};
  static const std::u16string fill = u"猫犬鳥雨雪花海山空本水朝夜ｱｲｳ";
  // Around 64 KB into the line the search stops keeping the line whole.
  constexpr size_t kRead = 97;
  for (size_t offset = 0; offset < 6 * kRead; ++offset) {
    std::string line = offset % 3 == 0 ? "\x82" : "";  // it joins the next byte: the rest is read shifted
    while (line.size() < 64 * 1024 - 3 * kRead + offset) line += bytes(std::u16string(1, fill[below(fill.size())]));
    const size_t before = line.size();
    line += bytes(put[offset % 2 == 0 ? 0 : 2]);
    for (int k = 0; k < 8; ++k) line += bytes(u"雨雪") + bytes(put[below(put.size())]);
    // The first line makes 猫京タ common where the windows are chosen: 猫京タワー is then looked for
    // through the bytes of タワー, after 京タ is found through its own.
    WriteDictionary(bytes(u"猫京タ猫京タ猫京タ猫京タ") + "\r\n" + line + "\r\n" + bytes(u"猫京タ") + "\r\n");
    const std::u16string reference = FindReplyReference(input);
    std::u16string reply;
    ASSERT_TRUE(SearchInShares(input, 1, reply, kRead));
    EXPECT_EQ(reply, reference) << "first keywords after " << before << " bytes";
  }
}

// The search on raw bytes takes the data in pieces of whole lines, however the reads fall.
TEST_F(FastSearch, GivesTheLineByLineRepliesWhateverTheSizeOfTheReads) {
  for (const std::string codePage : {"UTF-8", "CP932"}) {
    rtl::SetAnsiCodePage(codePage);
    RandomDictionaries random(codePage, codePage == "UTF-8" ? kUtf8OddBytes : kCp932OddBytes, 7);
    for (int d = 0; d < 40; ++d) {
      std::vector<std::u16string> inputs;
      for (int i = 0; i < 4; ++i) inputs.push_back(random.Input());
      const std::string data = random.Dictionary(1 + random.Below(40), inputs);
      WriteDictionary(data);
      for (const std::u16string& input : inputs) {
        const std::u16string reference = FindReplyReference(input);
        for (size_t pieceSize : {size_t{1}, size_t{3}, size_t{17}, size_t{100}}) {
          for (int workers : {1, 3}) {
            std::u16string reply;
            if (SearchInShares(input, workers, reply, pieceSize)) {
              EXPECT_EQ(reply, reference) << codePage << " piece " << pieceSize << ", " << workers << " workers, dictionary "
                                          << Printable(data) << "\ninput " << Printable(rtl::Utf16ToUtf8(input));
            }
          }
        }
      }
    }
  }
}

// Dictionaries of one kind each, made to press one part of the search: what a class gives is the
// dictionary's bytes and the inputs to search it for.
struct Made {
  std::string data;
  std::vector<std::u16string> inputs;
};

class Maker {
 public:
  Maker(const std::string& codePage, unsigned seed) : codePage_(codePage), rng_(seed) {}

  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  template <class T>
  const T& Pick(const std::vector<T>& from) { return from[Below(from.size())]; }

  std::string Bytes(const std::u16string& text) const { return rtl::WideToCodePage(codePage_, text); }
  bool Cp932() const { return codePage_ == "CP932"; }

  // The bytes of a text, each character with several codes in CP932 written with any of them.
  std::string AnyCodes(const std::u16string& text) {
    std::string bytes;
    for (char16_t unit : text) {
      const auto it = kOtherCodes.find(unit);
      bytes += Cp932() && it != kOtherCodes.end() && Below(2) == 0 ? Pick(it->second) : Bytes(std::u16string(1, unit));
    }
    return bytes;
  }

  // Some filler text around the keywords: separators, other kanji, a near-miss.
  std::string Filler() {
    static const std::vector<std::u16string> pieces = {u"の", u"は", u"が", u"今日", u"天", u"気", u"ー", u"、",
                                                       u"ア", u"a", u" ", u"𠮷", u"髙", u"Ⅱ", u"ばか"};
    std::string bytes;
    for (size_t i = Below(4); i > 0; --i) bytes += Bytes(Pick(pieces));
    return bytes;
  }

  // Lines joined with their line ends (CR LF mostly; LF, CR CR LF; none after the last at times).
  std::string Join(const std::vector<std::string>& lines) {
    std::string data;
    for (size_t i = 0; i < lines.size(); ++i) {
      data += lines[i];
      const size_t end = Below(10);
      if (i + 1 == lines.size() && end == 0) break;
      data += end == 1 ? "\n" : end == 2 ? "\r\r\n" : "\r\n";
    }
    return data;
  }

  // Characters that CP932 writes with two or three codes: the first code is the one conversion
  // writes, the others read back as the same character.
  static inline const std::map<char16_t, std::vector<std::string>> kOtherCodes = {
      {u'Ⅰ', {"\xFA\x4A"}}, {u'Ⅱ', {"\xFA\x4B"}}, {u'Ⅲ', {"\xFA\x4C"}}, {u'Ⅳ', {"\xFA\x4D"}},
      {u'Ⅴ', {"\xFA\x4E"}}, {u'Ⅵ', {"\xFA\x4F"}}, {u'Ⅶ', {"\xFA\x50"}}, {u'￢', {"\xEE\xF9", "\xFA\x54"}},
      {u'∵', {"\xFA\x5B"}}, {u'≒', {"\x87\x90"}}};

 private:
  std::string codePage_;
  std::mt19937 rng_;
};

// The keywords of each class, joined by separators into an input.
std::u16string JoinedBy(const std::vector<std::u16string>& keywords, const std::u16string& separator) {
  std::u16string input;
  for (size_t i = 0; i < keywords.size(); ++i) input += (i ? separator : u"") + keywords[i];
  return input;
}

Made TiesOnEveryLine(Maker& m) {
  const std::vector<std::u16string> keywords = {u"東京", u"天気", u"電車", u"コーヒー"};
  const std::u16string input = JoinedBy(keywords, u"と");
  std::vector<std::string> lines;
  for (size_t i = 40 + m.Below(40); i > 0; --i) {
    std::string line = m.Filler();
    for (size_t k : {m.Below(4), size_t{0}, size_t{1}, size_t{2}, size_t{3}}) line += m.Bytes(keywords[k]) + m.Filler();
    lines.push_back(m.Below(8) == 0 ? m.Bytes(input) : line);  // some lines are the input itself
  }
  return {m.Join(lines), {input, JoinedBy({keywords[0], keywords[1]}, u"の"), keywords[3]}};
}

Made ManyKeywords(Maker& m) {
  static const std::u16string kanji = u"東京天気電車今日明日学校先生会社仕事時間友達映画音楽料理写真旅行世界日本";
  std::vector<std::u16string> keywords;
  while (keywords.size() < 100) {
    std::u16string k{kanji[m.Below(kanji.size())], kanji[m.Below(kanji.size())]};
    if (std::find(keywords.begin(), keywords.end(), k) == keywords.end()) keywords.push_back(k);
  }
  std::vector<std::string> lines;
  for (size_t i = 60 + m.Below(60); i > 0; --i) {
    std::string line = m.Filler();
    for (size_t k = m.Below(7); k > 0; --k) {
      const std::u16string& keyword = m.Pick(keywords);
      line += m.Bytes(m.Below(4) ? keyword : keyword.substr(0, 1)) + m.Filler();
    }
    lines.push_back(line);
  }
  return {m.Join(lines), {JoinedBy(keywords, u"の"), JoinedBy({keywords.begin(), keywords.begin() + 30}, u"と")}};
}

Made LongKeywords(Maker& m) {
  static const std::vector<std::u16string> pieces = {u"東", u"京", u"天", u"気", u"ア", u"イ", u"電車", u"Ａ",
                                                     u"1", u"x", u"𠮷", u"ー", u"Ⅱ"};
  std::vector<std::u16string> parts;
  std::u16string longOne;
  while (longOne.size() < 300) {
    parts.push_back(m.Pick(pieces));
    longOne += parts.back();
  }
  auto joined = [&parts](size_t from, size_t to) {
    std::u16string text;
    for (size_t i = from; i < to && i < parts.size(); ++i) text += parts[i];
    return text;
  };
  std::vector<std::string> lines;
  for (size_t i = 30 + m.Below(30); i > 0; --i) {
    std::u16string text = longOne;
    switch (m.Below(5)) {
      case 0: {  // one character changed
        const size_t k = m.Below(parts.size());
        text = joined(0, k) + u"猫" + joined(k + 1, parts.size());
        break;
      }
      case 1: text = joined(0, m.Below(parts.size())); break;               // cut short
      case 2: text = joined(m.Below(20), parts.size()) + parts[0]; break;  // its end only
      default: break;                                                      // whole
    }
    std::string line = m.Filler() + m.AnyCodes(text) + m.Filler();
    if (m.Below(4) == 0) line.insert(m.Below(line.size() + 1), "\r");  // may split it
    lines.push_back(line);
  }
  const std::u16string half = joined(0, parts.size() / 2);
  return {m.Join(lines), {longOne + u"と天気", longOne, half + u"の" + joined(parts.size() / 2, parts.size())}};
}

Made StrayCRs(Maker& m) {
  const std::vector<std::u16string> keywords = {u"東京", u"天気", u"ｱ", u"a", u"コーヒー"};
  std::vector<std::string> lines;
  for (size_t i = 40 + m.Below(40); i > 0; --i) {
    std::string line = m.Filler();
    for (size_t k = m.Below(5); k > 0; --k) line += m.Bytes(m.Pick(keywords)) + m.Filler();
    // CRs anywhere: inside characters, inside keywords, in runs, at the line's end.
    for (size_t c = m.Below(4); c > 0; --c) line.insert(m.Below(line.size() + 1), std::string(1 + m.Below(2), '\r'));
    lines.push_back(line);
  }
  std::string data = m.Join(lines);
  if (m.Below(3) == 0) data += "\r";  // a CR at the very end
  return {data, {JoinedBy(keywords, u"と"), u"東京", u"京天", JoinedBy({keywords[4], keywords[2]}, u"の")}};
}

Made SeveralCodes(Maker& m) {
  static const std::u16string units = u"ⅠⅡⅢⅣⅤⅥⅦ￢∵≒東";
  const std::u16string numerals = u"ⅠⅡⅢⅣⅤⅥⅦ";
  std::vector<std::string> lines;
  for (size_t i = 40 + m.Below(40); i > 0; --i) {
    std::u16string text;
    for (size_t k = m.Below(12); k > 0; --k) {
      text += m.Below(4) == 0 ? numerals.substr(m.Below(3), 3 + m.Below(4)) : std::u16string(1, units[m.Below(units.size())]);
    }
    std::string line = m.AnyCodes(text);
    if (m.Below(6) == 0) line = m.AnyCodes(numerals);  // the input, written with any codes
    if (m.Below(10) == 0) line.insert(0, "\x81");     // a lead byte that shifts every character after it
    lines.push_back(line);
  }
  return {m.Join(lines), {numerals, u"Ⅲと￢∵", numerals + u"の≒", u"ⅡⅢ"}};
}

// Lines longer than a read of the file (and than what the search keeps of a line), keywords at any
// place in them, the best one among them at times.
Made LongLines(Maker& m) {
  const std::vector<std::u16string> keywords = {u"東京", u"天気", u"コーヒー", u"Ⅱ"};
  const size_t oneRead = rtl::TextFile().pieceSize;
  std::vector<std::string> lines;
  for (size_t i = 3 + m.Below(4); i > 0; --i) {
    std::string line;
    if (m.Below(2) == 0) {
      const size_t length = oneRead / 2 + m.Below(oneRead * 2);
      static const std::u16string fill = u"猫犬鳥雨雪花海山空本水朝夜";
      line = m.Below(3) == 0 ? "\x82" : "";  // in CP932 it joins the next byte: the rest is read shifted
      while (line.size() < length) line += m.Bytes(std::u16string(1, fill[m.Below(fill.size())]));
      for (size_t k = m.Below(6); k > 0; --k) {
        const size_t at = m.Below(2) == 0 ? std::min(line.size(), oneRead - m.Below(8)) : m.Below(line.size());
        std::string put = m.AnyCodes(m.Pick(keywords));
        if (m.Below(5) == 0) put.insert(m.Below(put.size() + 1), "\r");
        line.insert(at, put);
      }
    } else {
      line = m.Filler() + m.Bytes(m.Pick(keywords)) + m.Filler();
    }
    lines.push_back(line);
  }
  return {m.Join(lines), {JoinedBy(keywords, u"と"), u"天気", u"コーヒーの東京"}};
}

struct DictionaryClass {
  const char* name;
  std::function<Made(Maker&)> make;
  int dictionaries;
};

const std::vector<DictionaryClass> kClasses = {
    {"ties on every line", TiesOnEveryLine, 40}, {"many keywords", ManyKeywords, 30},
    {"long keywords", LongKeywords, 30},         {"stray CRs", StrayCRs, 60},
    {"several codes", SeveralCodes, 60},         {"lines longer than a read", LongLines, 4}};

TEST_F(FastSearch, GivesTheLineByLineRepliesInEveryClassOfDictionary) {
  unsigned seed = 100;
  for (const std::string codePage : {"UTF-8", "CP932"}) {
    rtl::SetAnsiCodePage(codePage);
    for (const DictionaryClass& c : kClasses) {
      Maker maker(codePage, ++seed);
      int mismatches = 0;
      for (int d = 0; d < c.dictionaries; ++d) {
        Made made = c.make(maker);
        WriteDictionary(made.data);
        // Besides the inputs: a line of the file as read, which the line itself must not answer.
        const size_t lf = made.data.find('\n', made.data.size() / 2);
        if (lf != std::string::npos) {
          const size_t start = made.data.rfind('\n', lf - 1);
          std::string line = made.data.substr(start == std::string::npos ? 0 : start + 1, lf - (start == std::string::npos ? 0 : start + 1));
          line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
          if (line.size() < 4096) made.inputs.push_back(rtl::CodePageToWide(codePage, line));
        }
        for (const std::u16string& input : made.inputs) {
          const std::u16string reference = FindReplyReference(input);
          std::u16string fast = FindReply(input);
          // Also in shares of the file, as a large dictionary is searched.
          std::u16string inShares;
          if (d % 2 == 0 && SearchInShares(input, 2 + d % 3, inShares) && inShares != reference) fast = inShares;
          // And in short reads, so that lines and keywords meet the edges of the pieces.
          if (d % 4 == 1 && SearchInShares(input, 1, inShares, 700 + d) && inShares != reference) fast = inShares;
          if (fast != reference && ++mismatches <= 2) {
            ADD_FAILURE() << codePage << ", " << c.name << ": dictionary " << Printable(made.data) << "\ninput "
                          << Printable(rtl::Utf16ToUtf8(input)) << "\nfast " << Printable(rtl::Utf16ToUtf8(fast))
                          << "\nreference " << Printable(rtl::Utf16ToUtf8(reference));
          }
        }
      }
      EXPECT_EQ(mismatches, 0) << codePage << ", " << c.name;
    }
  }
}

// A dictionary of 2 GB of zero bytes, one line that no keyword can be in: the search never gathers
// it, so the child that searches stays small. The reply is LearnedMessage.
TEST_F(FastSearch, ANeverEndingLineThatCannotWinCostsNoMemory) {
  constexpr off_t kTwoGB = off_t{2} << 30;
  {
    const int fd = open(enginetest::kDictionary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kTwoGB), 0);  // sparse: no disk is used
    close(fd);
  }
  struct Row {
    const char* codePage;
    std::u16string input;
  };
  const std::vector<Row> rows = {{"UTF-8", u"東京の天気と電車"}, {"CP932", u"ⅠⅡⅢと東京"}, {"UTF-8", u"こんにちは"}};
  // A first child searches a small dictionary: what any child costs, which the sanitizer build raises.
  ASSERT_EQ(mkdir("small", 0755), 0);
  testsupport::WriteBytes("small/" + enginetest::kDictionary, "a\r\n");
  ASSERT_EQ(testsupport::RunInChild([] {
              return chdir("small") == 0 && FindReply(u"東京") == korimelta::LearnedMessage ? 0 : 1;
            }),
            0);
  struct rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  [[maybe_unused]] const long baselineKiB = usage.ru_maxrss;
  for (const Row& row : rows) {
    const int status = testsupport::RunInChild([&row] {
      rtl::SetAnsiCodePage(row.codePage);
      return FindReply(row.input) == korimelta::LearnedMessage ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << row.codePage << " " << Printable(rtl::Utf16ToUtf8(row.input));
    getrusage(RUSAGE_CHILDREN, &usage);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(usage.ru_maxrss - baselineKiB, 64 * 1024) << "KiB above a small search's, " << row.codePage;
#else
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "KiB at the peak, " << row.codePage;
#endif
  }
}

}  // namespace
