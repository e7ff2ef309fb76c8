// Learning killed at random moments by real processes: a child learns lines in a loop and is
// SIGKILLed; a fresh process then searches and another learns. After that search, the dictionary
// holds every line learned before byte for byte and then the line in flight whole or not at all; the
// search answers with that whole line or not with any part of it; the next line follows it cleanly,
// and nothing stays beside the dictionary. On the disk's /tmp and on a tmpfs (/dev/shm).
#include <poll.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/magic.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "Unicode.h"

namespace {

using enginetest::kDictionary;
using korimelta::FindReply;
using korimelta::LearnedMessage;
using korimelta::LearnInput;

const std::string kJournal = rtl::Utf16ToUtf8(korimelta::DictionaryJournalName);
const std::string kSeed = "種をまく\r\n水をやる\r\n";

// Line i of a trial: its key 鍵<i>番 (a keyword no other line holds), then text of about the
// chosen byte length: whole pieces of one run of random text, from a random start. The same trial and
// index always give the same line.
std::string LineBytes(unsigned trialSeed, int index, size_t minBytes, size_t maxBytes) {
  static const char* const kPieces[] = {"猫", "犬", "が", "好き", "の", "a", "Z", "0", " ", "、", "ー", "𠮷", "。"};
  static std::string text;               // the random text
  static std::vector<size_t> pieceEnds;  // where each of its pieces ends
  constexpr size_t kStarts = 64;         // how many pieces a line may skip at the start
  if (pieceEnds.size() < kStarts || text.size() - pieceEnds[kStarts - 1] < maxBytes) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> piece(0, static_cast<int>(std::size(kPieces)) - 1);
    while (pieceEnds.size() < kStarts || text.size() - pieceEnds[kStarts - 1] < maxBytes) {
      text += kPieces[piece(rng)];
      pieceEnds.push_back(text.size());
    }
  }
  std::minstd_rand rng(trialSeed * 7919u + static_cast<unsigned>(index) + 1u);
  const size_t length = std::uniform_int_distribution<size_t>(minBytes, maxBytes)(rng);
  std::string line = "鍵" + std::to_string(index) + "番";
  if (line.size() < length) {
    const size_t from = std::uniform_int_distribution<size_t>(0, kStarts - 1)(rng);
    const size_t start = from == 0 ? 0 : pieceEnds[from - 1];
    const auto end = std::lower_bound(pieceEnds.begin(), pieceEnds.end(), start + length - line.size());
    line.append(text, start, (end == pieceEnds.end() ? text.size() : *end) - start);
  }
  return line;
}

// The search input for line i: its key (だ is a separator, so the input never equals the line).
std::u16string Key(int index) { return u"鍵" + rtl::Utf8ToUtf16(std::to_string(index)) + u"番だ"; }

struct LineKind {
  const char* what;
  size_t minBytes, maxBytes;
  int trials;
  int maxDelayUs;  // the kill comes after a random wait up to this long
  int maxLines;    // the child stops by itself after so many lines
};

const LineKind kKinds[] = {
    {"typed lines (1-120 bytes)", 1, 120, 160, 3000, 400},
    {"lines of 3-15 KB", 3 * 1024, 15 * 1024, 120, 4000, 100},
    {"lines of about 1 MB", 1000 * 1000, 1100 * 1000, 30, 80000, 6},
};

struct Counts {
  int trials = 0;
  int recordLeft = 0;  // the kill left the record of a line in flight
  int lineCut = 0;     // ... and the dictionary held a cut line until the next access
  int lineKept = 0;    // after the next access the line in flight was there whole
  int childEnded = 0;  // the child ended by itself before the kill (no kill mid-way)
};

