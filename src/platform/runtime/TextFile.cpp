#include "TextFile.h"

namespace rtl {

thread_local int InOutRes = 0;
int IOResult() { int r = InOutRes; InOutRes = 0; return r; }
void IOCheck() {}
TextFile::TextFile() = default;
TextFile::~TextFile() = default;
void AssignFile(TextFile&, const std::u16string&) {}
void Reset(TextFile&) {}
void Rewrite(TextFile&) {}
void Append(TextFile&) {}
void Write(TextFile&, std::u16string_view) {}
void Writeln(TextFile&, std::u16string_view) {}
bool Eof(TextFile&) { return true; }
void Readln(TextFile&, std::u16string& line) { line.clear(); }
void ReadlnBytes(TextFile&, std::string& line) { line.clear(); }
std::string_view ReadLines(TextFile&) { return {}; }
void CloseFile(TextFile&) {}

}  // namespace rtl
