// What the sound cue really plays, sample by sample: SDL's disk driver writes every frame the
// output plays (silence while nothing is queued) to a file, in real time. The test sounds are made
// in the output format, so they land in the file unchanged; the two shipped sounds go through the
// conversion to the output format. Each test runs in its own process (SDL's state is global).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AudioDevice.h"
#include "Mci.h"
#include "TestSupport.h"
#include "TypingSound.h"
#include "Unicode.h"
#include "WaveFixtures.h"

using soundtest::Frame;

namespace {

constexpr std::size_t kFramesPerSecond = 44100;

// Distinct sounds: the key sound counts up on the left and down on the right; the return sound the
// other way round. No frame is silent, and no frame of one is a frame of the other.
std::vector<Frame> KeyFrames(std::size_t n) {
  std::vector<Frame> f(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<std::int16_t>(1 + i % 30000);
    f[i] = Frame{v, static_cast<std::int16_t>(-v)};
  }
  return f;
}
std::vector<Frame> ReturnFrames(std::size_t n) {
  std::vector<Frame> f(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<std::int16_t>(1 + i % 30000);
    f[i] = Frame{static_cast<std::int16_t>(-v), v};
  }
  return f;
}

bool Silent(const Frame& f) { return f.left == 0 && f.right == 0; }

// The output as runs: silence, the first sound's frames from its start (cut after `played`
// frames), silence, then the second sound, then silence to the end. Returns an empty string when
// the output has that shape, or what is wrong with it.
struct Shape {
  std::size_t firstPlayed = 0;
  std::size_t secondPlayed = 0;
  std::string fault;
};

Shape Analyse(const std::vector<Frame>& out, const std::vector<Frame>& first,
              const std::vector<Frame>& second) {
  Shape s;
  std::size_t i = 0;
  while (i < out.size() && Silent(out[i])) ++i;
  while (i < out.size() && s.firstPlayed < first.size() && out[i] == first[s.firstPlayed]) {
    ++i;
    ++s.firstPlayed;
  }
  while (i < out.size() && Silent(out[i])) ++i;
  while (i < out.size() && s.secondPlayed < second.size() && out[i] == second[s.secondPlayed]) {
    ++i;
    ++s.secondPlayed;
  }
  for (; i < out.size(); ++i) {
    if (!Silent(out[i])) {
      s.fault = "unexpected frame " + std::to_string(out[i].left) + "," + std::to_string(out[i].right) +
                " at " + std::to_string(i);
      break;
    }
  }
  return s;
}

// Frames of silence after the last sounding frame (all of them when nothing sounded yet: -1).
long SilenceAtEnd(const std::vector<Frame>& out) {
  std::size_t n = out.size();
  while (n > 0 && Silent(out[n - 1])) --n;
  return n == 0 ? -1 : static_cast<long>(out.size() - n);
}

class DiskPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    soundtest::UseDiskDriver(OutFile());
    ASSERT_TRUE(soundtest::WaitForOutput());
  }
  void TearDown() override { rtl::audio::ShutdownOutput(); }

  std::string OutFile() const { return work.path() + "/out.raw"; }

  // Polls the output until cond holds (generous limit: the driver writes in real time, and a busy
  // machine may lag), then returns it.
  std::vector<Frame> WaitFor(const std::function<bool(const std::vector<Frame>&)>& cond) {
    return WaitFor(OutFile(), cond);
  }
  std::vector<Frame> WaitFor(const std::string& file, const std::function<bool(const std::vector<Frame>&)>& cond) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<Frame> out;
    while (std::chrono::steady_clock::now() < deadline) {
      out = soundtest::ReadDiskOutput(file);
      if (cond(out)) return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the output never reached the expected state";
    return out;
  }
  void WaitForSoundToStart() {
    WaitFor([](const std::vector<Frame>& out) { return SilenceAtEnd(out) >= 0; });
  }
  void WaitForSilence(std::size_t frames) {
    WaitFor([frames](const std::vector<Frame>& out) { return SilenceAtEnd(out) >= static_cast<long>(frames); });
  }
  // Waits until the second sound has played whole and the given silence has followed it.
  void WaitForSecondSound(const std::vector<Frame>& first, const std::vector<Frame>& second,
                          std::size_t silence) {
    WaitFor([&](const std::vector<Frame>& out) {
      return Analyse(out, first, second).secondPlayed == second.size() &&
             SilenceAtEnd(out) >= static_cast<long>(silence);
    });
  }
  // Closes the device, which writes out everything it played, and returns the whole output.
  std::vector<Frame> FinalOutput() {
    rtl::audio::ShutdownOutput();
    return soundtest::ReadDiskOutput(OutFile());
  }

  testsupport::TempWorkDir work;
};

