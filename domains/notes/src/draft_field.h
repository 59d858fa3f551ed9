// The field identifiers of the note editors: the editor's prefix, ".", and
// the draft's identifier in canonical (hyphenated, lower-case) form.
#pragma once

#include <string_view>

#include "kova/contracts/ids.h"
#include "kova/types/action.h"

namespace kova::notes::internal {

// Whether `field` is `prefix` "." and the canonical form of `id`; an
// identifier in capitals is another field.
inline bool names_draft_field(std::string_view field, std::string_view prefix,
                              const contracts::Uuid& id) {
  return types::names_draft_field(field, prefix, id.to_string());
}

}  // namespace kova::notes::internal
