#include "AudioDevice.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace rtl::audio {
namespace {

// ALSA prints its own errors to stderr (e.g. "cannot find card 0" on a machine without sound);
// a missing sound output is not the user's concern, so ALSA's printing is silenced. SDL loads
// libasound.so.2 itself at run time; loading the same library here gives the same instance, whose
// error handler is then replaced by one that prints nothing. Where the library is absent, nothing
// needs silencing.
extern "C" void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
  using SetHandler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);  // kept loaded for good
  if (!alsa) return;
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
    set(IgnoreAlsaError);
  }
}

// This file calls SDL from one thread at a time: from the callers of its functions under `mutex`,
// except while `opening` is set, when the opening thread alone calls it (and the callers do not).
// SDL's own audio thread guards the queue it shares with them itself.
struct Output {
  std::mutex mutex;
  std::condition_variable settled;  // an opening has ended
  bool prepared = false;            // ALSA silenced, SDL's hints set
  bool opening = false;             // an opening thread is at work
  bool started = false;             // SDL's audio subsystem is running
  SDL_AudioDeviceID device = 0;     // 0: no device open
  bool failed = false;
  std::chrono::steady_clock::time_point failedAt;
};

Output& TheOutput() {
  static Output* output = new Output;  // never destroyed: the device may outlive static destructors
  return *output;
}

// Closes the device and stops the subsystem; the caller is the one calling SDL at the moment.
void CloseDevice(Output& out, SDL_AudioDeviceID device) {
  if (device != 0) {
    SDL_ClearQueuedAudio(device);
    SDL_CloseAudioDevice(device);
  }
  if (out.started) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    out.started = false;
  }
}

// The opening thread: closes a lost device, starts the subsystem, opens the device. It may wait on
// the sound server for long; the callers meanwhile go on without sound.
void OpenInBackground(Output& out, SDL_AudioDeviceID lost) {
  if (lost != 0) CloseDevice(out, lost);
  SDL_AudioDeviceID device = 0;
  if (out.started || SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    out.started = true;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = kOutputRate;
    want.format = AUDIO_S16SYS;
    want.channels = kOutputChannels;
    want.samples = 1024;      // about 23 ms a chunk
    want.callback = nullptr;  // fed by SDL_QueueAudio
    SDL_AudioSpec have;
    // No changes allowed: SDL converts to the hardware's format itself, so the samples queued are
    // always in the output format above.
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device != 0) {
      SDL_PauseAudioDevice(device, 0);
    } else {
      // The next attempt chooses the driver afresh: a sound server started meanwhile is found.
      CloseDevice(out, 0);
    }
  }
  SDL_TLSCleanup();  // SDL's error text of this thread, which SDL frees only for threads of its own
  std::lock_guard<std::mutex> lock(out.mutex);
  out.device = device;
  if (device == 0) {
    out.failed = true;
    out.failedAt = std::chrono::steady_clock::now();
  }
  out.opening = false;
  out.settled.notify_all();
}

bool EnsureOutputLocked(Output& out, std::unique_lock<std::mutex>& lock) {
  if (out.opening) return false;
  SDL_AudioDeviceID lost = 0;
  bool wait = true;
  if (out.device != 0) {
    if (SDL_GetAudioDeviceStatus(out.device) != SDL_AUDIO_STOPPED) return true;
    // Lost: the sound server went away or the card was removed. A running driver may hold a dead
    // connection, so the whole subsystem starts afresh.
    lost = out.device;
    out.device = 0;
  } else if (out.failed) {
    if (std::chrono::steady_clock::now() - out.failedAt < std::chrono::milliseconds(kRetryAfterFailureMs)) {
      return false;
    }
    wait = false;
  }
  if (!out.prepared) {
    SilenceAlsa();
    // SDL installs no SIGINT/SIGTERM handlers: those signals stay the program's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    out.prepared = true;
  }
  out.failed = false;
  out.opening = true;
  std::thread(OpenInBackground, std::ref(out), lost).detach();
  if (wait) out.settled.wait_for(lock, std::chrono::milliseconds(kOpenWaitMs), [&out] { return !out.opening; });
  return !out.opening && out.device != 0;
}

