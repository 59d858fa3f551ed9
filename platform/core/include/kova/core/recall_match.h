// Recall without a model, and the word stems of skill scripts.
//
//   const std::vector<std::string> saved = {"купить елку", "пароль от роутера"};
//   recall_match("Ёлку", saved);   // {.index = 0, .text = "купить елку"}
//   word_stem("привет");           // "приве"
//   word_stem("Когда-нибудь");     // none: a stop stem
//
// Both compare texts lower-cased with "ё" read as "е". Pure; safe on any
// thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kova::core {

// The entry found: its index among the candidates and the text that holds
// the query, as stored (a view into the candidates).
struct RecallMatch {
  std::size_t index = 0;
  std::string_view text;
  friend bool operator==(const RecallMatch&, const RecallMatch&) = default;
};

// The first candidate whose text contains the trimmed query (a substring of
// the normalised forms); none for a blank query or no match.
[[nodiscard]] std::optional<RecallMatch> recall_match(std::string_view query,
                                                      std::span<const std::string> candidates);
// The same over candidates of two texts; within a candidate the second text
// is tried before the first.
[[nodiscard]] std::optional<RecallMatch> recall_match(
    std::string_view query, std::span<const std::pair<std::string, std::string>> candidates);

// The first five letters and digits of `word`, normalised; none when the
// word has four or fewer or the five form a very common stem ("когда",
// "чтобы", ...).
[[nodiscard]] std::optional<std::string> word_stem(std::string_view word);

}  // namespace kova::core
