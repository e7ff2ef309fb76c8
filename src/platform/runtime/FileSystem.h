// Files and their failure codes: the existence test, the Windows-style codes recorded by a failed
// file operation, and the words of the I/O error box.
#pragma once
#include <string>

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
  kErrorInvalidNumber = 106,
  kErrorDiskFull = 112,
  // An errno outside the table reads as this base plus the errno.
  kErrorOtherErrnoBase = 0x20000000,
};

// True when the name refers to an existing entry that is not a directory. A symbolic link counts
// when it does not lead to a directory and its target opens for reading or is held by another
// process's exclusive lock; a dangling link is absent. Never fails.
bool FileExists(const std::u16string& name);

// The failure code for an errno of a file operation (ENOENT -> 2, EACCES -> 5, ENOSPC -> 112, ...).
// An errno outside the table gets kErrorOtherErrnoBase + errno.
int ErrnoToCode(int err);
// The code of a sharing conflict: another process holds a lock on the file.
int LockConflictCode();

// The words of the I/O error box for a failure code.
std::u16string InOutErrorMessage(int code);
// The system's description of an errno, in the user's locale.
std::u16string SysErrorMessage(int err);

}  // namespace rtl
