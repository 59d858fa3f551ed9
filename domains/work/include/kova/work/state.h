// Change application of work items: the next item from the stored one and
// a prepared change. Pure; the store runs it inside its write transaction.
//
//   auto next = work::state::apply(stored, effect);   // stored: none to create
//   if (!next) return invalid_intent();               // one refusal, no reason
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "kova/contracts/work.h"

namespace kova::work::state {

// The one refusal of apply; it carries no reason.
enum class Refused : std::uint8_t { Refused };

// The item after `change`, with the revision one above the current one (1
// for a creation). Refused for a nil item, an invalid change or current
// item, another item's id, a revision other than expected, a creation of a
// stored item or any other change of a missing one, a pause of a completed
// item, a resume of an item that is not paused, an assessment that fits no
// criterion, and a result that is not a valid item. `current` is not
// changed.
[[nodiscard]] std::expected<contracts::work::Work, Refused> apply(
    const std::optional<contracts::work::Work>& current,
    const contracts::work::ChangeEffect& change);

}  // namespace kova::work::state
