#include "StringListFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "CurrentDirectory.h"
#include "Exceptions.h"
#include "FileSystem.h"

namespace rtl {

namespace {

// Closes a descriptor on every way out.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int d) : fd(d) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

FileStamp StampOf(const struct stat& st) {
  FileStamp stamp;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

std::u16string FullPath(const std::u16string& name) {
  if (!name.empty() && name[0] == u'/') return name;
  std::u16string dir = GetCurrentDir();
  if (dir.empty() || dir.back() != u'/') dir += u'/';
  return dir + name;
}

// The system's words for the errno without the blanks, control characters and full stops at its end.
std::u16string SystemWords(int err) {
  std::u16string words = SysErrorMessage(err);
  while (!words.empty() && (words.back() <= u' ' || words.back() == u'.' || words.back() == 0x7F)) {
    words.pop_back();
  }
  return words;
}

[[noreturn]] void ThrowOpenError(const std::u16string& name, int err) {
  throw EFOpenError(u"ファイル " + FullPath(name) + u" は開けません。 " + SystemWords(err) + u" ");
}

[[noreturn]] void ThrowCreateError(const std::u16string& name, int err) {
  throw EFCreateError(u"ファイル \"" + FullPath(name) + u"\" を作成できません。" + SystemWords(err));
}

[[noreturn]] void ThrowWriteError() { throw EWriteError(u"ストリームへの書き込みエラー"); }

// The path the name leads to: a symbolic link is followed to the file it names, even when that file
// is not there yet (the save then creates it where the link points).
std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(current.c_str(), &target[0], target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return current;
    target.resize(static_cast<size_t>(n));
    if (target[0] != '/') {
      const size_t slash = current.rfind('/');
      if (slash != std::string::npos) target = current.substr(0, slash + 1) + target;
    }
    current = target;
  }
  return current;
}

std::string Join(const std::string& folder, const std::string& base) {
  return folder == "/" ? "/" + base : folder + "/" + base;
}

// Removes the temporary files that killed saves left beside the file. A save in progress holds an
// exclusive lock on its temporary file, so a file that can be locked belongs to no living save.
void RemoveLeftOvers(const std::string& folder, const std::string& base) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const std::string prefix = SavingPrefix(base);
  while (const dirent* entry = readdir(dir)) {
    const std::string entryName = entry->d_name;
    if (entryName.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = Join(folder, entryName);
    Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    struct stat held, named;
    if (fd.fd < 0 || TakeLock(fd.fd, LOCK_EX) != 0) continue;
    if (fstat(fd.fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
      unlink(path.c_str());
    }
  }
  closedir(dir);
}

// Makes a new temporary file beside the file, locked exclusively. Returns the descriptor, or -1 with
// err set.
int CreateTemporary(const std::string& folder, const std::string& base, std::string& tempPath, int& err) {
  static std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(getpid())};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = SavingPrefix(base);
    for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    tempPath = Join(folder, name);
    const int fd = open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      err = errno;
      return -1;
    }
    // Another save's clean-up may take the new file for a left-over before the lock is held: the
    // file is then gone or replaced, and a new one is made.
    struct stat held, named;
    if (TakeLock(fd, LOCK_EX) == 0 && fstat(fd, &held) == 0 && lstat(tempPath.c_str(), &named) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
      return fd;
    }
    close(fd);
  }
  err = EEXIST;
  return -1;
}

// Copies the former file to a new file (for a file system without hard links).
bool CopyTo(const std::string& from, const std::string& to, int& err) {
  Descriptor in(open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (in.fd < 0) {
    err = errno;
    return false;
  }
  Descriptor out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
  if (out.fd < 0) {
    err = errno;
    return false;
  }
  std::string buffer(1 << 20, '\0');
  int64_t copied = 0;
  for (;;) {
    const ssize_t n = read(in.fd, &buffer[0], buffer.size());
    if (n < 0 && errno == EINTR) continue;
    err = n < 0 ? errno : WriteAt(out.fd, std::string_view(buffer.data(), static_cast<size_t>(n)), copied);
    if (err != 0) {
      unlink(to.c_str());
      return false;
    }
    if (n == 0) break;
    copied += n;
  }
  if (fsync(out.fd) != 0) {
    err = errno;
    unlink(to.c_str());
    return false;
  }
  return true;
}

// Keeps the former file under the first free backup name: a second name for the same file (so the
// rename that follows leaves it in place), or a copy where the file system has no hard links.
bool KeepBackup(const std::string& folder, const std::string& base, const std::string& path, int& err) {
  for (int n = 1; n < 1000000; ++n) {
    const std::string backup = Join(folder, BackupName(base, n));
    if (link(path.c_str(), backup.c_str()) == 0) return true;
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != EXDEV && errno != EOPNOTSUPP && errno != EMLINK) {
      err = errno;
      return false;
    }
    if (CopyTo(path, backup, err)) return true;
    if (err != EEXIST) return false;
  }
  err = EEXIST;
  return false;
}

