// The sound output behind the multimedia command strings: SDL's audio subsystem alone (no video),
// one output device that stays open once a sound has played, fed by queueing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rtl::audio {

// Every sound is converted to this format, and the device plays it: 44.1 kHz, signed 16-bit
// samples in the machine's byte order, two channels (left, right) per frame.
constexpr int kOutputRate = 44100;
constexpr int kOutputChannels = 2;
constexpr std::size_t kOutputFrameBytes = 2 * kOutputChannels;

// The largest sound file read, about a minute and a half of CD-quality stereo: reading and
// converting a bigger one would hold the caller for long, so it is refused without being read.
constexpr long long kMaxSoundFileBytes = 16 * 1024 * 1024;

enum class LoadResult {
  Ok,
  NotFound,    // no such file, or a folder on the way is missing
  Unreadable,  // the file may not be read, or is no regular file (a folder, a device, a pipe)
  NotWave,     // not a wave file SDL can decode, one without a single sample, or a bigger one than
               // kMaxSoundFileBytes
  NoOutput,    // the file could be read, but no sound output is available
};

// Reads the wave file at path (a file system path in UTF-8) anew (nothing is cached), makes sure
// the output is open (EnsureOutput), and converts the file's samples to the output format.
LoadResult LoadWave(const std::string& path, std::vector<std::uint8_t>& samples);

// Makes sure the output device is open and returns whether it is. Opening it (starting SDL's
// audio subsystem, reaching the sound server) runs on a thread of its own, so that a sound server
// that hangs never holds the caller for long:
// - the first time, and after the device was lost (sound server gone, card unplugged; the lost
//   device is closed and the subsystem started afresh), the caller waits for the opening up to
//   kOpenWaitMs, and gets false when it takes longer;
// - while an opening is under way, false at once;
// - when an opening failed, false at once for the next kRetryAfterFailureMs; the next call after
//   that tries again in the background without waiting, so a machine without sound output never
//   makes a keystroke wait for a connection attempt. Once the output is open, this costs a status
//   check.
bool EnsureOutput();

constexpr int kOpenWaitMs = 1000;
constexpr int kRetryAfterFailureMs = 3000;

// Replaces whatever the device still has to play by these samples (output format) and starts
// playing them; returns at once. No effect while no device is open.
void PlaySamples(const std::uint8_t* data, std::size_t size);

// Drops whatever the device still has to play: the sound stops at once. The device stays open.
void ClearOutput();

// Waits for an opening under way, then closes the device without waiting for the queued samples
// and stops the audio subsystem. The program never calls this (its last sound plays while it
// closes); tests and benchmarks do, to flush what the device wrote before they look at it.
void ShutdownOutput();

}  // namespace rtl::audio
