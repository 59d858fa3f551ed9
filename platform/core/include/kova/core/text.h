// Text helpers shared by the command readers of the core.
//
// Commands are matched on a lower-case copy of the user's text (full Unicode
// mapping) with prefix, substring and whole-text tests; every piece a command
// keeps is cut from the user's own text at the same character positions, so
// it keeps the user's capitals:
//
//   std::string lower = to_lower(text);
//   if (auto rest = strip_command_phrase(text, lower, kTimerPhrases)) ...
//   std::string_view title = map_to_utterance(text, lower, from, to);  // voice_settings.h
//
// Positions are byte offsets into UTF-8 text; counts are Unicode scalar
// values. Every function accepts any bytes: ill-formed UTF-8 reads as U+FFFD
// per maximal subpart, the same way in the text and in its lower-case copy.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/base/byte_words.h"
#include "kova/base/utf8.h"

namespace kova::core {

// `text` with the full Unicode lower-case mapping (root locale). Ill-formed
// parts become U+FFFD.
[[nodiscard]] std::string to_lower(std::string_view text);
// to_lower(text) with every "ё" read as "е" ("Ё" too): the form in which
// setting commands and recall queries are compared.
[[nodiscard]] std::string to_lower_without_yo(std::string_view text);
// Whether to_lower maps `text` one character to one character, each by
// itself: true unless it holds U+0130 (which lowers to two characters) or
// U+03A3 (whose lower case depends on its neighbours). When it holds, the
// lower-case copy of a part of `text` cut between characters is the
// matching part of the copy of the whole, with as many characters.
[[nodiscard]] bool lowers_char_by_char(std::string_view text) noexcept;
// `text` with the full Unicode upper-case mapping (root locale); "ß" becomes
// "SS".
[[nodiscard]] std::string to_upper(std::string_view text);

// The number of Unicode scalar values in `text`.
[[nodiscard]] std::size_t char_count(std::string_view text) noexcept;

// An ASCII letter or digit, or a character with the Unicode Alphabetic
// property or a numeric general category (Nd, Nl, No).
[[nodiscard]] bool is_alphanumeric(char32_t c) noexcept;

// The words of `text`: split at Unicode white space, empty words dropped.
[[nodiscard]] std::vector<std::string_view> split_words(std::string_view text);

// True when `word` occurs in `text` (a case-sensitive substring; callers pass
// lower-case text) with neither the character before nor the one after it
// alphanumeric. An empty word never occurs.
[[nodiscard]] bool contains_word(std::string_view text, std::string_view word) noexcept;

// The rest of `text` after the first phrase of `phrases` (lower-case, tried in
// order) that opens it. `lower` is to_lower(text). A phrase opens the text when
// `lower` equals it (the rest is empty) or begins with it followed by one
// space; the rest is then `text` after as many bytes as the phrase has, with
// leading white space removed, and a dash that stands alone at its start
// («задача — отчёт») as well. A phrase followed by a colon and a space (or
// the end) opens it too, the rest then taken after the colon. None when no
// phrase opens the text, or when the phrase's length is not a character
// boundary of `text`.
[[nodiscard]] std::optional<std::string_view> strip_command_phrase(
    std::string_view text, std::string_view lower, std::span<const std::string_view> phrases);

// strip_command_phrase for one phrase: whether the phrase settles the answer
// (it opens the text, or opens the copy but cuts a character of the text)
// and the answer it gives.
struct CommandPrefix {
  bool settled = false;
  std::optional<std::string_view> rest;
};
[[nodiscard]] CommandPrefix try_command_prefix(std::string_view text, std::string_view lower,
                                               std::string_view phrase) noexcept;

// strip_command_phrase of a table of N phrases, with the same answer. The
// phrases are tried one after another with no loop, so that for a table
// known when compiling, a phrase of eight bytes or more that cannot open
// the text costs one comparison of a constant with the copy's first eight
// bytes.
template <std::size_t N>
[[nodiscard, gnu::always_inline]] inline std::optional<std::string_view> strip_command_phrase(
    std::string_view text, std::string_view lower, const std::array<std::string_view, N>& phrases) {
  const std::uint64_t head = lower.size() >= 8 ? base::byte_words::load_word(lower.data(), 8) : 0;
  std::optional<std::string_view> rest;
  const auto settles = [&](std::string_view phrase) __attribute__((always_inline)) {
    // A phrase of eight bytes or more opens only a copy that opens with
    // the same eight bytes (a shorter copy has none, and is never equal).
    if (phrase.size() >= 8 && base::byte_words::load_word(phrase.data(), 8) != head) return false;
    CommandPrefix found = try_command_prefix(text, lower, phrase);
    rest = found.rest;
    return found.settled;
  };
  const auto try_in_order = [&]<std::size_t... I>(std::index_sequence<I...>)
      __attribute__((always_inline)) {
    (settles(phrases[I]) || ...);
  };
  try_in_order(std::make_index_sequence<N>{});
  return rest;
}

// The byte length of the longest of the words of `entries`, each read by
// `word_of` (the entry itself unless given), or 0 for no entry: a text
// longer than it is none of them.
template <typename Entries, typename WordOf = std::identity>
[[nodiscard]] constexpr std::size_t longest_of(const Entries& entries, WordOf word_of = {}) {
  std::size_t longest = 0;
  for (const auto& entry : entries) {
    longest = std::max(longest, std::string_view(std::invoke(word_of, entry)).size());
  }
  return longest;
}

// Whether `text` is one of the phrases of the table `kPhrases` (an array
// of string views known when compiling). A text longer than the longest
// phrase is told apart by one comparison instead of one for each phrase.
template <const auto& kPhrases>
[[nodiscard]] bool is_phrase_of(std::string_view text) noexcept {
  constexpr std::size_t kLongest = longest_of(kPhrases);
  if (text.size() > kLongest) return false;
  for (const std::string_view phrase : kPhrases) {
    if (phrase == text) return true;
  }
  return false;
}

// map_to_utterance(text, lower, from, lower.size()), found without walking
// the rest of the text. REQUIRES: `lower` is to_lower(text), which lowers
// every character to one or more, so that its end maps to the end of the
// text.
[[nodiscard]] std::string_view map_lower_tail(std::string_view text, std::string_view lower,
                                              std::size_t from) noexcept;

// The substring search the phrase readers use (kova/base/utf8.h).
using base::utf8::find_text;
using base::utf8::rfind_text;

// The byte offsets in `text` of where map_to_utterance(text, lower, from, to)
// begins and ends.
struct LowerRangeOffsets {
  std::size_t begin = 0;
  std::size_t end = 0;
};
[[nodiscard]] LowerRangeOffsets map_lower_offsets(std::string_view text, std::string_view lower,
                                                  std::size_t from, std::size_t to) noexcept;

// The lower-case copy of a text (to_lower) with where in the text each of
// its characters begins, so that a range of the copy that begins and ends
// between characters maps to the text without walking it. The text must
// outlive the copy. offsets() counts the copy's characters on from where it
// last counted, so that looking up ranges in order reads the copy once; a
// copy is read by one thread at a time.
class LowerCaseCopy {
 public:
  explicit LowerCaseCopy(std::string_view text);
  // The copy `lower` of `text` taken as it is, where its characters begin
  // found when offsets() first needs them. REQUIRES: `lower` is
  // to_lower(text).
  LowerCaseCopy(std::string_view text, std::string lower);

