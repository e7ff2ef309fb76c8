// The dialogue log's file: byte-exact round trips through the load and the save in every encoding,
// the backup of a former log the text does not hold whole, and the failures of the load and the save
// (real files, real locks held by other processes, a real file-size limit).
#include <dirent.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CodePage.h"
#include "CurrentDirectory.h"
#include "Exceptions.h"
#include "FileSystem.h"
#include "RuntimeTestHelpers.h"
#include "StringListFile.h"

namespace {

using runtimetest::FileTest;
using runtimetest::Hex;
using testsupport::Exists;
using testsupport::LockHolder;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

// The same name as UTF-16 for the library calls and as bytes for the POSIX and test helpers.
const std::u16string kLog = u"daialogs.log";
const std::string kLogPath = "daialogs.log";
const std::string kBom = "\xEF\xBB\xBF";

// Writes each UTF-16 unit low byte first. A surrogate pair goes out unit by unit, since each half
// is one char16_t.
std::string Utf16LE(std::u16string_view text) {
  std::string out;
  for (char16_t u : text) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

// High byte first, the mirror of Utf16LE.
std::string Utf16BE(std::u16string_view text) {
  std::string out;
  for (char16_t u : text) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  }
  return out;
}

// The names in the working folder (no "." or "..").
std::vector<std::string> Entries() {
  std::vector<std::string> names;
  DIR* dir = opendir(".");
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // Sorted so lists compare equal whatever order readdir returns.
  std::sort(names.begin(), names.end());
  return names;
}

// One run as the window makes it: the log loaded when present, the turn's lines added to the view's
// text, the text saved at the close.
struct LogRun {
  // Empty until a load fills it. In the cases below, a save with no encoding writes UTF-8 with its
  // BOM under the UTF-8 code page, and CP932 bytes without one under CP932.
  std::optional<rtl::TextEncoding> encoding;
  // Handed from the load to the save. The tests show the save keeping a backup only when the file
  // on disk is not the one this run held whole.
  rtl::FormerFile former;
  std::u16string text;

  void Load() {
    // With no log the run keeps its empty text and default former, as at a first start.
    if (!rtl::FileExists(kLog)) return;
    // LoadTextFile reads and fills encoding, and it may throw, as the lock tests show. In that
    // case text and former are not assigned.
    rtl::LoadedText loaded = rtl::LoadTextFile(kLog, encoding);
    text = loaded.text;
    former = loaded.former;
  }
  void Save() { rtl::SaveTextFile(kLog, encoding, text, former); }
};

struct RoundTrip {
  const char* what;
  const char* codePage;
  std::optional<std::string> before;  // the log at the start; none: no log
  std::u16string shown;               // the view's text after the load
  std::u16string turn;                // what the run's lines add to it
  std::string after;                  // the log after the close
  bool backup;                        // the former log is kept as daialogs.log.bak1
};

class DialogueLogFile : public FileTest {
 protected:
  void TearDown() override {
    rtl::SetAnsiCodePage("UTF-8");
    FileTest::TearDown();
  }

  // Each case: the load shows its text, the save writes its bytes exactly, the former log is kept
  // only where the view did not hold it whole, no temporary file stays; and a second run with
  // nothing typed loads the new log without a failure and writes it back unchanged, keeping nothing.
  void ExpectRoundTrips(const std::vector<RoundTrip>& cases) {
    for (const RoundTrip& c : cases) {
      SCOPED_TRACE(c.what);
      // Every entry of the working folder is removed, so a log or backup from an earlier case
      // cannot count in this one.
      for (const std::string& name : Entries()) unlink(name.c_str());
      rtl::SetAnsiCodePage(c.codePage);
      // When before is none no log is written, and the load finds nothing.
      if (c.before) WriteBytes(kLogPath, *c.before);

      LogRun first;
      first.Load();
      EXPECT_EQ(first.text, c.shown);
      first.text += c.turn;
      first.Save();
      EXPECT_EQ(Hex(ReadBytes(kLogPath)), Hex(c.after));
      // The folder must hold exactly the log, plus the first backup when the case keeps one. Any
      // leftover temporary file would fail this comparison.
      std::vector<std::string> expected = {kLogPath};
      if (c.backup) {
        expected.push_back(rtl::BackupName(kLogPath, 1));
        EXPECT_EQ(Hex(ReadBytes(expected.back())), Hex(*c.before)) << "the backup is the former log";
      }
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Entries(), expected);

      LogRun second;
      second.Load();
      EXPECT_TRUE(second.former.heldWhole);
      second.Save();
      EXPECT_EQ(Hex(ReadBytes(kLogPath)), Hex(c.after)) << "a run with nothing typed";
      EXPECT_EQ(Entries(), expected);
    }
  }
};

