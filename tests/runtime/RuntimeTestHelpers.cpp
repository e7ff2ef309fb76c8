/*
 * Turns bytes and UTF-16 units into spaced hex for failure messages, puts the code page back to
 * UTF-8 and discards any recorded I/O code around each FileTest, and reads a file's remaining
 * lines through Eof and Readln.
 */
#include "RuntimeTestHelpers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "TextFile.h"
#include "Unicode.h"

namespace runtimetest {

std::string Hex(const std::string& bytes) {
  std::string out;
  // Holds two hex digits, a space and the terminator, so the byte 0x0D becomes "0D ".
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

std::string Units(const std::u16string& text) {
  std::string out;
  // A char16_t never exceeds 0xFFFF, so it always prints as four digits plus a space, which fits
  // with room to spare.
  char b[8];
  for (char16_t c : text) {
    std::snprintf(b, sizeof b, "%04X ", static_cast<unsigned>(c));
    out += b;
  }
  return out;
}

void FileTest::SetUp() {
  rtl::SetAnsiCodePage("UTF-8");
  // Calling IOResult clears any code an earlier test left recorded, so each test starts from 0.
  rtl::IOResult();
}

void FileTest::TearDown() {
  rtl::SetAnsiCodePage("UTF-8");
  rtl::IOResult();
}

std::vector<std::u16string> ReadRemainingLines(rtl::TextFile& f) {
  std::vector<std::u16string> lines;
  // Each Readln adds one line until Eof reports the end, so an empty file gives no lines.
  while (!rtl::Eof(f)) {
    std::u16string line;
    rtl::Readln(f, line);
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::u16string> ReadAllLines(const std::string& path, size_t pieceSize) {
  rtl::TextFile f;
  rtl::AssignFile(f, rtl::Utf8ToUtf16(path));
  // A pieceSize of 0 leaves the file's default piece size in place.
  if (pieceSize) f.pieceSize = pieceSize;
  rtl::Reset(f);
  EXPECT_EQ(rtl::IOResult(), 0) << path;
  const std::vector<std::u16string> lines = ReadRemainingLines(f);
  rtl::CloseFile(f);
  EXPECT_EQ(rtl::IOResult(), 0) << path;
  return lines;
}

}  // namespace runtimetest
