// Writing a text file: creating, appending with the end-of-data rule, and whole lines with CR LF.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "RuntimeTestHelpers.h"
#include "TestSupport.h"
#include "TextFile.h"

using runtimetest::Hex;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {

using TextFileWrite = runtimetest::FileTest;

// Opens data.txt for appending, writes the text with its line end and closes it; an ASSERT failing
// here ends only this helper, so the calling test goes on and its own byte check also reports.
void AppendLine(const std::u16string& text) {
  rtl::TextFile f;
  rtl::AssignFile(f, u"data.txt");
  rtl::Append(f);
  ASSERT_EQ(rtl::IOResult(), 0);
  rtl::Writeln(f, text);
  ASSERT_EQ(rtl::IOResult(), 0);
  rtl::CloseFile(f);
  ASSERT_EQ(rtl::IOResult(), 0);
}

// A 0x1A is cut away, with every byte after it, only when it lies within the last 128 bytes: in
// x10 + 0x1A + y127 it is 1 + 127 = 128 bytes from the end and goes, while with y128 it is 129
// bytes away and stays.
TEST_F(TextFileWrite, AppendingFollowsTheLastByteAndCutsAtEndOfDataNearTheEnd) {
  const std::string x10(10, 'X');
  const std::string y127(127, 'Y'), y128(128, 'Y');
  const struct {
    const char* what;
    std::string before;
    std::u16string text;
    std::string after;
  } cases[] = {
      {"no line end", "ABC", u"DEF", "ABCDEF\r\n"},
      {"empty file, empty text", "", u"", "\r\n"},
      {"empty text", "A\r\n", u"", "A\r\n\r\n"},
      {"lone LF", "A\n", u"B", "A\nB\r\n"},
      {"0x1A after CR LF", "A\r\n\x1A", u"B", "A\r\nB\r\n"},
      {"0x1A and bytes after it", "A\r\n\x1A" "junk\x1A" "more", u"B", "A\r\nB\r\n"},
      {"0x1A the first byte", "\x1A" "abc", u"B", "B\r\n"},
      {"0x1A 128 bytes from the end", x10 + "\x1A" + y127, u"B", x10 + "B\r\n"},
      {"0x1A 129 bytes from the end", x10 + "\x1A" + y128, u"B", x10 + "\x1A" + y128 + "B\r\n"},
      {"0x1A earlier and later", "\x1A" + y128 + "\x1A" + "z", u"B", "\x1A" + y128 + "B\r\n"},
      {"converted text", "", u"今日\U0001F600", "\xE4\xBB\x8A\xE6\x97\xA5\xF0\x9F\x98\x80\r\n"},
  };
  // Each case writes data.txt anew, so no case sees what the one before it appended.
  for (const auto& c : cases) {
    WriteBytes("data.txt", c.before);
    AppendLine(c.text);
    EXPECT_EQ(Hex(ReadBytes("data.txt")), Hex(c.after)) << c.what;
  }
}

TEST_F(TextFileWrite, AppendOrCreateCreatesAMissingFileAndNeverEmptiesOne) {
  const struct {
    const char* what;
    bool exists;
    std::string before;
    std::string after;
  } cases[] = {
      {"missing", false, "", "B\r\n"},
      {"empty", true, "", "B\r\n"},
      {"with lines", true, "A\r\n", "A\r\nB\r\n"},
      {"with a 0x1A near the end", true, "A\r\n\x1A" "junk", "A\r\nB\r\n"},
  };
  // unlink clears what the case before left, so the "missing" case really starts with no file; its
  // failure when nothing is there is ignored.
  for (const auto& c : cases) {
    unlink("data.txt");
    if (c.exists) WriteBytes("data.txt", c.before);
    rtl::TextFile f;
    rtl::AssignFile(f, u"data.txt");
    rtl::AppendOrCreate(f);
    ASSERT_EQ(rtl::IOResult(), 0) << c.what;
    rtl::Writeln(f, u"B");
    rtl::CloseFile(f);
    EXPECT_EQ(rtl::IOResult(), 0) << c.what;
    EXPECT_EQ(Hex(ReadBytes("data.txt")), Hex(c.after)) << c.what;
  }
}

TEST_F(TextFileWrite, AppendedTextContinuesALastLineWithoutLineEnd) {
  WriteBytes("data.txt", "first\r\nABC");
  // Reading back shows the appended text joined to the unfinished last line rather than starting a
  // line of its own.
  AppendLine(u"DEF");
  EXPECT_EQ(runtimetest::ReadAllLines("data.txt"), (std::vector<std::u16string>{u"first", u"ABCDEF"}));
}

TEST_F(TextFileWrite, RewriteCreatesOrEmptiesAndWritesConvertedLines) {
  const struct {
    const char* codePage;
    bool existing;
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {"UTF-8", false, u"猫", "\xE7\x8C\xAB\r\n"},
      {"UTF-8", true, u"", "\r\n"},
      {"CP932", false, u"あ😀b", "\x82\xA0??b\r\n"},
      {"CP932", true, u"𠮷", "??\r\n"},
  };
  for (const auto& c : cases) {
    unlink("data.txt");
    if (c.existing) WriteBytes("data.txt", std::string(300, 'o') + "\r\n");
    // The code page is set before AssignFile because a file converts with the page bound at
    // assignment.
    rtl::SetAnsiCodePage(c.codePage);
    rtl::TextFile f;
    rtl::AssignFile(f, u"data.txt");
    rtl::Rewrite(f);
    ASSERT_EQ(rtl::IOResult(), 0);
    rtl::Writeln(f, c.text);
    rtl::CloseFile(f);
    EXPECT_EQ(rtl::IOResult(), 0);
    EXPECT_EQ(Hex(ReadBytes("data.txt")), Hex(c.bytes)) << c.codePage;
  }
}

// Write holds its text back until Writeln or closing; closing adds no line end, so "tail" ends the
// file bare.
TEST_F(TextFileWrite, HeldBackTextGoesOutWithTheLineOrAtClosing) {
  rtl::TextFile f;
  rtl::AssignFile(f, u"data.txt");
  rtl::Rewrite(f);
  rtl::Write(f, u"a");
  rtl::Write(f, u"b");
  rtl::Writeln(f, u"c");
  rtl::Write(f, u"tail");
  rtl::CloseFile(f);
  EXPECT_EQ(rtl::IOResult(), 0);
  EXPECT_EQ(ReadBytes("data.txt"), "abc\r\ntail");
}

// Leaving the scope must close the file, write out the held text and drop its lock; the
// non-blocking exclusive flock succeeds only if no lock is left.
TEST_F(TextFileWrite, AFileLeftOpenIsClosedAndReleasedWhenItGoesOutOfScope) {
  {
    rtl::TextFile f;
    rtl::AssignFile(f, u"data.txt");
    rtl::Rewrite(f);
    rtl::Write(f, u"held");
  }
  EXPECT_EQ(rtl::IOResult(), 0);
  EXPECT_EQ(ReadBytes("data.txt"), "held");
  const int fd = open("data.txt", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
}

// Any number of readers may hold the file together, but a writer needs it alone: either side
// finding the other there fails with IOResult 32 and stays closed.
TEST_F(TextFileWrite, ReadersShareTheFileAndAWriterHoldsItAlone) {
  WriteBytes("data.txt", "A\r\n");
  rtl::TextFile reader1, reader2, writer;
  for (rtl::TextFile* f : {&reader1, &reader2, &writer}) rtl::AssignFile(*f, u"data.txt");
  rtl::Reset(reader1);
  rtl::Reset(reader2);
  EXPECT_EQ(rtl::IOResult(), 0);
  rtl::Append(writer);
  EXPECT_EQ(rtl::IOResult(), 32);
  EXPECT_FALSE(writer.IsOpen());
  rtl::CloseFile(reader1);
  rtl::CloseFile(reader2);
  rtl::Append(writer);
  EXPECT_EQ(rtl::IOResult(), 0);
  rtl::Reset(reader1);
  EXPECT_EQ(rtl::IOResult(), 32);
}

}  // namespace
