/*
 * Checks id texts by size, encoding and control characters, and matches a field name against an
 * editor's prefix and a draft's id.
 */
#include "kova/types/action.h"

#include <string_view>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::types {

bool is_valid_id_text(std::string_view text) noexcept {
  if (text.empty() || text.size() > kMaxIdBytes) return false;
  if (!base::utf8::is_valid(text)) return false;
  return !base::unicode::contains_control(text);
}

bool names_draft_field(std::string_view field, std::string_view prefix,
                       std::string_view id) noexcept {
  // The size test comes first, so indexing at prefix.size() stays in range.
  return field.size() == prefix.size() + 1 + id.size() && field.starts_with(prefix) &&
         field[prefix.size()] == '.' && field.substr(prefix.size() + 1) == id;
}

}  // namespace kova::types
