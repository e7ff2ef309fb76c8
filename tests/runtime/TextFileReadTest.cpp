// Reading a text file: the data ends at the first 0x1A, lines are cut at LF, every CR is left out,
// and each line is converted from the code page as a whole.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "RuntimeTestHelpers.h"
#include "TestSupport.h"
#include "TextFile.h"

using runtimetest::Hex;
using runtimetest::ReadAllLines;
using runtimetest::Units;
using testsupport::WriteBytes;

namespace {

using TextFileRead = runtimetest::FileTest;

std::string Lines(const std::vector<std::u16string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "[" + Units(l) + "]";
  return out;
}

// Piece sizes that put the reads' boundaries at awkward places (inside CR LF, inside a character).
const size_t kPieceSizes[] = {0, 1, 2, 3, 5, 7, 64};

TEST_F(TextFileRead, ReadingRules) {
  const struct {
    std::string bytes;
    std::vector<std::u16string> lines;
  } cases[] = {
      {"A\r\nB", {u"A", u"B"}},
      {"A\r\n", {u"A"}},
      {"\r\n\r\n", {u"", u""}},
      {"A\rB\n", {u"AB"}},
      {"A\nB\n", {u"A", u"B"}},
      {"A\n\nB", {u"A", u"", u"B"}},
      {"\r", {u""}},
      {"AB\x1A" "CD\r\nEF\r\n", {u"AB"}},
      {"A\r\n\x1A\r\nB\r\n", {u"A"}},
      {"A\r\nB\x1A", {u"A", u"B"}},
      {"", {}},
      {"\x1A", {}},
      {"\x1A" "A\r\n", {}},
      {"\xE4\xBB\x8A\xE6\x97\xA5\r\n\xE7\x8C\xAB", {u"今日", u"猫"}},
      {"A\xFF\nB", {u"A\xFFFD", u"B"}},           // an invalid byte: U+FFFD, and the LF stays
      {"\xEF\xBB\xBF" "A\r\nB", {u"\xFEFF" u"A", u"B"}},  // a byte-order mark is ordinary bytes
  };
  for (const auto& c : cases) {
    WriteBytes("data.txt", c.bytes);
    for (size_t piece : kPieceSizes) {
      EXPECT_EQ(Lines(ReadAllLines("data.txt", piece)), Lines(c.lines))
          << Hex(c.bytes) << " piece " << piece;
    }
  }
}

TEST_F(TextFileRead, EofIsTrueAtOnceForEmptyData) {
  for (const std::string bytes : {"", "\x1A", "\x1A\r\nA\r\n"}) {
    WriteBytes("data.txt", bytes);
    rtl::TextFile f;
    rtl::AssignFile(f, u"data.txt");
    rtl::Reset(f);
    ASSERT_EQ(rtl::IOResult(), 0);
    EXPECT_TRUE(rtl::Eof(f)) << Hex(bytes);
    EXPECT_TRUE(rtl::ReadLines(f).empty()) << Hex(bytes);
    rtl::CloseFile(f);
    EXPECT_EQ(rtl::IOResult(), 0);
  }
}

TEST_F(TextFileRead, ReadlnBytesLeavesCrOutAndDoesNotConvert) {
  WriteBytes("data.txt", "\x82\xA0\r\xFF\r\n\r\nx");
  rtl::TextFile f;
  rtl::AssignFile(f, u"data.txt");
  rtl::Reset(f);
  std::vector<std::string> lines;
  while (!rtl::Eof(f)) {
    std::string line;
    rtl::ReadlnBytes(f, line);
    lines.push_back(line);
  }
  rtl::CloseFile(f);
  EXPECT_EQ(rtl::IOResult(), 0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Hex(lines[0]), Hex("\x82\xA0\xFF"));
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "x");
}

TEST_F(TextFileRead, ALongLineIsReadWhole) {
  std::u16string longLine;
  for (int i = 0; i < 3000; ++i) longLine += (i % 2) ? u"猫" : u"a";
  std::string bytes = "first\r\n" + rtl::WideToAnsi(longLine) + "\r\nlast";
  WriteBytes("data.txt", bytes);
  for (size_t piece : {size_t{0}, size_t{64}, size_t{1000}}) {
    const auto lines = ReadAllLines("data.txt", piece);
    ASSERT_EQ(lines.size(), 3u) << piece;
    EXPECT_EQ(lines[0], u"first");
    EXPECT_EQ(lines[1], longLine) << piece;
    EXPECT_EQ(lines[2], u"last");
  }
}

