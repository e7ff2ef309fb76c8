// The search on raw bytes against the line-by-line search, on many random dictionaries: both must
// give the same reply for every input.
#include <random>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "RawSearch.h"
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
        const std::u16string fast = FindReply(input);
        const std::u16string reference = FindReplyReference(input);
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
          rtl::TextFile f;
          rtl::AssignFile(f, u"korimeltaa.dic");
          f.pieceSize = pieceSize;
          rtl::Reset(f);
          ASSERT_EQ(rtl::IOResult(), 0);
          korimelta::Keywords keywords;
          korimelta::ExtractKeywords(input, keywords);
          std::u16string reply;
          if (korimelta::detail::SearchRawData(f, keywords, input, reply)) {
            EXPECT_EQ(reply, reference) << codePage << " piece " << pieceSize << " dictionary " << Printable(data)
                                        << "\ninput " << Printable(rtl::Utf16ToUtf8(input));
          }
          rtl::CloseFile(f);
          EXPECT_EQ(rtl::IOResult(), 0);
        }
      }
    }
  }
}

}  // namespace
