// The dialogue log's cost: the start-up to the first shown window (offscreen) with a 10 MB log
// against none, and the save of a view holding those 10 MB against a plain write of the same bytes
// (with and without the flush to disk), in the same run. Goals: the 10 MB log adds at most 0.3 s to
// the start; the save costs at most 3 times the plain write plus the flush.
//
// Run it with QT_QPA_PLATFORM=offscreen (set here when unset). The files live in a temporary folder
// under /tmp unless KORIMELTA_BENCH_DIR names another (a disk-backed one shows the flush's cost).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "CodePage.h"
#include "Forms.h"
#include "Mci.h"
#include "Unit2.h"

namespace {

std::string g_root;

// A log of about 10 MB in the conversation's own shape (UTF-8 with its BOM, CR LF).
std::string MakeLog() {
  std::string log = "\xEF\xBB\xBF";
  for (int i = 0; log.size() < 10 * 1000 * 1000; ++i) {
    const std::string n = std::to_string(i);
    log += "あなた:今日は" + n + "回目の猫の話をしよう、犬も来るかな\r\nコリメ:……… 学習しました。" + n + "\r\n";
  }
  return log;
}

const std::string& Folder(const std::string& name, bool withLog) {
  static std::map<std::string, std::string> made;
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  const std::string dir = g_root + "/" + name;
  std::filesystem::create_directories(dir);
  if (withLog) {
    static const std::string log = MakeLog();
    FILE* f = std::fopen((dir + "/daialogs.log").c_str(), "wb");
    std::fwrite(log.data(), 1, log.size(), f);
    std::fclose(f);
  }
  return made.emplace(name, dir).first->second;
}

std::unique_ptr<TForm2> OpenWindow() {
  auto form = std::make_unique<TForm2>();
  form->DoCreate();
  form->Show();
  if (!QTest::qWaitForWindowExposed(form.get())) std::abort();
  return form;
}

void BM_StartUpToFirstShownWindow(benchmark::State& state) {
  const bool withLog = state.range(0) != 0;
  if (chdir(Folder(withLog ? "start-10MB" : "start-none", withLog).c_str()) != 0) std::abort();
  for (auto _ : state) {
    std::unique_ptr<TForm2> form = OpenWindow();
    state.PauseTiming();
    form.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.SetLabel(withLog ? "10 MB log" : "no log");
}
BENCHMARK(BM_StartUpToFirstShownWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The save of the 10 MB view through the close's own save: the text taken from the view, encoded,
// written to a temporary file, flushed, renamed over the log, folder flushed.
void BM_SaveTenMegabyteView(benchmark::State& state) {
  if (chdir(Folder("save", true).c_str()) != 0) std::abort();
  std::unique_ptr<TForm2> form = OpenWindow();
  for (auto _ : state) {
    form->Memo1->Lines->SaveToFile(QStringLiteral("daialogs.log"));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size("daialogs.log")));
}
BENCHMARK(BM_SaveTenMegabyteView)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same bytes written with one plain write (create, write, close), with and without fsync.
void BM_PlainWriteOfTheSameBytes(benchmark::State& state) {
  const bool flush = state.range(0) != 0;
  if (chdir(Folder("plain", true).c_str()) != 0) std::abort();
  static const std::string bytes = MakeLog();
  for (auto _ : state) {
    const int fd = open("plain.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    if (flush && fsync(fd) != 0) std::abort();
    close(fd);
  }
  state.SetLabel(flush ? "with fsync" : "no fsync");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_PlainWriteOfTheSameBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  TApplication application(argc, argv);
  // No sound is played: the cue's commands go nowhere.
  rtl::SetMciCommandSink([](const std::u16string&) { return 0; });
  const char* base = std::getenv("KORIMELTA_BENCH_DIR");
  std::string tmpl = std::string(base ? base : "/tmp") + "/korimelta-log-bench-XXXXXX";
  if (!mkdtemp(&tmpl[0])) return 1;
  g_root = tmpl;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (chdir("/") != 0) return 1;
  std::filesystem::remove_all(g_root);
  return 0;
}
