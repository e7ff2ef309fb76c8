// Appends recorded beside the file: the record's own form, and what the next opening (reading or
// appending) makes of each state a kill can leave, of a torn record and of one that does not fit.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppendJournal.h"
#include "RuntimeTestHelpers.h"
#include "TestSupport.h"
#include "TextFile.h"

namespace {

using runtimetest::Hex;
using testsupport::Exists;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

using AppendJournal = runtimetest::FileTest;

// The record lives beside the file under the file's name plus -journal. Bind gives each TextFile
// these same two names.
const std::string kFile = "words.txt";
const std::string kRecord = "words.txt-journal";
// kFormer is the file before the recorded append, and kLine is the line that append writes. The
// records below start the line at kFormer's byte length.
const std::string kFormer = "猫が好き\r\n犬\r\n";
const std::string kLine = "鳥が空を飛んでいます、とても高く\r\n";

// Every test opens through Bind, so each TextFile looks for its record at kRecord.
void Bind(rtl::TextFile& f) {
  rtl::AssignFile(f, u"words.txt");
  rtl::AssignJournal(f, u"words.txt-journal");
}

// Builds a record for the file as it now stands. Device and inode come from stat, so the file must
// already exist, and at is the offset where bytes begin.
rtl::AppendRecord RecordFor(const std::string& path, int64_t at, const std::string& bytes) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  rtl::AppendRecord r;
  r.device = st.st_dev;
  r.inode = st.st_ino;
  r.at = at;
  r.bytes = bytes;
  return r;
}

TEST(AppendRecord, RoundTripsAndRefusesEveryCutAndEveryChangedByte) {
  rtl::AppendRecord r;
  r.device = 0x0102030405060708ull;
  r.inode = 77;
  r.at = 1234567;
  r.bytes = "A\r\n";
  const std::string stored = rtl::EncodeAppendRecord(r);
  rtl::AppendRecord back;
  ASSERT_TRUE(rtl::DecodeAppendRecord(stored, back));
  EXPECT_EQ(back.device, r.device);
  EXPECT_EQ(back.inode, r.inode);
  EXPECT_EQ(back.at, r.at);
  EXPECT_EQ(back.bytes, r.bytes);
  // Every proper prefix, including the empty string, must be refused, so a record torn at any byte
  // is never taken for a whole one.
  for (size_t n = 0; n < stored.size(); ++n) {
    EXPECT_FALSE(rtl::DecodeAppendRecord(stored.substr(0, n), back)) << "cut to " << n << " bytes";
  }
  for (size_t i = 0; i < stored.size(); ++i) {
    std::string changed = stored;
    // XOR with 0x10 flips one bit, position by position. The decoder must refuse the change
    // wherever it falls.
    changed[i] = static_cast<char>(changed[i] ^ 0x10);
    EXPECT_FALSE(rtl::DecodeAppendRecord(changed, back)) << "byte " << i << " changed";
  }
  // One byte too many must fail as well, so only the exact encoded length decodes.
  EXPECT_FALSE(rtl::DecodeAppendRecord(stored + "x", back)) << "a byte more";
}

// What a kill (or anything else) left: the file's bytes and the record beside it. The next opening
// must leave the file as `after` and no record.
struct LeftState {
  const char* what;
  std::string file;
  // A function rather than bytes, because RecordFor stats the file, which each case writes just
  // before calling it.
  std::function<std::string()> record;  // the record's bytes, made once the file is there
  std::string after;
};

