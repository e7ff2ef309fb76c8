// The reply search over "korimeltaa.dic".
#include <string>

#include "ClosingGuard.h"
#include "DictionaryFile.h"
#include "EngineTestSeam.h"
#include "FileSystem.h"
#include "ReplyEngine.h"
#include "TextFile.h"
#include "RawSearch.h"

namespace korimelta {

namespace {

// Reads every line, converts it, scores it and keeps the winner: the later line wins a tie, a line
// equal to the input is passed over, and a best score of 0 answers LearnedMessage.
std::u16string SearchLineByLine(rtl::TextFile& f, const Keywords& keywords, const std::u16string& input) {
  int32_t best = 0;
  std::u16string reply;
  std::u16string line;
  for (;;) {
    const bool atEnd = rtl::Eof(f);
    rtl::IOCheck();
    if (atEnd) break;
    rtl::Readln(f, line);
    rtl::IOCheck();
    const int32_t score = ScoreLine(keywords, line);
    if (best > score) continue;
    if (line == input) continue;
    reply = line;
    best = score;
    if (best == 0) reply = LearnedMessage;
  }
  return reply;
}

using SearchBody = std::u16string (*)(rtl::TextFile&, const Keywords&, const std::u16string&);

// The frame of every search: the existence test, the keyword list, opening, the body, and the close
// that follows the body however it ends. The keyword list and the file are released on every way out.
std::u16string RunSearch(const std::u16string& input, SearchBody body) {
  const std::u16string name(DictionaryFileName);
  if (!rtl::FileExists(name)) return {};
  Keywords keywords;
  ExtractKeywords(input, keywords);
  testseam::RunAfterExistenceTest();

  rtl::TextFile f;
  detail::BindDictionary(f);
  rtl::Reset(f);
  rtl::IOCheck();
  std::u16string reply;
  detail::UseThenClose(f, [&] { reply = body(f, keywords, input); });
  return reply;
}

std::u16string SearchFastest(rtl::TextFile& f, const Keywords& keywords, const std::u16string& input) {
  std::u16string reply;
  if (detail::SearchRawData(f, keywords, input, reply)) return reply;
  return SearchLineByLine(f, keywords, input);
}

}  // namespace

std::u16string FindReply(const std::u16string& input) { return RunSearch(input, SearchFastest); }

std::u16string FindReplyReference(const std::u16string& input) { return RunSearch(input, SearchLineByLine); }

}  // namespace korimelta
