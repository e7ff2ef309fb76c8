/*
 * Checks the reply search over a dictionary file. Each case writes the file's bytes, asks
 * FindReply and FindReplyReference for the same input, expects the same reply from both, and
 * checks the file afterwards. The cases fix which line answers. It is the highest-scoring line
 * that differs from the input, and the later one on a tie. The search returns LearnedMessage when
 * the best score is 0 but some line differs, and an empty reply when no line differs or there is
 * no file. Further tests cover line ends, 0x1A, a very long line, CP932 dictionaries and bytes
 * that form no character.
 */
#include <string>
#include <vector>

#include "EngineFixture.h"

namespace {

using enginetest::EngineTest;
using korimelta::FindReply;
using korimelta::FindReplyReference;
using korimelta::LearnedMessage;

// Kept as a u16string so it can stand in the case tables beside the literal replies.
const std::u16string kLearned(LearnedMessage);

TEST(LearnedMessage, IsThreeEllipsesABlankAndTheWordsInElevenUnits) {
  const std::u16string expected = {0x2026, 0x2026, 0x2026, 0x0020, 0x5B66, 0x7FD2,
                                   0x3057, 0x307E, 0x3057, 0x305F, 0x3002};
  EXPECT_EQ(std::u16string(LearnedMessage), expected);
}

struct SearchCase {
  const char* what;
  std::string dictionary;  // the file's bytes (UTF-8)
  std::u16string input;
  std::u16string reply;
};

class ReplySearch : public EngineTest {
 protected:
  // Both searches give each case's reply and leave the file as it was.
  void ExpectReplies(const std::vector<SearchCase>& cases) {
    // Each case's WriteDictionary replaces the file the previous case wrote, so cases do not see
    // each other's lines.
    for (const SearchCase& c : cases) {
      WriteDictionary(c.dictionary);
      // Both searches must give the same reply on every case, so a change in one that alters a
      // reply shows up as a mismatch.
      EXPECT_EQ(FindReply(c.input), c.reply) << c.what;
      EXPECT_EQ(FindReplyReference(c.input), c.reply) << c.what;
      EXPECT_EQ(Dictionary(), c.dictionary) << c.what << ": the search only reads";
    }
  }
};

TEST_F(ReplySearch, AnswersWithTheLastLineOfTheHighestScoreThatDiffersFromTheInput) {
  // Tracing "a score-0 line taken first": 犬 scores 0 against 猫だ and is taken as the best. 猫 scores
  // higher and replaces it, and 鳥 scores 0 and cannot displace it. In the stray CR cases, 東\r京
  // reads as 東京. Against 東京へ it answers, but against 東京 it equals the input, and no other line is
  // left.
  const std::vector<SearchCase> cases = {
      {"the line equal to the input never answers; the later tie wins",
       "猫が好き\r\n犬が好き\r\n猫と犬\r\n", u"猫が好き", u"猫と犬"},
      {"a score-0 line taken first is replaced, later ones are not",
       "犬\r\n猫\r\n鳥\r\n", u"猫だ", u"猫"},
      {"a higher score earlier stays", "今日の天気\r\n明日の天気は雨\r\n", u"今日はいい天気ですね", u"今日の天気"},
      {"a tie goes to the later line", "東京の天気\r\n大阪の天気\r\n雨\r\n", u"今日の天気", u"大阪の天気"},
      {"every line scores 0", "犬\r\n鳥\r\n", u"猫", kLearned},
      {"an empty file", "", u"猫", u""},
      {"every line equals the input", "猫\r\n猫\r\n", u"猫", u""},
      {"no keywords, one line differs", "こんにちは\r\nやあ\r\n", u"こんにちは", kLearned},
      {"no keywords, every line equals", "こんにちは\r\nこんにちは", u"こんにちは", u""},
      {"empty input over empty lines", "\r\n\r\n", u"", u""},
      {"empty input with one non-empty line", "\r\n猫\r\n\r\n", u"", kLearned},
      {"an empty line taken while the best is 0", "\r\n", u"猫", kLearned},
      {"an empty line after a scoring line", "猫\r\n\r\n", u"猫だ", u"猫"},
      {"the data ends at the first 0x1A", "犬\r\n\x1A猫\r\n", u"猫", kLearned},
      {"a 0x1A inside a line", "犬\r\n猫\x1A\r\n猫と犬\r\n", u"猫と犬", u"猫"},
      {"a stray CR is left out and joins the line", "東\r京\r\n", u"東京へ", u"東京"},
      {"a stray CR joins a line into the input", "東\r京\r\n", u"東京", u""},
      {"a lone LF ends a line", "猫\n犬\n", u"犬だ", u"犬"},
      {"the last line without a line end", "犬\r\n猫", u"猫だ", u"猫"},
      {"a trailing blank makes a line differ", "猫 \r\n", u"猫", u"猫 "},
      {"width and case matter", "ABC\r\nabcd\r\nＡＢＣ\r\n", u"ＡＢＣとabc", u"ＡＢＣ"},
      {"a byte forming no character", "\xFF猫\r\n", u"猫だ", u"\uFFFD猫"},
      {"a byte-order mark belongs to the first line", "\xEF\xBB\xBF猫\r\n", u"猫", u"\uFEFF猫"},
      {"a keyword outside the plane", "𠮷\r\n𠮷野家\r\n野家\r\n", u"𠮷野家で牛丼", u"𠮷野家"},
      {"a keyword typed twice counts twice", "猫\r\n犬\r\n", u"猫と猫と犬", u"猫"},
  };
  ExpectReplies(cases);
}

TEST_F(ReplySearch, WithoutADictionaryAnswersNothingAndCreatesNoFile) {
  // Both a non-empty and an empty input are tried, and neither search may create the missing file.
  for (const std::u16string& input : {std::u16string(u"猫"), std::u16string()}) {
    EXPECT_EQ(FindReply(input), u"");
    EXPECT_EQ(FindReplyReference(input), u"");
  }
  EXPECT_FALSE(testsupport::Exists(enginetest::kDictionary));
}

TEST_F(ReplySearch, ReadsALongLineWhole) {
  // Forty thousand ASCII bytes surround the 猫. Getting the whole line back shows it is read as one
  // line, not split into pieces.
  const std::string longLine = std::string(20000, 'x') + "猫" + std::string(20000, 'y');
  WriteDictionary("犬\r\n" + longLine + "\r\n鳥\r\n");
  EXPECT_EQ(FindReply(u"猫だ"), rtl::Utf8ToUtf16(longLine));
}

TEST_F(ReplySearch, ReadsADictionaryInCp932) {
  rtl::SetAnsiCodePage("CP932");
  // 猫と犬 / 犬が好き / 鳥 in CP932.
  WriteDictionary("\x94\x4c\x82\xc6\x8c\xa2\r\n\x8c\xa2\x82\xaa\x8d\x44\x82\xab\r\n\x92\xb9\r\n");
  EXPECT_EQ(FindReply(u"猫だ"), u"猫と犬");
  // 犬が好き equals the second line, which therefore cannot answer, so the first line answers instead.
  EXPECT_EQ(FindReply(u"犬が好き"), u"猫と犬");
  // 鳩 occurs in no line, so every line scores 0 while still differing from the input, giving
  // LearnedMessage.
  EXPECT_EQ(FindReply(u"鳩"), kLearned);
}

TEST_F(ReplySearch, ComparesCp932LinesByTheCharactersTheirBytesForm) {
  // A keyword's bytes may stand in a line without the keyword: as the trail byte of a two-byte
  // character, or across two characters. A character may also have several codes.
  rtl::SetAnsiCodePage("CP932");
  const std::vector<SearchCase> cases = {
      {"ｱ (B1) is only the trail byte of こ (82 B1)", "\x82\xB1\r\n", u"ｱ", kLearned},
      {"@ (40) is only the trail byte of the ideographic space (81 40)", "\x81\x40\r\n", u"@", kLearned},
      {"ア (83 41) straddles ｃ (82 83) and A", "\x82\x83\x41\r\n", u"ア", kLearned},
      {"but the A is there", "\x82\x83\x41\r\n", u"A", u"ｃA"},
      {"猫 (94 4C) straddles ＃ (81 94) and L", "\x81\x94\x4C\r\n", u"猫だ", kLearned},
      {"a stray CR inside a character is left out and joins it", "\x94\r\x4C\r\n", u"猫だ", u"猫"},
      {"another code of ￢ (FA 54) reads as ￢", "\x8C\xA2\r\n\xFA\x54\r\n\x92\xB9\r\n", u"￢だ", u"￢"},
      {"lines of other codes of the input's ￢ equal the input", "\x81\xCA\r\n\xEE\xF9\r\n", u"￢", u""},
  };
  ExpectReplies(cases);
}

TEST_F(ReplySearch, ReadsBytesThatFormNoCharacterAsUPlusFffd) {
  // In the cut-sequence case E3 81 forms no character, and each of its two bytes becomes its own
  // U+FFFD before the intact 猫. In the surrogate case the line never reads back as that lone
  // surrogate, so it scores 0 and LearnedMessage answers.
  const std::vector<SearchCase> cases = {
      {"an input holding U+FFFD finds it where a byte forms no character", "\xFF\r\nx\r\n", u"\uFFFDだ",
       u"\uFFFD"},
      {"a sequence cut short right before a keyword", "\xE3\x81猫\r\n", u"猫だ", u"\uFFFD\uFFFD猫"},
      {"a lone surrogate in the input occurs in no line", "\xED\xA0\x80\r\n", u"\xD800", kLearned},
  };
  ExpectReplies(cases);
}

}  // namespace
