// Keyword extraction and line scoring.
#include "ReplyEngine.h"

namespace korimelta {

namespace {

bool IsSeparator(char16_t unit) { return SeparatorChars.find(unit) != std::u16string_view::npos; }

}  // namespace

// Appends to keywords and never clears them; empty stretches between separators add nothing.
// Example: with ',' a separator, ",a,,bc" adds "a" and "bc".
void ExtractKeywords(std::u16string_view input, Keywords& keywords) {
  size_t start = 0;  // where the pending keyword began
  for (size_t i = 0; i < input.size(); ++i) {
    if (!IsSeparator(input[i])) continue;
    if (i > start) keywords.emplace_back(input.substr(start, i - start));
    start = i + 1;
  }
  if (input.size() > start) keywords.emplace_back(input.substr(start));
}

int32_t ScoreLine(const Keywords& keywords, std::u16string_view line) {
  int32_t score = 0;
  for (const std::u16string& keyword : keywords) {
    // Adds each keyword's length in UTF-16 units when it occurs anywhere in the line; a keyword
    // listed twice counts twice.
    if (line.find(keyword) != std::u16string_view::npos) score += static_cast<int32_t>(keyword.size());
  }
  return score;
}

}  // namespace korimelta
