// What the node keeps with a pending job: the continuation that turns the
// job's result into the reply of the screen that asked for it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/ids.h"
#include "kova/node_host/job_key.h"
#include "kova/node_host/place.h"
#include "kova/session/session_action.h"
#include "kova/session/task_forms.h"
#include "kova/wire/view.h"

namespace kova::node_host {

// What the node keeps with a pending job to turn its result into the reply
// of the screen that asked for it.
namespace continuations {
// A place's request to the coding worker: its answer goes to `finish`.
struct PlaceCode {
  std::shared_ptr<const CodeFinish> finish;
  friend bool operator==(const PlaceCode&, const PlaceCode&) = default;
};
}  // namespace continuations
KOVA_COMPILED_VARIANT(PendingReply, std::monostate, continuations::PlaceCode);

// A job in the node's pending table.
struct PendingJob {
  contracts::Uuid job;
  JobKind kind = JobKind::ModelCheck;
  bool stop_requested = false;  // "stop" asked a job that keeps running to end early
  PendingReply reply;           // none for jobs whose kind alone decides the reply
  friend bool operator==(const PendingJob&, const PendingJob&) = default;
};

// An entry of the node's pending table: the job with the key its result
// comes back under.
struct PendingEntry {
  JobKey key;
  PendingJob job;
};

}  // namespace kova::node_host
