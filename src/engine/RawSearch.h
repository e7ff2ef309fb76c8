// The reply search done on the raw bytes of the dictionary: the keywords' byte forms are searched in
// whole pieces of the data, and only the lines that can win are checked and converted. It gives
// exactly the results of reading, converting and scoring every line.
#pragma once
#include <string>

#include "ReplyEngine.h"
#include "TextFile.h"

namespace korimelta::detail {

// Reads the open file to the end of its data and sets the reply, as the line-by-line search would.
// Returns false, having read nothing, when the byte search cannot be exact for this file's code page
// and this keyword list; the caller then reads line by line. Failures of reading leave as
// rtl::EInOutError; the caller closes the file. A large file is searched by several threads, each
// taking the lines that start in its share of the file: `workers` says how many (0: one for each
// processor this process may use, each share at least 16 MB).
bool SearchRawData(rtl::TextFile& f, const Keywords& keywords, const std::u16string& input,
                   std::u16string& reply, int workers = 0);

}  // namespace korimelta::detail
