// Text files bound to a name, with a recorded failure code and the I/O check.
//
// Bytes are in the ANSI code page (CodePage.h). Reading: the data ends at the first 0x1A byte; lines
// are cut at LF; every CR byte is left out wherever it stands; bytes after the last LF form a last
// line. Writing a line adds CR LF. Readers take a shared flock, writers an exclusive one, both
// non-blocking; a conflict records code 32.
//
// A failed operation records its code in InOutRes and leaves nothing open; IOCheck raises it. Using
// a file the wrong way records 102 (not bound), 103 (not open), 104 (not open for reading) or 105
// (not open for writing).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Exceptions.h"

namespace rtl {

// The recorded failure code of the last failed text-file operation on this thread (0 = none).
// Declared __thread (a thread_local with a constant initialiser): every access then goes straight to
// the variable, where an extern thread_local is reached through a wrapper function that the
// sanitizer build misreads after an exception was caught.
extern __thread int InOutRes;
// Returns the recorded code and clears it.
int IOResult();
// If a code is recorded: clears it and throws EInOutError(code, InOutErrorMessage(code, name)), the
// name being the file's whose operation recorded it.
void IOCheck();

enum class TextFileMode { Closed, Input, Output };

struct TextFile {
  TextFile();
  ~TextFile();  // closes silently if still open (held-back bytes are written out, no code recorded)
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  bool IsOpen() const { return fd >= 0; }

  int fd = -1;
  TextFileMode mode = TextFileMode::Closed;
  std::u16string name;
  std::string path;          // the name as a file-system path (UTF-8)
  bool nameValid = false;    // false when binding failed: openings then record code 3
  std::string codePage;      // the ANSI code page when the name was assigned
  std::string buffer;        // reading: buffer[pos, end) are the bytes read ahead; writing: bytes held back
  size_t pos = 0;            // reading: the position inside buffer
  size_t end = 0;            // reading: the end of the bytes read (the buffer's size is only its room)
  bool dataEnded = false;    // reading: a 0x1A or the end of the file lies at the end of buffer
  int64_t openLength = 0;    // writing: the file's length after the opening
  int64_t lineStart = 0;     // writing: the length at the end of the last whole line written
  int64_t written = 0;       // writing: the file's length (the position) with what was written
  size_t pieceSize = 512 * 1024;  // how many bytes one read asks for (tests may lower it)
  std::string journalPath;   // the record that makes each write all or nothing (empty: none)
};

// Records the name and the code page; touches no file. A name longer than 259 UTF-16 units records 3.
void AssignFile(TextFile& f, const std::u16string& name);
// Makes every write to the bound file all or nothing across a kill, with a record of that name
// beside it (AppendJournal.h): each write of held-back bytes is recorded first and the record
// removed after. Every opening then first finishes an append that a killed process left: appending
// under its own exclusive lock, before the end-of-data rule; reading by letting its shared lock go,
// finishing under the exclusive lock and opening again. Such a reader that meets another process's
// lock (held briefly by one finishing or appending) waits it out, up to about a fifth of a second; a
// lock that stays records 32. Binding anew with AssignFile drops the record's name.
// A name that cannot stand for a path records 3.
void AssignJournal(TextFile& f, const std::u16string& recordName);
// Opens an existing file for reading at its first byte (shared lock).
void Reset(TextFile& f);
// Creates or empties the file and opens it for writing (exclusive lock, taken before emptying).
void Rewrite(TextFile& f);
// Opens an existing file for writing at its end (exclusive lock; never creates: missing -> 2).
// When a 0x1A stands among the last 128 bytes, the file is cut just before the first of them.
void Append(TextFile& f);
// The same, but a missing file is created empty first. Unlike Rewrite it never empties a file that
// is there, so lines another process wrote since a caller found the file missing stay.
void AppendOrCreate(TextFile& f);

// Converts and writes the text (may be held back until the next line or the close).
void Write(TextFile& f, std::u16string_view text);
// Converts the text, adds CR LF and writes it (with any text held back) in one write, looping over
// short writes. If a write fails, the file is cut back to where this line began (its length before
// this call and any Write since the last line) and the code is recorded (a full disk: 112): the
// bytes before never change and no half line stays.
void Writeln(TextFile& f, std::u16string_view text);

// True when no data remains: at the end of the file or at a 0x1A byte.
bool Eof(TextFile& f);
// Reads the next line, converted from the code page.
void Readln(TextFile& f, std::u16string& line);
// Reads the next line's bytes with the CR bytes left out, not converted.
void ReadlnBytes(TextFile& f, std::string& line);
// The next piece of the data made of whole lines (it ends right after an LF or at the end of the
// data; a long line comes whole), CR bytes still in it; empty at the end of the data. The view stays
// valid until the next operation on the file. Interchangeable with Eof/Readln.
std::string_view ReadLines(TextFile& f);

// Up to `want` bytes of the data that follow what was read so far (bytes read ahead first), put at
// `to`; the data ends at the first 0x1A. Returns how many; 0 at the end of the data or when a read
// failed (its code recorded). Lines are not looked at: pieces fall anywhere, CR bytes stay.
size_t ReadData(TextFile& f, char* to, size_t want);
// Up to `want` bytes of the file from byte `offset` on, put at `to`, as they stand (a 0x1A too: the
// caller ends the data at the first one), without moving the position of the reading. Returns how
// many; 0 at the end of the file or when the read failed (its code recorded).
size_t ReadBytesAt(TextFile& f, int64_t offset, char* to, size_t want);

// Writes out what is held back (a failed write cuts back as Writeln does), releases the lock and
// closes. When the closing itself reports a failure (a network file system reports late writes
// there), the file is cut back to its length at opening and the code recorded. Does nothing on a
// file not open.
void CloseFile(TextFile& f);

}  // namespace rtl