class KillDuringLearning : public testing::TestWithParam<const char*> {
 protected:
  // Runs every trial of one kind in the current folder; false at the first trial that breaks the
  // rule (with a test failure saying how).
  bool RunTrials(const LineKind& kind, std::mt19937& rng, Counts& counts) {
    for (int t = 0; t < kind.trials; ++t) {
      const unsigned trialSeed = rng();
      std::remove(kDictionary.c_str());
      testsupport::WriteBytes(kDictionary, kSeed);

      std::vector<std::string> bytes;
      std::vector<std::u16string> lines;
      for (int i = 0; i < kind.maxLines; ++i) {
        bytes.push_back(LineBytes(trialSeed, i, kind.minBytes, kind.maxBytes));
        lines.push_back(rtl::Utf8ToUtf16(bytes.back()));
      }

      // The learner says it has started with one byte down the pipe, then sends one byte after each
      // line it has learned.
      int pipeFds[2];
      if (pipe(pipeFds) != 0) return false;
      const pid_t pid = fork();
      if (pid == 0) {
        close(pipeFds[0]);
        try {
          const char one = 1;
          if (write(pipeFds[1], &one, 1) != 1) _exit(3);
          for (const std::u16string& line : lines) {
            LearnInput(line);
            if (write(pipeFds[1], &one, 1) != 1) _exit(3);
          }
        } catch (...) {
          _exit(2);
        }
        _exit(0);
      }
      close(pipeFds[1]);
      // The random wait starts once the first line is learned, when the learner is well under way.
      int learned = 0;
      char buf[4096];
      struct pollfd learning = {pipeFds[0], POLLIN, 0};
      if (poll(&learning, 1, 10000) == 1 && read(pipeFds[0], buf, 1) == 1 && poll(&learning, 1, 10000) == 1 &&
          read(pipeFds[0], buf, 1) == 1) {
        learned = 1;
        usleep(std::uniform_int_distribution<int>(0, kind.maxDelayUs)(rng));
      }
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) learned += static_cast<int>(n);
      close(pipeFds[0]);
      ++counts.trials;
      if (!WIFSIGNALED(status)) {
        ++counts.childEnded;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kind.what << ": the learner failed";
      }

      // Before: every line whose learning returned; After: and the line that was in flight.
      std::string before = kSeed;
      for (int i = 0; i < learned; ++i) before += bytes[static_cast<size_t>(i)] + "\r\n";
      const std::string inFlight = learned < kind.maxLines ? bytes[static_cast<size_t>(learned)] : std::string();
      const std::string after = before + inFlight + "\r\n";
      const std::string left = testsupport::ReadBytes(kDictionary);
      const bool recordLeft = testsupport::Exists(kJournal);
      counts.recordLeft += recordLeft;
      counts.lineCut += (left != before && left != after);
      const std::string where = std::string(kind.what) + ", trial " + std::to_string(t) + ", " +
                                std::to_string(learned) + " lines learned";
      if (left.size() < before.size() || left.compare(0, before.size(), before) != 0) {
        ADD_FAILURE() << where << ": a line learned before the kill was damaged";
        return false;
      }

      // A fresh process searches for the line in flight.
      std::remove("reply");
      const int searched = testsupport::RunInChild([&] {
        testsupport::WriteBytes("reply", rtl::Utf16ToUtf8(FindReply(Key(learned))));
        return 0;
      });
      const std::string reply = testsupport::ReadBytes("reply");
      const std::string found = testsupport::ReadBytes(kDictionary);
      if (searched != 0 || (found != before && found != after) || testsupport::Exists(kJournal)) {
        ADD_FAILURE() << where << ": after the search the dictionary holds " << found.size() << " bytes (before "
                      << before.size() << ", after " << after.size() << "), record "
                      << (testsupport::Exists(kJournal) ? "left" : "gone") << ", search " << searched;
        return false;
      }
      const bool kept = (found == after);
      counts.lineKept += kept;
      const std::string wanted = kept ? inFlight : rtl::Utf16ToUtf8(LearnedMessage);
      if (reply != wanted) {
        ADD_FAILURE() << where << ": the search answered " << reply.size() << " bytes, not "
                      << (kept ? "the whole line in flight" : "LearnedMessage");
        return false;
      }

      // A fresh process learns the next line: it follows the last whole line.
      const int next = testsupport::RunInChild([] {
        LearnInput(u"次の行");
        return 0;
      });
      if (next != 0 || testsupport::ReadBytes(kDictionary) != found + "次の行\r\n" || testsupport::Exists(kJournal)) {
        ADD_FAILURE() << where << ": the next line was not appended cleanly";
        return false;
      }
    }
    return true;
  }
};

TEST_P(KillDuringLearning, KeepsEveryLineWholeOrNotAtAll) {
  const std::string under = GetParam();
  struct statfs fs;
  if (statfs(under.c_str(), &fs) != 0) GTEST_SKIP() << under << " is not there";
  if (under == "/dev/shm" && fs.f_type != TMPFS_MAGIC) GTEST_SKIP() << "/dev/shm is no tmpfs here";
  testsupport::TempWorkDir dir(under);
  rtl::SetAnsiCodePage("UTF-8");
  const unsigned seed = std::random_device()();
  std::mt19937 rng(seed);
  for (const LineKind& kind : kKinds) {
    Counts counts;
    const auto start = std::chrono::steady_clock::now();
    const bool held = RunTrials(kind, rng, counts);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("%s on %s: %d trials, %d left a record, %d a cut line until the next access, %d kept the line "
                "in flight, %d ended before the kill (seed %u, %lld ms)\n",
                kind.what, under.c_str(), counts.trials, counts.recordLeft, counts.lineCut, counts.lineKept,
                counts.childEnded, seed, static_cast<long long>(ms.count()));
    if (!held) break;
  }
}

INSTANTIATE_TEST_SUITE_P(OnDiskAndTmpfs, KillDuringLearning, testing::Values("/tmp", "/dev/shm"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "/tmp" ? "Tmp" : "Tmpfs";
                         });

}  // namespace
