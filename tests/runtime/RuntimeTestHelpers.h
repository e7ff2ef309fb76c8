// Helpers for the runtime tests: text of bytes, reading a whole file through the text-file layer.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace rtl {
struct TextFile;
}

namespace runtimetest {

// A printable form of bytes for failure messages ("41 0D 0A").
std::string Hex(const std::string& bytes);
// A printable form of UTF-16 text for failure messages (its units in hex).
std::string Units(const std::u16string& text);

// A test in a fresh working folder, with UTF-8 as the code page and no code left recorded.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  testsupport::TempWorkDir dir_;
};

// The lines that remain in an open file, by Eof/Readln.
std::vector<std::u16string> ReadRemainingLines(rtl::TextFile& f);
// Every line of the file by Eof/Readln, the way the reply search reads it. pieceSize 0 keeps the
// default. Fails the test when a code gets recorded.
std::vector<std::u16string> ReadAllLines(const std::string& path, size_t pieceSize = 0);

using testsupport::LockHolder;
using testsupport::RunInChild;

}  // namespace runtimetest
