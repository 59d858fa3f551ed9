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
#include <string_view>

#include "kova/base/byte_words.h"

namespace kova::core::word_table {

// The words of a table of N words ordered by byte length, and for each
// length up to the longest, where its words begin; words[first[n]] up to
// words[first[n + 1]] are those of n bytes.
template <std::size_t N, std::size_t kLongest>
struct ByLength {
  std::array<std::string_view, N> words{};
  std::array<std::size_t, kLongest + 2> first{};
};

template <const auto& kWords>
inline constexpr std::size_t kLongest =
    std::ranges::max(kWords, {}, &std::string_view::size).size();

template <const auto& kWords>
inline constexpr auto kByLength = [] {
  ByLength<kWords.size(), kLongest<kWords>> table;
  table.words = kWords;
  std::ranges::sort(table.words, {}, &std::string_view::size);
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

// Whether `word` is one of the words of the table `kWords` (an array of
// string views known when compiling).
template <const auto& kWords>
[[nodiscard]] bool holds(std::string_view word) noexcept {
  constexpr const auto& kTable = kByLength<kWords>;
  if (word.size() > kLongest<kWords>) return false;
  const std::size_t end = kTable.first[word.size() + 1];
  for (std::size_t i = kTable.first[word.size()]; i < end; ++i) {
    if (same_bytes(word.data(), kTable.words[i].data(), word.size())) return true;
  }
  return false;
}

}  // namespace kova::core::word_table