TEST_F(DiskPlaybackTest, OneCuePlaysTheWholeSoundAndTheDeviceStaysOpen) {
  const auto key = KeyFrames(kFramesPerSecond / 5);
  testsupport::WriteBytes("typewriter-key-1.wav", soundtest::OutputFormatWave(key));
  PlayTypingSound(TypewriterKeySound);
  WaitForSilence(kFramesPerSecond / 10);
  // Played to its end, the sound's device is still open under the alias.
  EXPECT_EQ(rtl::mciSendString(u"stop mp3file"), rtl::kMciOk);
  EXPECT_EQ(rtl::mciSendString(u"close mp3file"), rtl::kMciOk);
  const Shape s = Analyse(FinalOutput(), key, {});
  EXPECT_EQ(s.fault, "");
  EXPECT_EQ(s.firstPlayed, key.size());
}

TEST_F(DiskPlaybackTest, ANewCueCutsTheSoundOffAndTheNewOneFollows) {
  const auto key = KeyFrames(5 * kFramesPerSecond);
  const auto ret = ReturnFrames(kFramesPerSecond / 10);
  testsupport::WriteBytes("typewriter-key-1.wav", soundtest::OutputFormatWave(key));
  testsupport::WriteBytes("typewriter-return-1.wav", soundtest::OutputFormatWave(ret));
  PlayTypingSound(TypewriterKeySound);
  WaitForSoundToStart();
  PlayTypingSound(TypewriterReturnSound);
  // Long after the return sound has ended, the key sound has not come back.
  WaitForSecondSound(key, ret, kFramesPerSecond / 2);
  const Shape s = Analyse(FinalOutput(), key, ret);
  EXPECT_EQ(s.fault, "");
  EXPECT_GT(s.firstPlayed, 0u);
  EXPECT_LT(s.firstPlayed, key.size());
  EXPECT_EQ(s.secondPlayed, ret.size());
}

TEST_F(DiskPlaybackTest, ACueWhoseFileIsMissingSilencesTheSoundBeforeIt) {
  const auto key = KeyFrames(5 * kFramesPerSecond);
  testsupport::WriteBytes("typewriter-key-1.wav", soundtest::OutputFormatWave(key));
  PlayTypingSound(TypewriterKeySound);
  WaitForSoundToStart();
  PlayTypingSound(TypewriterReturnSound);  // no such file here
  WaitForSilence(kFramesPerSecond);
  EXPECT_EQ(rtl::mciSendString(u"close mp3file"), rtl::kMciUnknownAlias);
  const Shape s = Analyse(FinalOutput(), key, {});
  EXPECT_EQ(s.fault, "");
  EXPECT_GT(s.firstPlayed, 0u);
  EXPECT_LT(s.firstPlayed, key.size());
}

