#include "AudioDevice.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <mutex>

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

struct Output {
  std::mutex mutex;
  bool started = false;         // SDL's audio subsystem is running
  SDL_AudioDeviceID device = 0;  // 0: no device open
  bool failed = false;
  std::chrono::steady_clock::time_point failedAt;
};

Output& TheOutput() {
  static Output* output = new Output;  // never destroyed: the device may outlive static destructors
  return *output;
}

void CloseLocked(Output& out) {
  if (out.device != 0) {
    SDL_ClearQueuedAudio(out.device);
    SDL_CloseAudioDevice(out.device);
    out.device = 0;
  }
  if (out.started) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    out.started = false;
  }
}

bool Fail(Output& out) {
  out.failed = true;
  out.failedAt = std::chrono::steady_clock::now();
  return false;
}

bool ReadWhole(int fd, std::string& bytes) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

LoadResult LoadWave(const std::string& path, std::vector<std::uint8_t>& samples) {
  samples.clear();
  // O_NONBLOCK: a pipe under the sound's name must not hold the caller; it is refused below.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? LoadResult::NotFound : LoadResult::Unreadable;
  }
  struct stat st;
  std::string bytes;
  const bool readable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadWhole(fd, bytes);
  close(fd);
  if (!readable) return LoadResult::Unreadable;
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return LoadResult::NotWave;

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

bool EnsureOutput() {
  Output& out = TheOutput();
  std::lock_guard<std::mutex> lock(out.mutex);
  if (out.device != 0) {
    if (SDL_GetAudioDeviceStatus(out.device) != SDL_AUDIO_STOPPED) return true;
    // Lost: the sound server went away or the card was removed. A running driver may hold a dead
    // connection, so the whole subsystem starts afresh.
    CloseLocked(out);
  }
  if (out.failed && std::chrono::steady_clock::now() - out.failedAt <
                        std::chrono::milliseconds(kRetryAfterFailureMs)) {
    return false;
  }
  out.failed = false;
  if (!out.started) {
    SilenceAlsa();
    // SDL installs no SIGINT/SIGTERM handlers: those signals stay the program's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return Fail(out);
    out.started = true;
  }
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = kOutputRate;
  want.format = AUDIO_S16SYS;
  want.channels = kOutputChannels;
  want.samples = 1024;  // about 23 ms a chunk
  want.callback = nullptr;  // fed by SDL_QueueAudio
  SDL_AudioSpec have;
  // No changes allowed: SDL converts to the hardware's format itself, so the samples queued are
  // always in the output format above.
  out.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (out.device == 0) {
    // The next attempt chooses the driver afresh: a sound server started meanwhile is found.
    CloseLocked(out);
    return Fail(out);
  }
  SDL_PauseAudioDevice(out.device, 0);
  return true;
}

void PlaySamples(const std::uint8_t* data, std::size_t size) {
  Output& out = TheOutput();
  std::lock_guard<std::mutex> lock(out.mutex);
  if (out.device == 0) return;
  SDL_ClearQueuedAudio(out.device);
  SDL_QueueAudio(out.device, data, static_cast<Uint32>(size));
  SDL_PauseAudioDevice(out.device, 0);
}

void ClearOutput() {
  Output& out = TheOutput();
  std::lock_guard<std::mutex> lock(out.mutex);
  if (out.device != 0) SDL_ClearQueuedAudio(out.device);
}

void ShutdownOutput() {
  Output& out = TheOutput();
  std::lock_guard<std::mutex> lock(out.mutex);
  CloseLocked(out);
  out.failed = false;
}

}  // namespace rtl::audio
