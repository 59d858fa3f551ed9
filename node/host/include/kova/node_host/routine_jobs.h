// The routine jobs the node waits for, and what they bring back. The jobs
// themselves run on a worker of their own; the node turns each finished
// one into a screen (LegacyNode::show_routines_outcome).
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "kova/session/routine_actions.h"

namespace kova::node_host::routine_jobs {

// Reading the routines and their recent runs.
struct ReadRoutines {
  friend bool operator==(const ReadRoutines&, const ReadRoutines&) = default;
};
// Running a routine as the run `run_id`.
struct RunRoutine {
  std::string run_id;
  friend bool operator==(const RunRoutine&, const RunRoutine&) = default;
};
using PendingRoutineJob = std::variant<ReadRoutines, RunRoutine>;

// The routines could not be read.
struct ReadFailed {
  friend bool operator==(const ReadFailed&, const ReadFailed&) = default;
};
// What a reading or a run brings: the routines and runs read afterwards.
using RoutineJobResult = std::expected<session::RoutinesRead, ReadFailed>;

}  // namespace kova::node_host::routine_jobs
