/*
 * Provides the tests' helpers: a temporary folder that is entered when created and left and
 * deleted when destroyed, whole-file byte reads and writes, and running a function in a forked
 * child whose exit status carries its result. The child can first drop to uid/gid 65534, and a
 * time limit makes the parent poll and kill the child. LockHolder and UnixSocket keep a lock or a
 * listening socket for the object's lifetime. LockHolder's constructor blocks on a pipe until its
 * child reports whether flock succeeded.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace testsupport {

TempWorkDir::TempWorkDir(const std::string& under) {
  std::vector<char> buf(4096);
  if (getcwd(buf.data(), buf.size())) previous_ = buf.data();
  std::string tmpl = under + "/korimelta-test-XXXXXX";
  // mkdtemp rewrites the six X's in place, so the buffer must be writable.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  // Lets a child that dropped to 65534 create files here.
  chmod(path_.c_str(), 0777);
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

TempWorkDir::~TempWorkDir() {
  if (!previous_.empty()) (void)chdir(previous_.c_str());
  std::error_code ec;
  // Make everything writable again so that a read-only fixture can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    chmod(it->path().c_str(), 0777);
  }
  // The error_code overloads keep the destructor from throwing.
  std::filesystem::remove_all(path_, ec);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat makes a dangling symlink count as existing.
  return lstat(path.c_str(), &st) == 0;
}

namespace {

int RunForked(const std::function<int()>& fn, bool dropPrivileges, int limitMs = -1) {
  const pid_t pid = fork();
  if (pid < 0) return 255;
  if (pid == 0) {
    if (dropPrivileges && geteuid() == 0) {
      // Groups and gid go first, because once setresuid gives up root the other calls are refused;
      // 254 marks a failed drop.
      if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
          setresuid(65534, 65534, 65534) != 0) {
        _exit(254);
      }
    }
    int rc = 255;
    try {
      rc = fn();
    } catch (...) {
      rc = 255;
    }
    _exit(rc);
  }
  int status = 0;
  if (limitMs >= 0) {
    // Each pass sleeps 1 ms, so limitMs counts passes: 20000 allows about 20 s plus call overhead.
    for (int waited = 0;; ++waited) {
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) break;
      if (r < 0) return 255;
      if (waited >= limitMs) {
        kill(pid, SIGKILL);
        // Reaps the killed child so no zombie is left.
        waitpid(pid, &status, 0);
        return kTimedOut;
      }
      usleep(1000);
    }
  } else if (waitpid(pid, &status, 0) < 0) {
    return 255;
  }
  // A child ended by a signal yields 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

}  // namespace

int RunInChild(const std::function<int()>& fn) { return RunForked(fn, false); }

int RunInChild(const std::function<int()>& fn, int limitMs) { return RunForked(fn, false, limitMs); }

int RunUnprivileged(const std::function<int()>& fn) { return RunForked(fn, true); }

LockHolder::LockHolder(const std::string& path, int lockOp) {
  int ready[2], release[2];
  if (pipe(ready) != 0) return;
  if (pipe(release) != 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    close(release[1]);
    const int fd = open(path.c_str(), O_RDONLY);
    const char ok = (fd >= 0 && flock(fd, lockOp) == 0) ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    char c;
    (void)!read(release[0], &c, 1);  // returns when the parent closes its end
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  release_ = release[1];
  char ok = 'n';
  // If the child dies before writing, read returns 0 and holding_ stays false.
  if (pid_ > 0 && read(ready[0], &ok, 1) == 1) holding_ = (ok == 'y');
  close(ready[0]);
}

LockHolder::~LockHolder() {
  if (release_ >= 0) close(release_);
  if (pid_ > 0) {
    int status;
    waitpid(pid_, &status, 0);
  }
}

UnixSocket::UnixSocket(const std::string& path) {
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The length check leaves room for a NUL, since copy writes none and addr was zero-filled.
  if (fd_ < 0 || path.size() >= sizeof addr.sun_path) return;
  path.copy(addr.sun_path, path.size());
  listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 1) == 0;
}

UnixSocket::~UnixSocket() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace testsupport
