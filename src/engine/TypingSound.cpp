#include "TypingSound.h"

#include "CurrentDirectory.h"
#include "Mci.h"

namespace {

const char16_t StopCommand[] = u"stop mp3file";
const char16_t CloseCommand[] = u"close mp3file";
const char16_t OpenHead[] = u"open \"";
const char16_t PlayCommand[] = u"play mp3file";

// The open command's tail: the separator before the file name, the name, and the rest of the
// command after the path.
std::u16string SoundTail(const std::u16string& name) {
  return u"\\" + name + u"\" type \"waveaudio\" alias mp3file";
}

}  // namespace

void PlayTypingSound(const std::u16string& name) {
  rtl::mciSendString(StopCommand);
  rtl::mciSendString(CloseCommand);
  rtl::mciSendString(OpenHead + rtl::GetCurrentDir() + SoundTail(name));
  rtl::mciSendString(PlayCommand);
}
