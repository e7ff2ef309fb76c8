// Plays typing sounds the way the program does, staying alive while each one sounds:
//   sound_cue_player FOLDER MILLISECONDS NAME [NAME...]
// Plays the first named sound of FOLDER at once and then waits MILLISECONDS. Before each further
// sound it waits (up to two minutes) until a file "go-2", "go-3", ... appears in FOLDER, so that
// a script can change the sound server between cues; after each sound's wait it leaves a file
// "played-1", "played-2", ... there. Exit status 0; 2 on wrong arguments; 3 when
// a go file never came. The sound output is chosen by SDL_AUDIODRIVER.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "TypingSound.h"
#include "Unicode.h"

namespace {

bool WaitForFile(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  struct stat st;
  while (stat(path.c_str(), &st) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || chdir(argv[1]) != 0) return 2;
  const auto pause = std::chrono::milliseconds(std::atoi(argv[2]));
  for (int i = 3; i < argc; ++i) {
    if (i > 3 && !WaitForFile("go-" + std::to_string(i - 2))) return 3;
    PlayTypingSound(rtl::Utf8ToUtf16(argv[i]));
    std::this_thread::sleep_for(pause);
    FILE* done = std::fopen(("played-" + std::to_string(i - 2)).c_str(), "w");
    if (done) std::fclose(done);
  }
  return 0;
}
