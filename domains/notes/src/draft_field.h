// The field identifiers of the note editors: the editor's prefix, ".", and
// the draft's identifier in canonical (hyphenated, lower-case) form.
#pragma once

#include <string_view>

#include "kova/contracts/ids.h"

namespace kova::notes::internal {

// Whether `field` is `prefix` "." and the canonical form of `id`; an
// identifier in capitals is another field.
inline bool names_draft_field(std::string_view field, std::string_view prefix,
                              const contracts::Uuid& id) {
  return field.size() == prefix.size() + 1 + 36 && field.starts_with(prefix) &&
         field[prefix.size()] == '.' && field.substr(prefix.size() + 1) == id.to_string();
}

}  // namespace kova::notes::internal
