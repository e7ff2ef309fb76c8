// The command interpreter's results and effects, on SDL's disk driver (a real SDL audio driver
// writing to a file) and real files. Each test runs in its own process (SDL's state is global).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AudioDevice.h"
#include "Mci.h"
#include "TestSupport.h"
#include "Unicode.h"
#include "WaveFixtures.h"

using rtl::mciSendString;
using soundtest::Frame;

namespace {

std::u16string U(const std::string& s) { return rtl::Utf8ToUtf16(s); }

// The open command as the sound cue builds it, for a path given in the file system's spelling.
std::u16string OpenCommand(const std::string& path, const std::string& alias = "mp3file") {
  return U("open \"" + path + "\" type \"waveaudio\" alias " + alias);
}

std::string ShortWave() { return soundtest::OutputFormatWave(std::vector<Frame>(4410, Frame{100, -100})); }

// A command and what it must return.
struct Step {
  std::u16string command;
  int expected;
};

class MciTest : public ::testing::Test {
 protected:
  void SetUp() override { soundtest::UseDiskDriver(work.path() + "/out.raw"); }
  void TearDown() override {
    mciSendString(u"close mp3file");
    rtl::audio::ShutdownOutput();
  }
  std::string Path(const std::string& name) const { return work.path() + "/" + name; }

