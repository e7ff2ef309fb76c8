#include "Mci.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "AudioDevice.h"
#include "Unicode.h"

namespace rtl {
namespace {

struct Token {
  std::u16string text;
  bool quoted = false;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

std::u16string Lower(const std::u16string& s) {
  std::u16string r(s);
  for (char16_t& c : r) c = AsciiLower(c);
  return r;
}

bool Is(const Token& t, const char16_t* word) { return !t.quoted && Lower(t.text) == word; }

// Splits a command into words at blanks; a word that starts with a double quote runs to the next
// double quote, blanks included. Empty result: a quote that is not closed or that stands inside a
// word.
std::optional<std::vector<Token>> Tokenize(const std::u16string& text) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (IsBlank(text[i])) {
      ++i;
      continue;
    }
    Token t;
    if (text[i] == u'"') {
      const std::size_t close = text.find(u'"', i + 1);
      if (close == std::u16string::npos) return std::nullopt;
      t.text = text.substr(i + 1, close - i - 1);
      t.quoted = true;
      i = close + 1;
      if (i < n && !IsBlank(text[i])) return std::nullopt;
    } else {
      const std::size_t start = i;
      while (i < n && !IsBlank(text[i])) {
        if (text[i] == u'"') return std::nullopt;
        ++i;
      }
      t.text = text.substr(start, i - start);
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

// The one device this interpreter has open, if any: its alias and the sound in the output format.
struct OpenDevice {
  std::u16string alias;  // lower case
  std::vector<std::uint8_t> samples;
};

struct Interpreter {
  std::mutex mutex;
  std::optional<OpenDevice> device;
  MciCommandSink sink;
};

Interpreter& TheInterpreter() {
  static Interpreter* interpreter = new Interpreter;  // never destroyed, like the output it drives
  return *interpreter;
}

// The open command's path: the backslash that separates the folder from the file name becomes '/'.
// Only the last one: on Linux a backslash is an ordinary character of a folder's name.
std::string FileSystemPath(std::u16string path) {
  const std::size_t separator = path.rfind(u'\\');
  if (separator != std::u16string::npos) path[separator] = u'/';
  return Utf16ToUtf8(path);
}

int Open(Interpreter& in, const std::vector<Token>& words) {
  if (words.size() < 2) return kMciMalformed;
  const Token& element = words[1];
  std::optional<std::u16string> type;
  std::optional<std::u16string> alias;
  for (std::size_t i = 2; i < words.size(); i += 2) {
    if (i + 1 >= words.size()) return kMciMalformed;
    std::optional<std::u16string>* slot = Is(words[i], u"type")    ? &type
                                          : Is(words[i], u"alias") ? &alias
                                                                   : nullptr;
    if (!slot || slot->has_value()) return kMciMalformed;
    *slot = Lower(words[i + 1].text);
  }
  if (!type || !alias || alias->empty() || element.text.empty()) return kMciMalformed;
  if (*type != u"waveaudio") return kMciUnsupportedType;
  if (in.device) return in.device->alias == *alias ? kMciAliasInUse : kMciOutputBusy;

  OpenDevice device{*alias, {}};
  switch (audio::LoadWave(FileSystemPath(element.text), device.samples)) {
    case audio::LoadResult::Ok:
      break;
    case audio::LoadResult::NotFound:
      return kMciFileNotFound;
    case audio::LoadResult::Unreadable:
      return kMciCannotReadFile;
    case audio::LoadResult::NotWave:
      return kMciInvalidFile;
    case audio::LoadResult::NoOutput:
      return kMciNoOutput;
  }
  in.device = std::move(device);
  return kMciOk;
}

int Interpret(Interpreter& in, const std::u16string& command) {
  const auto words = Tokenize(command);
  if (!words) return kMciMalformed;
  if (words->empty() || (*words)[0].quoted) return kMciUnknownCommand;
  const Token& verb = (*words)[0];
  if (Is(verb, u"open")) return Open(in, *words);

  const bool play = Is(verb, u"play"), stop = Is(verb, u"stop"), close = Is(verb, u"close");
  if (!play && !stop && !close) return kMciUnknownCommand;
  if (words->size() != 2) return kMciMalformed;
  if (!in.device || in.device->alias != Lower((*words)[1].text)) return kMciUnknownAlias;
  if (play) {
    audio::PlaySamples(in.device->samples.data(), in.device->samples.size());
  } else {
    audio::ClearOutput();
    if (close) in.device.reset();
  }
  return kMciOk;
}

}  // namespace

int mciSendString(const std::u16string& command) {
  Interpreter& in = TheInterpreter();
  std::lock_guard<std::mutex> lock(in.mutex);
  const std::u16string text = command.substr(0, command.find(u'\0'));
  if (in.sink) return in.sink(text);
  return Interpret(in, text);
}

void SetMciCommandSink(MciCommandSink sink) {
  Interpreter& in = TheInterpreter();
  std::lock_guard<std::mutex> lock(in.mutex);
  in.sink = std::move(sink);
}

}  // namespace rtl
