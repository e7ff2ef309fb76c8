/*
 * Checks the reply engine's keyword rules: a fixed table of UTF-16 separator units, extraction
 * that appends each run of non-separator units as a keyword, and scoring by keywords found in a
 * line. ScoreLine cases first run their input through ExtractKeywords, so every score tests both
 * rules together.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ReplyEngine.h"

namespace {

using korimelta::ExtractKeywords;
using korimelta::Keywords;
using korimelta::ScoreLine;
using korimelta::SeparatorChars;

TEST(SeparatorChars, Holds75DistinctUnitsInTheirStoredOrder) {
  const std::u16string expected =
      u"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
      u"がぎぐげござじずぜぞだぢづでどぱぴぷぺぽぁぃぅぇぉっ。「」";
  EXPECT_EQ(SeparatorChars, expected);
  EXPECT_EQ(SeparatorChars.size(), 75u);
  // Building a set drops duplicates, so a size of 75 shows that no unit appears twice.
  EXPECT_EQ(std::set<char16_t>(SeparatorChars.begin(), SeparatorChars.end()).size(), 75u);
}

TEST(SeparatorChars, LeavesOutTheHiraganaThatFormKeywords) {
  // Small kana, ば-row kana, some punctuation, the long mark, spaces and combining marks must stay
  // inside keywords. The cast prints a failing unit as a number.
  for (char16_t unit : std::u16string(u"ばびぶべぼゃゅょゎゕゖゐゑゔ、『』・ー\u3000゛゜\u3099\u309Aゝゞ ")) {
    EXPECT_EQ(SeparatorChars.find(unit), std::u16string_view::npos) << static_cast<int>(unit);
  }
}

struct ExtractCase {
  std::u16string input;
  Keywords expected;
};

TEST(ExtractKeywords, CutsTheInputAtSeparators) {
  // Separators never appear in the output, and everything else is kept as typed. So 、 and ・ stay
  // attached to the next or previous word, and spaces don't split a keyword. An empty input, or
  // one made only of separators, yields no keywords.
  const std::vector<ExtractCase> cases = {
      {u"", {}},
      {u"こんにちは", {}},
      {u"「はい」", {}},
      {u"いい天気ですね", {u"天気"}},
      {u"今日はいい天気ですね", {u"今日", u"天気"}},
      {u"東京", {u"東京"}},
      {u"ちょっと", {u"ょ"}},
      {u"ばあい", {u"ば"}},
      {u"ゐる", {u"ゐ"}},
      {u"わたしは、学生です。", {u"、学生"}},
      {u"hello world", {u"hello world"}},
      {u"今日 天気", {u"今日 天気"}},
      {u"東京 ", {u"東京 "}},
      {u"猫と猫", {u"猫", u"猫"}},
      {u"日本語と日本", {u"日本語", u"日本"}},
      {u"ＡＢＣとabc", {u"ＡＢＣ", u"abc"}},
      {u"𠮷野家で牛丼", {u"𠮷野家", u"牛丼"}},
      {u"カタカナ・ひらがなー", {u"カタカナ・", u"ー"}},
  };
  for (const ExtractCase& c : cases) {
    Keywords keywords;
    ExtractKeywords(c.input, keywords);
    EXPECT_EQ(keywords, c.expected) << testing::PrintToString(c.input);
  }
}

TEST(ExtractKeywords, AppendsToWhatTheListHolds) {
  Keywords keywords = {u"前"};
  ExtractKeywords(u"猫と犬", keywords);
  EXPECT_EQ(keywords, (Keywords{u"前", u"猫", u"犬"}));
}

TEST(ExtractKeywords, KeepsASurrogatePairWholeAndCountsItTwice) {
  Keywords keywords;
  ExtractKeywords(u"𠮷野家で牛丼", keywords);
  ASSERT_EQ(keywords.size(), 2u);
  // 𠮷 is a surrogate pair, so 𠮷野家 is 4 units long, not 3.
  EXPECT_EQ(keywords[0].size(), 4u);
  EXPECT_EQ(keywords[1].size(), 2u);
}

struct ScoreCase {
  std::u16string input;
  std::u16string line;
  int32_t score;
};

TEST(ScoreLine, AddsTheLengthOfEachEntryFoundInTheLine) {
  // Each keyword in the list adds its UTF-16 length once if it occurs anywhere in the line. For
  // example, 猫と猫 scored on 猫が好き gives 1+1=2, while 猫 scored on 猫と猫 gives only 1. Matching is
  // exact, so ＡＢＣ does not match ABC.
  const std::vector<ScoreCase> cases = {
      {u"今日はいい天気ですね", u"今日の天気", 4},
      {u"今日はいい天気ですね", u"明日の天気は雨", 2},
      {u"今日はいい天気ですね", u"雨", 0},
      {u"今日はいい天気ですね", u"", 0},
      {u"東京", u"東京へ行く", 2},
      {u"東京", u"大阪", 0},
      {u"ちょっと", u"きょうは", 1},
      {u"わたしは、学生です。", u"学生です", 0},
      {u"わたしは、学生です。", u"はい、学生です", 3},
      {u"今日 天気", u"今日の天気", 0},
      {u"今日 天気", u"今日 天気です", 5},
      {u"東京 ", u"東京へ行く", 0},
      {u"猫と猫", u"猫が好き", 2},
      {u"猫と猫", u"犬が好き", 0},
      {u"猫", u"猫と猫", 1},
      {u"日本語と日本", u"日本語を話す", 5},
      {u"日本語と日本", u"日本へ行く", 2},
      {u"ＡＢＣとabc", u"ABC", 0},
      {u"ＡＢＣとabc", u"abcd", 3},
      {u"ＡＢＣとabc", u"ＡＢＣ", 3},
      {u"𠮷野家で牛丼", u"𠮷野家", 4},
      {u"こんにちは", u"こんにちは", 0},
      {u"東京都", u"東京", 0},
  };
  for (const ScoreCase& c : cases) {
    Keywords keywords;
    ExtractKeywords(c.input, keywords);
    EXPECT_EQ(ScoreLine(keywords, c.line), c.score)
        << testing::PrintToString(c.input) << " on " << testing::PrintToString(c.line);
  }
}

}  // namespace
