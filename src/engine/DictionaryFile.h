// The learning dictionary as a text file of the runtime, bound for one access.
#pragma once
#include <string>

#include "ReplyEngine.h"
#include "TextFile.h"

namespace korimelta::detail {

// Binds the file to "korimeltaa.dic" with the record beside it that makes each learning step all or
// nothing across a kill: every opening, the search's included, first finishes a line that a killed
// learning step left in flight (I/O check after each binding step).
inline void BindDictionary(rtl::TextFile& f) {
  rtl::AssignFile(f, std::u16string(DictionaryFileName));
  rtl::IOCheck();
  rtl::AssignJournal(f, std::u16string(DictionaryJournalName));
  rtl::IOCheck();
}

}  // namespace korimelta::detail
