#include "FileSystem.h"

namespace rtl {

bool FileExists(const std::u16string&) { return false; }
int ErrnoToCode(int err) { return kErrorOtherErrnoBase + err; }
int LockConflictCode() { return kErrorSharingViolation; }
std::u16string InOutErrorMessage(int) { return u""; }
std::u16string SysErrorMessage(int) { return u""; }

}  // namespace rtl