TEST_F(TextFileRead, LinesConvertWithTheCodePageBoundAtAssignment) {
  // CP932 bytes: あい, a pair CP932 does not define, a lead byte before LF, the UTF-8 byte-order mark.
  WriteBytes("data.txt", "\x82\xA0\x82\xA2\r\n\x85\x40\r\n\x82\nX\r\n\xEF\xBB\xBF" "A\r\n");
  rtl::SetAnsiCodePage("CP932");
  rtl::TextFile f;
  rtl::AssignFile(f, u"data.txt");
  rtl::SetAnsiCodePage("UTF-8");  // a later change does not reach a file already bound
  rtl::Reset(f);
  const std::vector<std::u16string> lines = runtimetest::ReadRemainingLines(f);
  rtl::CloseFile(f);
  EXPECT_EQ(rtl::IOResult(), 0);
  EXPECT_EQ(Lines(lines),
            Lines({u"あい", u"\xFFFD@", u"\xFFFD", u"X", u"\xFFFD\xFF7B\xFF7F" u"A"}));
}

TEST_F(TextFileRead, ReadLinesPiecesAreWholeLinesAndJoinToTheData) {
  std::string data;
  for (int i = 0; i < 40; ++i) data += "line " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
  data += std::string(300, 'L') + "\r\n" + "\r\rCR\r" + "\n\n" + "no end";
  const struct {
    std::string bytes;
    std::string data;
  } cases[] = {
      {data, data},
      {data + "\x1A" + "after\r\n", data},
      {"A\r\nB\r\n\x1A", "A\r\nB\r\n"},
      {"one", "one"},
      {"\n", "\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    WriteBytes("data.txt", c.bytes);
    for (size_t piece : kPieceSizes) {
      rtl::TextFile f;
      rtl::AssignFile(f, u"data.txt");
      if (piece) f.pieceSize = piece;
      rtl::Reset(f);
      ASSERT_EQ(rtl::IOResult(), 0);
      std::string joined;
      for (;;) {
        const std::string_view p = rtl::ReadLines(f);
        if (p.empty()) break;
        joined += p;
        // A piece ends right after an LF, or at the end of the data.
        EXPECT_TRUE(p.back() == '\n' || joined.size() == c.data.size()) << Hex(std::string(p));
      }
      EXPECT_EQ(joined, c.data) << "piece " << piece;
      EXPECT_TRUE(rtl::Eof(f));
      EXPECT_TRUE(rtl::ReadLines(f).empty());
      rtl::CloseFile(f);
      EXPECT_EQ(rtl::IOResult(), 0);
    }
  }
}

TEST_F(TextFileRead, ReadLinesAndReadlnShareOnePosition) {
  WriteBytes("data.txt", "first\r\nsecond\r\nthird\nfourth\r\nfifth");
  // With the default piece the first ReadLines takes every whole line that was read ahead; with
  // one-byte pieces it takes just the next line.
  const struct {
    size_t piece;
    std::string piece1;
    std::vector<std::u16string> after;
  } cases[] = {
      {0, "second\r\nthird\nfourth\r\n", {u"fifth"}},
      {1, "second\r\n", {u"third", u"fourth", u"fifth"}},
  };
  for (const auto& c : cases) {
    rtl::TextFile f;
    rtl::AssignFile(f, u"data.txt");
    if (c.piece) f.pieceSize = c.piece;
    rtl::Reset(f);
    std::u16string line;
    ASSERT_FALSE(rtl::Eof(f));
    rtl::Readln(f, line);
    EXPECT_EQ(line, u"first");
    EXPECT_EQ(std::string(rtl::ReadLines(f)), c.piece1) << c.piece;
    EXPECT_EQ(Lines(runtimetest::ReadRemainingLines(f)), Lines(c.after)) << c.piece;
    rtl::CloseFile(f);
    EXPECT_EQ(rtl::IOResult(), 0);
  }
}

}  // namespace
