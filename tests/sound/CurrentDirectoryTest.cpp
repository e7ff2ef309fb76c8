// The current directory as the program's text: from getcwd, with no length limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "CurrentDirectory.h"
#include "TestSupport.h"
#include "Unicode.h"

namespace {

TEST(CurrentDirectoryTest, ReportsTheFolderWithoutLengthLimit) {
  testsupport::TempWorkDir work;
  // A folder with blanks and Japanese, one longer than 260 units, and one of some thousand bytes
  // (longer than the first buffer the query tries).
  std::string deep = work.path() + "/会話 フォルダ";
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  const std::string segment(200, 'd');
  std::string longer = deep;
  std::vector<std::string> folders = {deep};
  while (longer.size() < 3000) {
    longer += "/" + segment;
    ASSERT_EQ(mkdir(longer.c_str(), 0755), 0);
    folders.push_back(longer);
  }
  for (const std::string& folder : {work.path(), deep, folders[2], longer, std::string("/")}) {
    ASSERT_EQ(chdir(folder.c_str()), 0) << folder;
    EXPECT_EQ(rtl::GetCurrentDir(), rtl::Utf8ToUtf16(folder)) << folder.size();
  }
}

TEST(CurrentDirectoryTest, EmptyWhenTheFolderWasRemoved) {
  testsupport::TempWorkDir work;
  ASSERT_EQ(mkdir("gone", 0755), 0);
  ASSERT_EQ(chdir("gone"), 0);
  ASSERT_EQ(rmdir((work.path() + "/gone").c_str()), 0);
  EXPECT_EQ(rtl::GetCurrentDir(), u"");
}

}  // namespace
