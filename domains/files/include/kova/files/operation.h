// The effect of a file operation plan: what the native services carry out
// to open or organise a file.
#pragma once

#include <optional>

#include "kova/contracts/machine.h"

namespace kova::files::operation {

// A file-open effect for a file-open plan, a file-organise effect (source,
// destination and the expected fingerprint) for a file-organise plan, and
// none for every other plan.
[[nodiscard]] std::optional<contracts::machine::Effect> effect(const contracts::machine::Plan& plan);

}  // namespace kova::files::operation