bool NeedsBackup(const FormerFile& former, const struct stat& st) {
  if (st.st_size == 0) return false;
  return !former.known || !former.heldWhole || former.stamp != StampOf(st);
}

void SyncFolder(const std::string& folder) {
  Descriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The log is in place by now; a folder that cannot be flushed (some file systems refuse) changes
  // nothing of that.
  if (dir.fd >= 0) fsync(dir.fd);
}

enum class SaveFailure { None, Create, Write };

// The steps of a save, up to and with the rename. Returns how it failed, with the errno for a create
// failure; on every way out no temporary file stays.
SaveFailure SaveSteps(const std::string& target, std::string_view bytes, FormerFile& former, int& err) {
  std::string folder, base;
  SplitPath(target, folder, base);

  // The checks of a create: nothing in the way that a create refuses.
  Descriptor former_fd;
  struct stat formerSt;
  if (lstat(target.c_str(), &formerSt) == 0) {
    if (S_ISDIR(formerSt.st_mode)) {
      err = EISDIR;
      return SaveFailure::Create;
    }
    // A file nobody may write is read-only, for root too (the rename alone would replace it).
    if ((formerSt.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      err = EACCES;
      return SaveFailure::Create;
    }
    // Held until the end, so no other copy of the program reads or replaces it meanwhile.
    former_fd.fd = OpenLockedFile(target, O_WRONLY, LOCK_EX, formerSt, err);
    if (former_fd.fd < 0) return SaveFailure::Create;
  } else if (errno != ENOENT) {
    err = errno;
    return SaveFailure::Create;
  }

  RemoveLeftOvers(folder, base);
  std::string tempPath;
  Descriptor temp(CreateTemporary(folder, base, tempPath, err));
  if (temp.fd < 0) return SaveFailure::Create;
  // The file keeps the permissions it had.
  if (former_fd.fd >= 0) fchmod(temp.fd, formerSt.st_mode & 07777);

  struct stat newSt;
  if (WriteAt(temp.fd, bytes, 0) != 0 || fsync(temp.fd) != 0 || fstat(temp.fd, &newSt) != 0) {
    unlink(tempPath.c_str());
    return SaveFailure::Write;
  }
  if (former_fd.fd >= 0 && NeedsBackup(former, formerSt) && !KeepBackup(folder, base, target, err)) {
    unlink(tempPath.c_str());
    return SaveFailure::Create;
  }
  if (rename(tempPath.c_str(), target.c_str()) != 0) {
    err = errno;
    unlink(tempPath.c_str());
    return SaveFailure::Create;
  }
  SyncFolder(folder);
  former.known = true;
  former.stamp = StampOf(newSt);
  former.heldWhole = true;
  return SaveFailure::None;
}

}  // namespace

std::string BackupName(const std::string& name, int n) { return name + ".bak" + std::to_string(n); }

std::string SavingPrefix(const std::string& name) { return name + ".saving-"; }

FileBytes ReadWholeFile(const std::u16string& name) {
  std::string path;
  if (!NameToPath(name, path)) ThrowOpenError(name, ENOENT);
  struct stat st;
  int err = 0;
  Descriptor fd(OpenLockedFile(path, O_RDONLY, LOCK_SH, st, err));
  if (fd.fd < 0) ThrowOpenError(name, err);
  FileBytes file;
  file.stamp = StampOf(st);
  file.bytes.assign(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < file.bytes.size()) {
    const ssize_t n = read(fd.fd, &file.bytes[got], file.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  file.readWhole = got == file.bytes.size();
  return file;
}

void ReplaceFile(const std::u16string& name, std::string_view bytes, FormerFile& former) {
  std::string path;
  int err = ENOENT;
  const SaveFailure failure =
      NameToPath(name, path) ? SaveSteps(FollowLinks(path), bytes, former, err) : SaveFailure::Create;
  if (failure == SaveFailure::Create) ThrowCreateError(name, err);
  if (failure == SaveFailure::Write) ThrowWriteError();
}

LoadedText LoadTextFile(const std::u16string& name, std::optional<TextEncoding>& encoding) {
  const FileBytes file = ReadWholeFile(name);
  size_t bomLength = 0;
  encoding = DetectEncoding(file.bytes, bomLength);
  bool lossless = true;
  LoadedText loaded;
  loaded.text = DecodeText(*encoding, std::string_view(file.bytes).substr(bomLength), &lossless);
  const size_t nul = loaded.text.find(u'\0');
  if (nul != std::u16string::npos) loaded.text.resize(nul);
  loaded.former.known = true;
  loaded.former.stamp = file.stamp;
  loaded.former.heldWhole = file.readWhole && lossless && nul == std::u16string::npos;
  return loaded;
}

void SaveTextFile(const std::u16string& name, std::optional<TextEncoding> encoding, std::u16string_view text,
                  FormerFile& former) {
  ReplaceFile(name, EncodeText(encoding.value_or(TextEncoding::Ansi), text), former);
}

}  // namespace rtl
