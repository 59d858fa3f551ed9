/*
 * Reads two kinds of session timer value that start with a count of seconds. Both parsers trim the
 * value and take its digits through one shared helper, so they have the same 32-bit limit and both
 * give none when no digit leads.
 */
#include "kova/sip/session_timer.h"

#include <utility>

#include "kova/base/ascii.h"
#include "sip_text.h"

namespace kova::sip {

namespace {

// The seconds a value starts with and how many digits they took; none
// without a digit or past 32 bits.
std::optional<std::pair<std::uint32_t, std::size_t>> leading_seconds(std::string_view text) {
  std::size_t digits = 0;
  std::uint64_t seconds = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    seconds = seconds * 10 + static_cast<std::uint64_t>(text[digits] - '0');
    // Checked at each digit, so the 64-bit sum can't overflow first: 4294967296 is refused at its
    // tenth digit.
    if (seconds > UINT32_MAX) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(seconds), digits};
}

}  // namespace

std::optional<std::uint32_t> parse_min_session_interval(std::string_view value) {
  const auto seconds = leading_seconds(text::trim(value));
  if (!seconds) return std::nullopt;
  return seconds->first;
}

std::optional<SessionExpires> parse_session_expires(std::string_view value) {
  const std::string_view text = text::trim(value);
  const auto seconds = leading_seconds(text);
  if (!seconds) return std::nullopt;
  const std::size_t digits = seconds->second;
  SessionExpires out{seconds->first, Refresher::Unspecified};
  // For "1800;refresher=uac" the pieces are an empty one, skipped for want of "=", and the
  // parameter.
  text::for_each_piece(text.substr(digits), ';', [&](std::string_view piece) {
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return;
    if (!base::iequals_ascii(text::trim(piece.substr(0, eq)), "refresher")) return;
    const std::string_view who = text::trim(piece.substr(eq + 1));
    // An unknown value leaves the refresher as it was.
    if (base::iequals_ascii(who, "uac")) out.refresher = Refresher::Uac;
    if (base::iequals_ascii(who, "uas")) out.refresher = Refresher::Uas;
  });
  return out;
}

}  // namespace kova::sip
