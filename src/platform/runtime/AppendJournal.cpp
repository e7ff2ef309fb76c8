/*
 * Makes an append survive a kill at any moment by keeping a record file beside the target.
 * BeginAppend writes the target's device, inode, former length and the bytes into the record
 * before the caller appends, and EndAppend unlinks it afterwards. FinishPendingAppend, run at the
 * next opening, uses that record to either replay or cut back an unfinished append. Records are
 * framed by EncodeAppendRecord and checked by DecodeAppendRecord, reached through ReadRecord.
 * OpenRecord opens the record and refuses links and anything but a regular file.
 */
#include "AppendJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "FileSystem.h"

namespace rtl {

namespace {

constexpr std::string_view kMark = "KRMAPND1";
// The fields lie at offsets 8 (device), 16 (inode), 24 (former length) and 32 (byte count), so
// five appended bytes make a record of 40 + 5 + 8 = 53 bytes.
constexpr size_t kHeaderSize = 8 + 4 * 8;  // the mark and the four fields
constexpr size_t kChecksumSize = 8;

// Covers the mark, the four fields and the bytes alike, so a change to any of them fails the check
// on decoding.
uint64_t Checksum(std::string_view data) {
  uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : data) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Takes the byte at `at` as least significant, matching PutU64: bytes 01 02 00 00 00 00 00 00 give
// 0x0201 = 513.
uint64_t GetU64(std::string_view data, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[at + static_cast<size_t>(i)]);
  return v;
}

// The record's path opened without following a link and without waiting; -1 with errno set, or
// with errno EISDIR when it is no regular file.
int OpenRecord(const std::string& recordPath, int flags) {
  // O_NONBLOCK keeps a FIFO at the path from holding the caller; O_NOFOLLOW makes a link fail with
  // ELOOP.
  const int fd = open(recordPath.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return -1;
  struct stat st;
  const int err = (fstat(fd, &st) != 0) ? errno : (S_ISREG(st.st_mode) ? 0 : EISDIR);
  if (err != 0) {
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// A link at the path (ELOOP under O_NOFOLLOW) and ENXIO are reported as access denied rather than
// through the general mapping.
int CodeOf(int err) { return (err == ELOOP || err == ENXIO) ? kErrorAccessDenied : ErrnoToCode(err); }

// Reads exactly size bytes at the offset; false on a failure or an early end.
bool ReadAt(int fd, std::string& out, size_t size, int64_t offset) {
  out.resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, &out[done], size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    // An interrupted read is retried; a zero return means the file ended before size bytes and
    // counts as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The record at the path, when one stands there whole. A missing, torn or foreign record gives false.
bool ReadRecord(const std::string& recordPath, AppendRecord& record) {
  const int fd = OpenRecord(recordPath, O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  std::string data;
  bool ok = fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= kHeaderSize + kChecksumSize &&
            ReadAt(fd, data, kHeaderSize, 0);
  if (ok) {
    // The length the header announces must be the file's, before the bytes are read at all.
    const uint64_t length = GetU64(data, 32);
    // Testing length against the size first keeps the sum from wrapping when a torn header holds a
    // huge length.
    ok = length <= static_cast<uint64_t>(st.st_size) &&
         static_cast<uint64_t>(st.st_size) == kHeaderSize + length + kChecksumSize;
    std::string rest;
    ok = ok && ReadAt(fd, rest, static_cast<size_t>(length) + kChecksumSize, kHeaderSize);
    if (ok) ok = DecodeAppendRecord(data + rest, record);
  }
  close(fd);
  return ok;
}

}  // namespace

std::string EncodeAppendRecord(const AppendRecord& record) {
  std::string out;
  out.reserve(kHeaderSize + record.bytes.size() + kChecksumSize);
  out += kMark;
  PutU64(out, record.device);
  PutU64(out, record.inode);
  PutU64(out, static_cast<uint64_t>(record.at));
  PutU64(out, record.bytes.size());
  out += record.bytes;
  PutU64(out, Checksum(out));
  return out;
}

bool DecodeAppendRecord(std::string_view data, AppendRecord& record) {
  if (data.size() < kHeaderSize + kChecksumSize || data.substr(0, kMark.size()) != kMark) return false;
  const uint64_t length = GetU64(data, 32);
  // The announced count must match the bytes present exactly: 53 bytes of data require a length of
  // 5.
  if (length != data.size() - kHeaderSize - kChecksumSize) return false;
  const size_t sumAt = data.size() - kChecksumSize;
  if (GetU64(data, sumAt) != Checksum(data.substr(0, sumAt))) return false;
  const int64_t at = static_cast<int64_t>(GetU64(data, 24));
  // The former length is stored unsigned; a value with the top bit set turns negative here and is
  // rejected.
  if (at < 0) return false;
  record.device = GetU64(data, 8);
  record.inode = GetU64(data, 16);
  record.at = at;
  record.bytes.assign(data.substr(kHeaderSize, static_cast<size_t>(length)));
  return true;
}

bool AppendPending(const std::string& recordPath) {
  struct stat st;
  // lstat, so a link standing at the path does not count as a pending record.
  return lstat(recordPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int BeginAppend(const std::string& recordPath, int fd, int64_t at, std::string_view bytes) {
  struct stat st;
  if (fstat(fd, &st) != 0) return ErrnoToCode(errno);
  AppendRecord record;
  record.device = static_cast<uint64_t>(st.st_dev);
  record.inode = static_cast<uint64_t>(st.st_ino);
  record.at = at;
  record.bytes.assign(bytes);
  const int rfd = OpenRecord(recordPath, O_WRONLY | O_CREAT | O_TRUNC);
  if (rfd < 0) return CodeOf(errno);
  int err = WriteAt(rfd, EncodeAppendRecord(record), 0);
  // A write error can first show at close, so a failing close counts unless an earlier error is
  // already being reported.
  if (close(rfd) != 0 && err == 0) err = errno;
  if (err == 0) return 0;
  // The partly written record is unlinked so that no torn record waits for the next opening; the
  // write's own error is returned.
  EndAppend(recordPath);
  return ErrnoToCode(err);
}

int EndAppend(const std::string& recordPath) {
  if (unlink(recordPath.c_str()) == 0 || errno == ENOENT) return 0;
  return ErrnoToCode(errno);
}

int FinishPendingAppend(const std::string& recordPath, int fd) {
  if (!AppendPending(recordPath)) return 0;
  AppendRecord record;
  struct stat st;
  if (fstat(fd, &st) != 0) return ErrnoToCode(errno);
  const int64_t size = st.st_size;
  // An unreadable or torn record, or one naming another device or inode, leaves applies false, and
  // the record is then only removed.
  bool applies = ReadRecord(recordPath, record) && record.device == static_cast<uint64_t>(st.st_dev) &&
                 record.inode == static_cast<uint64_t>(st.st_ino);
  const int64_t recordEnd = record.at + static_cast<int64_t>(record.bytes.size());
  // The file must stand where the killed append left it: the former length, then a first part of
  // the bytes (or all of them).
  applies = applies && size >= record.at && size <= recordEnd;
  std::string written;
  // Example: at 100 with 10 bytes and a file of 104 bytes: the 4 bytes at 100 must equal the
  // record's first 4, then the last 6 are written at 104.
  if (applies && size > record.at) {
    applies = ReadAt(fd, written, static_cast<size_t>(size - record.at), record.at) &&
              record.bytes.compare(0, written.size(), written) == 0;
  }
  if (applies) {
    const std::string_view rest = std::string_view(record.bytes).substr(static_cast<size_t>(size - record.at));
    // An error is returned only when both writing the rest and cutting back fail, with errno then
    // from ftruncate.
    if (WriteAt(fd, rest, size) != 0 && ftruncate(fd, static_cast<off_t>(record.at)) != 0) {
      return ErrnoToCode(errno);
    }
  }
  return EndAppend(recordPath);
}

}  // namespace rtl
