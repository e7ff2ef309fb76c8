// The multimedia command strings: a small interpreter of the texts the sound cue sends
// ("open ... type waveaudio alias NAME", "play NAME", "stop NAME", "close NAME"), playing wave files
// on the sound output of AudioDevice.h.
#pragma once
#include <functional>
#include <string>

namespace rtl {

// What mciSendString returns: 0 on success, one of the others when the command failed (and then
// changed nothing).
enum MciError : int {
  kMciOk = 0,
  kMciUnknownCommand = 1,   // the first word is no command this interpreter knows, or the text is empty
  kMciMalformed = 2,        // a keyword or value is missing, unknown, repeated, or a quote is not closed
  kMciUnknownAlias = 3,     // nothing is open under the alias
  kMciAliasInUse = 4,       // open: a device is already open under the alias
  kMciOutputBusy = 5,       // open: a device is already open under another alias (one output, one sound)
  kMciUnsupportedType = 6,  // open: a device type other than waveaudio
  kMciFileNotFound = 7,     // open: the file does not exist
  kMciCannotReadFile = 8,   // open: the file may not be read, or is a folder or other non-file
  kMciInvalidFile = 9,      // open: not a wave file, one without samples, or a very big one
  kMciNoOutput = 10,        // open: no sound output is available
};

// Carries out one command text and returns 0 or an MciError. The text counts up to its first zero
// unit. Keywords and aliases are compared without regard to ASCII case.
//   open "<path>" type waveaudio alias <name>   reads the wave file anew and opens it at its start;
//                                               a backslash in the path separates the folder from
//                                               the file name (the last one becomes '/'). Device
//                                               type and path may stand in double quotes.
//   play <name>    starts the sound from its start and returns at once; the device stays open
//                  under the alias when the sound has ended
//   stop <name>    stops the sound; the device stays open
//   close <name>   stops the sound and frees the alias
int mciSendString(const std::u16string& command);

// Replaces the interpreter behind mciSendString by a function of the caller's, which then gets every
// command text and whose result mciSendString returns; an empty function puts the interpreter back.
// This lets tests record the exact texts that the sound cue sends.
using MciCommandSink = std::function<int(const std::u16string&)>;
void SetMciCommandSink(MciCommandSink sink);

}  // namespace rtl