std::vector<LeftState> LeftStates() {
  // cut is kFormer plus the first 7 bytes of kLine: two whole three-byte characters and one byte
  // of a third.
  const std::string cut = kFormer + kLine.substr(0, 7);
  // The record shared by the completing cases: all of kLine at kFormer's length, for the file as
  // it stands.
  auto valid = [] { return rtl::EncodeAppendRecord(RecordFor(kFile, static_cast<int64_t>(kFormer.size()), kLine)); };
  return {
      {"the line cut midway: completed", cut, valid, kFormer + kLine},
      {"nothing of the line out yet: completed", kFormer, valid, kFormer + kLine},
      {"the line out whole, the record not yet removed", kFormer + kLine, valid, kFormer + kLine},
      {"a record torn while it was written: the file untouched", kFormer,
       [valid] {
         const std::string r = valid();
         // Dropping the last 9 bytes leaves a torn record that must not decode, so the file stays
         // as it is.
         return r.substr(0, r.size() - 9);
       },
       kFormer},
      {"an empty record (killed right after making it)", kFormer, [] { return std::string(); }, kFormer},
      {"a checksum that disagrees", cut,
       [valid] {
         std::string r = valid();
         r[r.size() / 2] ^= 1;
         return r;
       },
       cut},
      {"a record made for another file", cut,
       [] {
         rtl::AppendRecord r = RecordFor(kFile, static_cast<int64_t>(kFormer.size()), kLine);
         // Only the inode changes. Offset and bytes still fit, yet the record names another file,
         // so nothing is written.
         r.inode += 1;
         return rtl::EncodeAppendRecord(r);
       },
       cut},
      {"a file shorter than the record's former length", "猫",
       [] { return rtl::EncodeAppendRecord(RecordFor(kFile, static_cast<int64_t>(kFormer.size()), kLine)); }, "猫"},
      {"a file longer than the recorded line", kFormer + kLine + "x\r\n", valid, kFormer + kLine + "x\r\n"},
      {"bytes after the former length that are not the line's", kFormer + "鳥が海",
       [] { return rtl::EncodeAppendRecord(RecordFor(kFile, static_cast<int64_t>(kFormer.size()), kLine)); },
       kFormer + "鳥が海"},
  };
}

TEST_F(AppendJournal, TheNextReadingFinishesOrLeavesTheFileAndRemovesTheRecord) {
  for (const LeftState& c : LeftStates()) {
    WriteBytes(kFile, c.file);
    WriteBytes(kRecord, c.record());
    rtl::TextFile f;
    Bind(f);
    rtl::Reset(f);
    ASSERT_EQ(rtl::IOResult(), 0) << c.what;
    std::string all;
    // ReadLines returns pieces until an empty one. Joined, they give the file as the reader sees
    // it, which must match the bytes left on disk.
    for (std::string_view piece; !(piece = rtl::ReadLines(f)).empty();) all += piece;
    rtl::CloseFile(f);
    EXPECT_EQ(all, c.after) << c.what << ": read " << Hex(all);
    EXPECT_EQ(ReadBytes(kFile), c.after) << c.what;
    // Every outcome, completed or left, ends with the record removed.
    EXPECT_FALSE(Exists(kRecord)) << c.what;
  }
}

TEST_F(AppendJournal, TheNextAppendFinishesOrLeavesTheFileThenAddsItsLine) {
  for (const LeftState& c : LeftStates()) {
    WriteBytes(kFile, c.file);
    WriteBytes(kRecord, c.record());
    rtl::TextFile f;
    Bind(f);
    rtl::Append(f);
    // The new line follows whatever the record's handling left, so a completed kLine and 次 appear
    // in that order.
    rtl::Writeln(f, u"次");
    rtl::CloseFile(f);
    EXPECT_EQ(rtl::IOResult(), 0) << c.what;
    EXPECT_EQ(ReadBytes(kFile), c.after + "次\r\n") << c.what;
    EXPECT_FALSE(Exists(kRecord)) << c.what;
  }
}

TEST_F(AppendJournal, AFinishingWriteThatFailsCutsTheFileBackToItsFormerLength) {
  WriteBytes(kFile, kFormer + kLine.substr(0, 7));
  WriteBytes(kRecord, rtl::EncodeAppendRecord(RecordFor(kFile, static_cast<int64_t>(kFormer.size()), kLine)));
  // A file size limit just past the cut line stands for a full disk.
  const int rc = testsupport::RunInChild([] {
    // Ignoring SIGXFSZ makes the oversized write return an error instead of ending the child.
    signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = kFormer.size() + 9;
    const struct rlimit r = {limit, limit};
    // 3 and 1 tell a failed limit apart from a failed opening in rc.
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) return 3;
    rtl::TextFile f;
    Bind(f);
    rtl::Reset(f);
    if (rtl::IOResult() != 0) return 1;
    rtl::CloseFile(f);
    return 0;
  });
  EXPECT_EQ(rc, 0);
  // The file goes back to exactly kFormer, dropping the 7 cut bytes as well, and the record is
  // removed.
  EXPECT_EQ(ReadBytes(kFile), kFormer);
  EXPECT_FALSE(Exists(kRecord));
}

