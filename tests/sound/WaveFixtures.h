// Wave files for the sound tests, built byte by byte, and the raw output that SDL's disk driver writes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace soundtest {

// One output frame: left and right sample (the output is 16-bit stereo).
struct Frame {
  std::int16_t left;
  std::int16_t right;
  bool operator==(const Frame& o) const { return left == o.left && right == o.right; }
};

// A RIFF/WAVE file with PCM samples: 16-bit little-endian, interleaved by channel.
std::string WaveFile(int rate, int channels, const std::vector<std::int16_t>& samples);

// Frames of the output format as one wave file (44.1 kHz, 16-bit, stereo): played without conversion.
std::string OutputFormatWave(const std::vector<Frame>& frames);

// The frames that the disk driver wrote to the file at path (native 16-bit stereo).
std::vector<Frame> ReadDiskOutput(const std::string& path);

// Uses SDL's disk driver for the rest of this process, writing to file.
void UseDiskDriver(const std::string& file);

// Polls until the sound output is open (the output opens on a thread of its own, which a busy
// machine may start late); false when it is not open after a minute.
bool WaitForOutput();

}  // namespace soundtest
