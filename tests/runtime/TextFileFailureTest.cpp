// Failed text-file operations: the recorded code, the words the I/O check raises, the file left as it
// was, and nothing left open or locked.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "FileSystem.h"
#include "RuntimeTestHelpers.h"
#include "TestSupport.h"
#include "TextFile.h"
#include "Unicode.h"

using runtimetest::Hex;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {

using TextFileFailure = runtimetest::FileTest;

enum class Opening { Reset, Append, Rewrite, AppendOrCreate };
const char* Name(Opening o) {
  return o == Opening::Reset    ? "Reset"
         : o == Opening::Append ? "Append"
         : o == Opening::Rewrite ? "Rewrite"
                                 : "AppendOrCreate";
}
void Open(rtl::TextFile& f, Opening o) {
  if (o == Opening::Reset) rtl::Reset(f);
  if (o == Opening::Append) rtl::Append(f);
  if (o == Opening::Rewrite) rtl::Rewrite(f);
  if (o == Opening::AppendOrCreate) rtl::AppendOrCreate(f);
}

struct Raised {
  int code = 0;
  std::u16string words;
};

// Opens the file and runs the I/O check, as the program does.
Raised OpenAndCheck(const std::u16string& name, Opening o, bool* leftOpen = nullptr) {
  rtl::TextFile f;
  rtl::AssignFile(f, name);
  Raised r;
  try {
    rtl::IOCheck();
    Open(f, o);
    rtl::IOCheck();
  } catch (const rtl::EInOutError& e) {
    r.code = e.ErrorCode;
    r.words = e.Message;
  }
  if (leftOpen) *leftOpen = f.IsOpen();
  return r;
}

// The file opens for writing once more: nothing of the failed attempt holds it.
bool OpensAgain(const std::u16string& name) {
  rtl::TextFile f;
  rtl::AssignFile(f, name);
  rtl::Append(f);
  const bool ok = rtl::IOResult() == 0 && f.IsOpen();
  rtl::CloseFile(f);
  return ok && rtl::IOResult() == 0;
}

TEST_F(TextFileFailure, IOCheckRaisesTheRecordedCodeOnceAndIOResultClearsIt) {
  EXPECT_NO_THROW(rtl::IOCheck());
  rtl::InOutRes = 5;
  try {
    rtl::IOCheck();
    ADD_FAILURE() << "no exception";
  } catch (const rtl::EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, 5);
    EXPECT_EQ(e.Message, u"ファイルへのアクセスが拒否されました");
    EXPECT_STREQ(e.ClassName(), "EInOutError");
  }
  EXPECT_EQ(rtl::InOutRes, 0);
  EXPECT_NO_THROW(rtl::IOCheck());
  rtl::InOutRes = 2;
  EXPECT_EQ(rtl::IOResult(), 2);
  EXPECT_EQ(rtl::IOResult(), 0);
}

TEST_F(TextFileFailure, AMissingFile) {
  for (Opening o : {Opening::Reset, Opening::Append}) {
    bool leftOpen = true;
    const Raised r = OpenAndCheck(u"missing.txt", o, &leftOpen);
    EXPECT_EQ(r.code, 2) << Name(o);
    EXPECT_EQ(r.words, u"指定されたファイルが見つかりません") << Name(o);
    EXPECT_FALSE(leftOpen);
    EXPECT_FALSE(testsupport::Exists("missing.txt")) << Name(o) << " created the file";
  }
  // A folder on the way that is missing, or a file where a folder should be.
  WriteBytes("plain", "x");
  EXPECT_EQ(OpenAndCheck(u"nofolder/a.txt", Opening::Rewrite).code, 2);
  EXPECT_EQ(OpenAndCheck(u"plain/a.txt", Opening::Reset).code, 2);
}