TEST_F(DiskPlaybackTest, FailingCommandsLeaveThePlayingSoundAlone) {
  const auto key = KeyFrames(3 * kFramesPerSecond);
  testsupport::WriteBytes("typewriter-key-1.wav", soundtest::OutputFormatWave(key));
  const std::string open = "open \"" + work.path() + "\\typewriter-key-1.wav\" type \"waveaudio\" alias ";
  const struct {
    std::u16string command;
    int expected;
  } failing[] = {
      {u"stop other", rtl::kMciUnknownAlias},
      {u"close other", rtl::kMciUnknownAlias},
      {u"play other", rtl::kMciUnknownAlias},
      {rtl::Utf8ToUtf16(open + "mp3file"), rtl::kMciAliasInUse},
      {rtl::Utf8ToUtf16(open + "other"), rtl::kMciOutputBusy},
      {u"open \"/no/such/folder\\key.wav\" type \"waveaudio\" alias mp3file", rtl::kMciAliasInUse},
      {u"open \"/no/such/folder\\key.wav\" type \"sequencer\" alias mp3file", rtl::kMciUnsupportedType},
      {u"stop", rtl::kMciMalformed},
      {u"close mp3file now", rtl::kMciMalformed},
      {u"rewind mp3file", rtl::kMciUnknownCommand},
  };
  PlayTypingSound(TypewriterKeySound);
  WaitForSoundToStart();
  for (const auto& c : failing) {
    EXPECT_EQ(rtl::mciSendString(c.command), c.expected) << rtl::Utf16ToUtf8(c.command);
  }
  WaitForSilence(kFramesPerSecond / 10);
  const Shape s = Analyse(FinalOutput(), key, {});
  EXPECT_EQ(s.fault, "");
  EXPECT_EQ(s.firstPlayed, key.size());
}

TEST_F(DiskPlaybackTest, ALostDeviceIsNoticedAndOpenedAgain) {
  // The disk driver loses its device when a write fails: /dev/full fails every write.
  rtl::audio::ShutdownOutput();
  soundtest::UseDiskDriver("/dev/full");
  ASSERT_TRUE(soundtest::WaitForOutput());
  const std::string again = work.path() + "/again.raw";
  soundtest::UseDiskDriver(again);  // where the device opened again writes
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(rtl::audio::EnsureOutput() && testsupport::Exists(again))) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the lost device was never opened again";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto key = KeyFrames(kFramesPerSecond / 10);
  testsupport::WriteBytes("typewriter-key-1.wav", soundtest::OutputFormatWave(key));
  PlayTypingSound(TypewriterKeySound);
  WaitFor(again, [](const std::vector<Frame>& out) { return SilenceAtEnd(out) >= static_cast<long>(kFramesPerSecond / 10); });
  rtl::audio::ShutdownOutput();
  const Shape s = Analyse(soundtest::ReadDiskOutput(again), key, {});
  EXPECT_EQ(s.fault, "");
  EXPECT_EQ(s.firstPlayed, key.size());
}

TEST_F(DiskPlaybackTest, AFileReplacedWhileRunningPlaysFromTheNextCue) {
  const auto first = KeyFrames(kFramesPerSecond / 20);
  const auto second = ReturnFrames(kFramesPerSecond / 20);
  testsupport::WriteBytes("typewriter-key-1.wav", soundtest::OutputFormatWave(first));
  PlayTypingSound(TypewriterKeySound);
  WaitForSilence(kFramesPerSecond / 20);
  testsupport::WriteBytes("typewriter-key-1.wav", soundtest::OutputFormatWave(second));
  PlayTypingSound(TypewriterKeySound);
  WaitForSecondSound(first, second, kFramesPerSecond / 20);
  const Shape s = Analyse(FinalOutput(), first, second);
  EXPECT_EQ(s.fault, "");
  EXPECT_EQ(s.firstPlayed, first.size());
  EXPECT_EQ(s.secondPlayed, second.size());
}

