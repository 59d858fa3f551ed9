// The routine jobs: what the routines place asks the scene-host worker to
// do with routines and their runs, what the worker brings back, and what
// the place keeps meanwhile to turn the result into a screen
// (RoutinesPlace::show_routines_outcome).
//
//   start_routine_job({routine_jobs::Read{}}, routine_jobs::ReadRoutines{});
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/ids.h"
#include "kova/node_host/create_task.h"
#include "kova/routines/editor.h"
#include "kova/routines/routine.h"
#include "kova/session/routine_actions.h"
#include "kova/workflows/gates.h"
#include "kova/workflows/summary.h"
#include "kova/workflows/vocabulary.h"

namespace kova::place_routines {

using node_host::JobError;

namespace routine_store {

// A routine to store: a new one (no id, no expected revision) or an edit
// of the routine `routine_id` at `expected_revision`.
struct SaveRequest {
  std::optional<std::uint64_t> expected_revision;
  std::string name;
  std::vector<routines::RoutineStep> steps;
  std::string submitted_at;  // e.g. 2026-12-15T09:30:00.000Z
  std::optional<std::string> routine_id;
  contracts::Uuid intent_id;
  friend bool operator==(const SaveRequest&, const SaveRequest&) = default;
};

struct RemoveRequest {
  std::string routine_id;
  std::string submitted_at;
  contracts::Uuid intent_id;
  std::uint64_t expected_revision = 0;
  friend bool operator==(const RemoveRequest&, const RemoveRequest&) = default;
};

}  // namespace routine_store

namespace routine_jobs {

// ---- What the worker is asked ----

// Read the routines and the recent runs.
struct Read {
  friend bool operator==(const Read&, const Read&) = default;
};
struct Save {
  routine_store::SaveRequest request;
  friend bool operator==(const Save&, const Save&) = default;
};
struct Archive {
  routine_store::RemoveRequest request;
  friend bool operator==(const Archive&, const Archive&) = default;
};
// Run the routine (at the revision shown) once as the run `run_id`.
struct Run {
  routines::SavedRoutine routine;
  contracts::Uuid run_id;
  friend bool operator==(const Run&, const Run&) = default;
};
struct Stop {
  contracts::Uuid run_id;
  friend bool operator==(const Stop&, const Stop&) = default;
};
struct Continue {
  contracts::Uuid run_id;
  friend bool operator==(const Continue&, const Continue&) = default;
};
// The user's answer to the confirmation an operation of the run waits for,
// then one advance of the run.
struct Decide {
  contracts::Uuid run_id;
  session::RunConfirmation confirmation;
  bool confirm = false;
  friend bool operator==(const Decide&, const Decide&) = default;
};
// The user's answer to the question the run waits at, at `expected_revision`.
struct DecideGate {
  contracts::Uuid run_id;
  std::uint32_t expected_revision = 0;
  bool approve = false;
  friend bool operator==(const DecideGate&, const DecideGate&) = default;
};
// Start a run that asks whether to create the task `title`, then creates
// it; and the summary workflow over one window.
struct StartTask {
  std::string title;
  friend bool operator==(const StartTask&, const StartTask&) = default;
};
struct StartSummary {
  workflows::start_summary::SummaryRequest request;
  friend bool operator==(const StartSummary& a, const StartSummary& b) {
    const auto& x = a.request;
    const auto& y = b.request;
    return x.application_label == y.application_label && x.window_title == y.window_title &&
           x.task_title == y.task_title && x.note_title == y.note_title &&
           x.draft_heading == y.draft_heading && x.window_number == y.window_number &&
           x.process_id == y.process_id;
  }
};
// Whether the run still stands at the revision shown (Refused when not).
struct CheckRevision {
  contracts::Uuid run_id;
  std::uint32_t expected_revision = 0;
  friend bool operator==(const CheckRevision&, const CheckRevision&) = default;
};
struct Request {
  KOVA_COMPILED_VARIANT(Kind, Read, Save, Archive, Run, Stop, Continue, Decide, DecideGate,
                        StartTask, StartSummary, CheckRevision);
  Kind v;
  friend bool operator==(const Request&, const Request&) = default;
};

// ---- What the node waits for ----

// Reading the routines and their recent runs.
struct ReadRoutines {
  friend bool operator==(const ReadRoutines&, const ReadRoutines&) = default;
};
// A run (started, stopped, continued, decided or read) to be shown.
struct RunRoutine {
  std::string run_id;
  // The job starts the run: its refusal means that nothing ran.
  bool starts = false;
  friend bool operator==(const RunRoutine&, const RunRoutine&) = default;
};
// A save; a failed one goes back to the editor with the draft.
struct SaveRoutine {
  routines::presentation::editor::Draft draft;
  friend bool operator==(const SaveRoutine&, const SaveRoutine&) = default;
};
struct ArchiveRoutine {
  friend bool operator==(const ArchiveRoutine&, const ArchiveRoutine&) = default;
};
// A task or summary run being started: the answer names the run.
struct StartedRun {
  friend bool operator==(const StartedRun&, const StartedRun&) = default;
};
using PendingRoutineJob =
    std::variant<ReadRoutines, RunRoutine, SaveRoutine, ArchiveRoutine, StartedRun>;

// ---- What comes back ----

// The routines could not be read.
struct ReadFailed {
  friend bool operator==(const ReadFailed&, const ReadFailed&) = default;
};
// What a reading or a run brings: the routines and runs read afterwards.
using RoutineJobResult = std::expected<session::RoutinesRead, ReadFailed>;

// How a job's change failed: the place's own answer, or the workflow
// coordinator's failure exactly as it gave it (a task run or a summary run
// that did not start, a gate answer it could not take).
struct JobFailure {
  std::variant<JobError, workflows::cancel_run::StartTaskFailure,
               workflows::start_summary::SummaryFailure, workflows::WorkflowFailure>
      v;
  // Each kind of failure becomes a JobFailure as it is.
  JobFailure(JobError error) : v(error) {}
  JobFailure(workflows::cancel_run::StartTaskFailure failure) : v(failure) {}
  JobFailure(workflows::start_summary::SummaryFailure failure) : v(failure) {}
  JobFailure(workflows::WorkflowFailure failure) : v(failure) {}
  friend bool operator==(const JobFailure&, const JobFailure&) = default;
};

// The job error the routines screen tells the failure by: a coordinator
// that found the request invalid refused it, any other of its failures is
// Failed.
[[nodiscard]] JobError shown_as(const JobFailure& failure) noexcept;

// The job's whole answer: how the asked change ended (none: it succeeded,
// or nothing was asked), the routines and runs read after it (only when it
// succeeded), and the run it concerned.
struct Done {
  std::optional<JobFailure> error;
  RoutineJobResult read;
  // The run the job concerned, when it named or started one.
  std::optional<contracts::Uuid> run_id = std::nullopt;
  // The routine as a save stored it.
  std::optional<routines::SavedRoutine> saved = std::nullopt;
  // Whether an admitted local brain is there to write summaries.
  bool brain_available = false;
  friend bool operator==(const Done&, const Done&) = default;
};

}  // namespace routine_jobs
}  // namespace kova::place_routines
