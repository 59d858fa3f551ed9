// The binding of the work item's cached latent to the context it was made
// from.
#pragma once

#include <string>

#include "kova/contracts/cortex.h"

namespace kova::work_lane::mutation {

// The digest of the versions the snapshot's entities were read at: the
// lower-case hexadecimal SHA-256 of the compact array [work id, work
// revision, [[source key, source digest, {"start","end","total"}], ...]].
[[nodiscard]] std::string closed_versions(const contracts::cortex::Snapshot& snapshot);

}  // namespace kova::work_lane::mutation
