// The reply engine: keyword extraction, line scoring, the reply search over the learning dictionary
// and the learning step that appends a typed line to it. Window-free; TForm2 calls it with the input
// field's text. Text is UTF-16 throughout; the dictionary is in the ANSI code page (rtl::CodePage).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korimelta {

// The 75 UTF-16 units that separate keywords: 72 hiragana and 。「」, in this order.
inline constexpr std::u16string_view SeparatorChars =
    u"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわを"
    u"んがぎぐげござじずぜぞだぢづでどぱぴぷぺぽぁぃぅぇぉっ。「」";

// The reply when the best line scores 0: three U+2026, a blank, 学習しました。
inline constexpr std::u16string_view LearnedMessage = u"\u2026\u2026\u2026 学習しました。";

// The learning dictionary, resolved against the current directory at each access.
inline constexpr std::u16string_view DictionaryFileName = u"korimeltaa.dic";

// The keywords of one input, in input order, duplicates kept.
using Keywords = std::vector<std::u16string>;

// Appends the input's keywords to the list: the maximal runs of units that are not in SeparatorChars.
void ExtractKeywords(std::u16string_view input, Keywords& keywords);

// The sum of the lengths (in UTF-16 units) of the entries that occur in the line as exact
// substrings; an entry counts once per line however often it occurs there.
int32_t ScoreLine(const Keywords& keywords, std::u16string_view line);

// The reply to the input from "korimeltaa.dic": the last of the lines that differ from the input and
// reach the highest score; LearnedMessage when that score is 0; the empty text when the file does
// not exist (or is a directory), holds no line, or every line equals the input.
// Throws rtl::EInOutError when the dictionary cannot be opened or read; the file is closed and the
// keyword list released on every way out.
std::u16string FindReply(const std::u16string& input);

// The same search read line by line, each line converted and scored in full. FindReply gives exactly
// its results; it stays as the yardstick that the fast search is checked against.
std::u16string FindReplyReference(const std::u16string& input);

// Appends the input and CR LF to "korimeltaa.dic" (creating it when missing) in one write. CR, LF
// and U+001A in the input are learned as blanks, so one input stays one line. Throws
// rtl::EInOutError on failure; a failed write leaves the file as it was, and the file is closed on
// every way out.
void LearnInput(const std::u16string& input);

}  // namespace korimelta
