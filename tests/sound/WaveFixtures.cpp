/*
 * Builds wave files byte by byte for the sound tests, reads back the raw frames that SDL's disk
 * driver writes, and prepares and waits for the sound output. Multi-byte fields are written
 * little-endian by Put16 and Put32, the byte order a RIFF file uses. UseDiskDriver sets the
 * environment, so it has to run before the output is first opened. WaitForOutput then polls until
 * that output is up.
 */
#include "WaveFixtures.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "AudioDevice.h"
#include "TestSupport.h"

namespace soundtest {
namespace {

void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}
void Put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>(v >> 8);
}

}  // namespace

std::string WaveFile(int rate, int channels, const std::vector<std::int16_t>& samples) {
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string s = "RIFF";
  // The RIFF size counts everything after its own field: "WAVE" (4), the fmt chunk (8 + 16) and
  // the data chunk header (8), giving 36 plus the samples. For 4410 stereo frames that is 36 +
  // 17640 = 17676.
  Put32(s, 36 + dataBytes);
  s += "WAVEfmt ";
  Put32(s, 16);
  Put16(s, 1);  // PCM
  Put16(s, static_cast<std::uint16_t>(channels));
  Put32(s, static_cast<std::uint32_t>(rate));
  // Bytes per second: for 44100 Hz stereo, 44100 * 2 * 2 = 176400.
  Put32(s, static_cast<std::uint32_t>(rate * channels * 2));
  Put16(s, static_cast<std::uint16_t>(channels * 2));
  Put16(s, 16);
  s += "data";
  Put32(s, dataBytes);
  for (std::int16_t v : samples) Put16(s, static_cast<std::uint16_t>(v));
  return s;
}

std::string OutputFormatWave(const std::vector<Frame>& frames) {
  std::vector<std::int16_t> samples;
  for (const Frame& f : frames) {
    samples.push_back(f.left);
    samples.push_back(f.right);
  }
  return WaveFile(44100, 2, samples);
}

std::vector<Frame> ReadDiskOutput(const std::string& path) {
  const std::string bytes = testsupport::ReadBytes(path);
  // Only whole frames are kept, and a trailing partial frame is dropped. The empty check below
  // keeps memcpy away from the data of an empty vector.
  std::vector<Frame> frames(bytes.size() / sizeof(Frame));
  if (!frames.empty()) std::memcpy(frames.data(), bytes.data(), frames.size() * sizeof(Frame));
  return frames;
}

void UseDiskDriver(const std::string& file) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
}

bool WaitForOutput() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Retries every 20 ms, because the output opens on its own thread and may not be ready at the
  // first call.
  while (!rtl::audio::EnsureOutput()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace soundtest
