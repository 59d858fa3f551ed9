/*
 * Accepts a label only if it is non-blank, trimmed, valid UTF-8, within the character limit, and
 * without control characters or the listed ASCII punctuation.
 */
#include "kova/core/plain_label.h"

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::core {

bool validate_plain_label(std::string_view text) noexcept {
  if (base::unicode::is_blank(text) || !base::unicode::is_trimmed(text) ||
      !base::utf8::is_valid(text) || base::utf8::count(text) > kPlainLabelMaxChars) {
    return false;
  }
  if (base::unicode::contains_control(text)) return false;
  return text.find_first_of("|<>^%&!/\\\"'") == std::string_view::npos;
}

}  // namespace kova::core
