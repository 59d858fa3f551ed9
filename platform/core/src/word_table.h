// Membership in a table of words known when compiling, for the readers
// that look up every word of a text. Private to the core library.
//
// The table's words are ordered by their byte length, and a word is compared
// only with those of its own length, eight bytes at a time as words of the
// machine. A binary search of the sorted table compares it with words of
// every length through memcmp, a call that the fuzzing build and the address
// sanitizer each follow with work of their own.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kova/base/byte_words.h"
#include "kova/core/text.h"

namespace kova::core::word_table {

// The words of a table of N words ordered by byte length, those of one
// length in the table's order, with the place of each in the table; and for
// each length up to the longest, where its words begin: words[first[n]] up
// to words[first[n + 1]] are those of n bytes.
template <std::size_t N, std::size_t kLongest>
struct ByLength {
  std::array<std::string_view, N> words{};
  std::array<std::size_t, N> places{};
  std::array<std::size_t, kLongest + 2> first{};
};

template <const auto& kWords>
inline constexpr std::size_t kLongest = longest_of(kWords);

template <const auto& kWords>
inline constexpr auto kByLength = [] {
  ByLength<kWords.size(), kLongest<kWords>> table;
  for (std::size_t i = 0; i < kWords.size(); ++i) table.places[i] = i;
  std::ranges::sort(table.places, [](std::size_t a, std::size_t b) {
    return kWords[a].size() != kWords[b].size() ? kWords[a].size() < kWords[b].size() : a < b;
  });
  for (std::size_t i = 0; i < kWords.size(); ++i) table.words[i] = kWords[table.places[i]];
  std::size_t at = 0;
  for (std::size_t size = 0; size < table.first.size(); ++size) {
    while (at < table.words.size() && table.words[at].size() < size) ++at;
    table.first[size] = at;
  }
  return table;
}();

// Whether `a` and `b` hold the same `size` bytes.
[[nodiscard]] inline bool same_bytes(const char* a, const char* b, std::size_t size) noexcept {
  for (; size >= 8; size -= 8, a += 8, b += 8) {
    if (base::byte_words::load_word(a, 8) != base::byte_words::load_word(b, 8)) return false;
  }
  return size == 0 || base::byte_words::load_word(a, size) == base::byte_words::load_word(b, size);
}

// text.starts_with(word), compared as words of the machine instead of
// through memcmp.
[[nodiscard]] inline bool opens_with(std::string_view text, std::string_view word) noexcept {
  return text.size() >= word.size() && same_bytes(text.data(), word.data(), word.size());
}

// The place in the table `kWords` (an array of string views known when
// compiling) of the first of its words that is `word`, or none.
template <const auto& kWords>
[[nodiscard]] std::optional<std::size_t> place_of(std::string_view word) noexcept {
  constexpr const auto& kTable = kByLength<kWords>;
  if (word.size() > kLongest<kWords>) return std::nullopt;
  const std::size_t end = kTable.first[word.size() + 1];
  for (std::size_t i = kTable.first[word.size()]; i < end; ++i) {
    if (same_bytes(word.data(), kTable.words[i].data(), word.size())) return kTable.places[i];
  }
  return std::nullopt;
}

// Whether `word` is one of the words of the table `kWords`.
template <const auto& kWords>
[[nodiscard]] bool holds(std::string_view word) noexcept {
  return place_of<kWords>(word).has_value();
}

}  // namespace kova::core::word_table
