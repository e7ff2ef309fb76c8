// The ANSI code page: how it is chosen from the locale, and the conversions both ways.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "RuntimeTestHelpers.h"
#include "TestSupport.h"

using runtimetest::Hex;
using runtimetest::Units;

namespace {

class CodePageTest : public ::testing::Test {
 protected:
  void TearDown() override { rtl::SetAnsiCodePage("UTF-8"); }
};

TEST(AnsiCodePageChoice, CodesetNamesMapToTheIconvName) {
  const struct {
    const char* codeset;
    const char* expected;
  } cases[] = {
      {"ANSI_X3.4-1968", "UTF-8"},  // the C/POSIX locale
      {"", "UTF-8"},
      {"UTF-8", "UTF-8"},
      {"utf8", "UTF-8"},
      {"SJIS", "CP932"},
      {"SHIFT_JIS", "CP932"},
      {"Shift_JIS", "CP932"},
      {"shift-jis", "CP932"},
      {"CP932", "CP932"},
      {"WINDOWS-31J", "CP932"},
      {"MS_KANJI", "CP932"},
      {"EUC-JP", "EUC-JP"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rtl::AnsiCodePageForCodeset(c.codeset), c.expected) << c.codeset;
  }
}

TEST(AnsiCodePageChoice, SetTakesSpellingsAndFallsBackForUnknownNames) {
  rtl::SetAnsiCodePage("SJIS");
  EXPECT_EQ(rtl::AnsiCodePage(), "CP932");
  EXPECT_FALSE(rtl::AnsiCodePageIsUtf8());
  rtl::SetAnsiCodePage("NO-SUCH-CODE-PAGE");
  EXPECT_EQ(rtl::AnsiCodePage(), "UTF-8");
  EXPECT_TRUE(rtl::AnsiCodePageIsUtf8());
}

// The chooser runs in a child so that the test process keeps its own locale.
int CodePageChosenFor(const char* localeName, const std::string& locPath, std::string& chosen) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const int rc = runtimetest::RunInChild([&] {
    close(fds[0]);
    if (!locPath.empty()) setenv("LOCPATH", locPath.c_str(), 1);
    setenv("LC_ALL", localeName, 1);
    rtl::InitAnsiCodePage();
    const std::string& cp = rtl::AnsiCodePage();
    return write(fds[1], cp.data(), cp.size()) == static_cast<ssize_t>(cp.size()) ? 0 : 1;
  });
  close(fds[1]);
  char buf[64];
  const ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  chosen.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return rc;
}

TEST(AnsiCodePageChoice, TheCLocaleStandsForUtf8) {
  std::string chosen;
  ASSERT_EQ(CodePageChosenFor("C", "", chosen), 0);
  EXPECT_EQ(chosen, "UTF-8");
  ASSERT_EQ(CodePageChosenFor("C.UTF-8", "", chosen), 0);
  EXPECT_EQ(chosen, "UTF-8");
}

TEST(AnsiCodePageChoice, AShiftJisLocaleMeansCp932) {
  // A real Shift_JIS locale, compiled for this test from the system's locale sources.
  if (system("command -v localedef >/dev/null 2>&1") != 0 ||
      access("/usr/share/i18n/locales/ja_JP", R_OK) != 0) {
    GTEST_SKIP() << "localedef or the ja_JP locale source is missing (Debian package: locales)";
  }
  testsupport::TempWorkDir dir;
  const std::string cmd = "localedef --no-warnings=ascii -i ja_JP -f SHIFT_JIS '" + dir.path() +
                          "/ja_JP.SJIS' >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  std::string chosen;
  ASSERT_EQ(CodePageChosenFor("ja_JP.SJIS", dir.path(), chosen), 0);
  EXPECT_EQ(chosen, "CP932");
}

TEST_F(CodePageTest, WritingPutsAQuestionMarkForEachUnitTheCodePageLacks) {
  const struct {
    const char* codePage;
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {"CP932", u"あい", "\x82\xA0\x82\xA2"},
      {"CP932", u"A\\~", "A\\~"},
      {"CP932", u"①ｱ～", "\x87\x40\xB1\x81\x60"},
      {"CP932", u"😀", "??"},            // a pair of surrogates: two units, two marks
      {"CP932", u"𠮷野家", "??\x96\xEC\x89\xC6"},
      {"CP932", u"a\xD800" u"b", "a?b"},  // a lone high surrogate
      {"CP932", u"a\xDC00" u"b", "a?b"},  // a lone low surrogate
      {"CP932", u"x\xD800", "x?"},        // a high surrogate cut off at the end
      {"CP932", u"", ""},
      {"UTF-8", u"あ𠮷", "\xE3\x81\x82\xF0\xA0\xAE\xB7"},
      {"UTF-8", u"x\xD800y\xDC00", "x?y?"},
  };
  for (const auto& c : cases) {
    rtl::SetAnsiCodePage(c.codePage);
    EXPECT_EQ(Hex(rtl::WideToAnsi(c.text)), Hex(c.bytes)) << c.codePage << " " << Units(c.text);
  }
}

TEST_F(CodePageTest, ReadingPutsUPlusFffdForEachByteThatFormsNoCharacter) {
  const struct {
    const char* codePage;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"CP932", "\x82\xA0\x82\xA2", u"あい"},
      {"CP932", "\x82\nX", u"\xFFFD\nX"},      // a lead byte before LF: the LF stays
      {"CP932", "\x82", u"\xFFFD"},            // a lead byte at the end
      {"CP932", "\x85\x40" "A", u"\xFFFD@A"},  // an unassigned pair: its second byte is read alone
      {"CP932", "\xFF" "A", u"\xFFFD" u"A"},
      {"CP932", "\xEF\xBB\xBF" "A", u"\xFFFD\xFF7B\xFF7F" u"A"},  // what CP932 makes of a UTF-8 mark
      {"UTF-8", "\xE3\x81\nA", u"\xFFFD\xFFFD\nA"},
      {"UTF-8", "A\xFF" "B", u"A\xFFFD" u"B"},
      {"UTF-8", "\xF0\xA0\xAE\xB7", u"𠮷"},
      {"UTF-8", "", u""},
  };
  for (const auto& c : cases) {
    rtl::SetAnsiCodePage(c.codePage);
    EXPECT_EQ(Units(rtl::AnsiToWide(c.bytes)), Units(c.text)) << c.codePage << " " << Hex(c.bytes);
  }
}

TEST_F(CodePageTest, Cp932TextRoundTrips) {
  rtl::SetAnsiCodePage("CP932");
  const std::u16string text = u"今日はいい天気ですね。ｶﾀｶﾅとＡＢＣ、abc 123「」①～";
  const std::string bytes = rtl::WideToAnsi(text);
  EXPECT_EQ(Units(rtl::AnsiToWide(bytes)), Units(text));
  EXPECT_EQ(bytes.find('?'), std::string::npos) << Hex(bytes);
}

TEST_F(CodePageTest, ExplicitCodePageConvertsWithoutTheAnsiCodePage) {
  rtl::SetAnsiCodePage("UTF-8");
  EXPECT_EQ(Hex(rtl::WideToCodePage("CP932", u"あ")), Hex("\x82\xA0"));
  EXPECT_EQ(Units(rtl::CodePageToWide("CP932", "\x82\xA0")), Units(u"あ"));
  // A stateful code page gets its marks through the converter and ends in its initial state.
  EXPECT_EQ(Units(rtl::CodePageToWide("ISO-2022-JP", rtl::WideToCodePage("ISO-2022-JP", u"aあ😀b"))),
            Units(u"aあ??b"));
}

}  // namespace
