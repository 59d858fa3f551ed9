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

}  // namespace kova::types
