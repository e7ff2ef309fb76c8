// Runtime room. An append that is all or nothing across a kill at any moment.
//
// Before the bytes go out, a record beside the file holds the file's identity, its length before
// them and the bytes themselves, under a checksum of its own; once they are out (or cut back after a
// failed write) the record is removed. A kill in between leaves the record; the next opening under
// the exclusive lock completes the append from it (or, when that write fails, cuts the file back to
// its former length) and removes it. A record that does not describe the file as it stands (torn by
// a kill while it was written, made for another file, a file changed since) is removed and changes
// nothing. The record is written anew for each append, so it never grows past one append.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

// What a record says: the file (device and inode), its length before the append, and the bytes
// appended there.
struct AppendRecord {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t at = 0;
  std::string bytes;
};

// The record as stored: a fixed mark, the four fields (little-endian), then an FNV-1a checksum of
// everything before it.
std::string EncodeAppendRecord(const AppendRecord& record);
// False when the data is no whole record: wrong mark, wrong length, or a checksum that disagrees.
bool DecodeAppendRecord(std::string_view data, AppendRecord& record);

// True when a record stands at the path: a regular file, not a link (an empty one left by a kill
// while it was being made included).
bool AppendPending(const std::string& recordPath);

// Writes the record of appending bytes at `at` to the file open as fd (which the caller holds under
// the exclusive lock). Returns 0, or the failure code; nothing of the record stays then.
int BeginAppend(const std::string& recordPath, int fd, int64_t at, std::string_view bytes);
// Removes the record once the append is done or cut back. Returns 0 or the failure code.
int EndAppend(const std::string& recordPath);
// With fd open for reading and writing under the exclusive lock: when a record describes an append
// to this file that a killed process left unfinished, writes the rest of its bytes (or, when that
// fails, cuts the file back to the record's former length); then removes the record. Returns 0, or
// the failure code when the file could be neither completed nor cut back, or the record not removed.
int FinishPendingAppend(const std::string& recordPath, int fd);

}  // namespace rtl
