// The identity of one entry of a work item's log: the SHA-256 of the
// compact JSON array [item id, source key, event kind], as 64 lower-case
// hexadecimal digits. Time, revision and sequence are not part of it.
//
//   std::string id = work::event_identity(work_id, operation.to_string(), kind);
#pragma once

#include <string>
#include <string_view>

#include "kova/contracts/ids.h"
#include "kova/contracts/work.h"

namespace kova::work {

// The text that is hashed: no white space, strings escaped minimally (",
// \, \b \t \n \f \r, other controls as \u00XX; "/" and non-ASCII as is).
[[nodiscard]] std::string event_identity_text(const contracts::WorkId& work_id,
                                              std::string_view source_key,
                                              const contracts::work::EventKind& kind);

[[nodiscard]] std::string event_identity(const contracts::WorkId& work_id,
                                         std::string_view source_key,
                                         const contracts::work::EventKind& kind);

}  // namespace kova::work