TEST_F(DialogueLogFile, RoundTripsKeepTheEncodingAndMakeEveryLineBreakCrLf) {
  const std::u16string turn = u"あなた:犬\r\nコリメ:猫\r\n";
  // After a text without a final line break the two lines come first with their break.
  const std::u16string turnAfterOpenLine = u"\r\nあなた:犬\r\nコリメ:猫";
  const std::u16string log = u"あなた:猫\r\nコリメ:\r\n";
  const std::string sjisLog = "\x82\xA0\x82\xC8\x82\xBD:\x94\x4C\r\n\x83\x52\x83\x8A\x83\x81:\r\n";
  const std::string sjisTurn = "\x82\xA0\x82\xC8\x82\xBD:\x8C\xA2\r\n\x83\x52\x83\x8A\x83\x81:\x94\x4C\r\n";
  const std::string utf8Log = "あなた:猫\r\nコリメ:\r\n";
  const std::string utf8Turn = "あなた:犬\r\nコリメ:猫\r\n";
  // Tracing "LF CR is two breaks": LF ends a, the lone CR then ends an empty line, and b ends with
  // its CR LF. In the UTF-32 case FF FE is the UTF-16 LE BOM and 00 00 is a NUL unit, which cuts
  // the view to nothing, so the former log is kept as the backup. EF BB is no whole BOM, so it
  // reads as UTF-8 text: two U+FFFD, saved as EF BF BD twice after a new BOM. A dropped odd byte
  // keeps no backup.
  ExpectRoundTrips({
      {"UTF-8 with its BOM", "UTF-8", kBom + utf8Log, log, turn, kBom + utf8Log + utf8Turn, false},
      {"UTF-16 LE with its BOM", "CP932", "\xFF\xFE" + Utf16LE(log), log, turn, "\xFF\xFE" + Utf16LE(log + turn),
       false},
      {"UTF-16 BE with its BOM", "CP932", "\xFE\xFF" + Utf16BE(log), log, turn, "\xFE\xFF" + Utf16BE(log + turn),
       false},
      {"the ANSI code page UTF-8, no BOM: written back with EF BB BF", "UTF-8", utf8Log, log, turn,
       kBom + utf8Log + utf8Turn, false},
      {"the ANSI code page Shift_JIS: written back without a BOM", "CP932", sjisLog, log, turn, sjisLog + sjisTurn,
       false},
      {"no log at the first run (UTF-8): created at close with the BOM", "UTF-8", std::nullopt, u"", turn,
       kBom + utf8Turn, false},
      {"no log at the first run (Shift_JIS): created at close", "CP932", std::nullopt, u"", turn, sjisTurn, false},
      {"closed with nothing typed (UTF-8): the BOM alone", "UTF-8", std::nullopt, u"", u"", kBom, false},
      {"closed with nothing typed (Shift_JIS): an empty log", "CP932", std::nullopt, u"", u"", "", false},
      {"LF-only line breaks", "UTF-8", kBom + "a\nb\n", u"a\r\nb\r\n", turn, kBom + "a\r\nb\r\n" + utf8Turn, false},
      {"CR-only line breaks", "UTF-8", kBom + "a\rb\r", u"a\r\nb\r\n", turn, kBom + "a\r\nb\r\n" + utf8Turn, false},
      {"LF CR is two breaks with an empty line between", "UTF-8", kBom + "a\n\rb\r\n", u"a\r\n\r\nb\r\n", turn,
       kBom + "a\r\n\r\nb\r\n" + utf8Turn, false},
      {"no final line break stays without one", "UTF-8", kBom + "a\r\nb", u"a\r\nb", turnAfterOpenLine,
       kBom + "a\r\nb\r\nあなた:犬\r\nコリメ:猫", false},
      {"a NUL cuts the view; the backup keeps the former log", "UTF-8", kBom + "a\r\nb" + std::string(1, '\0') + "c\r\n",
       u"a\r\nb", turnAfterOpenLine, kBom + "a\r\nb\r\nあなた:犬\r\nコリメ:猫", true},
      {"invalid UTF-8 after the BOM shows nothing; the backup keeps it", "UTF-8", kBom + "a\xFF" "b\r\n", u"", turn,
       kBom + utf8Turn, true},
      {"the three bytes EF BB BF alone", "CP932", kBom, u"", turn, kBom + utf8Turn, false},
      {"EF BB alone is ANSI text", "UTF-8", "\xEF\xBB", u"\uFFFD\uFFFD", u"", kBom + "\xEF\xBF\xBD\xEF\xBF\xBD",
       false},
      {"a UTF-32 LE BOM reads as UTF-16 LE and a NUL", "CP932", "\xFF\xFE" + Utf16LE(std::u16string(1, u'\0') + u"a"),
       u"", turn, "\xFF\xFE" + Utf16LE(turn), true},
      {"an odd-length UTF-16 file drops its last byte", "CP932", "\xFF\xFE" + Utf16LE(u"ab") + "c", u"ab",
       turnAfterOpenLine, "\xFF\xFE" + Utf16LE(u"ab" + turnAfterOpenLine), false},
      {"an odd-length UTF-16 BE file drops its last byte", "CP932", "\xFE\xFF" + Utf16BE(u"ab") + "c", u"ab",
       turnAfterOpenLine, "\xFE\xFF" + Utf16BE(u"ab" + turnAfterOpenLine), false},
      {"an empty log loads without a failure", "CP932", std::string(), u"", turn, sjisTurn, false},
      {"a unit Shift_JIS lacks is written as '?'", "CP932",
       std::nullopt, u"", u"\U0001F600\r\n", "??\r\n", false},
  });
}

