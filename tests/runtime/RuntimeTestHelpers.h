// Helpers for the runtime tests: text of bytes, reading a whole file through the text-file layer,
// and another process that holds a lock on a file.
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

// A child process that opens the file and holds a flock on it (LOCK_EX or LOCK_SH) until this object
// is destroyed. The constructor returns once the lock is held.
class LockHolder {
 public:
  LockHolder(const std::string& path, int lockOp);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;  // closing it lets the child end
  bool holding_ = false;
};

// Runs fn in a forked child (same user) and returns its exit status (255 when it died).
int RunInChild(const std::function<int()>& fn);

}  // namespace runtimetest
