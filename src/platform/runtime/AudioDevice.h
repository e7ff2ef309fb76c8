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

enum class LoadResult {
  Ok,
  NotFound,    // no such file, or a folder on the way is missing
  Unreadable,  // the file may not be read, or is no regular file (a folder, a device, a pipe)
  NotWave,     // not a wave file SDL can decode, or one without a single sample
};

// Reads the wave file at path (a file system path in UTF-8) and converts its samples to the output
// format. The file is read anew at every call; nothing is cached. Never touches the device.
LoadResult LoadWave(const std::string& path, std::vector<std::uint8_t>& samples);

// Makes sure the output device is open: starts SDL's audio subsystem and opens the device the first
// time (this may take a moment while the sound server is reached); afterwards it costs a status
// check. A device that was lost (sound server gone, card unplugged) is closed, and the audio
// subsystem started afresh. When no output can be had, returns false, and for the next few
// seconds (kRetryAfterFailure) returns false at once without trying again, so that a machine
// without sound output never makes a keystroke wait for a connection attempt.
bool EnsureOutput();

constexpr int kRetryAfterFailureMs = 3000;

// Replaces whatever the device still has to play by these samples (output format) and starts
// playing them; returns at once. No effect while no device is open.
void PlaySamples(const std::uint8_t* data, std::size_t size);

// Drops whatever the device still has to play: the sound stops at once. The device stays open.
void ClearOutput();

// Closes the device without waiting for the queued samples and stops the audio subsystem.
// The program never calls this (its last sound plays while it closes); tests and benchmarks do,
// to flush what the device wrote before they look at it.
void ShutdownOutput();

}  // namespace rtl::audio