TEST_F(DialogueLogFile, ALogAnotherCopySavedMeanwhileIsKeptAndNoBackupIsEverReplaced) {
  WriteBytes(kLogPath, kBom + "mine\r\n");
  // An earlier backup already holds the first backup name, so the log kept later must take the
  // second.
  WriteBytes(rtl::BackupName(kLogPath, 1), "an earlier backup");
  LogRun run;
  run.Load();
  // The log holds "mine" under its BOM, and this run holds all of it.
  ASSERT_TRUE(run.former.heldWhole);
  // Another copy replaces the log after this run loaded it.
  LogRun other;
  other.Load();
  other.text += u"theirs\r\n";
  // other's save finds the log as it loaded it, so it replaces it without a backup. The folder
  // still holds just the log and the earlier backup.
  other.Save();
  EXPECT_EQ(Entries(), (std::vector<std::string>{kLogPath, rtl::BackupName(kLogPath, 1)}));
  run.text += u"more\r\n";
  // run's save finds other's log, which it did not load. It keeps that log under the next free
  // name, backup 2, and then writes its own text.
  run.Save();
  EXPECT_EQ(ReadBytes(kLogPath), kBom + "mine\r\nmore\r\n");
  EXPECT_EQ(ReadBytes(rtl::BackupName(kLogPath, 1)), "an earlier backup");
  EXPECT_EQ(ReadBytes(rtl::BackupName(kLogPath, 2)), kBom + "mine\r\ntheirs\r\n");
  // The run's own save is what it knows now: the next save keeps nothing.
  run.Save();
  // Still three entries: the log and the two backups, with no new one.
  EXPECT_EQ(Entries().size(), 3u);
}

TEST_F(DialogueLogFile, ALogCreatedByAnotherCopyAfterAStartWithoutOneIsKept) {
  LogRun run;
  // No log exists yet, so the run holds an empty text.
  run.Load();
  WriteBytes(kLogPath, "theirs\r\n");
  run.text = u"mine\r\n";
  // The log written after the load is not the one the run held. It becomes backup 1, and the run's
  // text replaces it with a BOM.
  run.Save();
  EXPECT_EQ(ReadBytes(kLogPath), kBom + "mine\r\n");
  EXPECT_EQ(ReadBytes(rtl::BackupName(kLogPath, 1)), "theirs\r\n");
}