TEST_F(TextFileFailure, ADirectoryIsRefusedAndNothingIsCreated) {
  ASSERT_EQ(mkdir("data.txt", 0755), 0);
  for (Opening o : {Opening::Reset, Opening::Append, Opening::Rewrite, Opening::AppendOrCreate}) {
    bool leftOpen = true;
    const Raised r = OpenAndCheck(u"data.txt", o, &leftOpen);
    EXPECT_EQ(r.code, 5) << Name(o);
    EXPECT_EQ(r.words, u"ファイルへのアクセスが拒否されました") << Name(o);
    EXPECT_FALSE(leftOpen);
    struct stat st;
    ASSERT_EQ(lstat("data.txt", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << Name(o);
    EXPECT_EQ(rmdir("data.txt"), 0) << Name(o) << ": the folder is no longer empty";
    ASSERT_EQ(mkdir("data.txt", 0755), 0);
  }
}

TEST_F(TextFileFailure, ARefusedFileOrFolderIsLeftUnchangedForAUser) {
  const std::string before = "A\r\nB\x1A\r\n";
  WriteBytes("readonly.txt", before);
  ASSERT_EQ(chmod("readonly.txt", 0444), 0);
  ASSERT_EQ(mkdir("closed", 0555), 0);
  const int rc = testsupport::RunUnprivileged([] {
    // Each step's number is the exit status when it goes wrong.
    if (OpenAndCheck(u"readonly.txt", Opening::Append).code != 5) return 1;
    const Raised r = OpenAndCheck(u"readonly.txt", Opening::Rewrite);
    if (r.code != 5 || r.words != u"ファイルへのアクセスが拒否されました") return 2;
    if (OpenAndCheck(u"closed/new.txt", Opening::Rewrite).code != 5) return 3;
    if (OpenAndCheck(u"closed/new.txt", Opening::AppendOrCreate).code != 5) return 5;
    if (OpenAndCheck(u"readonly.txt", Opening::AppendOrCreate).code != 5) return 6;
    // Reading is still allowed.
    if (runtimetest::ReadAllLines("readonly.txt") != std::vector<std::u16string>{u"A", u"B"}) return 4;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Hex(ReadBytes("readonly.txt")), Hex(before));
  EXPECT_FALSE(testsupport::Exists("closed/new.txt"));
}

TEST_F(TextFileFailure, AFileAnotherProcessHoldsIsASharingConflict) {
  const std::string before = "A\r\n\x1A";
  WriteBytes("data.txt", before);
  const std::string path = dir_.path() + "/data.txt";
  {
    runtimetest::LockHolder writer(path, LOCK_EX);
    ASSERT_TRUE(writer.holding());
    for (Opening o : {Opening::Reset, Opening::Append, Opening::Rewrite, Opening::AppendOrCreate}) {
      bool leftOpen = true;
      const Raised r = OpenAndCheck(u"data.txt", o, &leftOpen);
      EXPECT_EQ(r.code, 32) << Name(o);
      EXPECT_EQ(r.words, u"I/O エラー 32") << Name(o);
      EXPECT_FALSE(leftOpen);
    }
    EXPECT_EQ(Hex(ReadBytes("data.txt")), Hex(before)) << "the held file was changed";
  }
  {
    // A reader in another process: reading goes on, writing is refused.
    runtimetest::LockHolder reader(path, LOCK_SH);
    ASSERT_TRUE(reader.holding());
    EXPECT_EQ(OpenAndCheck(u"data.txt", Opening::Reset).code, 0);
    EXPECT_EQ(OpenAndCheck(u"data.txt", Opening::Append).code, 32);
    EXPECT_EQ(OpenAndCheck(u"data.txt", Opening::Rewrite).code, 32);
    EXPECT_EQ(Hex(ReadBytes("data.txt")), Hex(before));
  }
  EXPECT_TRUE(OpensAgain(u"data.txt"));
}

TEST_F(TextFileFailure, NamesTooLongOrInvalid) {
  // Binding refuses a name of more than 259 units; a name the file system finds too long reads the
  // same; a name with U+0000 is no valid name either.
  const std::u16string tooLong(260, u'a');
  const std::u16string componentTooLong(256, u'b');
  const std::u16string withNul(u"a\0b", 3);
  for (const std::u16string& name : {tooLong, componentTooLong, withNul}) {
    for (Opening o : {Opening::Reset, Opening::Rewrite}) {
      const Raised r = OpenAndCheck(name, o);
      EXPECT_EQ(r.code, 3) << name.size() << " " << Name(o);
      EXPECT_EQ(r.words, u"不正なファイル名 - " + name) << name.size();
    }
  }
  rtl::TextFile f;
  rtl::AssignFile(f, std::u16string(259, u'c'));
  EXPECT_EQ(rtl::IOResult(), 0) << "259 units bind";
  rtl::AssignFile(f, tooLong);
  EXPECT_EQ(rtl::IOResult(), 3) << "binding itself records the code";
}

TEST_F(TextFileFailure, AnErrnoOutsideTheTableReadsAsItsOwnNumber) {
  ASSERT_EQ(symlink("loop", "loop"), 0);  // opening it fails with ELOOP
  const Raised r = OpenAndCheck(u"loop", Opening::Reset);
  const int expected = rtl::kErrorOtherErrnoBase + ELOOP;
  EXPECT_EQ(r.code, expected);
  EXPECT_EQ(r.words, u"I/O エラー " + rtl::Utf8ToUtf16(std::to_string(expected)));
  for (int code : {2, 3, 4, 5, 100, 101, 106}) EXPECT_NE(r.words, rtl::InOutErrorMessage(code));
}

TEST_F(TextFileFailure, TooManyOpenFiles) {
  WriteBytes("data.txt", "A\r\n");
  const int rc = runtimetest::RunInChild([] {
    // Lower the limit to the lowest free descriptor, so that no further one can be opened.
    const int lowest = open("/dev/null", O_RDONLY);
    if (lowest < 0) return 1;
    close(lowest);
    rlimit saved;
    if (getrlimit(RLIMIT_NOFILE, &saved) != 0) return 2;
    const rlimit lim{static_cast<rlim_t>(lowest), saved.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) return 2;
    rtl::TextFile f;
    rtl::AssignFile(f, u"data.txt");
    rtl::Reset(f);
    const int code = rtl::IOResult();
    const bool leftOpen = f.IsOpen();
    // The sanitizers need descriptors of their own, so the limit goes back before anything else.
    if (setrlimit(RLIMIT_NOFILE, &saved) != 0) return 2;
    if (code != 4 || leftOpen) return 3;
    if (rtl::InOutErrorMessage(code) != u"開かれたファイルが多すぎます。") return 4;
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

// The disk fills while a line is written: in a child with a small file-size limit (SIGXFSZ ignored,
// so the write fails with EFBIG instead of ending the process).
int WriteIntoAFullDisk(const std::function<void(rtl::TextFile&)>& write, rlim_t limit) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit lim{limit, limit};
  if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 1;
  rtl::TextFile f;
  rtl::AssignFile(f, u"data.txt");
  rtl::Append(f);
  if (rtl::IOResult() != 0) return 2;
  write(f);
  Raised r;
  try {
    rtl::IOCheck();
  } catch (const rtl::EInOutError& e) {
    r.code = e.ErrorCode;
    r.words = e.Message;
  }
  if (r.code != 112) return 3;
  if (r.words != u"I/O エラー 112") return 4;
  rtl::CloseFile(f);
  if (rtl::IOResult() != 0) return 5;
  return 0;
}

TEST_F(TextFileFailure, AFullDiskLeavesNoPartOfTheLine) {
  const std::string before = "learned\r\nbefore\r\n\x1A";
  const std::string kept = "learned\r\nbefore\r\n";  // the end-of-data byte removed by appending
  const std::u16string line(100, u'n');
  const std::u16string longText(100000, u'w');  // goes out in pieces before the line ends
  const struct {
    const char* what;
    std::function<void(rtl::TextFile&)> write;
  } cases[] = {
      {"one line", [&](rtl::TextFile& f) { rtl::Writeln(f, line); }},
      {"a line after a whole one",
       [&](rtl::TextFile& f) {
         rtl::Writeln(f, u"ok");
         rtl::Writeln(f, line);
       }},
      {"a long line written in parts",
       [&](rtl::TextFile& f) {
         rtl::Write(f, longText);
         rtl::Write(f, longText);
         rtl::Writeln(f, line);
       }},
      {"text held back until closing",
       [&](rtl::TextFile& f) {
         rtl::Write(f, line);
         rtl::CloseFile(f);
       }},
  };
  for (const auto& c : cases) {
    WriteBytes("data.txt", before);
    const rlim_t limit = before.size() + 20;  // room for "ok\r\n" and part of the next line
    EXPECT_EQ(runtimetest::RunInChild([&] { return WriteIntoAFullDisk(c.write, limit); }), 0)
        << c.what;
    const std::string expected = std::string(c.what) == "a line after a whole one" ? kept + "ok\r\n" : kept;
    EXPECT_EQ(Hex(ReadBytes("data.txt")), Hex(expected)) << c.what;
    EXPECT_TRUE(OpensAgain(u"data.txt")) << c.what;
  }
}

TEST_F(TextFileFailure, OperationsOfTheWrongKind) {
  WriteBytes("data.txt", "A\r\n");
  rtl::TextFile f;
  std::u16string line;
  rtl::Reset(f);
  EXPECT_EQ(rtl::IOResult(), 102) << "not bound";
  rtl::AssignFile(f, u"data.txt");
  EXPECT_TRUE(rtl::Eof(f));
  EXPECT_EQ(rtl::IOResult(), 103) << "not open";
  rtl::CloseFile(f);
  EXPECT_EQ(rtl::IOResult(), 0) << "closing a closed file does nothing";
  rtl::Reset(f);
  rtl::Writeln(f, u"x");
  EXPECT_EQ(rtl::IOResult(), 105);
  rtl::CloseFile(f);
  rtl::Append(f);
  rtl::Readln(f, line);
  EXPECT_EQ(rtl::IOResult(), 104);
  rtl::CloseFile(f);
  EXPECT_EQ(ReadBytes("data.txt"), "A\r\n");
}

}  // namespace
