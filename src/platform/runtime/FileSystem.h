// Runtime room. Files and their failure codes: the locked open, the existence test, the
// Windows-style codes recorded by a failed file operation, and the words of the I/O error box.
#pragma once
#include <cstdint>
#include <sys/stat.h>

#include <string>
#include <string_view>

namespace rtl {

// Failure codes as the I/O check reports them.
enum : int {
  kErrorFileNotFound = 2,
  kErrorInvalidName = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorSharingViolation = 32,
  kErrorReadPastEnd = 100,
  kErrorDiskWrite = 101,
  kErrorFileNotAssigned = 102,
  kErrorFileNotOpen = 103,
  kErrorNotOpenForInput = 104,
  kErrorNotOpenForOutput = 105,
  kErrorInvalidNumber = 106,
  kErrorDiskFull = 112,
  // An errno outside the table reads as this base plus the errno.
  kErrorOtherErrnoBase = 0x20000000,
};

// True when the name refers to an existing regular file. A symbolic link counts when it leads to a
// regular file that opens for reading or is held by another process's exclusive lock; a dangling
// link, a folder, a device, a FIFO or a socket (or a link to one) is absent. When the entry's status
// cannot be read for another reason than its absence (a folder that may be listed but not searched),
// the folder's listing decides: an entry listed there as a regular file counts. Never fails.
bool FileExists(const std::u16string& name);

// The failure code for an errno of a file operation (ENOENT -> 2, EACCES -> 5, ENOSPC -> 112, ...).
// An errno outside the table gets kErrorOtherErrnoBase + errno.
int ErrnoToCode(int err);
// The code of a sharing conflict: another process holds a lock on the file.
int LockConflictCode();

// Opens the path (flags as for open(2), O_CLOEXEC and O_NOCTTY added, mode 0666 for a created
// file) and takes flock(lockOp) without waiting: LOCK_SH for a reader, LOCK_EX for a writer.
// Returns the descriptor, blocking again, locked. Only a regular file (after links) is opened: a
// directory, device, FIFO or socket gives 5 without being opened. On a failure nothing stays open,
// -1 is returned and code says why: LockConflictCode() when another process holds a conflicting
// lock, 5 for an entry that is no regular file, else ErrnoToCode. Opening never waits. Records
// nothing.
int OpenLocked(const std::string& path, int flags, int lockOp, int& code);
// The same, with what a caller needs besides the code: the errno of a failure (EISDIR for a folder,
// EACCES for any other entry that is not a regular file, EWOULDBLOCK for another process's lock)
// and, on success, the file's status.
int OpenLockedFile(const std::string& path, int flags, int lockOp, struct stat& st, int& err);

// Writes all the bytes at the offset, looping over short writes and interruptions. 0, or the errno
// of the write that failed (EIO when one wrote nothing).
int WriteAt(int fd, std::string_view bytes, int64_t offset);

// Takes flock(lockOp) on the descriptor without waiting (an interruption is retried). 0, or the
// errno: EWOULDBLOCK when another process holds a conflicting lock.
int TakeLock(int fd, int lockOp);

// Cuts a path at its last '/': the folder ("." when there is none, "/" for the root) and the name.
void SplitPath(const std::string& path, std::string& folder, std::string& base);

// The file-system path for a file name (UTF-8). False when the name cannot stand for a path: it is
// empty or holds U+0000.
bool NameToPath(const std::u16string& name, std::string& path);

// The words of the I/O error box for a failure code. The words of code 3 hold the file's name in
// place of %s (the first form leaves it empty).
std::u16string InOutErrorMessage(int code);
std::u16string InOutErrorMessage(int code, std::u16string_view fileName);
// The system's description of an errno, in the user's locale.
std::u16string SysErrorMessage(int err);

}  // namespace rtl
