#include "FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CodePage.h"
#include "Unicode.h"

namespace rtl {

bool NameToPath(const std::u16string& name, std::string& path) {
  if (name.empty() || name.find(u'\0') != std::u16string::npos) return false;
  path = Utf16ToUtf8(name);
  return true;
}

void SplitPath(const std::string& path, std::string& folder, std::string& base) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    base = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
}

int TakeLock(int fd, int lockOp) {
  int r;
  do {
    r = flock(fd, lockOp | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : errno;
}

namespace {

// Whether the folder's listing holds the path's last part as a regular file.
bool ListedAsRegularFile(const std::string& path) {
  std::string folder, base;
  SplitPath(path, folder, base);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (base == entry->d_name) {
      found = entry->d_type == DT_REG;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

bool FileExists(const std::u16string& name) {
  std::string path;
  if (!NameToPath(name, path)) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    // Not there, or no such name can be: absent. Any other reason (the folder may be listed but not
    // searched, say): the folder's listing decides.
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == EINVAL) return false;
    return ListedAsRegularFile(path);
  }
  if (S_ISREG(st.st_mode)) return true;
  // A folder, device, FIFO or socket is no file; neither is a link to one.
  if (!S_ISLNK(st.st_mode)) return false;
  // A link: its target must be a regular file that opens for reading. Locks are advisory, so another
  // process's lock never refuses the opening itself; such a target counts.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

int ErrnoToCode(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return kErrorFileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return kErrorAccessDenied;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case ENAMETOOLONG:
      return kErrorInvalidName;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrorDiskFull;
    default:
      return kErrorOtherErrnoBase + err;
  }
}

int LockConflictCode() { return kErrorSharingViolation; }

int OpenLockedFile(const std::string& path, int flags, int lockOp, struct stat& st, int& err) {
  // Only a regular file (after links) is opened: a folder, device, FIFO or socket is refused before
  // any opening, so nothing ever waits on it, reads it without end or writes into it.
  auto refusal = [](const struct stat& s) { return S_ISDIR(s.st_mode) ? EISDIR : EACCES; };
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    err = refusal(st);
    return -1;
  }
  // O_NONBLOCK keeps the opening of a FIFO put in its place meanwhile from hanging (ENXIO when it
  // has no reader); it is taken off again below.
  const int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    err = (errno == ENXIO) ? EACCES : errno;
    return -1;
  }
  err = 0;
  if (fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = refusal(st);
  } else {
    const int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) err = errno;
  }
  if (err == 0) err = TakeLock(fd, lockOp);
  if (err == 0) return fd;
  // The descriptor is gone after close even when it reports a failure; never retried.
  close(fd);
  return -1;
}

int OpenLocked(const std::string& path, int flags, int lockOp, int& code) {
  struct stat st;
  int err = 0;
  const int fd = OpenLockedFile(path, flags, lockOp, st, err);
  if (fd < 0) code = (err == EWOULDBLOCK) ? LockConflictCode() : ErrnoToCode(err);
  return fd;
}

int WriteAt(int fd, std::string_view bytes, int64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return (n < 0) ? errno : EIO;
  }
  return 0;
}

std::u16string InOutErrorMessage(int code) { return InOutErrorMessage(code, {}); }

std::u16string InOutErrorMessage(int code, std::u16string_view fileName) {
  switch (code) {
    case kErrorFileNotFound:
      return u"指定されたファイルが見つかりません";
    case kErrorInvalidName:
      return u"不正なファイル名 - " + std::u16string(fileName);
    case kErrorTooManyOpenFiles:
      return u"開かれたファイルが多すぎます。";
    case kErrorAccessDenied:
      return u"ファイルへのアクセスが拒否されました";
    case kErrorReadPastEnd:
      return u"ファイルの末尾以降を読み取りました";
    case kErrorDiskWrite:
      return u"ディスクがいっぱいです";
    case kErrorInvalidNumber:
      return u"入力値が数値ではありません";
    default:
      return u"I/O エラー " + Utf8ToUtf16(std::to_string(code));
  }
}

std::u16string SysErrorMessage(int err) {
  // The user's locale, for the language of the words and the code page they come in.
  static const locale_t userLocale = [] {
    locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    return loc ? loc : newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  }();
  if (!userLocale) return Utf8ToUtf16(std::strerror(err));
  const char* codeset = nl_langinfo_l(CODESET, userLocale);
  return CodePageToWide(AnsiCodePageForCodeset(codeset ? codeset : ""), strerror_l(err, userLocale));
}

}  // namespace rtl
