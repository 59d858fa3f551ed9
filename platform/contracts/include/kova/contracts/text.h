// The shared text rules of contract values, and safe integers.
//
// Every length limit counts Unicode scalar values ("characters") unless a
// rule says bytes. Counting stops at limit + 1, so a text that is too long
// is reported with the count limit + 1. White space is the Unicode
// White_Space set; control characters are U+0000..U+001F and U+007F..U+009F.
// A text is trimmed when it has no white space at either end.
//
// The rules take the text by value and hand it back unchanged (only the
// white-space-normalised rule replaces it by its normalised form), or a
// TextError that each domain maps onto its own dotted codes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kova::contracts {

struct TextError {
  // In this order.
  enum class Kind : std::uint8_t { Empty, NotCanonical, TooLong };

  Kind kind = Kind::Empty;
  std::uint32_t max = 0;     // TooLong only: the limit
  std::uint32_t actual = 0;  // TooLong only: the count that broke it (max + 1 for characters)

  [[nodiscard]] static constexpr TextError empty() noexcept { return {Kind::Empty, 0, 0}; }
  [[nodiscard]] static constexpr TextError not_canonical() noexcept {
    return {Kind::NotCanonical, 0, 0};
  }
  [[nodiscard]] static constexpr TextError too_long(std::uint32_t max,
                                                    std::uint32_t actual) noexcept {
    return {Kind::TooLong, max, actual};
  }
  friend bool operator==(const TextError&, const TextError&) = default;
};

// Limits used across the contracts.
inline constexpr std::uint32_t kTitleMaxChars = 300;
inline constexpr std::uint32_t kLongTextMaxChars = 65536;

// Non-blank and at most `max` characters; the text comes back unchanged
// (white space at its ends allowed). The length test comes first, so an
// over-long blank text is TooLong. Never NotCanonical.
// REQUIRES: max < 4294967295 (a larger limit stops the process).
[[nodiscard]] std::expected<std::string, TextError> validate_exact(std::string text,
                                                                   std::uint32_t max);

// Which control characters a trimmed text may hold.
enum class ControlRule : std::uint8_t { Allowed, Forbidden, TabAndLineFeedAllowed };

// Which test a trimmed rule applies first.
enum class CheckOrder : std::uint8_t {
  TrimFirst,   // blank: Empty; untrimmed: NotCanonical; then length; then controls
  CountFirst,  // length; then blank: Empty; then untrimmed or controls: NotCanonical
};

struct TrimmedRule {
  std::uint32_t max;
  ControlRule controls = ControlRule::Forbidden;
  CheckOrder order = CheckOrder::TrimFirst;
};

// The trimmed rule: non-blank, equal to its trimmed form, at most rule.max
// characters, and free of the control characters the rule forbids.
// REQUIRES: rule.max < 4294967295.
[[nodiscard]] std::expected<std::string, TextError> validate_trimmed(std::string text,
                                                                     TrimmedRule rule);

// True when the text is non-empty, has at most 300 characters and neither
// its first nor its last character is white space. Inner white space, line
// breaks and control characters are accepted.
[[nodiscard]] bool is_canonical_task_title(std::string_view text) noexcept;

// The task-title rule with errors: TooLong {300, 301} over 300 characters,
// else NotCanonical when the title is not canonical, Empty when it is empty.
[[nodiscard]] std::expected<std::string, TextError> canonical_task_title(std::string text);

// Splits at every run of white space, drops empty pieces and joins the rest
// with one U+0020; then Empty if nothing is left, TooLong if more than `max`
// characters, NotCanonical if a control character remains. On success the
// normalised text replaces the input.
// REQUIRES: max < 4294967295.
[[nodiscard]] std::expected<std::string, TextError> normalize_whitespace(std::string text,
                                                                         std::uint32_t max);

enum class StoreDateTimeError : std::uint8_t { Empty, TooLong, Invalid };

// A date-time kept as written: 1 to 32 characters of strict RFC 3339 text
// with an offset. Checked in this order: empty, too long, invalid.
[[nodiscard]] std::expected<std::string, StoreDateTimeError> canonical_store_datetime(
    std::string text);

// Safe integers: the unsigned values JSON carries exactly, 0..2^53-1.
inline constexpr std::uint64_t kMaxSafeInteger = 9007199254740991ULL;

[[nodiscard]] constexpr bool is_safe_integer(std::uint64_t value) noexcept {
  return value <= kMaxSafeInteger;
}

// value + 1 when that is still a safe integer; none otherwise.
[[nodiscard]] constexpr std::optional<std::uint64_t> safe_successor(std::uint64_t value) noexcept {
  if (value >= kMaxSafeInteger) return std::nullopt;
  return value + 1;
}

}  // namespace kova::contracts
