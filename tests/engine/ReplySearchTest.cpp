#include <string>
#include <vector>

#include "EngineFixture.h"

namespace {

using enginetest::EngineTest;
using korimelta::FindReply;
using korimelta::FindReplyReference;
using korimelta::LearnedMessage;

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

class ReplySearch : public EngineTest {};

TEST_F(ReplySearch, AnswersWithTheLastLineOfTheHighestScoreThatDiffersFromTheInput) {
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
  for (const SearchCase& c : cases) {
    WriteDictionary(c.dictionary);
    EXPECT_EQ(FindReply(c.input), c.reply) << c.what;
    EXPECT_EQ(FindReplyReference(c.input), c.reply) << c.what;
    EXPECT_EQ(Dictionary(), c.dictionary) << c.what << ": the search only reads";
  }
}

TEST_F(ReplySearch, WithoutADictionaryAnswersNothingAndCreatesNoFile) {
  for (const std::u16string& input : {std::u16string(u"猫"), std::u16string()}) {
    EXPECT_EQ(FindReply(input), u"");
    EXPECT_EQ(FindReplyReference(input), u"");
  }
  EXPECT_FALSE(testsupport::Exists(enginetest::kDictionary));
}

TEST_F(ReplySearch, ReadsALongLineWhole) {
  const std::string longLine = std::string(20000, 'x') + "猫" + std::string(20000, 'y');
  WriteDictionary("犬\r\n" + longLine + "\r\n鳥\r\n");
  EXPECT_EQ(FindReply(u"猫だ"), rtl::Utf8ToUtf16(longLine));
}

TEST_F(ReplySearch, ReadsADictionaryInCp932) {
  rtl::SetAnsiCodePage("CP932");
  // 猫と犬 / 犬が好き / 鳥 in CP932.
  WriteDictionary("\x94\x4c\x82\xc6\x8c\xa2\r\n\x8c\xa2\x82\xaa\x8d\x44\x82\xab\r\n\x92\xb9\r\n");
  EXPECT_EQ(FindReply(u"猫だ"), u"猫と犬");
  EXPECT_EQ(FindReply(u"犬が好き"), u"猫と犬");
  EXPECT_EQ(FindReply(u"鳩"), kLearned);
}

}  // namespace
