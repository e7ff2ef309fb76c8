// The existence test, the failure codes for errno values, and the words of the I/O error box.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "FileSystem.h"
#include "RuntimeTestHelpers.h"
#include "TestSupport.h"
#include "Unicode.h"

namespace {

using testsupport::WriteBytes;

// In this table, only regular files count as existing, whether named directly, through one or two
// links, or by absolute path. Folders, FIFOs, devices, sockets, dangling or self-naming links, the
// empty name and a name with an embedded U+0000 do not count.
TEST(FileExists, AnswersForEachKindOfEntry) {
  testsupport::TempWorkDir dir;
  WriteBytes("file", "A\r\n");
  WriteBytes("empty", "");
  ASSERT_EQ(mkdir("folder", 0755), 0);
  ASSERT_EQ(symlink("file", "link-to-file"), 0);
  ASSERT_EQ(symlink("folder", "link-to-folder"), 0);
  // The target "nowhere" is never created.
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  ASSERT_EQ(symlink("link-to-file", "link-to-link"), 0);
  // A link that names itself, so following it never reaches a target.
  ASSERT_EQ(symlink("loop", "loop"), 0);
  ASSERT_EQ(mkfifo("fifo", 0666), 0);
  ASSERT_EQ(symlink("fifo", "link-to-fifo"), 0);
  ASSERT_EQ(symlink("/dev/zero", "link-to-device"), 0);
  // The socket stays bound for as long as this object lives.
  testsupport::UnixSocket socket("socket");
  ASSERT_TRUE(socket.listening());
  // The six-unit name "file\0x" is built with an explicit length so that the U+0000 is kept. It
  // must not be taken as "file".
  const struct {
    std::u16string name;
    bool exists;
  } cases[] = {
      {u"file", true},          {u"empty", true},          {u"folder", false},
      {u"missing", false},      {u"link-to-file", true},   {u"link-to-folder", false},
      {u"dangling", false},     {u"link-to-link", true},   {u"loop", false},
      {u"", false},             {std::u16string(u"file\0x", 6), false},
      {rtl::Utf8ToUtf16(dir.path() + "/file"), true},
      {u"fifo", false},         {u"link-to-fifo", false},  {u"link-to-device", false},
      {u"socket", false},
  };
  for (const auto& c : cases) {
    // The name is shown in UTF-8 so that a failure tells which case failed.
    EXPECT_EQ(rtl::FileExists(c.name), c.exists) << rtl::Utf16ToUtf8(c.name);
  }
}

// LockHolder keeps an exclusive flock on the file, yet both the file and a link to it still count
// as existing.
TEST(FileExists, ALinkCountsWhenItsTargetIsLockedByAnotherProcess) {
  testsupport::TempWorkDir dir;
  WriteBytes("file", "A\r\n");
  ASSERT_EQ(symlink("file", "link"), 0);
  runtimetest::LockHolder holder(dir.path() + "/file", LOCK_EX);
  ASSERT_TRUE(holder.holding());
  EXPECT_TRUE(rtl::FileExists(u"link"));
  EXPECT_TRUE(rtl::FileExists(u"file"));
}

// With mode 0 the file cannot be read by a user without privilege, so the checks run unprivileged.
// The file itself still counts, but the link to it must not.
TEST(FileExists, ALinkToAnUnreadableFileIsAbsentForAUser) {
  testsupport::TempWorkDir dir;
  WriteBytes("secret", "A\r\n");
  ASSERT_EQ(chmod("secret", 0), 0);
  ASSERT_EQ(symlink("secret", "link"), 0);
  const int rc = testsupport::RunUnprivileged([] {
    // 1: the link counted; 2: the file itself did not count.
    if (rtl::FileExists(u"link")) return 1;
    if (!rtl::FileExists(u"secret")) return 2;
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

// Six non-regular paths, four flag sets and two lock operations make 48 calls, and each must fail
// with -1 and code 5. The test ending at all shows that none of these opens waits.
TEST(OpenLocked, RefusesWhatIsNoRegularFileWithCode5AndNeverWaits) {
  testsupport::TempWorkDir dir;
  ASSERT_EQ(mkfifo("fifo", 0666), 0);
  ASSERT_EQ(mkfifo("fifo-with-writer", 0666), 0);
  // This descriptor stays open until after the loop, so the second FIFO always has a writer.
  const int writer = open("fifo-with-writer", O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(symlink("/dev/zero", "link-to-zero"), 0);
  ASSERT_EQ(symlink("/dev/full", "link-to-full"), 0);
  ASSERT_EQ(mkdir("folder", 0777), 0);
  testsupport::UnixSocket socket("socket");
  ASSERT_TRUE(socket.listening());
  for (const char* path : {"fifo", "fifo-with-writer", "link-to-zero", "link-to-full", "folder", "socket"}) {
    // The O_CREAT variants must not turn an existing non-regular entry into a usable file.
    for (const int flags : {O_RDONLY, O_RDWR, O_RDWR | O_CREAT, O_WRONLY | O_CREAT}) {
      for (const int lockOp : {LOCK_SH, LOCK_EX}) {
        int code = 0;
        EXPECT_EQ(rtl::OpenLocked(path, flags, lockOp, code), -1) << path << " flags " << flags;
        EXPECT_EQ(code, 5) << path << " flags " << flags;
      }
    }
  }
  close(writer);
  int code = 0;
  WriteBytes("file", "A");
  ASSERT_EQ(symlink("file", "link-to-file"), 0);
  // A link is followed, so a link to a regular file opens like the file itself.
  const int fd = rtl::OpenLocked("link-to-file", O_RDONLY, LOCK_SH, code);
  EXPECT_GE(fd, 0) << "a link to a regular file opens";
  if (fd >= 0) close(fd);
}

TEST(ErrnoToCode, MapsTheTableAndGivesOtherErrnosACodeOfTheirOwn) {
  const struct {
    int err;
    int code;
  } cases[] = {
      {ENOENT, 2}, {ENOTDIR, 2}, {EACCES, 5},        {EPERM, 5},   {EISDIR, 5},
      {EROFS, 5},  {EMFILE, 4},  {ENFILE, 4},        {ENAMETOOLONG, 3},
      {ENOSPC, 112}, {EDQUOT, 112}, {EFBIG, 112},
  };
  for (const auto& c : cases) EXPECT_EQ(rtl::ErrnoToCode(c.err), c.code) << c.err;
  // The lock-conflict code 32 is one of the taken codes below.
  EXPECT_EQ(rtl::LockConflictCode(), 32);

  // EWOULDBLOCK outside a lock, and errnos whose numbers equal a table code (EIO is 5, EPIPE 32,
  // ENETUNREACH 101, EHOSTDOWN 112), read as their own "I/O エラー N" and never as a table code.
  const int taken[] = {2, 3, 4, 5, 32, 100, 101, 102, 103, 104, 105, 106, 112};
  // Raw numbers such as 2, 5, 32, 112 and 0 are included so that an errno equal to a code is still
  // kept off that code.
  for (int err : {EAGAIN, EIO, ELOOP, EINVAL, EXDEV, EBUSY, 2, 5, 32, 100, 101, 106, 112, 0}) {
    const int code = rtl::ErrnoToCode(err);
    bool mapped = false;
    for (const auto& c : cases) mapped = mapped || c.err == err;
    if (mapped) continue;
    for (int t : taken) EXPECT_NE(code, t) << "errno " << err;
    // The words are the generic form, with the code written in decimal.
    EXPECT_EQ(rtl::InOutErrorMessage(code), u"I/O エラー " + rtl::Utf8ToUtf16(std::to_string(code)))
        << "errno " << err;
  }
}

// Codes 2, 3, 4, 5, 100, 101 and 106 have words of their own. Codes 32, 112, 0, negative codes and
// large codes all fall back to "I/O エラー N". For example, 0x20000000 + EIO is 536870912 + 5 =
// 536870917.
TEST(InOutErrorMessage, WordsByCode) {
  const struct {
    int code;
    std::u16string words;
  } cases[] = {
      {2, u"指定されたファイルが見つかりません"},
      {3, u"不正なファイル名 - "},
      {4, u"開かれたファイルが多すぎます。"},
      {5, u"ファイルへのアクセスが拒否されました"},
      {100, u"ファイルの末尾以降を読み取りました"},
      {101, u"ディスクがいっぱいです"},
      {106, u"入力値が数値ではありません"},
      {32, u"I/O エラー 32"},
      {112, u"I/O エラー 112"},
      {0, u"I/O エラー 0"},
      {-7, u"I/O エラー -7"},
      {0x20000000 + EIO, u"I/O エラー 536870917"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rtl::InOutErrorMessage(c.code), c.words) << c.code;
  }
  // The name is appended only for code 3. Code 5 ignores the name.
  EXPECT_EQ(rtl::InOutErrorMessage(3, u"a.dic"), u"不正なファイル名 - a.dic");
  EXPECT_EQ(rtl::InOutErrorMessage(5, u"a.dic"), u"ファイルへのアクセスが拒否されました");
}

TEST(SysErrorMessage, DescribesTheErrnoInTheUsersLocale) {
  // The expected words are those of the C locale, so LC_ALL is set first. The setting stays in
  // place for the rest of the process.
  setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(rtl::SysErrorMessage(ENOENT), u"No such file or directory");
  EXPECT_EQ(rtl::SysErrorMessage(EACCES), u"Permission denied");
}

}  // namespace
