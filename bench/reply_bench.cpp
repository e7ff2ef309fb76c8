// The reply search over dictionaries of 10k, 100k and 1M lines in UTF-8 and CP932, the line-by-line
// search beside it, and learning on a small and on a 1M-line dictionary (its time must not depend on
// the size: it reads at most the last 128 bytes).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "CodePage.h"
#include "DictionaryMaker.h"
#include "ReplyEngine.h"

namespace {

// The dictionaries live in one temporary folder, made once per kind and removed at exit.
class Dictionaries {
 public:
  ~Dictionaries() {
    if (!root_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(root_, ec);
    }
  }

  // Makes (once) the folder holding a dictionary of that many lines in that code page, and makes it
  // the current directory with the code page chosen.
  void Enter(int64_t lines, const std::string& codePage, const std::string& use = "search") {
    if (root_.empty()) {
      char tmpl[] = "/tmp/korimelta-bench-XXXXXX";
      if (!mkdtemp(tmpl)) std::abort();
      root_ = tmpl;
    }
    const std::string dir = root_ + "/" + use + "-" + codePage + "-" + std::to_string(lines);
    if (!std::filesystem::exists(dir)) {
      std::filesystem::create_directories(dir);
      if (!benchdict::MakeDictionary(dir + "/korimeltaa.dic", lines, codePage)) std::abort();
    }
    if (chdir(dir.c_str()) != 0) std::abort();
    rtl::SetAnsiCodePage(codePage);
  }

 private:
  std::string root_;
};

Dictionaries& Store() {
  static Dictionaries store;
  return store;
}

const char* CodePageOf(int64_t arg) { return arg == 0 ? "UTF-8" : "CP932"; }

void BM_FindReply(benchmark::State& state) {
  Store().Enter(state.range(0), CodePageOf(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(korimelta::FindReply(benchdict::kFourKeywordInput));
  state.SetLabel(CodePageOf(state.range(1)));
}

void BM_FindReplyReference(benchmark::State& state) {
  Store().Enter(state.range(0), CodePageOf(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(korimelta::FindReplyReference(benchdict::kFourKeywordInput));
  state.SetLabel(CodePageOf(state.range(1)));
}

void BM_LearnInput(benchmark::State& state) {
  // A dictionary of its own: every iteration adds a line to it.
  Store().Enter(state.range(0), "UTF-8", "learn");
  for (auto _ : state) korimelta::LearnInput(u"東京の天気はどうですか");
}

void SearchSizes(benchmark::internal::Benchmark* b) {
  for (int64_t codePage : {0, 1}) {
    for (int64_t lines : {10000, 100000, 1000000}) b->Args({lines, codePage});
  }
}

}  // namespace

BENCHMARK(BM_FindReply)->Apply(SearchSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindReplyReference)->Args({1000000, 0})->Args({1000000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LearnInput)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