TEST_F(DialogueLogFile, AFailedLoadKeepsTheFormerLogAtTheSave) {
  WriteBytes(kLogPath, "held\r\n");
  LogRun run;
  {
    LockHolder holder(kLogPath, LOCK_EX);
    ASSERT_TRUE(holder.holding());
    // An exclusive lock held by another process makes the load throw EFOpenError.
    EXPECT_THROW(run.Load(), rtl::EFOpenError);
  }
  // The failed load set neither encoding nor former. The save then keeps the held log as backup 1
  // before writing its own text.
  EXPECT_FALSE(run.encoding.has_value());
  run.text = u"new\r\n";
  run.Save();
  EXPECT_EQ(ReadBytes(kLogPath), kBom + "new\r\n");
  EXPECT_EQ(ReadBytes(rtl::BackupName(kLogPath, 1)), "held\r\n");
}

TEST_F(DialogueLogFile, TheLoadFailsWithTheOpenMessageWhileAnotherProcessHoldsTheLog) {
  WriteBytes(kLogPath, "x");
  LockHolder holder(kLogPath, LOCK_EX);
  ASSERT_TRUE(holder.holding());
  std::optional<rtl::TextEncoding> encoding;
  try {
    rtl::LoadTextFile(kLog, encoding);
    FAIL() << "loaded";
  } catch (const rtl::EFOpenError& e) {
    // The expected message ends with the system's words for EWOULDBLOCK, with trailing blanks,
    // full stops and line feeds cut off, and then one blank.
    const std::u16string words = rtl::SysErrorMessage(EWOULDBLOCK);
    EXPECT_EQ(e.Message, u"ファイル " + rtl::GetCurrentDir() + u"/daialogs.log は開けません。 " +
                             words.substr(0, words.find_last_not_of(u" .\n") + 1) + u" ");
  }
}

TEST_F(DialogueLogFile, AnotherReaderAllowsTheLoad) {
  WriteBytes(kLogPath, kBom + "x");
  // A shared lock held elsewhere does not stop the load, unlike the exclusive lock above.
  LockHolder holder(kLogPath, LOCK_SH);
  ASSERT_TRUE(holder.holding());
  LogRun run;
  run.Load();
  EXPECT_EQ(run.text, u"x");
}

// The create message for an errno: the full path and the system's words without their trailing
// blanks and full stops.
std::u16string CreateMessage(int err) {
  std::u16string words = rtl::SysErrorMessage(err);
  while (!words.empty() && (words.back() <= u' ' || words.back() == u'.')) words.pop_back();
  // Unlike the open message, the path is in quotes and nothing follows the words.
  return u"ファイル \"" + rtl::GetCurrentDir() + u"/daialogs.log\" を作成できません。" + words;
}

struct CreateFailure {
  const char* what;
  std::function<void()> arrange;
  int err;
};

