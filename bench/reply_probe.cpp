// A small driver for bench/compare_with_grep.sh.
//   reply_probe generate LINES FILE              a UTF-8 dictionary of LINES lines
//   reply_probe compare DIR RUNS                 in DIR: one FindReply and one `grep -c -F` with the
//                                                same keywords, RUNS times in turn; their medians
//   reply_probe memory DIR                       in DIR: one FindReply, then the peak memory
// The input is the four-keyword line of DictionaryMaker.h.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CodePage.h"
#include "DictionaryMaker.h"
#include "ReplyEngine.h"
#include "Unicode.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs grep and reads what it prints through a pipe (grep notices an output of /dev/null and then
// stops at the first match). Returns its exit status (1 means no line matched).
int RunGrep(const std::vector<std::string>& args, std::string& output) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return 255;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  output.clear();
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

int Compare(const std::string& dir, int runs) {
  if (chdir(dir.c_str()) != 0) return 2;
  korimelta::Keywords keywords;
  korimelta::ExtractKeywords(benchdict::kFourKeywordInput, keywords);
  std::vector<std::string> grep = {"grep", "-c", "-F"};
  std::printf("keywords:");
  for (const std::u16string& k : keywords) {
    grep.push_back("-e");
    grep.push_back(rtl::Utf16ToUtf8(k));
    std::printf(" %s", grep.back().c_str());
  }
  std::printf("\n");
  grep.push_back("korimeltaa.dic");

  std::vector<double> search, grepTimes;
  std::u16string reply;
  std::string count;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    reply = korimelta::FindReply(benchdict::kFourKeywordInput);
    search.push_back(Milliseconds(t));
    t = Clock::now();
    if (RunGrep(grep, count) > 1) return 3;
    grepTimes.push_back(Milliseconds(t));
  }
  const double s = Median(search), g = Median(grepTimes);
  std::printf("reply: %s\ngrep's count of lines with a keyword: %s", rtl::Utf16ToUtf8(reply).c_str(), count.c_str());
  std::printf("FindReply median %.1f ms, grep -c -F median %.1f ms, ratio %.2f (%d runs each)\n", s, g, s / g, runs);
  const bool same = korimelta::FindReplyReference(benchdict::kFourKeywordInput) == reply;
  std::printf("the line-by-line search gives the same reply: %s\n", same ? "yes" : "NO");
  return same ? 0 : 4;
}

int Memory(const std::string& dir) {
  if (chdir(dir.c_str()) != 0) return 2;
  struct rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  const std::u16string reply = korimelta::FindReply(benchdict::kFourKeywordInput);
  getrusage(RUSAGE_SELF, &after);
  std::printf("peak RSS before the search %ld KiB, after it %ld KiB (reply %zu units)\n", before.ru_maxrss,
              after.ru_maxrss, reply.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  rtl::SetAnsiCodePage("UTF-8");
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "generate" && argc == 4) {
    return benchdict::MakeDictionary(argv[3], std::atoll(argv[2]), "UTF-8") ? 0 : 1;
  }
  if (what == "compare" && argc == 4) return Compare(argv[2], std::atoi(argv[3]));
  if (what == "memory" && argc == 3) return Memory(argv[2]);
  std::fprintf(stderr, "usage: reply_probe generate LINES FILE | compare DIR RUNS | memory DIR\n");
  return 2;
}
