/*
 * Checks the engine's learning step byte for byte. Each case starts from a removed or freshly
 * written dictionary, learns one input, and compares the whole file with the expected bytes.
 * Further tests learn several inputs and then call FindReply, so the line learning writes is also
 * checked as something a later search returns. Some of those tests run under the CP932 code page.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "EngineTestSeam.h"

namespace {

using enginetest::EngineTest;
using korimelta::FindReply;
using korimelta::LearnedMessage;
using korimelta::LearnInput;

// One learning step. When exists is false the file is removed and before is not used.
struct LearnCase {
  const char* what;
  bool exists;          // whether the dictionary is there before
  std::string before;   // its bytes then
  std::u16string input;
  std::string after;    // its bytes afterwards
};

class Learning : public EngineTest {
 protected:
  void TearDown() override {
    // An empty function clears the hook that the last test sets, so it cannot write 猫 into a later
    // test's dictionary.
    korimelta::testseam::SetAfterExistenceTest({});
    EngineTest::TearDown();
  }
};

TEST_F(Learning, AppendsTheConvertedInputAndCrLfByteForByte) {
  // The 0x1A in the long case sits at index 1 of a 204-byte file, 203 bytes before the end. That
  // is beyond the last 128 bytes, so it must stay.
  const std::string tail(200, 'y');
  // In the blanks case each CR, LF and 0x1A turns into one blank. The input's own closing CR LF
  // therefore becomes two blanks before the appended line end: a\rb\nc<1A>d\r\n is stored as "a b
  // c d  " plus CR LF.
  const std::vector<LearnCase> cases = {
      {"the first learning creates the file, no byte-order mark", false, "", u"猫が好き", "猫が好き\r\n"},
      {"an empty input is a line end alone", false, "", u"", "\r\n"},
      {"an empty input appended", true, "猫\r\n", u"", "猫\r\n\r\n"},
      {"an empty file gets its first line", true, "", u"犬", "犬\r\n"},
      {"a file without a final line end is continued", true, "ABC", u"DEF", "ABCDEF\r\n"},
      {"a lone LF ends the last line", true, "A\n", u"B", "A\nB\r\n"},
      {"a 0x1A after the last line end is removed", true, "A\r\n\x1A", u"B", "A\r\nB\r\n"},
      {"a 0x1A among the last 128 bytes is cut with all after it", true, "A\r\n\x1Azzz\r\n", u"B",
       "A\r\nB\r\n"},
      {"a 0x1A further back stays", true, "X\x1A" + tail + "\r\n", u"B", "X\x1A" + tail + "\r\nB\r\n"},
      {"CR, LF and 0x1A become blanks", false, "", u"a\rb\nc\x1A" u"d\r\n", "a b c d  \r\n"},
      {"a character outside the plane", false, "", u"𠮷野家", "𠮷野家\r\n"},
  };
  for (const LearnCase& c : cases) {
    // The removal runs for every case, so a case with exists false starts without a file even
    // after a case that wrote one.
    std::remove(enginetest::kDictionary.c_str());
    if (c.exists) WriteDictionary(c.before);
    LearnInput(c.input);
    EXPECT_EQ(Dictionary(), c.after) << c.what;
  }
}

TEST_F(Learning, TwoTurnsAddTwoLinesInOrder) {
  LearnInput(u"猫が好き");
  LearnInput(u"犬が好き");
  EXPECT_EQ(Dictionary(), "猫が好き\r\n犬が好き\r\n");
  // Both lines score alike against 猫と犬, and a tie goes to the later line, 犬が好き.
  EXPECT_EQ(FindReply(u"猫と犬"), u"犬が好き");
}

TEST_F(Learning, AnInputWithALineBreakStaysOneLineAndAnswersWhole) {
  // The LF is stored as a blank, so the dictionary holds 猫 と犬 as one line. A search matching
  // either 猫 or 犬 returns that whole line.
  LearnInput(u"猫\nと犬");
  LearnInput(u"鳥");
  EXPECT_EQ(FindReply(u"猫だ"), u"猫 と犬");
  EXPECT_EQ(FindReply(u"犬"), u"猫 と犬");
}

TEST_F(Learning, RoundTripsThroughCp932) {
  rtl::SetAnsiCodePage("CP932");
  LearnInput(u"猫と犬");
  LearnInput(u"鳥");
  EXPECT_EQ(Dictionary(), "\x94\x4c\x82\xc6\x8c\xa2\r\n\x92\xb9\r\n");
  EXPECT_EQ(FindReply(u"猫だ"), u"猫と犬");
}

TEST_F(Learning, AnInputTheCodePageCannotHoldIsStoredAlteredAndCanAnswerItself) {
  rtl::SetAnsiCodePage("CP932");
  LearnInput(u"𠮷野家");
  // 𠮷 is two UTF-16 units that CP932 lacks, so it is written as two question marks while 野家
  // converts.
  EXPECT_EQ(Dictionary(), "??\x96\xec\x89\xc6\r\n");
  // Read back it is ??野家, no longer the input; 𠮷野家 does not occur in it, so it scores 0.
  EXPECT_EQ(FindReply(u"𠮷野家"), std::u16string(LearnedMessage));
  // A shorter input that the altered line holds finds it, and the reply is the line as read back.
  EXPECT_EQ(FindReply(u"野家"), u"??野家");
}

TEST_F(Learning, AFileCreatedByAnotherProgramAfterTheExistenceTestKeepsItsLines) {
  // Another copy learns its first line between this step's existence test and its opening: that
  // line stays, and this input follows it.
  korimelta::testseam::SetAfterExistenceTest([] { testsupport::WriteBytes(enginetest::kDictionary, "猫\r\n"); });
  // The hook writes 猫\r\n after learning has checked for the file. The expected bytes show that
  // learning appends to that file instead of replacing it.
  LearnInput(u"犬");
  EXPECT_EQ(Dictionary(), "猫\r\n犬\r\n");
}

}  // namespace