  [[nodiscard]] std::string_view text() const noexcept { return text_; }
  [[nodiscard]] const std::string& lower() const noexcept { return lower_; }
  // The copy itself, taken from this one.
  [[nodiscard]] std::string take_lower() && noexcept { return std::move(lower_); }

  // Whether offsets() looks up the ends of a range that begins and ends
  // between characters (it walks the text only when the text is longer
  // than 32-bit offsets reach).
  [[nodiscard]] bool keeps_origins() const noexcept { return fits_; }

  // map_lower_offsets(text(), lower(), from, to).
  [[nodiscard]] LowerRangeOffsets offsets(std::size_t from, std::size_t to) const noexcept;

 private:
  // The characters of the copy before its offset `pos`.
  [[nodiscard]] std::size_t chars_before(std::size_t pos) const noexcept;
  // Fills origins_ and chars_ from the text.
  void find_origins() const;

  std::string_view text_;
  std::string lower_;
  bool fits_ = false;
  // The offset in the text of each of its characters by number, and after
  // the last the text's size: the copy's characters are paired with the
  // text's by number, as map_lower_offsets pairs them.
  mutable std::unique_ptr<std::uint32_t[]> origins_;
  mutable std::size_t chars_ = 0;  // the text's characters
  mutable std::size_t counted_to_ = 0;
  mutable std::size_t counted_chars_ = 0;
};

// Where a white-space character stands in a text: its byte offset and
// length.
struct WhiteSpaceAt {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// The first white-space character of `text` (as the scalars of the text
// read); none found is {text.size(), 0}.
[[nodiscard]] WhiteSpaceAt find_white_space(std::string_view text) noexcept;
// The last white-space character of `text`, or none.
[[nodiscard]] std::optional<WhiteSpaceAt> rfind_white_space(std::string_view text) noexcept;

// `text` without its leading characters that are not alphanumeric.
[[nodiscard]] std::string_view skip_to_alphanumeric(std::string_view text) noexcept;

// `text` without the ASCII characters of `chars` at its start, end, or both.
[[nodiscard]] std::string_view trim_start_chars(std::string_view text,
                                                std::string_view chars) noexcept;
[[nodiscard]] std::string_view trim_end_chars(std::string_view text,
                                              std::string_view chars) noexcept;
[[nodiscard]] std::string_view trim_chars(std::string_view text, std::string_view chars) noexcept;

// `text` with every character that is not alphanumeric replaced by one space.
[[nodiscard]] std::string normalize_words(std::string_view text);
// Appends normalize_words(to_lower(text)) to `out`, lowering and replacing
// in one walk with no copy of its own. REQUIRES: lowers_char_by_char(text).
void append_lowered_words(std::string& out, std::string_view text);

}  // namespace kova::core
