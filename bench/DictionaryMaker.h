// Makes learning dictionaries of everyday Japanese lines for the reply benchmarks: the same seed gives
// the same file. A line is a few nouns with particles, a verb and an ending, about 50 bytes in UTF-8.
#pragma once
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "CodePage.h"

namespace benchdict {

// The input the comparisons search for: its keywords are 東京, 天気, 電車 and コーヒー.
inline const std::u16string kFourKeywordInput = u"東京の天気と電車でコーヒー";

inline const std::vector<std::u16string>& Nouns() {
  static const std::vector<std::u16string> nouns = {
      u"東京", u"天気", u"電車", u"今日", u"明日", u"学校", u"先生", u"会社", u"仕事", u"時間", u"友達",
      u"映画", u"音楽", u"料理", u"写真", u"旅行", u"世界", u"日本", u"大阪", u"京都", u"駅", u"家",
      u"猫", u"犬", u"雨", u"雪", u"花", u"海", u"山", u"空", u"本", u"水", u"朝", u"夜", u"春",
      u"夏", u"秋", u"冬", u"新聞", u"病院", u"銀行", u"図書館", u"自転車", u"飛行機", u"誕生日",
      u"月曜日", u"週末", u"部屋", u"窓", u"机", u"コーヒー", u"パン", u"テレビ", u"ラーメン", u"カメラ",
      u"ゲーム", u"メール", u"ニュース", u"スマホ", u"パソコン", u"ケーキ", u"バス", u"タクシー",
      u"ホテル", u"レストラン"};
  return nouns;
}

// Writes `lines` lines, each ended by CR LF, in the code page (an iconv name) to the file.
// Returns false when the file cannot be written.
inline bool MakeDictionary(const std::string& path, int64_t lines, const std::string& codePage,
                           uint32_t seed = 20261212) {
  static const std::vector<std::u16string> particles = {u"は", u"が", u"を", u"に", u"で", u"と",
                                                        u"の", u"も", u"へ", u"から", u"まで", u"より"};
  static const std::vector<std::u16string> verbs = {u"行き", u"見", u"食べ", u"飲み", u"読み", u"書き",
                                                    u"買い", u"話し", u"聞き", u"作り", u"待ち", u"使い"};
  static const std::vector<std::u16string> endings = {u"です", u"でした", u"ます", u"ました", u"だ",
                                                      u"だった", u"ですね", u"かな", u"よ", u"ね",
                                                      u"たい", u"ません"};
  static const std::vector<std::u16string> marks = {u"。", u"！", u"？", u"、", u"…"};
  std::mt19937 rng(seed);
  auto pick = [&rng](const std::vector<std::u16string>& from) -> const std::u16string& {
    return from[rng() % from.size()];
  };
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::u16string line;
  std::string bytes;
  for (int64_t i = 0; i < lines; ++i) {
    line.clear();
    for (int words = 2 + static_cast<int>(rng() % 4); words > 0; --words) {
      line += pick(Nouns());
      line += pick(particles);
    }
    line += pick(verbs);
    line += pick(endings);
    if (rng() % 2 == 0) line += pick(marks);
    bytes = rtl::WideToCodePage(codePage, line);
    bytes += "\r\n";
    std::fwrite(bytes.data(), 1, bytes.size(), out);
  }
  return std::fclose(out) == 0;
}

}  // namespace benchdict
