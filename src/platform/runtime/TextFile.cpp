#include "TextFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "AppendJournal.h"
#include "CodePage.h"
#include "FileSystem.h"
#include "Unicode.h"

namespace rtl {

__thread int InOutRes = 0;

namespace {

// The name of the file whose operation recorded the code (the words of code 3 show it).
thread_local std::u16string g_inOutResName;

constexpr size_t kMaxNameUnits = 259;
constexpr size_t kHoldBack = 64 * 1024;  // written text held back before it goes out
constexpr size_t kEndProbe = 128;         // how far back appending looks for the end-of-data byte
constexpr char kEndOfData = 0x1A;
// A reader of a file with a record waits out other processes' locks this often, this long.
constexpr int kFinishAttempts = 100;
constexpr auto kFinishPause = std::chrono::milliseconds(2);

void Record(TextFile& f, int code) {
  InOutRes = code;
  g_inOutResName = f.name;
}

void RecordErrno(TextFile& f, int err) { Record(f, ErrnoToCode(err)); }

void CloseDescriptor(int fd) {
  // The descriptor is gone after close even when it reports a failure; never retried.
  close(fd);
}

void ForgetState(TextFile& f) {
  f.fd = -1;
  f.mode = TextFileMode::Closed;
  std::string().swap(f.buffer);
  f.pos = f.end = 0;
  f.dataEnded = false;
  f.openLength = f.lineStart = f.written = 0;
}

// Closes what the file still has open and checks that it is bound to a name that can be opened; on
// a failure the code is recorded and false returned.
bool ReadyToOpen(TextFile& f) {
  if (f.fd >= 0) CloseFile(f);
  if (f.codePage.empty()) {
    Record(f, kErrorFileNotAssigned);
    return false;
  }
  if (!f.nameValid) {
    Record(f, f.name.empty() ? kErrorFileNotFound : kErrorInvalidName);
    return false;
  }
  return true;
}

// Opens the bound file with the given flags under the lock (FileSystem's OpenLocked). On a failure
// the code is recorded, nothing stays open, and -1 is returned.
int OpenBound(TextFile& f, int flags, int lockOp) {
  if (!ReadyToOpen(f)) return -1;
  int code = 0;
  const int fd = rtl::OpenLocked(f.path, flags, lockOp, code);
  if (fd < 0) Record(f, code);
  return fd;
}

void StartWriting(TextFile& f, int fd, int64_t length) {
  f.fd = fd;
  f.mode = TextFileMode::Output;
  f.buffer.clear();
  f.pos = 0;
  f.dataEnded = false;
  f.openLength = f.lineStart = f.written = length;
}

// Writes every held-back byte at the end of the file, looping over short writes; a file with a record
// (AssignJournal) has them recorded beside it first and the record removed after. When a write fails,
// the file is cut back to where the unfinished line began, so no part of it stays, and the code is
// recorded. Returns false then.
bool WriteHeldBack(TextFile& f) {
  if (!f.journalPath.empty()) {
    const int code = BeginAppend(f.journalPath, f.fd, f.written, f.buffer);
    if (code != 0) {
      f.buffer.clear();
      Record(f, code);
      return false;
    }
  }
  const int err = WriteAt(f.fd, f.buffer, f.written);
  if (err != 0) {
    (void)!ftruncate(f.fd, static_cast<off_t>(f.lineStart));
    f.written = f.lineStart;
  } else {
    f.written += static_cast<int64_t>(f.buffer.size());
  }
  f.buffer.clear();
  // The record goes while the lock is still held, also after a cut-back: no other process may
  // complete a line whose write failed.
  const int code = f.journalPath.empty() ? 0 : EndAppend(f.journalPath);
  if (err != 0) {
    RecordErrno(f, err);
    return false;
  }
  if (code != 0) {
    Record(f, code);
    return false;
  }
  return true;
}

bool CheckInput(TextFile& f) {
  if (f.mode == TextFileMode::Input) return true;
  Record(f, f.mode == TextFileMode::Closed ? kErrorFileNotOpen : kErrorNotOpenForInput);
  return false;
}

bool CheckOutput(TextFile& f) {
  if (f.mode == TextFileMode::Output) return true;
  Record(f, f.mode == TextFileMode::Closed ? kErrorFileNotOpen : kErrorNotOpenForOutput);
  return false;
}

// One read(2) into `to`, retried when interrupted. Returns the count, or -1 with the code recorded.
ssize_t ReadOnce(TextFile& f, char* to, size_t want) {
  ssize_t n;
  do {
    n = read(f.fd, to, want);
  } while (n < 0 && errno == EINTR);
  if (n < 0) RecordErrno(f, errno);
  return n;
}

// The data ends at the first 0x1A: returns how many of the n bytes come before it, and marks the data
// ended when one stands there.
size_t CutAtEndOfData(TextFile& f, const char* bytes, size_t n) {
  if (const void* end = std::memchr(bytes, kEndOfData, n)) {
    f.dataEnded = true;
    return static_cast<size_t>(static_cast<const char*>(end) - bytes);
  }
  return n;
}

// Reads the next piece of the file behind the bytes not yet consumed (which move to the front of the
// buffer). The buffer only grows, and is never cleared: bytes past `end` are room, not data. The data
// ends at the first 0x1A: nothing from it on enters the buffer. Returns false when nothing more came:
// the data has ended, or a read failed (its code recorded).
bool Fill(TextFile& f) {
  if (f.dataEnded) return false;
  if (f.pos > 0) {
    std::memmove(&f.buffer[0], f.buffer.data() + f.pos, f.end - f.pos);
    f.end -= f.pos;
    f.pos = 0;
  }
  const size_t old = f.end;
  size_t want = std::max<size_t>(f.pieceSize, 1);
  if (f.buffer.size() < old + want) {
    // The room is cleared as it grows: of a regular file, no more is asked for than it still holds
    // and one byte (which shows its end, or what came since).
    struct stat st;
    const off_t at = lseek(f.fd, 0, SEEK_CUR);
    if (at >= 0 && fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= at &&
        static_cast<uint64_t>(st.st_size - at) < want) {
      want = static_cast<size_t>(st.st_size - at) + 1;
    }
    if (f.buffer.size() < old + want) f.buffer.resize(std::max(old + want, f.buffer.size() * 2));
  }
  const ssize_t n = ReadOnce(f, &f.buffer[old], want);
  if (n < 0) return false;
  if (n == 0) {
    f.dataEnded = true;
    return false;
  }
  f.end = old + CutAtEndOfData(f, &f.buffer[old], static_cast<size_t>(n));
  return f.end > old;
}

}  // namespace

int IOResult() {
  const int code = InOutRes;
  InOutRes = 0;
  g_inOutResName.clear();
  return code;
}

void IOCheck() {
  if (InOutRes == 0) return;
  const int code = InOutRes;
  const std::u16string name = std::move(g_inOutResName);
  InOutRes = 0;
  g_inOutResName.clear();
  throw EInOutError(code, InOutErrorMessage(code, name));
}

TextFile::TextFile() = default;

TextFile::~TextFile() {
  if (fd < 0) return;
  const int code = InOutRes;
  std::u16string name = g_inOutResName;
  CloseFile(*this);
  InOutRes = code;
  g_inOutResName = std::move(name);
}

void AssignFile(TextFile& f, const std::u16string& name) {
  if (f.fd >= 0) CloseFile(f);
  f.name = name;
  f.journalPath.clear();
  f.codePage = AnsiCodePage();
  f.path.clear();
  f.nameValid = NameToPath(name, f.path) && name.size() <= kMaxNameUnits;
  if (name.size() > kMaxNameUnits || name.find(u'\0') != std::u16string::npos) {
    Record(f, kErrorInvalidName);
  }
}

void AssignJournal(TextFile& f, const std::u16string& recordName) {
  f.journalPath.clear();
  if (!NameToPath(recordName, f.journalPath) || recordName.size() > kMaxNameUnits) {
    f.journalPath.clear();
    Record(f, kErrorInvalidName);
  }
}

void Reset(TextFile& f) {
  if (!ReadyToOpen(f)) return;
  int code = 0;
  int fd = -1;
  for (int attempt = 1;; ++attempt) {
    if (attempt > kFinishAttempts) {
      code = LockConflictCode();
      break;
    }
    fd = OpenLocked(f.path, O_RDONLY, LOCK_SH, code);
    if (fd >= 0) {
      if (f.journalPath.empty() || !AppendPending(f.journalPath)) break;
      // A killed process left an append unfinished. It is finished under the exclusive lock before
      // anything is read; the shared lock goes first, so two readers that both find it never hold
      // each other up.
      CloseDescriptor(fd);
      fd = -1;
      const int writer = OpenLocked(f.path, O_RDWR, LOCK_EX, code);
      if (writer >= 0) {
        code = FinishPendingAppend(f.journalPath, writer);
        CloseDescriptor(writer);
        if (code == 0) continue;
      }
    }
    if (code != LockConflictCode() || f.journalPath.empty()) break;
    // Another process holds the file: one finishing an append (it may just have removed the record),
    // one appending, or a reader while this one would finish. Each holds it only briefly, so the
    // conflict is waited out; a lock that stays gives the conflict.
    std::this_thread::sleep_for(kFinishPause);
  }
  if (fd < 0) {
    Record(f, code);
    return;
  }
  f.fd = fd;
  f.mode = TextFileMode::Input;
  f.buffer.clear();
  f.pos = f.end = 0;
  f.dataEnded = false;
}

void Rewrite(TextFile& f) {
  // Opened without O_TRUNC: the file is emptied only once the lock is ours, so a file that another
  // process holds is never emptied.
  const int fd = OpenBound(f, O_WRONLY | O_CREAT, LOCK_EX);
  if (fd < 0) return;
  if (ftruncate(fd, 0) != 0) {
    RecordErrno(f, errno);
    CloseDescriptor(fd);
    return;
  }
  StartWriting(f, fd, 0);
}

namespace {

// Opens the file for writing at its end under an exclusive lock, after the end-of-data rule.
void OpenAtEnd(TextFile& f, int flags) {
  const int fd = OpenBound(f, flags, LOCK_EX);
  if (fd < 0) return;
  if (!f.journalPath.empty()) {
    // An append that a killed process left unfinished is finished before anything else.
    const int code = FinishPendingAppend(f.journalPath, fd);
    if (code != 0) {
      Record(f, code);
      CloseDescriptor(fd);
      return;
    }
  }
  struct stat st;
  int err = 0;
  int64_t length = 0;
  if (fstat(fd, &st) != 0) {
    err = errno;
  } else {
    // The end-of-data rule: the first 0x1A among the last bytes is cut off with all that follows it.
    length = st.st_size;
    char tail[kEndProbe];
    const size_t want = static_cast<size_t>(std::min<int64_t>(length, kEndProbe));
    size_t got = 0;
    while (got < want) {
      const ssize_t n = pread(fd, tail + got, want - got, static_cast<off_t>(length - want + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) err = errno;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (err == 0) {
      if (const void* end = std::memchr(tail, kEndOfData, got)) {
        length = length - static_cast<int64_t>(want) + (static_cast<const char*>(end) - tail);
        if (ftruncate(fd, static_cast<off_t>(length)) != 0) err = errno;
      }
    }
    if (err == 0 && lseek(fd, static_cast<off_t>(length), SEEK_SET) < 0) err = errno;
  }
  if (err != 0) {
    RecordErrno(f, err);
    CloseDescriptor(fd);
    return;
  }
  StartWriting(f, fd, length);
}

}  // namespace

void Append(TextFile& f) { OpenAtEnd(f, O_RDWR); }

void AppendOrCreate(TextFile& f) { OpenAtEnd(f, O_RDWR | O_CREAT); }

void Write(TextFile& f, std::u16string_view text) {
  if (!CheckOutput(f)) return;
  f.buffer += WideToCodePage(f.codePage, text);
  if (f.buffer.size() >= kHoldBack) WriteHeldBack(f);
}

void Writeln(TextFile& f, std::u16string_view text) {
  if (!CheckOutput(f)) return;
  f.buffer += WideToCodePage(f.codePage, text);
  f.buffer += "\r\n";
  if (WriteHeldBack(f)) f.lineStart = f.written;
}

bool Eof(TextFile& f) {
  if (!CheckInput(f)) return true;
  if (f.pos < f.end) return false;
  return !Fill(f);
}

void ReadlnBytes(TextFile& f, std::string& line) {
  line.clear();
  if (!CheckInput(f)) return;
  size_t scanned = 0;  // bytes after pos known to hold no LF
  for (;;) {
    const char* base = f.buffer.data();
    const size_t from = f.pos + scanned;
    if (const void* lf = std::memchr(base + from, '\n', f.end - from)) {
      const size_t end = static_cast<size_t>(static_cast<const char*>(lf) - base);
      AppendWithoutCRs(line, std::string_view(base + f.pos, end - f.pos));
      f.pos = end + 1;
      return;
    }
    scanned = f.end - f.pos;
    if (!Fill(f)) {
      AppendWithoutCRs(line, std::string_view(f.buffer.data() + f.pos, f.end - f.pos));
      f.pos = f.end;
      return;
    }
  }
}

void Readln(TextFile& f, std::u16string& line) {
  thread_local std::string bytes;
  ReadlnBytes(f, bytes);
  line = CodePageToWide(f.codePage, bytes);
  if (bytes.capacity() > kHoldBack) std::string().swap(bytes);
}

std::string_view ReadLines(TextFile& f) {
  if (!CheckInput(f)) return {};
  size_t scanned = 0;  // bytes after pos known to hold no LF
  for (;;) {
    const char* base = f.buffer.data();
    const size_t from = f.pos + scanned;
    if (from < f.end) {
      if (const void* lf = memrchr(base + from, '\n', f.end - from)) {
        const size_t start = f.pos;
        f.pos = static_cast<size_t>(static_cast<const char*>(lf) - base) + 1;
        return std::string_view(base + start, f.pos - start);
      }
    }
    scanned = f.end - f.pos;
    if (!Fill(f)) {
      const size_t start = f.pos;
      f.pos = f.end;
      return std::string_view(f.buffer.data() + start, f.pos - start);
    }
  }
}

size_t ReadData(TextFile& f, char* to, size_t want) {
  if (!CheckInput(f) || want == 0) return 0;
  if (f.pos < f.end) {
    const size_t n = std::min(want, f.end - f.pos);
    std::memcpy(to, f.buffer.data() + f.pos, n);
    f.pos += n;
    return n;
  }
  if (f.dataEnded) return 0;
  const ssize_t n = ReadOnce(f, to, want);
  if (n <= 0) {
    if (n == 0) f.dataEnded = true;
    return 0;
  }
  return CutAtEndOfData(f, to, static_cast<size_t>(n));
}

size_t ReadBytesAt(TextFile& f, int64_t offset, char* to, size_t want) {
  if (!CheckInput(f) || want == 0) return 0;
  ssize_t n;
  do {
    n = pread(f.fd, to, want, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    RecordErrno(f, errno);
    return 0;
  }
  return static_cast<size_t>(n);
}

void CloseFile(TextFile& f) {
  if (f.fd < 0) return;
  if (f.mode == TextFileMode::Output) {
    if (!f.buffer.empty()) WriteHeldBack(f);
    // A failure that shows only at closing (a network file system reports late writes there) cuts
    // the file back to its length at opening: a second descriptor keeps the file and its lock for
    // that until the end.
    const int keep = fcntl(f.fd, F_DUPFD_CLOEXEC, 0);
    if (close(f.fd) != 0) {
      const int err = errno;
      if (keep >= 0) (void)!ftruncate(keep, static_cast<off_t>(f.openLength));
      RecordErrno(f, err);
    }
    if (keep >= 0 && close(keep) != 0) RecordErrno(f, errno);
  } else if (close(f.fd) != 0) {
    RecordErrno(f, errno);
  }
  ForgetState(f);
}

}  // namespace rtl
