// What a media lane records per operation for the node: the latest outcome
// codes, at most eight, and the observer told of every execution.
//
//   auto record = std::make_shared<OutcomeRecord>();
//   record->record(operation_id, LaneOutcome::Stored);
//   record->find(operation_id);   // LaneOutcome::Stored; LaneOutcome::None when not recorded
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

#include "kova/contracts/ids.h"

namespace kova::media::effects {

enum class LaneOutcome : std::uint8_t { Stored, Refused, RateLimited, Failed, Unavailable, None };

class OutcomeObserver {
 public:
  virtual ~OutcomeObserver() = default;
  // One execution's outcome and its duration in milliseconds.
  virtual void report(LaneOutcome outcome, std::uint32_t elapsed_ms) = 0;
};

// Shared by a lane and the node; its lock is held only to cut, append or
// search.
class OutcomeRecord {
 public:
  static constexpr std::size_t kKept = 8;

  // Cuts the list to its 7 newest entries when it holds 8 or more, then
  // appends the pair.
  void record(const contracts::Uuid& operation_id, LaneOutcome outcome);
  // The newest outcome of the operation; None when there is none.
  [[nodiscard]] LaneOutcome find(const contracts::Uuid& operation_id) const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<contracts::Uuid, LaneOutcome>> entries_;
};

}  // namespace kova::media::effects
