// Plays one typing sound the way the program does, then stays alive while it sounds:
//   sound_cue_player FOLDER SOUND-FILE-NAME MILLISECONDS
// Exit status 0, or 2 on wrong arguments. The sound output is chosen by SDL_AUDIODRIVER.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "TypingSound.h"
#include "Unicode.h"

int main(int argc, char** argv) {
  if (argc != 4 || chdir(argv[1]) != 0) return 2;
  PlayTypingSound(rtl::Utf8ToUtf16(argv[2]));
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
  return 0;
}
