// What the node keeps with a pending job: its kind, which names its stage
// caption and what "stop" does with it. A place's job carries its own
// continuation (place.h).
#pragma once

#include <span>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/node_host/job_key.h"

namespace kova::node_host {

// A job in the node's pending table.
struct PendingJob {
  contracts::Uuid job;
  JobKind kind = JobKind::ModelCheck;
  bool stop_requested = false;  // "stop" asked a job that keeps running to end early
  friend bool operator==(const PendingJob&, const PendingJob&) = default;
};

// An entry of the node's pending table: the job with the key its result
// comes back under.
struct PendingEntry {
  JobKey key;
  PendingJob job;
};

// The kind of job that "stop" withdraws, passing the pending key gate: an
// answer being written, or a line typed for a coding terminal (whose worker
// runs it ungated; its key leaves the gate when its result comes back).
inline constexpr JobKind kCancellableJobKind = JobKind::Answer;

// The keys of the pending jobs of the cancellable kind, in order: what
// "stop" withdraws in the gate before it forgets those jobs.
[[nodiscard]] std::vector<JobKey> cancellable_job_keys(std::span<const PendingEntry> pending);

}  // namespace kova::node_host