  testsupport::TempWorkDir work;
};

TEST_F(MciTest, StopCloseAndPlayFailWhileNothingIsOpen) {
  for (const char16_t* command : {u"stop mp3file", u"close mp3file", u"play mp3file"}) {
    EXPECT_EQ(mciSendString(command), rtl::kMciUnknownAlias) << rtl::Utf16ToUtf8(command);
  }
}

struct BadFile {
  const char* what;
  std::string bytes;
  int expected;
};

// The header of a 16-bit stereo wave file whose data chunk declares `dataBytes` of samples.
std::string WaveHeader(std::uint32_t dataBytes) {
  std::string header = soundtest::WaveFile(44100, 2, {});
  for (int i = 0; i < 4; ++i) header[40 + i] = static_cast<char>((dataBytes >> (8 * i)) & 0xff);
  return header;
}

TEST_F(MciTest, OpenFailsAndOpensNothingForFilesThatCannotPlay) {
  ASSERT_TRUE(soundtest::WaitForOutput());
  std::string headerOnly = soundtest::WaveFile(44100, 2, {});
  std::string randomBytes;
  std::srand(7);
  for (int i = 0; i < 5000; ++i) randomBytes += static_cast<char>(std::rand() & 0xff);
  std::string cutHeader = ShortWave().substr(0, 30);
  std::string otherCodec = ShortWave();
  otherCodec[20] = 0x55;  // the format tag: MPEG layer 3 data in a wave file, which is not decoded
  otherCodec[21] = 0;
  const std::vector<BadFile> cases = {
      {"missing", "", rtl::kMciFileNotFound},
      {"folder", "", rtl::kMciCannotReadFile},
      {"random bytes", randomBytes, rtl::kMciInvalidFile},
      {"empty", "", rtl::kMciInvalidFile},
      {"header without samples", headerOnly, rtl::kMciInvalidFile},
      {"header cut short", cutHeader, rtl::kMciInvalidFile},
      {"compressed samples", otherCodec, rtl::kMciInvalidFile},
      // Neither may hold the caller: a pipe without a writer would block a plain read at once,
      // and a huge file is refused before it is read.
      {"named pipe", "", rtl::kMciCannotReadFile},
      {"huge", WaveHeader(0xfffffff0u), rtl::kMciInvalidFile},
  };
  for (const BadFile& c : cases) {
    const std::string path = Path(std::string(c.what) + ".wav");
    if (std::string(c.what) == "folder") {
      mkdir(path.c_str(), 0755);
    } else if (std::string(c.what) == "named pipe") {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else if (std::string(c.what) == "huge") {
      testsupport::WriteBytes(path, c.bytes);
      ASSERT_EQ(truncate(path.c_str(), 64LL << 30), 0);  // sparse: 64 GiB that take no room on disk
    } else if (std::string(c.what) != "missing") {
      testsupport::WriteBytes(path, c.bytes);
    }
    EXPECT_EQ(mciSendString(OpenCommand(path)), c.expected) << c.what;
    EXPECT_EQ(mciSendString(u"close mp3file"), rtl::kMciUnknownAlias) << c.what;
    EXPECT_EQ(mciSendString(u"play mp3file"), rtl::kMciUnknownAlias) << c.what;
  }
  // A folder on the way that does not exist counts as a missing file.
  EXPECT_EQ(mciSendString(OpenCommand(Path("no-such-folder") + "\\key.wav")), rtl::kMciFileNotFound);
}

TEST_F(MciTest, OpenFailsForAFileThatMayNotBeRead) {
  testsupport::WriteBytes(Path("locked.wav"), ShortWave());
  chmod(Path("locked.wav").c_str(), 0);
  const std::u16string open = OpenCommand(Path("locked.wav"));
  // As root every file can be read: the open runs as an unprivileged user.
  const int result = testsupport::RunUnprivileged([&] { return mciSendString(open); });
  EXPECT_EQ(result, rtl::kMciCannotReadFile);
}

TEST_F(MciTest, OpenFailsWithoutSoundOutputAndKeepsFailing) {
  setenv("SDL_AUDIODRIVER", "no-such-audio-driver", 1);
  testsupport::WriteBytes(Path("key.wav"), ShortWave());
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(mciSendString(OpenCommand(Path("key.wav"))), rtl::kMciNoOutput) << attempt;
    EXPECT_EQ(mciSendString(u"stop mp3file"), rtl::kMciUnknownAlias) << attempt;
    EXPECT_EQ(mciSendString(u"play mp3file"), rtl::kMciUnknownAlias) << attempt;
  }
}

TEST_F(MciTest, TheAlsaDriverPrintsNothingWhetherItFindsOutputOrNot) {
  // Where ALSA finds no card (as on a machine without sound) it would print its errors to stderr.
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  testsupport::WriteBytes(Path("key.wav"), ShortWave());
  std::fflush(stderr);
  const int saved = dup(2);
  const int captured = open(Path("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(captured, 0);
  dup2(captured, 2);
  close(captured);
  const int result = mciSendString(OpenCommand(Path("key.wav")));
  mciSendString(u"close mp3file");
  rtl::audio::ShutdownOutput();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  EXPECT_TRUE(result == rtl::kMciOk || result == rtl::kMciNoOutput) << result;
  EXPECT_EQ(testsupport::ReadBytes(Path("stderr.txt")), "");
}

TEST_F(MciTest, SigintAndSigtermStayTheProgramsOnceTheOutputIsOpen) {
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  for (int sig : {SIGINT, SIGTERM}) ASSERT_EQ(sigaction(sig, &plain, nullptr), 0);
  testsupport::WriteBytes(Path("key.wav"), ShortWave());
  ASSERT_TRUE(soundtest::WaitForOutput());
  ASSERT_EQ(mciSendString(OpenCommand(Path("key.wav"))), rtl::kMciOk);
  ASSERT_EQ(mciSendString(u"play mp3file"), rtl::kMciOk);
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction now {};
    ASSERT_EQ(sigaction(sig, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "signal " << sig;
  }
}

TEST_F(MciTest, UnknownAndMalformedCommandsFail) {
  testsupport::WriteBytes(Path("key.wav"), ShortWave());
  const std::string key = Path("key.wav");
  const Step cases[] = {
      {u"", rtl::kMciUnknownCommand},
      {u"   ", rtl::kMciUnknownCommand},
      {u"fly mp3file", rtl::kMciUnknownCommand},
      {u"\"play\" mp3file", rtl::kMciUnknownCommand},
      {u"resume mp3file", rtl::kMciUnknownCommand},
      {u"open", rtl::kMciMalformed},
      {U("open \"" + key), rtl::kMciMalformed},
      {U("open \"" + key + "\"type waveaudio alias mp3file"), rtl::kMciMalformed},
      {U("open x\"" + key + "\" type waveaudio alias mp3file"), rtl::kMciMalformed},
      {U("open \"" + key + "\" type waveaudio"), rtl::kMciMalformed},
      {U("open \"" + key + "\" alias mp3file"), rtl::kMciMalformed},
      {U("open \"" + key + "\" type waveaudio alias"), rtl::kMciMalformed},
      {U("open \"" + key + "\" type waveaudio alias \"\""), rtl::kMciMalformed},
      {U("open \"" + key + "\" type waveaudio alias mp3file alias other"), rtl::kMciMalformed},
      {U("open \"" + key + "\" type waveaudio alias mp3file wait"), rtl::kMciMalformed},
      {U("open \"\" type waveaudio alias mp3file"), rtl::kMciMalformed},
      {U("open \"" + key + "\" type sequencer alias mp3file"), rtl::kMciUnsupportedType},
      {u"play", rtl::kMciMalformed},
      {u"stop mp3file now", rtl::kMciMalformed},
      {u"close mp3file mp3file", rtl::kMciMalformed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mciSendString(c.command), c.expected) << rtl::Utf16ToUtf8(c.command);
    EXPECT_EQ(mciSendString(u"close mp3file"), rtl::kMciUnknownAlias) << rtl::Utf16ToUtf8(c.command);
  }
}

TEST_F(MciTest, OneDeviceUnderOneAliasUntilItIsClosed) {
  ASSERT_TRUE(soundtest::WaitForOutput());
  testsupport::WriteBytes(Path("key.wav"), ShortWave());
  const std::u16string open = OpenCommand(Path("key.wav"));
  const Step steps[] = {
      {open, rtl::kMciOk},
      {open, rtl::kMciAliasInUse},
      {OpenCommand(Path("key.wav"), "other"), rtl::kMciOutputBusy},
      {u"play other", rtl::kMciUnknownAlias},
      {u"play mp3file", rtl::kMciOk},
      {u"play mp3file", rtl::kMciOk},
      {u"stop mp3file", rtl::kMciOk},
      {u"stop mp3file", rtl::kMciOk},
      {u"close mp3file", rtl::kMciOk},
      {u"close mp3file", rtl::kMciUnknownAlias},
      {u"stop mp3file", rtl::kMciUnknownAlias},
      // Keywords and the alias without regard to case; the text ends at its first zero unit.
      {U("OPEN \"" + Path("key.wav") + "\" TYPE WaveAudio ALIAS Mp3File"), rtl::kMciOk},
      {u"Play MP3FILE", rtl::kMciOk},
      {std::u16string(u"close mp3file\0 trailing", 23), rtl::kMciOk},
      {OpenCommand(Path("key.wav"), "other"), rtl::kMciOk},
      {u"close other", rtl::kMciOk},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(mciSendString(s.command), s.expected) << rtl::Utf16ToUtf8(s.command);
  }
}

TEST_F(MciTest, TheLastBackslashOfThePathSeparatesFolderAndFileName) {
  // Folders with blanks, with a backslash of their own (an ordinary character on Linux), and the
  // doubled separator that a root folder gives.
  ASSERT_TRUE(soundtest::WaitForOutput());
  for (const char* folder : {"my chat", "a\\b", "日本語 フォルダ"}) {
    mkdir(Path(folder).c_str(), 0755);
    testsupport::WriteBytes(Path(folder) + "/typewriter-key-1.wav", ShortWave());
  }
  testsupport::WriteBytes(Path("typewriter-key-1.wav"), ShortWave());
  for (const std::string& path :
       {Path("my chat") + "\\typewriter-key-1.wav", Path("a\\b") + "\\typewriter-key-1.wav",
        Path("日本語 フォルダ") + "\\typewriter-key-1.wav", work.path() + "/\\typewriter-key-1.wav"}) {
    EXPECT_EQ(mciSendString(OpenCommand(path)), rtl::kMciOk) << path;
    EXPECT_EQ(mciSendString(u"close mp3file"), rtl::kMciOk) << path;
  }
}

}  // namespace
