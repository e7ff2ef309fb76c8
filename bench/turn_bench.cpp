// One whole turn of a typed line in the real main window (the Enter key event delivered to Edit1
// until the handler has emptied the field), with a 100k-line dictionary and a 5,000-line
// conversation in the view, beside the two engine calls of the turn alone (FindReply + LearnInput)
// on the same dictionary in the same run. The window runs on the offscreen platform.
//   BM_EngineCalls       FindReply + LearnInput
//   BM_Turn/0            the turn, its sound commands taken by a sink that does nothing
//   BM_Turn/1            the turn with the real sound: the shipped Enter sound, read and queued on
//                        SDL_AUDIODRIVER's output (the disk driver writing to /dev/null unless set)
//   BM_TurnAndRepaint/0  the turn and then the events it left (the view's repaint)
//   BM_Paired           each iteration times the engine calls and then a turn (sound swallowed) on the
//                        same dictionary, back to back, so that the machine's load weighs on both
//                        alike: engine_ms, turn_ms and their ratio turn_per_engine
//   BM_AddLine/N         one line added to the view holding N lines (TStrings::Add): its cost must not
//                        grow with the lines already in the view
// Learning appends a line each iteration: the dictionary is cut back to its 100k lines outside the
// timing, so every iteration searches the same file. Each run starts from the 5,000-line view and
// keeps what its turns add (two lines a turn, a few hundred turns).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CodePage.h"
#include "DictionaryMaker.h"
#include "Forms.h"
#include "Mci.h"
#include "ReplyEngine.h"
#include "Unit2.h"

namespace {

constexpr int64_t kDictionaryLines = 100000;
constexpr int kViewLines = 5000;
const char kDictionary[] = "korimeltaa.dic";

std::string folder;
std::uintmax_t dictionarySize = 0;

// The dictionary back to its 100k lines.
void CutBack() { std::filesystem::resize_file(kDictionary, dictionarySize); }

// A conversation of that many lines, each turn a line of the user's and a reply.
QString Conversation(int lines) {
  QString text;
  for (int i = 0; i < lines / 2; ++i) {
    text += QStringLiteral("あなた:今日の東京の天気はどうですか。電車で出かけたいと思います %1\r\n").arg(i);
    text += QStringLiteral("コリメ:週末は友達と映画を見に行きました。コーヒーが好きです %1\r\n").arg(i);
  }
  return text;
}

void PressEnter() {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(Form2->Edit1, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(Form2->Edit1, &release);
}

const QString kInput = QString::fromStdU16String(benchdict::kFourKeywordInput);

void BM_EngineCalls(benchmark::State& state) {
  rtl::SetMciCommandSink([](const std::u16string&) { return 0; });
  for (auto _ : state) {
    const std::u16string input = kInput.toStdU16String();
    benchmark::DoNotOptimize(korimelta::FindReply(input));
    korimelta::LearnInput(input);
    state.PauseTiming();
    CutBack();
    state.ResumeTiming();
  }
}

void Turns(benchmark::State& state, bool repaint) {
  const bool realSound = state.range(0) != 0;
  if (realSound) {
    rtl::SetMciCommandSink(nullptr);
  } else {
    rtl::SetMciCommandSink([](const std::u16string&) { return 0; });
  }
  Form2->Memo1->Lines->SetText(Conversation(kViewLines));
  QCoreApplication::processEvents();
  for (auto _ : state) {
    state.PauseTiming();
    Form2->Edit1->SetText(kInput);
    state.ResumeTiming();
    PressEnter();
    if (repaint) QCoreApplication::processEvents();
    state.PauseTiming();
    if (!Form2->Edit1->Text().isEmpty()) state.SkipWithError("the turn did not empty the field");
    CutBack();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.SetLabel(realSound ? "real sound" : "sound commands swallowed");
  state.counters["view_lines"] = Form2->Memo1->document()->blockCount();
}

void BM_Turn(benchmark::State& state) { Turns(state, false); }
void BM_TurnAndRepaint(benchmark::State& state) { Turns(state, true); }

void BM_Paired(benchmark::State& state) {
  rtl::SetMciCommandSink([](const std::u16string&) { return 0; });
  Form2->Memo1->Lines->SetText(Conversation(kViewLines));
  QCoreApplication::processEvents();
  using Clock = std::chrono::steady_clock;
  Clock::duration engine{}, turn{};
  for (auto _ : state) {
    const std::u16string input = kInput.toStdU16String();
    const Clock::time_point a = Clock::now();
    benchmark::DoNotOptimize(korimelta::FindReply(input));
    korimelta::LearnInput(input);
    const Clock::time_point b = Clock::now();
    CutBack();
    Form2->Edit1->SetText(kInput);
    const Clock::time_point c = Clock::now();
    PressEnter();
    const Clock::time_point d = Clock::now();
    CutBack();
    QCoreApplication::processEvents();
    engine += b - a;
    turn += d - c;
    state.SetIterationTime(std::chrono::duration<double>(d - c).count());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["engine_ms"] = std::chrono::duration<double, std::milli>(engine).count() / n;
  state.counters["turn_ms"] = std::chrono::duration<double, std::milli>(turn).count() / n;
  state.counters["turn_per_engine"] = std::chrono::duration<double>(turn) / std::chrono::duration<double>(engine);
}

void BM_AddLine(benchmark::State& state) {
  Form2->Memo1->Lines->SetText(Conversation(static_cast<int>(state.range(0))));
  QCoreApplication::processEvents();
  for (auto _ : state) Form2->Memo1->Lines->Add(QStringLiteral("コリメ:週末は友達と映画を見に行きました。"));
  state.counters["view_lines"] = Form2->Memo1->document()->blockCount();
}

}  // namespace

BENCHMARK(BM_EngineCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Turn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurnAndRepaint)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineCalls)->Unit(benchmark::kMillisecond);  // once more, after the turns
BENCHMARK(BM_Paired)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddLine)->Arg(0)->Arg(kViewLines)->Arg(50000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) {
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", "/dev/null");
  }
  benchmark::Initialize(&argc, argv);
  char tmpl[] = "/tmp/korimelta-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  folder = tmpl;
  if (chdir(folder.c_str()) != 0) return 1;
  // The shipped Enter and key sounds, as the run command puts them beside the program.
  for (const char* sound : {"typewriter-key-1.wav", "typewriter-return-1.wav"}) {
    std::filesystem::copy_file(std::string(KORIMELTA_ASSETS) + "/" + sound, sound);
  }

  int qtArgc = 1;
  TApplication application(qtArgc, argv);
  rtl::SetAnsiCodePage("UTF-8");
  if (!benchdict::MakeDictionary(kDictionary, kDictionaryLines, "UTF-8")) return 1;
  dictionarySize = std::filesystem::file_size(kDictionary);
  Application->CreateForm(Form2);
  Form2->Show();
  QCoreApplication::processEvents();

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rtl::SetMciCommandSink(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