TEST_F(AppendJournal, EachWriteRecordsFirstAndLeavesNoRecord) {
  rtl::TextFile f;
  Bind(f);
  // AppendOrCreate leaves an empty file, which is what the failed write below must still leave.
  rtl::AppendOrCreate(f);
  // The record stands while the bytes go out: a record in the way (here a folder) fails the write
  // before the file is touched.
  ASSERT_EQ(mkdir(kRecord.c_str(), 0777), 0);
  rtl::Writeln(f, u"猫");
  // The write fails with code 5, and no byte reaches the file.
  EXPECT_EQ(rtl::IOResult(), 5);
  EXPECT_EQ(ReadBytes(kFile), "");
  ASSERT_EQ(rmdir(kRecord.c_str()), 0);
  // After the folder is removed, the same TextFile writes again, so the earlier failure left it
  // usable.
  rtl::Writeln(f, u"犬");
  EXPECT_EQ(rtl::IOResult(), 0);
  // The record is gone right after the write, before CloseFile.
  EXPECT_FALSE(Exists(kRecord));
  rtl::CloseFile(f);
  EXPECT_EQ(ReadBytes(kFile), "犬\r\n");
}

TEST_F(AppendJournal, ALinkInTheRecordsPlaceIsNeverFollowed) {
  WriteBytes("target", "keep\r\n");
  // The record's name is a link to target, and the write must fail with 5 instead of writing a
  // record through it.
  ASSERT_EQ(symlink("target", kRecord.c_str()), 0);
  WriteBytes(kFile, kFormer);
  rtl::TextFile f;
  Bind(f);
  rtl::Append(f);
  rtl::Writeln(f, u"猫");
  EXPECT_EQ(rtl::IOResult(), 5);
  rtl::CloseFile(f);
  // Neither the file nor the link's target changes.
  EXPECT_EQ(ReadBytes(kFile), kFormer);
  EXPECT_EQ(ReadBytes("target"), "keep\r\n");
}

TEST_F(AppendJournal, AReaderWaitsOutAnotherReaderAndFailsWith32WhenItStays) {
  const std::string cut = kFormer + kLine.substr(0, 7);
  WriteBytes(kFile, cut);
  const std::string record = rtl::EncodeAppendRecord(RecordFor(kFile, static_cast<int64_t>(kFormer.size()), kLine));
  WriteBytes(kRecord, record);
  {
    // Another process reads and never lets go: the append cannot be finished, nothing is read.
    testsupport::LockHolder holder(kFile, LOCK_SH);
    ASSERT_TRUE(holder.holding());
    rtl::TextFile f;
    Bind(f);
    rtl::Reset(f);
    // While another process holds a shared lock, the append cannot be finished. The opening fails
    // with 32 and leaves file and record as they were.
    EXPECT_EQ(rtl::IOResult(), 32);
    // A failed Reset leaves the TextFile closed.
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(ReadBytes(kFile), cut);
    EXPECT_EQ(ReadBytes(kRecord), record);
  }
  // Two readers at once, both finding the record: both read the whole line, neither fails.
  int go[2];
  // The pipe is a start gate. Each child blocks in read until the parent closes the write end,
  // which read sees as end of file, so both readers open at about the same time.
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> readers;
  for (int i = 0; i < 2; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Each child closes its copy of the write end; otherwise that copy would keep its own read
      // from ever seeing end of file.
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1);
      rtl::TextFile f;
      Bind(f);
      rtl::Reset(f);
      // Exit codes tell apart a 32 failure (1), any other failure (3) and wrong contents (2).
      if (const int code = rtl::IOResult()) _exit(code == 32 ? 1 : 3);
      std::string all;
      for (std::string_view piece; !(piece = rtl::ReadLines(f)).empty();) all += piece;
      rtl::CloseFile(f);
      _exit(all == kFormer + kLine ? 0 : 2);
    }
    readers.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // both start now
  for (const pid_t pid : readers) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader ended with " << status;
  }
  // Whichever reader finished the line, the file holds it once and the record is gone.
  EXPECT_EQ(ReadBytes(kFile), kFormer + kLine);
  EXPECT_FALSE(Exists(kRecord));
}

}  // namespace
