// The exact command texts of the sound cue. A recorder stands in for the command interpreter here
// (a test double of the interpreter only); everything above it (the cue, the current directory
// from getcwd) is real.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Mci.h"
#include "TestSupport.h"
#include "TypingSound.h"
#include "Unicode.h"

namespace {

std::u16string U(const std::string& s) { return rtl::Utf8ToUtf16(s); }

class CueCommandsTest : public ::testing::Test {
 protected:
  // Records every command and answers each with the given result.
  void Record(int result) {
    rtl::SetMciCommandSink([this, result](const std::u16string& command) {
      sent.push_back(command);
      return result;
    });
  }
  void TearDown() override { rtl::SetMciCommandSink(nullptr); }

  std::vector<std::u16string> sent;
};

TEST_F(CueCommandsTest, FourCommandsInOrderWithTheFolderAsReported) {
  testsupport::TempWorkDir work;
  const bool madeChat = mkdir("/tmp/chat", 0755) == 0;
  mkdir((work.path() + "/my chat").c_str(), 0755);
  const struct {
    std::string folder;
    std::u16string sound;
    std::u16string open;
  } cases[] = {
      {"/tmp/chat", TypewriterKeySound,
       u"open \"/tmp/chat\\typewriter-key-1.wav\" type \"waveaudio\" alias mp3file"},
      {"/tmp/chat", TypewriterReturnSound,
       u"open \"/tmp/chat\\typewriter-return-1.wav\" type \"waveaudio\" alias mp3file"},
      {work.path() + "/my chat", TypewriterKeySound,
       U("open \"" + work.path() + "/my chat\\typewriter-key-1.wav\" type \"waveaudio\" alias mp3file")},
      // The root folder is reported with its one '/', and the separator follows it.
      {"/", TypewriterReturnSound, u"open \"/\\typewriter-return-1.wav\" type \"waveaudio\" alias mp3file"},
  };
  // Whatever each command returns, all four are sent.
  for (int result : {rtl::kMciOk, rtl::kMciFileNotFound, rtl::kMciUnknownAlias}) {
    for (const auto& c : cases) {
      ASSERT_EQ(chdir(c.folder.c_str()), 0);
      sent.clear();
      Record(result);
      PlayTypingSound(c.sound);
      const std::vector<std::u16string> expected = {u"stop mp3file", u"close mp3file", c.open,
                                                    u"play mp3file"};
      EXPECT_EQ(sent, expected) << c.folder << " result " << result;
    }
  }
  ASSERT_EQ(chdir(work.path().c_str()), 0);
  if (madeChat) rmdir("/tmp/chat");
}

TEST_F(CueCommandsTest, TheFolderIsAskedAnewAtEveryCue) {
  testsupport::TempWorkDir work;
  mkdir("one", 0755);
  mkdir("two", 0755);
  Record(rtl::kMciOk);
  ASSERT_EQ(chdir("one"), 0);
  PlayTypingSound(TypewriterKeySound);
  ASSERT_EQ(chdir("../two"), 0);
  PlayTypingSound(TypewriterKeySound);
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(sent[2], U("open \"" + work.path() + "/one\\typewriter-key-1.wav\" type \"waveaudio\" alias mp3file"));
  EXPECT_EQ(sent[6], U("open \"" + work.path() + "/two\\typewriter-key-1.wav\" type \"waveaudio\" alias mp3file"));
}

}  // namespace
