// The process's current working directory as the program's text.
#pragma once
#include <string>

namespace rtl {

// The current working directory as the system reports it (getcwd): a full path without a trailing
// '/' except for the root itself, with no length limit. Bytes that are not UTF-8 become U+FFFD.
// Returns an empty text when the system cannot tell (the directory was removed, or lies outside
// the process's root).
std::u16string GetCurrentDir();

}  // namespace rtl
