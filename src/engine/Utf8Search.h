// The reply search over a dictionary in UTF-8, done on the raw bytes: keywords are searched as UTF-8
// byte strings in whole pieces of the data, and only the lines that can win are checked and
// converted. It gives exactly the results of reading, converting and scoring every line.
#pragma once
#include <string>

#include "ReplyEngine.h"
#include "TextFile.h"

namespace korimelta::detail {

// True when the byte search is exact for this file and list: the file was bound with UTF-8, and
// every keyword has an exact UTF-8 form (no lone surrogate) and holds no U+FFFD (the unit that
// undecodable bytes become).
bool CanSearchUtf8Data(const rtl::TextFile& f, const Keywords& keywords);

// Reads the open file to the end of its data and returns the reply, as the line-by-line search
// would. Failures of reading leave as rtl::EInOutError; the caller closes the file.
std::u16string SearchUtf8Data(rtl::TextFile& f, const Keywords& keywords, const std::u16string& input);

}  // namespace korimelta::detail
