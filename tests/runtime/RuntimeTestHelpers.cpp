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
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

std::string Units(const std::u16string& text) {
  std::string out;
  char b[8];
  for (char16_t c : text) {
    std::snprintf(b, sizeof b, "%04X ", static_cast<unsigned>(c));
    out += b;
  }
  return out;
}

void FileTest::SetUp() {
  rtl::SetAnsiCodePage("UTF-8");
  rtl::IOResult();
}

void FileTest::TearDown() {
  rtl::SetAnsiCodePage("UTF-8");
  rtl::IOResult();
}

std::vector<std::u16string> ReadRemainingLines(rtl::TextFile& f) {
  std::vector<std::u16string> lines;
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
  if (pieceSize) f.pieceSize = pieceSize;
  rtl::Reset(f);
  EXPECT_EQ(rtl::IOResult(), 0) << path;
  const std::vector<std::u16string> lines = ReadRemainingLines(f);
  rtl::CloseFile(f);
  EXPECT_EQ(rtl::IOResult(), 0) << path;
  return lines;
}

LockHolder::LockHolder(const std::string& path, int lockOp) {
  int ready[2], release[2];
  if (pipe(ready) != 0) return;
  if (pipe(release) != 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    close(release[1]);
    const int fd = open(path.c_str(), O_RDONLY);
    const char ok = (fd >= 0 && flock(fd, lockOp) == 0) ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    char c;
    (void)!read(release[0], &c, 1);  // returns when the parent closes its end
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  release_ = release[1];
  char ok = 'n';
  if (pid_ > 0 && read(ready[0], &ok, 1) == 1) holding_ = (ok == 'y');
  close(ready[0]);
}

LockHolder::~LockHolder() {
  if (release_ >= 0) close(release_);
  if (pid_ > 0) {
    int status;
    waitpid(pid_, &status, 0);
  }
}

int RunInChild(const std::function<int()>& fn) {
  const pid_t pid = fork();
  if (pid < 0) return 255;
  if (pid == 0) {
    int rc = 255;
    try {
      rc = fn();
    } catch (...) {
    }
    _exit(rc);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return 255;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

}  // namespace runtimetest
