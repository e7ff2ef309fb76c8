// Helpers shared by the tests: a fresh temporary working folder, file fixtures as bytes, and
// running one step as an unprivileged user (root ignores file permissions).
#pragma once
#include <functional>
#include <string>

namespace testsupport {

// Creates a fresh folder under /tmp (mode 0777 so an unprivileged child can use it) and makes it the
// current directory; the destructor goes back and removes the folder with everything in it.
class TempWorkDir {
 public:
  TempWorkDir();
  ~TempWorkDir();
  TempWorkDir(const TempWorkDir&) = delete;
  TempWorkDir& operator=(const TempWorkDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// Runs fn in a forked child. When this process is root, the child first drops to the user "nobody"
// (uid/gid 65534). Returns the child's exit status: fn's return value, or 255 when it threw or died.
int RunUnprivileged(const std::function<int()>& fn);

}  // namespace testsupport
