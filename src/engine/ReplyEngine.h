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
// Beside it while a line is being learned: the record of that line, so that a learning step killed
// midway is completed (or undone) by the next search or learning step. Gone once the line is whole.
inline constexpr std::u16string_view DictionaryJournalName = u"korimeltaa.dic-journal";

// The keywords of one input, in input order, duplicates kept.
using Keywords = std::vector<std::u16string>;

// Appends the input's keywords to the list: the maximal runs of units that are not in SeparatorChars.
void ExtractKeywords(std::u16string_view input, Keywords& keywords);

// The sum of the lengths (in UTF-16 units) of the entries that occur in the line as exact
// substrings; an entry counts once per line however often it occurs there.
int32_t ScoreLine(const Keywords& keywords, std::u16string_view line);

// The reply to the input from "korimeltaa.dic": the last of the lines that differ from the input and
// reach the highest score; LearnedMessage when that score is 0; the empty text when the file does
// not exist (or is no regular file: a folder, device, FIFO or socket), holds no line, or every line
// equals the input. A line that a killed learning step left in flight is finished before the search
// reads, so no part of a line is ever an answer.
// Throws rtl::EInOutError when the dictionary cannot be opened or read; the file is closed and the
// keyword list released on every way out.
std::u16string FindReply(const std::u16string& input);

// The same search read line by line, each line converted and scored in full. FindReply gives exactly
// its results; it stays as the yardstick that the fast search is checked against.
std::u16string FindReplyReference(const std::u16string& input);

// Appends the input and CR LF to "korimeltaa.dic" (creating it when missing) in one write. CR, LF
// and U+001A in the input are learned as blanks, so one input stays one line. The line is all or
// nothing, also across a kill at any moment: it is recorded beside the dictionary first, and the next
// search or learning step completes a line that a killed step left cut (or, when that fails, removes
// it). Throws rtl::EInOutError on failure (5 when "korimeltaa.dic" is a folder, device, FIFO or
// socket); a failed write leaves the file as it was, and the file is closed on every way out.
void LearnInput(const std::u16string& input);

}  // namespace korimelta
