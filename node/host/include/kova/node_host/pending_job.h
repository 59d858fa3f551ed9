// What the node keeps with a pending job: its kind, which names its stage
// caption and what "stop" does with it. A place's job carries its own
// continuation (place.h).
#pragma once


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

}  // namespace kova::node_host
