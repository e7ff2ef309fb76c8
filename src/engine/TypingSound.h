// The typing sounds: the sound cue and the names of its two sound files.
#pragma once
#include <string>

// The key sound (every character typed into the input field but Enter) and the Enter sound (Enter,
// opening and closing the window). Both are looked up in the current directory at every cue.
inline constexpr char16_t TypewriterKeySound[] = u"typewriter-key-1.wav";
inline constexpr char16_t TypewriterReturnSound[] = u"typewriter-return-1.wav";

// Plays the named sound file of the current directory, cutting off any sound still playing. Sends
// four multimedia commands on the alias "mp3file" (stop, close, open, play), each whatever the one
// before returned; reports and raises nothing, so a sound that cannot be played is just not heard.
void PlayTypingSound(const std::u16string& name);