TEST_F(DialogueLogFile, TheSaveFailsWithTheCreateMessageAndChangesNothing) {
  // The holder lives outside the cases, so a lock taken in arrange lasts through both save
  // attempts.
  std::unique_ptr<LockHolder> holder;
  const std::vector<CreateFailure> cases = {
      {"a folder named daialogs.log", [] { ASSERT_EQ(mkdir(kLogPath.c_str(), 0755), 0); }, EISDIR},
      {"a read-only log (no write permission for anyone)",
       [] {
         WriteBytes(kLogPath, "former\r\n");
         ASSERT_EQ(chmod(kLogPath.c_str(), 0444), 0);
       },
       EACCES},
      {"another process holds the log locked for writing",
       [&] {
         WriteBytes(kLogPath, "former\r\n");
         holder = std::make_unique<LockHolder>(kLogPath, LOCK_EX);
       },
       EWOULDBLOCK},
      {"another process is reading the log",
       [&] {
         WriteBytes(kLogPath, "former\r\n");
         holder = std::make_unique<LockHolder>(kLogPath, LOCK_SH);
       },
       EWOULDBLOCK},
  };
  for (const CreateFailure& c : cases) {
    SCOPED_TRACE(c.what);
    // Both removals run each time, so whichever the previous case left, folder or file, is gone.
    // The one that does not apply just fails.
    rmdir(kLogPath.c_str());
    unlink(kLogPath.c_str());
    c.arrange();
    const std::vector<std::string> before = Entries();
    // A folder case has no former bytes to compare afterwards.
    const std::string formerBytes = Exists(kLogPath) ? ReadBytes(kLogPath) : std::string();
    LogRun run;
    run.text = u"new\r\n";
    // The save is tried twice, and the second attempt must fail with the same message, so the
    // first left nothing in its way.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        run.Save();
        ADD_FAILURE() << "saved";
      } catch (const rtl::EFCreateError& e) {
        EXPECT_EQ(e.Message, CreateMessage(c.err));
      }
    }
    // The failed saves left no backup and no temporary file.
    EXPECT_EQ(Entries(), before);
    // The lock is released here so it does not reach the next case.
    holder.reset();
    if (!formerBytes.empty()) {
      EXPECT_EQ(ReadBytes(kLogPath), formerBytes);
    }
  }
  // Once writable, the read-only log's save goes through.
  rmdir(kLogPath.c_str());
  WriteBytes(kLogPath, "former\r\n");
  ASSERT_EQ(chmod(kLogPath.c_str(), 0444), 0);
  LogRun run;
  run.text = u"new\r\n";
  // Still read-only, the same run fails again, so only the permission change below lets it
  // through.
  EXPECT_THROW(run.Save(), rtl::EFCreateError);
  ASSERT_EQ(chmod(kLogPath.c_str(), 0644), 0);
  // The saved log ends with mode 0644, the mode the old log had when it was replaced.
  run.Save();
  EXPECT_EQ(ReadBytes(kLogPath), kBom + "new\r\n");
  struct stat st;
  ASSERT_EQ(stat(kLogPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u) << "the log keeps its permissions";
}

TEST_F(DialogueLogFile, AFolderThatMayNotBeWrittenFailsTheSaveForAnOrdinaryUser) {
  ASSERT_EQ(mkdir("closed", 0755), 0);
  ASSERT_EQ(chdir("closed"), 0);
  const std::u16string expected = CreateMessage(EACCES);
  // With the folder at 0555 nothing can be created in it. The save runs unprivileged because a
  // privileged process could still create files there.
  ASSERT_EQ(chmod(".", 0555), 0);
  const int rc = testsupport::RunUnprivileged([&] {
    LogRun run;
    run.text = u"new\r\n";
    try {
      run.Save();
      return 1;
    } catch (const rtl::EFCreateError& e) {
      return e.Message == expected ? 0 : 2;
    }
  });
  EXPECT_EQ(rc, 0);
  // Nothing, not even a temporary file, was made in the closed folder.
  EXPECT_TRUE(Entries().empty());
  ASSERT_EQ(chmod(".", 0755), 0);
  ASSERT_EQ(chdir(".."), 0);
}

TEST_F(DialogueLogFile, AFullDiskLeavesTheFormerLogWholeAndNoTemporaryFile) {
  // About 3000 bytes fit under the limit. Adding 5000 units pushes the new log past 4096 bytes, so
  // its write fails.
  const std::string former = kBom + std::string(3000, 'a') + "\r\n";
  WriteBytes(kLogPath, former);
  // The process may write no file beyond 4096 bytes: the write of the new log fails as on a full
  // disk (EFBIG, not the signal).
  const int rc = testsupport::RunInChild([] {
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    LogRun run;
    run.Load();
    // 5000 blank-free units, each one byte in UTF-8, on top of the loaded text.
    run.text += std::u16string(5000, u'b');
    try {
      run.Save();
      return 1;
    } catch (const rtl::EWriteError& e) {
      return e.Message == u"ストリームへの書き込みエラー" ? 0 : 2;
    }
  });
  EXPECT_EQ(rc, 0);
  // The failure leaves the former log byte for byte, and nothing else is in the folder.
  EXPECT_EQ(ReadBytes(kLogPath), former);
  EXPECT_EQ(Entries(), std::vector<std::string>{kLogPath});
}

