// Failures of the search and of learning, each with its words, and what the file holds afterwards.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "EngineTestSeam.h"
#include "Unicode.h"

namespace {

using enginetest::EngineTest;
using enginetest::FailureOf;
using enginetest::kDictionary;
using korimelta::FindReply;
using korimelta::FindReplyReference;
using korimelta::LearnInput;

const std::u16string kAccessDenied = u"ファイルへのアクセスが拒否されました";
const std::u16string kNotFound = u"指定されたファイルが見つかりません";

class Failures : public EngineTest {
 protected:
  void TearDown() override {
    korimelta::testseam::SetAfterExistenceTest({});
    EngineTest::TearDown();
  }
};

TEST_F(Failures, ADirectoryNamedLikeTheDictionary) {
  ASSERT_EQ(mkdir(kDictionary.c_str(), 0777), 0);
  EXPECT_EQ(FindReply(u"猫"), u"");
  const auto failure = FailureOf([] { LearnInput(u"猫"); });
  EXPECT_EQ(failure.code, 5);
  EXPECT_EQ(failure.message, kAccessDenied);
  struct stat st;
  ASSERT_EQ(stat(kDictionary.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(rmdir(kDictionary.c_str()), 0) << "the directory stays empty";
}

// Whatever stands in the dictionary's place that is no regular file (after links) counts as no
// dictionary for the search, which answers the empty text at once, and refuses learning with code 5;
// no call waits on it or reads it without end, and it stays as it was.
TEST_F(Failures, NoRegularFileInTheDictionarysPlace) {
  struct OddFile {
    const char* what;
    std::function<int()> make;  // 0 when made; the entry stays until the end of the case
  };
  int writer = -1;  // holds the FIFO open for writing
  std::unique_ptr<testsupport::UnixSocket> listener;
  const std::vector<OddFile> cases = {
      {"a link to /dev/zero", [] { return symlink("/dev/zero", kDictionary.c_str()); }},
      {"a link to /dev/full", [] { return symlink("/dev/full", kDictionary.c_str()); }},
      {"a FIFO without a writer", [] { return mkfifo(kDictionary.c_str(), 0666); }},
      {"a FIFO with a writer",
       [&] {
         if (mkfifo(kDictionary.c_str(), 0666) != 0) return -1;
         writer = open(kDictionary.c_str(), O_RDWR | O_CLOEXEC);
         return writer >= 0 && write(writer, "猫\r\n", 5) == 5 ? 0 : -1;
       }},
      {"a socket",
       [&] {
         listener = std::make_unique<testsupport::UnixSocket>(kDictionary);
         return listener->listening() ? 0 : -1;
       }},
      {"a folder", [] { return mkdir(kDictionary.c_str(), 0777); }},
      {"a link to a FIFO",
       [] { return mkfifo("fifo", 0666) == 0 ? symlink("fifo", kDictionary.c_str()) : -1; }},
  };
  for (const OddFile& c : cases) {
    ASSERT_EQ(c.make(), 0) << c.what;
    struct stat made;
    ASSERT_EQ(lstat(kDictionary.c_str(), &made), 0) << c.what;
    // Each call in a child of its own, so that one that blocked is seen (and ended).
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"FindReply", [] { return FindReply(u"猫") == u"" ? 0 : 1; }},
        {"FindReplyReference", [] { return FindReplyReference(u"猫") == u"" ? 0 : 1; }},
        {"LearnInput",
         [] {
           const auto failure = FailureOf([] { LearnInput(u"猫"); });
           return failure.code == 5 && failure.message == kAccessDenied ? 0 : 1;
         }},
    };
    for (const auto& [name, call] : calls) {
      const int rc = testsupport::RunInChild(call, 20000);
      EXPECT_EQ(rc, 0) << c.what << ": " << name << (rc == testsupport::kTimedOut ? " blocked" : " answered wrong");
    }
    struct stat after;
    ASSERT_EQ(lstat(kDictionary.c_str(), &after), 0) << c.what;
    EXPECT_EQ(after.st_mode, made.st_mode) << c.what;
    EXPECT_EQ(after.st_ino, made.st_ino) << c.what;
    EXPECT_FALSE(testsupport::Exists(rtl::Utf16ToUtf8(korimelta::DictionaryJournalName))) << c.what;
    if (writer >= 0) close(writer);
    listener.reset();
    writer = -1;
    std::remove(kDictionary.c_str());
    std::remove("fifo");
  }
}

TEST_F(Failures, AReadOnlyDictionaryIsReadButNotWritten) {
  WriteDictionary("猫\r\n犬\r\n");
  ASSERT_EQ(chmod(kDictionary.c_str(), 0444), 0);
  // Root writes any file: the step runs as an unprivileged user.
  const int rc = testsupport::RunUnprivileged([] {
    const auto failure = FailureOf([] { LearnInput(u"鳥"); });
    if (failure.code != 5 || failure.message != kAccessDenied) return 1;
    if (FindReply(u"犬だ") != u"犬") return 2;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Dictionary(), "猫\r\n犬\r\n");
}

TEST_F(Failures, AMissingDictionaryInAFolderThatMayNotBeWritten) {
  ASSERT_EQ(chmod(dir_.path().c_str(), 0555), 0);
  const int rc = testsupport::RunUnprivileged([] {
    const auto failure = FailureOf([] { LearnInput(u"鳥"); });
    return failure.code == 5 && failure.message == kAccessDenied ? 0 : 1;
  });
  chmod(dir_.path().c_str(), 0777);
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(testsupport::Exists(kDictionary));
}

TEST_F(Failures, AWritableDictionaryInAFolderThatMayNotBeWritten) {
  // The line's record beside the dictionary cannot be made: the line is not written, since a kill
  // could then cut it.
  WriteDictionary("猫\r\n");
  ASSERT_EQ(chmod(kDictionary.c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0555), 0);
  const int rc = testsupport::RunUnprivileged([] {
    const auto failure = FailureOf([] { LearnInput(u"鳥"); });
    if (failure.code != 5 || failure.message != kAccessDenied) return 1;
    return FindReply(u"猫だ") == u"猫" ? 0 : 2;
  });
  chmod(dir_.path().c_str(), 0777);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Dictionary(), "猫\r\n");
}

TEST_F(Failures, TheFileHeldByAnotherProcess) {
  WriteDictionary("猫\r\n犬\r\n");
  {
    testsupport::LockHolder lock(kDictionary, LOCK_EX);
    ASSERT_TRUE(lock.holding());
    for (auto action : {+[] { FindReply(u"猫"); }, +[] { FindReplyReference(u"猫"); }, +[] { LearnInput(u"鳥"); }}) {
      const auto failure = FailureOf(action);
      EXPECT_EQ(failure.code, 32);
      EXPECT_EQ(failure.message, u"I/O エラー 32");
    }
  }
  EXPECT_EQ(Dictionary(), "猫\r\n犬\r\n");
  EXPECT_EQ(FindReply(u"猫だ"), u"猫") << "the next search opens the file";
}

TEST_F(Failures, TheFileDeletedBetweenTheExistenceTestAndTheOpening) {
  // The seam runs right after the existence test has found the file.
  korimelta::testseam::SetAfterExistenceTest([] { std::remove(kDictionary.c_str()); });
  for (auto action : {+[] { FindReply(u"猫"); }, +[] { FindReplyReference(u"猫"); }, +[] { LearnInput(u"鳥"); }}) {
    WriteDictionary("猫\r\n");
    const auto failure = FailureOf(action);
    EXPECT_EQ(failure.code, 2);
    EXPECT_EQ(failure.message, kNotFound);
    EXPECT_FALSE(testsupport::Exists(kDictionary)) << "learning creates no file then";
  }
}

TEST_F(Failures, AFullDiskLeavesTheEarlierLinesAndNoPartOfTheNewOne) {
  const std::string before = "猫\r\n犬\r\n";
  WriteDictionary(before);
  ASSERT_EQ(chmod(kDictionary.c_str(), 0666), 0);
  // A file size limit a few bytes above the file's size stands for the full disk: the line's write
  // gets some bytes out, then fails.
  const int rc = testsupport::RunUnprivileged([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = before.size() + 4;
    const struct rlimit r = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) return 3;
    const auto failure = FailureOf([] { LearnInput(u"鳥が空を飛んでいます"); });
    if (failure.code != 112) return 1;
    if (failure.message != u"I/O エラー 112") return 2;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Dictionary(), before);
  EXPECT_EQ(FindReply(u"犬だ"), u"犬") << "the next search opens the file";
  LearnInput(u"鳥");
  EXPECT_EQ(Dictionary(), before + "鳥\r\n") << "and the next learning appends";
}

}  // namespace