TEST_F(DiskPlaybackTest, SoundsAtOtherRatesAndChannelsAreConvertedToTheOutput) {
  // 100 ms of a constant level, made at other rates and channel counts: each plays for 100 ms at
  // the output rate, on both channels, at that level (the resampler may be off by a few steps, and
  // smooths the first and last few frames).
  const struct {
    int rate;
    int channels;
  } cases[] = {{22050, 1}, {48000, 2}, {44100, 1}, {8000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    ASSERT_TRUE(soundtest::WaitForOutput());  // opened again after the case before
    const std::size_t frames = static_cast<std::size_t>(c.rate) / 10;
    testsupport::WriteBytes("typewriter-key-1.wav",
                            soundtest::WaveFile(c.rate, c.channels, std::vector<std::int16_t>(frames * c.channels, 1000)));
    PlayTypingSound(TypewriterKeySound);
    WaitForSilence(kFramesPerSecond / 20);
    const auto out = FinalOutput();
    std::size_t first = 0;
    while (first < out.size() && Silent(out[first])) ++first;
    std::size_t last = out.size();
    while (last > first && Silent(out[last - 1])) --last;
    const std::size_t played = last - first;
    EXPECT_NEAR(static_cast<double>(played), kFramesPerSecond / 10.0, 64.0);
    std::size_t level = 0;
    for (std::size_t i = first; i < last; ++i) {
      if (out[i].left == out[i].right && std::abs(out[i].left - 1000) <= 3) ++level;
    }
    EXPECT_GE(level, played - 128);
  }
}

// The mono samples of a 16-bit PCM wave file.
std::vector<std::int16_t> MonoSamples(const std::string& wav) {
  const std::size_t data = wav.find("data", 12);
  if (data == std::string::npos) return {};
  const std::uint32_t size = static_cast<unsigned char>(wav[data + 4]) |
                             static_cast<unsigned char>(wav[data + 5]) << 8 |
                             static_cast<unsigned char>(wav[data + 6]) << 16 |
                             static_cast<std::uint32_t>(static_cast<unsigned char>(wav[data + 7])) << 24;
  std::vector<std::int16_t> samples(size / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(wav[data + 8 + 2 * i]) |
                                           static_cast<unsigned char>(wav[data + 9 + 2 * i]) << 8);
  }
  return samples;
}

TEST_F(DiskPlaybackTest, TheShippedSoundsPlayWholeOnBothChannels) {
  for (const std::u16string name : {TypewriterKeySound, TypewriterReturnSound}) {
    const std::string file = rtl::Utf16ToUtf8(name);
    SCOPED_TRACE(file);
    const std::string wav = testsupport::ReadBytes(std::string(KORIMELTA_ASSETS_DIR) + "/" + file);
    const std::vector<std::int16_t> mono = MonoSamples(wav);
    ASSERT_GT(mono.size(), kFramesPerSecond / 20);
    testsupport::WriteBytes(file, wav);
    ASSERT_TRUE(soundtest::WaitForOutput());  // opened again after the sound before: a fresh file
    PlayTypingSound(name);
    // Mono 16-bit to the stereo output passes through SDL's float conversion: each sample may
    // come out one step nearer zero. Line the output up at the first clearly sounding sample.
    std::size_t firstLoud = 0;
    while (firstLoud < mono.size() && std::abs(mono[firstLoud]) < 3) ++firstLoud;
    ASSERT_LT(firstLoud, mono.size());
    const auto out = WaitFor([&](const std::vector<Frame>& o) {
      std::size_t at = 0;
      while (at < o.size() && std::abs(o[at].left) < 2) ++at;
      return at < o.size() && o.size() >= at - firstLoud + mono.size() + kFramesPerSecond / 20;
    });
    std::size_t at = 0;
    while (at < out.size() && std::abs(out[at].left) < 2) ++at;
    ASSERT_GE(at, firstLoud);
    const std::size_t start = at - firstLoud;
    std::size_t mismatches = 0;
    for (std::size_t t = 0; t < mono.size() && start + t < out.size(); ++t) {
      const Frame& f = out[start + t];
      if (f.left != f.right || std::abs(f.left - mono[t]) > 1) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
    rtl::audio::ShutdownOutput();  // the next sound starts a fresh output file
  }
}

}  // namespace