TEST_F(DialogueLogFile, TheNextSaveRemovesTheTemporaryFilesOfKilledSavesButNotOneInUse) {
  // Both names start with the prefix of the save's temporary files, and only the suffix differs.
  const std::string leftOver = rtl::SavingPrefix(kLogPath) + "killed";
  const std::string inUse = rtl::SavingPrefix(kLogPath) + "running";
  WriteBytes(leftOver, "half a log");
  WriteBytes(inUse, "another copy is writing this");
  // The exclusive lock marks the second file as in use. The save must remove the unlocked one and
  // leave this one.
  LockHolder holder(inUse, LOCK_EX);
  ASSERT_TRUE(holder.holding());
  LogRun run;
  run.text = u"new\r\n";
  run.Save();
  // The killed save's file is gone and the one in use stays beside the new log.
  EXPECT_EQ(Entries(), (std::vector<std::string>{kLogPath, inUse}));
}

TEST_F(DialogueLogFile, ALinkedLogIsReplacedWhereTheLinkPoints) {
  ASSERT_EQ(mkdir("elsewhere", 0755), 0);
  WriteBytes("elsewhere/log", kBom + "former\r\n");
  ASSERT_EQ(symlink("elsewhere/log", kLogPath.c_str()), 0);
  LogRun run;
  run.Load();
  run.text += u"more\r\n";
  run.Save();
  struct stat st;
  // lstat looks at the link itself. It is still a link, and the new text went to the file it
  // names.
  ASSERT_EQ(lstat(kLogPath.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadBytes("elsewhere/log"), kBom + "former\r\nmore\r\n");
}

TEST(TextEncodingDetection, ABomCountsOnlyWhenTheFileHoldsAllOfIt) {
  struct Case {
    const char* what;
    std::string bytes;
    rtl::TextEncoding encoding;
    size_t bomLength;
  };
  const std::vector<Case> cases = {
      {"empty", "", rtl::TextEncoding::Ansi, 0},
      {"EF BB BF", kBom, rtl::TextEncoding::Utf8, 3},
      {"EF BB", "\xEF\xBB", rtl::TextEncoding::Ansi, 0},
      {"FF FE", "\xFF\xFE", rtl::TextEncoding::Utf16LE, 2},
      {"FE FF", "\xFE\xFF", rtl::TextEncoding::Utf16BE, 2},
      {"FF alone", "\xFF", rtl::TextEncoding::Ansi, 0},
      {"FF FE 00 00", std::string("\xFF\xFE\0\0", 4), rtl::TextEncoding::Utf16LE, 2},
  };
  for (const Case& c : cases) {
    // Starting at 99 shows that DetectEncoding sets bomLength in every case, including to 0.
    size_t bomLength = 99;
    EXPECT_EQ(rtl::DetectEncoding(c.bytes, bomLength), c.encoding) << c.what;
    EXPECT_EQ(bomLength, c.bomLength) << c.what;
  }
}

TEST(FileExistence, AFolderThatMayBeListedButNotSearchedIsDecidedByItsListing) {
  testsupport::TempWorkDir dir;
  ASSERT_EQ(mkdir("inside", 0755), 0);
  WriteBytes("inside/daialogs.log", "x");
  ASSERT_EQ(mkdir("inside/folder", 0755), 0);
  // At mode 0644 the folder can be listed but not searched, so an unprivileged process cannot stat
  // anything inside. FileExists must still find the file, and must not count the folder or the
  // missing name.
  ASSERT_EQ(chmod("inside", 0644), 0);
  const int rc = testsupport::RunUnprivileged([] {
    if (!rtl::FileExists(u"inside/daialogs.log")) return 1;
    if (rtl::FileExists(u"inside/folder")) return 2;
    if (rtl::FileExists(u"inside/missing")) return 3;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  // Search permission comes back so the folder and its entries can be removed.
  ASSERT_EQ(chmod("inside", 0755), 0);
}

}  // namespace