enum class ReadResult { Ok, Error, TooBig };

ReadResult ReadWhole(int fd, std::string& bytes) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) return ReadResult::Ok;
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadResult::Error;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
    // The file may grow while it is read.
    if (bytes.size() > static_cast<std::size_t>(kMaxSoundFileBytes)) return ReadResult::TooBig;
  }
}

// The file's bytes, read without SDL.
LoadResult ReadSoundFile(const std::string& path, std::string& bytes) {
  // O_NONBLOCK: a pipe under the sound's name must not hold the caller; it is refused below.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? LoadResult::NotFound : LoadResult::Unreadable;
  }
  struct stat st;
  LoadResult result = LoadResult::Unreadable;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (st.st_size > kMaxSoundFileBytes) {
      result = LoadResult::NotWave;
    } else {
      const ReadResult read = ReadWhole(fd, bytes);
      result = read == ReadResult::Ok       ? (bytes.empty() ? LoadResult::NotWave : LoadResult::Ok)
               : read == ReadResult::TooBig ? LoadResult::NotWave
                                            : LoadResult::Unreadable;
    }
  }
  close(fd);
  return result;
}

// Decodes a wave file's bytes into the output format. Calls SDL: only with the output's mutex held
// and no opening under way.
LoadResult Decode(const std::string& bytes, std::vector<std::uint8_t>& samples) {
  SDL_AudioSpec spec;
  Uint8* data = nullptr;
  Uint32 length = 0;
  SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!source || !SDL_LoadWAV_RW(source, 1, &spec, &data, &length)) return LoadResult::NotWave;

  LoadResult result = LoadResult::NotWave;
  SDL_AudioCVT cvt;
  if (length > 0 && SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16SYS,
                                      kOutputChannels, kOutputRate) >= 0) {
    std::vector<std::uint8_t> work(static_cast<std::size_t>(length) *
                                   static_cast<std::size_t>(cvt.len_mult > 0 ? cvt.len_mult : 1));
    std::memcpy(work.data(), data, length);
    cvt.buf = work.data();
    cvt.len = static_cast<int>(length);
    if (SDL_ConvertAudio(&cvt) == 0) {
      // Whole frames only: a cut last frame would swap the channels of everything after it.
      const std::size_t size = static_cast<std::size_t>(cvt.len_cvt) / kOutputFrameBytes * kOutputFrameBytes;
      if (size > 0) {
        work.resize(size);
        samples = std::move(work);
        result = LoadResult::Ok;
      }
    }
  }
  SDL_FreeWAV(data);
  return result;
}

}  // namespace

LoadResult LoadWave(const std::string& path, std::vector<std::uint8_t>& samples) {
  samples.clear();
  std::string bytes;
  const LoadResult read = ReadSoundFile(path, bytes);
  if (read != LoadResult::Ok) return read;
  Output& out = TheOutput();
  std::unique_lock<std::mutex> lock(out.mutex);
  if (!EnsureOutputLocked(out, lock)) return LoadResult::NoOutput;
  return Decode(bytes, samples);
}

bool EnsureOutput() {
  Output& out = TheOutput();
  std::unique_lock<std::mutex> lock(out.mutex);
  return EnsureOutputLocked(out, lock);
}

void PlaySamples(const std::uint8_t* data, std::size_t size) {
  Output& out = TheOutput();
  std::lock_guard<std::mutex> lock(out.mutex);
  if (out.opening || out.device == 0) return;
  SDL_ClearQueuedAudio(out.device);
  SDL_QueueAudio(out.device, data, static_cast<Uint32>(size));
  SDL_PauseAudioDevice(out.device, 0);
}

void ClearOutput() {
  Output& out = TheOutput();
  std::lock_guard<std::mutex> lock(out.mutex);
  if (!out.opening && out.device != 0) SDL_ClearQueuedAudio(out.device);
}

void ShutdownOutput() {
  Output& out = TheOutput();
  std::unique_lock<std::mutex> lock(out.mutex);
  out.settled.wait(lock, [&out] { return !out.opening; });
  CloseDevice(out, out.device);
  out.device = 0;
  out.failed = false;
}

}  // namespace rtl::audio
