// How long a sound cue holds the calling thread (the GUI thread in the program): four commands,
// from "stop" to "play", with an 80 ms key sound read and converted anew each time.
// The sound output is SDL_AUDIODRIVER's; without one set, SDL's disk driver writing to /dev/null.
// bench/sound_bench.sh runs this against the disk driver, a private PulseAudio server, the same
// server while it hangs, and a machine without sound output.
//   cue_us_median, cue_us_p99   per-cue time over the run (microseconds)
//   first_cue_ms                the run's first cue, which starts opening the output (connecting to
//                               the server) and waits for that up to a second
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AudioDevice.h"
#include "TypingSound.h"

namespace {

// A folder of its own holding an 80 ms key sound like the shipped one (44.1 kHz, 16-bit, mono).
class SoundFolder {
 public:
  SoundFolder() {
    char tmpl[] = "/tmp/korimelta-bench-XXXXXX";
    path_ = mkdtemp(tmpl);
    const std::uint32_t frames = 3528;
    std::string wav = "RIFF";
    auto put32 = [&wav](std::uint32_t v) { for (int i = 0; i < 4; ++i) wav += char((v >> (8 * i)) & 0xff); };
    auto put16 = [&wav](std::uint16_t v) { wav += char(v & 0xff); wav += char(v >> 8); };
    put32(36 + frames * 2);
    wav += "WAVEfmt ";
    put32(16); put16(1); put16(1); put32(44100); put32(88200); put16(2); put16(16);
    wav += "data";
    put32(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
      put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(i * 0.3))));
    }
    FILE* f = std::fopen((path_ + "/typewriter-key-1.wav").c_str(), "wb");
    std::fwrite(wav.data(), 1, wav.size(), f);
    std::fclose(f);
  }
  ~SoundFolder() {
    std::remove((path_ + "/typewriter-key-1.wav").c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

using Clock = std::chrono::steady_clock;

double Cue(const std::u16string& name) {
  const auto start = Clock::now();
  PlayTypingSound(name);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void Report(benchmark::State& state, std::vector<double> us, double firstUs) {
  std::sort(us.begin(), us.end());
  state.counters["cue_us_median"] = us[us.size() / 2];
  state.counters["cue_us_p99"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  state.counters["first_cue_ms"] = firstUs / 1000.0;
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  state.SetLabel(std::string("driver ") + (driver ? driver : "?"));
}

// Cues in a folder: the sound that is there, or one that is missing (the cue then only stops and
// closes the sound before it).
void RunCues(benchmark::State& state, const std::u16string& name) {
  SoundFolder folder;
  if (chdir(folder.path().c_str()) != 0) {
    state.SkipWithError("no folder");
    return;
  }
  static double first = -1;  // the process's first cue starts the output
  const double firstUs = Cue(TypewriterKeySound);
  if (first < 0) first = firstUs;
  std::vector<double> us;
  for (auto _ : state) {
    const double t = Cue(name);
    state.SetIterationTime(t / 1e6);
    us.push_back(t);
  }
  Report(state, us, first);
  if (chdir("/") != 0) state.SkipWithError("chdir");
}

void BM_KeyCue(benchmark::State& state) { RunCues(state, TypewriterKeySound); }
void BM_CueWithMissingFile(benchmark::State& state) { RunCues(state, TypewriterReturnSound); }

BENCHMARK(BM_KeyCue)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CueWithMissingFile)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("SDL_AUDIODRIVER")) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rtl::audio::ShutdownOutput();
  return 0;
}
