// Helpers shared by the tests: a fresh temporary working folder, file fixtures as bytes, and
// running one step as an unprivileged user (root ignores file permissions).
#pragma once
#include <functional>
#include <string>

namespace testsupport {

// Creates a fresh folder under /tmp, or under the folder given (mode 0777 so an unprivileged child
// can use it), and makes it the current directory; the destructor goes back and removes the folder
// with everything in it.
class TempWorkDir {
 public:
  explicit TempWorkDir(const std::string& under = "/tmp");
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

// Runs fn in a forked child (same user) and returns its exit status: fn's return value, or 255 when
// it threw or died.
int RunInChild(const std::function<int()>& fn);
// The same, but a child still running after the time limit is killed and kTimedOut returned.
inline constexpr int kTimedOut = -1;
int RunInChild(const std::function<int()>& fn, int limitMs);

// The same, but when this process is root the child first drops to the user "nobody" (uid/gid
// 65534), since root ignores file permissions.
int RunUnprivileged(const std::function<int()>& fn);

// Another process that opens the file and holds a flock on it (LOCK_EX or LOCK_SH) until this object
// is destroyed. The constructor returns once the lock is held (or has failed: see holding()).
class LockHolder {
 public:
  LockHolder(const std::string& path, int lockOp);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool holding() const { return holding_; }

 private:
  int pid_ = -1;
  int release_ = -1;  // closing it lets the child end
  bool holding_ = false;
};

// A listening Unix socket bound at the path, closed by the destructor (the entry stays).
class UnixSocket {
 public:
  explicit UnixSocket(const std::string& path);
  ~UnixSocket();
  UnixSocket(const UnixSocket&) = delete;
  UnixSocket& operator=(const UnixSocket&) = delete;
  bool listening() const { return listening_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
};

}  // namespace testsupport
