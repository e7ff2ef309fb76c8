// The driver of bench/compare_with_grep.sh: makes the dictionary of each row, answers one input in a
// process of its own, and times whole processes against each other.
//   reply_probe rows                              the rows' names, one a line
//   reply_probe generate ROW DIR                  DIR/korimeltaa.dic for the row, and DIR/patterns: the
//                                                 input's keywords in the row's code page, one a line
//                                                 (what grep -F -f is given)
//   reply_probe reply ROW DIR                     in DIR: one FindReply of the row's input; prints its
//                                                 length in UTF-16 units
//   reply_probe check ROW DIR                     in DIR: FindReply and FindReplyReference agree?
//   reply_probe race RUNS -- A ... -- B ...       runs A and B in turn (one warm-up each), a fresh
//                                                 process every time; prints the medians of their wall
//                                                 times, of the ratios A/B pair by pair, and the largest
//                                                 peak memory of each
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "CodePage.h"
#include "DictionaryMaker.h"
#include "ReplyEngine.h"
#include "Unicode.h"

namespace {

constexpr int64_t kLines = 1000000;

// One row of the table: the dictionary's code page, the input, and how a line is made.
struct Row {
  const char* name;
  const char* codePage;
  std::function<std::u16string()> input;
  // Makes line i (UTF-16), given the random source and a plain everyday line.
  std::function<std::u16string(std::mt19937&, std::u16string)> line;
  bool oneLine = false;  // the lines are joined into one, without line ends
  bool strayCR = false;  // a CR stands inside every line
};

const std::vector<std::u16string> kFour = {u"東京", u"天気", u"電車", u"コーヒー"};

std::u16string InsertAt(std::mt19937& rng, std::u16string line, const std::u16string& what) {
  line.insert(rng() % (line.size() + 1), what);
  return line;
}

std::vector<std::u16string> HundredKeywords() {
  static const std::u16string kanji = u"東京天気電車今日明日学校先生会社仕事時間友達映画音楽料理写真旅行世界日本新聞病院銀行";
  std::mt19937 rng(7);
  std::vector<std::u16string> keywords;
  while (keywords.size() < 100) {
    std::u16string k{kanji[rng() % kanji.size()], kanji[rng() % kanji.size()]};
    if (std::find(keywords.begin(), keywords.end(), k) == keywords.end()) keywords.push_back(k);
  }
  return keywords;
}

std::u16string LongKeyword() {
  static const std::u16string units = u"アイウエオカキクケコ東京天気電車猫犬鳥雨雪";
  std::mt19937 rng(11);
  std::u16string k;
  while (k.size() < 300) k += units[rng() % units.size()];
  return k;
}

std::u16string Joined(const std::vector<std::u16string>& keywords, const std::u16string& separator) {
  std::u16string input;
  for (size_t i = 0; i < keywords.size(); ++i) input += (i ? separator : u"") + keywords[i];
  return input;
}

const std::vector<Row>& Rows() {
  auto four = [] { return Joined(kFour, u"と"); };
  auto someHoldOne = [](std::mt19937& rng, std::u16string line) {
    return rng() % 100 < 8 ? InsertAt(rng, line, kFour[rng() % 4]) : line;
  };
  static const std::vector<Row> rows = {
      {"friendly: 4 keywords, 8% of lines hold one", "UTF-8", four, someHoldOne},
      {"every line holds one keyword", "UTF-8", four,
       [](std::mt19937& rng, std::u16string line) { return InsertAt(rng, line, kFour[rng() % 4]); }},
      {"every line holds all keywords (ties)", "UTF-8", four,
       [](std::mt19937& rng, std::u16string line) {
         for (const std::u16string& k : kFour) line = InsertAt(rng, line, k + u"の");
         return line;
       }},
      {"100 two-kanji keywords", "UTF-8", [] { return Joined(HundredKeywords(), u"の"); },
       [](std::mt19937& rng, std::u16string line) {
         static const std::vector<std::u16string> keywords = HundredKeywords();
         return rng() % 100 < 8 ? InsertAt(rng, line, keywords[rng() % keywords.size()]) : line;
       }},
      {"one keyword of 300 units", "UTF-8", [] { return LongKeyword(); },
       [](std::mt19937& rng, std::u16string line) {
         static const std::u16string k = LongKeyword();
         return rng() % 1000 == 0 ? InsertAt(rng, line, k) : rng() % 100 < 8 ? InsertAt(rng, line, k.substr(0, 20)) : line;
       }},
      {"a stray CR on every line", "UTF-8", four, someHoldOne, false, true},
      {"Shift_JIS, input ⅠⅡⅢⅣⅤⅥⅦ", "CP932", [] { return std::u16string(u"ⅠⅡⅢⅣⅤⅥⅦ"); },
       [](std::mt19937& rng, std::u16string line) {
         return rng() % 100 < 8 ? InsertAt(rng, line, std::u16string(u"ⅠⅡⅢⅣⅤⅥⅦ").substr(0, 3 + rng() % 5)) : line;
       }},
      {"one 51 MB line that becomes the reply", "UTF-8", four, someHoldOne, true},
  };
  return rows;
}

const Row* FindRow(const std::string& name) {
  for (const Row& r : Rows()) {
    if (name == r.name) return &r;
  }
  std::fprintf(stderr, "no row named %s\n", name.c_str());
  return nullptr;
}

// CP932 writes Ⅰ..Ⅶ as 8754..875A; FA4A..FA50 read back as the same characters.
std::string WithOtherCodes(std::mt19937& rng, std::string bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    const unsigned char trail = static_cast<unsigned char>(bytes[i + 1]);
    if (lead == 0x87 && trail >= 0x54 && trail <= 0x5A && rng() % 2) {
      bytes[i] = static_cast<char>(0xFA);
      bytes[i + 1] = static_cast<char>(0x4A + (trail - 0x54));
    }
    if (lead >= 0x81) ++i;  // a lead byte: the pair is one character
  }
  return bytes;
}

