/*
 * Keeps a bounded history of execution outcomes behind one mutex, adding at the back and dropping
 * the oldest entries first.
 */
#include "kova/media/effects/outcome.h"

#include <algorithm>

namespace kova::media::effects {

void OutcomeRecord::record(const contracts::Uuid& operation_id, LaneOutcome outcome) {
  const std::lock_guard lock(mutex_);
  while (entries_.size() >= kKept) entries_.pop_front();
  // Room was made beforehand, so the list never holds more than kKept entries.
  entries_.emplace_back(operation_id, outcome);
}

LaneOutcome OutcomeRecord::find(const contracts::Uuid& operation_id) const {
  const std::lock_guard lock(mutex_);
  // Searching from the newest end makes a repeated operation report its latest outcome.
  const auto found = std::find_if(entries_.rbegin(), entries_.rend(),
                                  [&](const auto& entry) { return entry.first == operation_id; });
  return found == entries_.rend() ? LaneOutcome::None : found->second;
}

}  // namespace kova::media::effects
