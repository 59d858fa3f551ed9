// The text rules of the social domain: bounded texts, media lines, clip
// bounds and the scheduled moment of a publication.
//
//   if (!bounded_text(title, kTitleChars)) refuse();
//   for (const std::string& path : non_empty_lines(draft.media)) ...
//   auto clip = package::clip_ms(" 10 ", "70");           // {10000, 70000}
//   auto window = schedule::window("31.12.2030 23:59", now);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/contracts/social.h"
#include "kova/contracts/timestamp.h"

namespace kova::social {

namespace cs = kova::contracts::social;

// The three limits of a bounded text, in characters.
inline constexpr std::size_t kTitleChars = 100;       // a title; a comments reading's resource
inline constexpr std::size_t kIdentifierChars = 128;  // an account; a reply's target
inline constexpr std::size_t kTextChars = 4000;       // a publication or reply text

// `text` unchanged when it is not blank after trimming, has at most
// `max_chars` characters (counted on the whole text) and holds no control
// character but tab and line feed; none otherwise.
[[nodiscard]] std::optional<std::string> bounded_text(std::string_view text, std::size_t max_chars);
[[nodiscard]] inline std::optional<std::string> bounded_title(std::string_view text) {
  return bounded_text(text, kTitleChars);
}
[[nodiscard]] inline std::optional<std::string> bounded_identifier(std::string_view text) {
  return bounded_text(text, kIdentifierChars);
}

// The lines of `text` split at line feeds, each without one closing carriage
// return and trimmed; empty lines dropped.
[[nodiscard]] std::vector<std::string> non_empty_lines(std::string_view text);

// A trimmed text that is an optional "+" and ASCII digits only, as a number
// that fits 64 bits; none otherwise.
[[nodiscard]] std::optional<std::uint64_t> plain_number(std::string_view text) noexcept;

namespace package {

// The clip's start and end in milliseconds, from texts of whole seconds:
// both plain numbers, start before end, end at most 86400; none otherwise.
[[nodiscard]] std::optional<std::pair<std::uint64_t, std::uint64_t>> clip_ms(std::string_view start,
                                                                             std::string_view end);

}  // namespace package

namespace schedule {

inline constexpr std::int64_t kWindowSeconds = 300;

// The window {moment, moment + 300 s} of a trimmed text "%d.%m.%Y %H:%M" read
// in the machine's time zone (day, month, hours and minutes of one or two
// digits, a four-digit year); none for any other text, a local time that does
// not exist or exists twice, and a moment not strictly after `now`.
[[nodiscard]] std::optional<cs::PublicationWindow> window(std::string_view text,
                                                          contracts::Timestamp now);

}  // namespace schedule

}  // namespace kova::social