// Writes the file out and drops it from the page cache: read again, it is cached the way the kernel
// caches any file read from disk (by read-ahead, in large pieces), whatever the writes that made it.
// Both sides of the race then find it in that state.
bool Uncache(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  close(fd);
  return ok;
}

int Generate(const Row& row, const std::string& dir) {
  std::mt19937 rng(20261212);
  const std::string tmp = dir + "/plain.dic";
  // The everyday lines of DictionaryMaker.h, without the four keywords.
  if (!benchdict::MakeDictionary(tmp, kLines, "UTF-8")) return 1;
  FILE* in = std::fopen(tmp.c_str(), "rb");
  FILE* out = std::fopen((dir + "/korimeltaa.dic").c_str(), "wb");
  if (!in || !out) return 1;
  char* text = nullptr;
  size_t room = 0;
  for (ssize_t n; (n = getline(&text, &room, in)) > 0;) {
    std::string bytes(text, static_cast<size_t>(n));
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
    std::u16string line = rtl::Utf8ToUtf16(bytes);
    for (const std::u16string& k : kFour) {
      for (size_t at; (at = line.find(k)) != std::u16string::npos;) line.replace(at, k.size(), u"部屋");
    }
    line = row.line(rng, line);
    std::string written = rtl::WideToCodePage(row.codePage, line);
    if (std::string(row.codePage) == "CP932") written = WithOtherCodes(rng, written);
    if (row.strayCR) written.insert(rng() % (written.size() + 1), "\r");
    if (!row.oneLine) written += "\r\n";
    std::fwrite(written.data(), 1, written.size(), out);
  }
  std::free(text);
  std::fclose(in);
  std::remove(tmp.c_str());
  if (row.oneLine) std::fwrite("\r\n", 1, 2, out);
  FILE* patterns = std::fopen((dir + "/patterns").c_str(), "wb");
  korimelta::Keywords keywords;
  korimelta::ExtractKeywords(row.input(), keywords);
  for (const std::u16string& k : keywords) {
    const std::string bytes = rtl::WideToCodePage(row.codePage, k) + "\n";
    std::fwrite(bytes.data(), 1, bytes.size(), patterns);
  }
  if (std::fclose(out) != 0 || std::fclose(patterns) != 0) return 1;
  return Uncache(dir + "/korimeltaa.dic") ? 0 : 1;
}

int Reply(const Row& row, const std::string& dir, bool check) {
  if (chdir(dir.c_str()) != 0) return 2;
  rtl::SetAnsiCodePage(row.codePage);
  const std::u16string reply = korimelta::FindReply(row.input());
  if (!check) {
    std::printf("%zu\n", reply.size());
    return 0;
  }
  const bool same = reply == korimelta::FindReplyReference(row.input());
  std::printf("%s: reply of %zu units; the line-by-line search gives %s\n", row.name, reply.size(),
              same ? "the same" : "ANOTHER");
  return same ? 0 : 4;
}

// Runs the command in a fresh process; its wall time (ms) and peak memory (KiB). Its output goes to a
// pipe, read afterwards (it is short): grep stops at the first match when its output is /dev/null.
bool RunOnce(const std::vector<std::string>& args, double& ms, long& maxKiB) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return false;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  int status = 0;
  struct rusage usage;
  const bool reaped = pid > 0 && wait4(pid, &status, 0, &usage) == pid;
  char sink[4096];
  while (read(out[0], sink, sizeof sink) > 0) {
  }
  close(out[0]);
  if (!reaped) return false;
  ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  maxKiB = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) <= 1;  // grep says 1 when no line matched
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int Race(int runs, const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<double> ta, tb, ratio;
  long ma = 0, mb = 0;
  for (int i = -1; i < runs; ++i) {
    double x = 0, y = 0;
    long mx = 0, my = 0;
    if (!RunOnce(a, x, mx) || !RunOnce(b, y, my)) {
      std::fprintf(stderr, "a command failed\n");
      return 3;
    }
    if (i < 0) continue;  // the warm-up
    ta.push_back(x);
    tb.push_back(y);
    ratio.push_back(x / y);
    ma = std::max(ma, mx);
    mb = std::max(mb, my);
  }
  std::printf("%.1f %.1f %.2f %.2f %.2f %ld %ld\n", Median(ta), Median(tb), Median(ratio),
              *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()), ma, mb);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string what = args.empty() ? "" : args[0];
  if (what == "rows") {
    for (const Row& r : Rows()) std::printf("%s\n", r.name);
    return 0;
  }
  if ((what == "generate" || what == "reply" || what == "check") && args.size() == 3) {
    const Row* row = FindRow(args[1]);
    if (!row) return 2;
    if (what == "generate") return Generate(*row, args[2]);
    return Reply(*row, args[2], what == "check");
  }
  if (what == "race" && args.size() > 3 && args[2] == "--") {
    const auto split = std::find(args.begin() + 3, args.end(), "--");
    if (split != args.end()) {
      return Race(std::atoi(args[1].c_str()), std::vector<std::string>(args.begin() + 3, split),
                  std::vector<std::string>(split + 1, args.end()));
    }
  }
  std::fprintf(stderr,
               "usage: reply_probe rows | generate ROW DIR | reply ROW DIR | check ROW DIR |"
               " race RUNS -- A ... -- B ...\n");
  return 2;
}
