// The learning step: one typed line appended to "korimeltaa.dic".
#include <string>

#include "ClosingGuard.h"
#include "DictionaryFile.h"
#include "EngineTestSeam.h"
#include "FileSystem.h"
#include "ReplyEngine.h"
#include "TextFile.h"

namespace korimelta {

void LearnInput(const std::u16string& input) {
  // CR, LF and 0x1A would cut the input into several lines or end the data: they become blanks.
  std::u16string line = input;
  for (char16_t& unit : line) {
    if (unit == u'\r' || unit == u'\n' || unit == u'\x1A') unit = u' ';
  }

  rtl::TextFile f;
  detail::BindDictionary(f);
  const bool exists = rtl::FileExists(std::u16string(DictionaryFileName));
  testseam::RunAfterExistenceTest();
  if (exists) {
    rtl::Append(f);
  } else {
    // Creating: a file that another copy of the program made since the existence test is appended
    // to, never emptied.
    rtl::AppendOrCreate(f);
  }
  rtl::IOCheck();
  detail::UseThenClose(f, [&] {
    // The text and its CR LF in one write, recorded beside the file first; a failed write leaves the
    // file at its former length.
    rtl::Writeln(f, line);
    rtl::IOCheck();
  });
}

}  // namespace korimelta
