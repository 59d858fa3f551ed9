/*
 * Checks or tidies contract text and returns either the accepted string or an error value. The
 * validators hand back the text they were given, unaltered; normalize_whitespace builds a new
 * string instead. Where a text breaks several rules, the order of the checks decides which error
 * the caller sees. Only a limit that cannot be used aborts the process.
 */
#include "kova/contracts/text.h"

#include <cstdio>
#include <cstdlib>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/timestamp.h"

namespace kova::contracts {
namespace {

namespace unicode = base::unicode;
namespace utf8 = base::utf8;

// The limits are constants of the contracts; a limit whose successor does
// not fit in 32 bits is a programming error, never a data error.
void require_bounded(std::uint32_t max) noexcept {
  if (max == UINT32_MAX) {
    std::fputs("content bound fits u32\n", stderr);
    std::abort();
  }
}

// The count of `text` when it exceeds `max` (always max + 1), else none.
std::optional<std::uint32_t> over_limit(std::string_view text, std::uint32_t max) noexcept {
  const std::uint64_t counted = utf8::count_up_to(text, max);
  // The narrowing loses nothing only while max + 1 fits 32 bits, so functions that take max from a
  // caller run require_bounded first. With max 5, a text of 6 or of 6000 characters yields 6.
  if (counted > max) return static_cast<std::uint32_t>(counted);
  return std::nullopt;
}

bool breaks_control_rule(std::string_view text, ControlRule rule) noexcept {
  switch (rule) {
    case ControlRule::Allowed:
      return false;
    case ControlRule::Forbidden:
      return unicode::contains_control(text);
    case ControlRule::TabAndLineFeedAllowed:
      return unicode::contains_control(text, true);
  }
  // Reached only by a value outside the enumerators; such a rule refuses every text.
  return true;
}

}  // namespace

std::expected<std::string, TextError> validate_exact(std::string text, std::uint32_t max) {
  require_bounded(max);
  if (const auto counted = over_limit(text, max)) {
    return std::unexpected(TextError::too_long(max, *counted));
  }
  if (unicode::is_blank(text)) return std::unexpected(TextError::empty());
  return text;
}

std::expected<std::string, TextError> validate_trimmed(std::string text, TrimmedRule rule) {
  require_bounded(rule.max);
  // For " abcd" and max 3, CountFirst reports too_long(3, 4), while TrimFirst reports
  // not_canonical for the leading space.
  if (rule.order == CheckOrder::CountFirst) {
    if (const auto counted = over_limit(text, rule.max)) {
      return std::unexpected(TextError::too_long(rule.max, *counted));
    }
  }
  // Spaces alone would fail the trim test too, so this goes first to report them as empty.
  if (unicode::is_blank(text)) return std::unexpected(TextError::empty());
  if (!unicode::is_trimmed(text)) return std::unexpected(TextError::not_canonical());
  if (rule.order == CheckOrder::TrimFirst) {
    if (const auto counted = over_limit(text, rule.max)) {
      return std::unexpected(TextError::too_long(rule.max, *counted));
    }
  }
  if (breaks_control_rule(text, rule.controls)) return std::unexpected(TextError::not_canonical());
  return text;
}

bool is_canonical_task_title(std::string_view text) noexcept {
  if (text.empty()) return false;
  if (utf8::count_up_to(text, kTitleMaxChars) > kTitleMaxChars) return false;
  return unicode::is_trimmed(text);
}

std::expected<std::string, TextError> canonical_task_title(std::string text) {
  if (is_canonical_task_title(text)) return text;
  if (const auto counted = over_limit(text, kTitleMaxChars)) {
    return std::unexpected(TextError::too_long(kTitleMaxChars, *counted));
  }
  if (text.empty()) return std::unexpected(TextError::empty());
  // Non-empty and within the limit, so only the trim test can have failed; a title of spaces ends
  // here, not as empty.
  return std::unexpected(TextError::not_canonical());
}

std::expected<std::string, TextError> normalize_whitespace(std::string text, std::uint32_t max) {
  require_bounded(max);
  std::string normalized;
  normalized.reserve(text.size());
  bool pending_space = false;
  for (auto it = utf8::Scalars(text).begin(), end = utf8::Scalars(text).end(); it != end; ++it) {
    if (unicode::is_white_space(*it)) {
      // Leading white space leaves this false and a trailing run is never written out: "  a \t b "
      // becomes "a b".
      pending_space = !normalized.empty();
      continue;
    }
    if (pending_space) normalized.push_back(' ');
    pending_space = false;
    normalized.append(text, it.offset(), it.length());
  }
  if (normalized.empty()) return std::unexpected(TextError::empty());
  // The limit applies to the collapsed text, so a longer input can still pass.
  if (const auto counted = over_limit(normalized, max)) {
    return std::unexpected(TextError::too_long(max, *counted));
  }
  // Tabs and line feeds are already spaces here; this refuses the other controls, such as NUL.
  if (unicode::contains_control(normalized)) return std::unexpected(TextError::not_canonical());
  return normalized;
}

std::expected<std::string, StoreDateTimeError> canonical_store_datetime(std::string text) {
  constexpr std::uint32_t kMaxChars = 32;
  if (text.empty()) return std::unexpected(StoreDateTimeError::Empty);
  // The strict reader skips fraction digits past the ninth, so it sets no bound on length itself.
  if (utf8::count_up_to(text, kMaxChars) > kMaxChars) {
    return std::unexpected(StoreDateTimeError::TooLong);
  }
  // The phone reads the text as written, so the offset takes the ASCII
  // signs only; the shared reader also takes U+2212.
  if (!parse_rfc3339_strict(text) || text.find("\xE2\x88\x92") != std::string::npos) {
    return std::unexpected(StoreDateTimeError::Invalid);
  }
  // Returned as written: a lowercase "z", a space separator or a non-zero offset is kept.
  return text;
}

}  // namespace kova::contracts
