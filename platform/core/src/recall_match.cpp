/*
 * Finds the first candidate containing a query, and reduces words to five-character stems. Both
 * fold text through to_lower_without_yo() before comparing.
 */
#include "kova/core/recall_match.h"

#include <algorithm>
#include <array>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/text.h"

namespace kova::core {
namespace {

constexpr std::size_t kStemChars = 5;

// Compared after cutting, so longer words appear shortened: "сейчас" is listed as "сейча". An
// entry also drops other words with that beginning, as "прост" does "простой".
constexpr std::array<std::string_view, 25> kStopStems = {
    "также", "когда", "чтобы", "может", "можно", "нужно", "будет", "потом", "котор",
    "очень", "после", "перед", "между", "через", "около", "много", "сейча", "всегд",
    "никог", "тольк", "прост", "самый", "такой", "тогда", "здесь",
};

bool holds_query(std::string_view text, std::string_view folded_query) {
  return to_lower_without_yo(text).find(folded_query) != std::string::npos;
}

std::string folded_query(std::string_view query) {
  return to_lower_without_yo(base::unicode::trim(query));
}

}  // namespace

std::optional<RecallMatch> recall_match(std::string_view query,
                                        std::span<const std::string> candidates) {
  const std::string folded = folded_query(query);
  // An empty string is found in every text, so a blank query would otherwise match the first
  // candidate.
  if (folded.empty()) return std::nullopt;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (holds_query(candidates[i], folded)) return RecallMatch{i, candidates[i]};
  }
  return std::nullopt;
}

std::optional<RecallMatch> recall_match(
    std::string_view query, std::span<const std::pair<std::string, std::string>> candidates) {
  const std::string folded = folded_query(query);
  if (folded.empty()) return std::nullopt;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // The second string is tried before the first, but both before the next candidate: position
    // outranks which half matched.
    if (holds_query(candidates[i].second, folded)) return RecallMatch{i, candidates[i].second};
    if (holds_query(candidates[i].first, folded)) return RecallMatch{i, candidates[i].first};
  }
  return std::nullopt;
}

// Skips other characters rather than stopping at them: "кое-как" gives "коека". Returns nothing
// for fewer than five characters or a stop stem.
std::optional<std::string> word_stem(std::string_view word) {
  // Only U+0130 lowers to two characters and only U+03A3 by its
  // neighbours, so five letters and digits that hold neither lower to the
  // first five characters of the whole word's copy by themselves: the rest
  // of the word is not read.
  std::string kept;
  std::size_t taken = 0;
  bool by_char = true;
  for (const char32_t c : base::utf8::Scalars(word)) {
    if (!is_alphanumeric(c)) continue;
    base::utf8::append(kept, c);
    by_char = by_char && c != 0x0130 && c != 0x03A3;
    if (++taken == kStemChars && by_char) break;
  }
  const std::string folded = to_lower_without_yo(kept);
  std::size_t chars = 0;
  std::size_t end = folded.size();
  const base::utf8::Scalars scalars(folded);
  for (auto it = scalars.begin(); it != scalars.end(); ++it) {
    if (chars == kStemChars) {
      // The offset counts bytes, not characters: five two-byte Cyrillic letters end at 10. With
      // exactly five characters, `end` stays at the full size.
      end = it.offset();
      break;
    }
    ++chars;
  }
  if (chars < kStemChars) return std::nullopt;
  std::string stem = folded.substr(0, end);
  if (std::ranges::find(kStopStems, stem) != kStopStems.end()) return std::nullopt;
  return stem;
}

}  // namespace kova::core
