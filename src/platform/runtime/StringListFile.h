// Runtime room. Where a string-list file (the dialogue log) lies on disk: the load, one read of the
// whole file under a shared lock, and the save, which replaces the file atomically. The bytes
// themselves come from TextEncoding.h.
//
// Load. The file is opened for reading with a shared flock (another process's exclusive lock refuses
// it) and read whole in one go; bytes a failed read leaves out count as zero bytes. Every way out:
//   - the file is not there, is a folder, may not be read, or another process holds it locked:
//     EFOpenError "ファイル <full path> は開けません。 <system message> ";
//   - otherwise the bytes are returned, with readWhole false when the read stopped short.
//
// Save. The bytes go to a temporary file beside the file (the folder the name leads to, after
// symbolic links), which is written, flushed to disk and renamed over the file; the folder is then
// flushed too. A failed or interrupted save therefore leaves the former file whole, and a temporary
// file that a killed save left behind is removed by the next save. Every way out:
//   - a folder of that name is in the way, the file is read-only (no write permission for anyone, or
//     none for this user), another process holds it open under a lock, the folder may not be written
//     (no temporary file can be made there), keeping the former file fails, or the rename fails:
//     EFCreateError "ファイル "<full path>" を作成できません。<system message>", nothing changed;
//   - a write or the flush fails (a full disk): EWriteError "ストリームへの書き込みエラー", the former
//     file unchanged and no temporary file left;
//   - otherwise the file holds exactly the bytes.
// Before the rename the former file is kept under the first free name "<name>.bak1", "<name>.bak2"...
// (an earlier backup is never replaced) when it is not empty and the caller's text may not hold all
// of it: the run never read it, its text does not stand for every byte of it, or the file on disk is
// no longer the one the run read or wrote last (another copy of the program saved it meanwhile).
//
// In both messages <full path> is the current directory joined with the name, and <system message>
// is the system's words for the errno with trailing blanks, control characters and full stops cut.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TextEncoding.h"

namespace rtl {

// Which file a name led to, and its size and modification time, when it was read or written.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs;
  }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

// What a run knows of the file its next save replaces.
struct FormerFile {
  bool known = false;      // the run read the file or wrote it
  FileStamp stamp;         // the file as it was then
  bool heldWhole = false;  // the text in memory stands for every byte the file held
};

struct FileBytes {
  std::string bytes;
  FileStamp stamp;
  bool readWhole = true;  // false: the read stopped short, and the rest of bytes is zero bytes
};

FileBytes ReadWholeFile(const std::u16string& name);

// Replaces the file's content with the bytes as described above; on success former describes the
// new file (known, held whole).
void ReplaceFile(const std::u16string& name, std::string_view bytes, FormerFile& former);

// The whole load of a text: reads the file (ReadWholeFile), sets encoding to what its first bytes
// announce (before anything else can fail), decodes it (TextEncoding.h) and keeps the text up to its
// first NUL. former tells whether that text stands for every byte of the file. Raises EFOpenError;
// running out of memory while decoding comes out as std::bad_alloc.
struct LoadedText {
  std::u16string text;
  FormerFile former;
};
LoadedText LoadTextFile(const std::u16string& name, std::optional<TextEncoding>& encoding);

// The whole save of a text: encoded in the encoding (the ANSI code page when there is none) and
// written by ReplaceFile.
void SaveTextFile(const std::u16string& name, std::optional<TextEncoding> encoding, std::u16string_view text,
                  FormerFile& former);

// The name a backup takes: "<name>.bak<n>", n from 1.
std::string BackupName(const std::string& name, int n);
// The prefix of the temporary files a save makes beside the file "<name>": "<name>.saving-".
std::string SavingPrefix(const std::string& name);

}  // namespace rtl
