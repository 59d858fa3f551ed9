/*
 * Accepts a label only if it is non-empty, trimmed, within the length limit, and free of control
 * characters, quotes and the listed shell characters.
 */
#include "kova/workflows/plain_label.h"

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::workflows {

bool plain_label(std::string_view text) noexcept {
  if (text.empty() || !base::unicode::is_trimmed(text) ||
      base::utf8::count(text) > kPlainLabelMaxChars) {
    return false;
  }
  if (base::unicode::contains_control(text)) return false;
  return text.find_first_of(";&|$`<>\\\"'") == std::string_view::npos;
}

}  // namespace kova::workflows
