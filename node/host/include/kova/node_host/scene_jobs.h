// The jobs the node hands to the scene workers ("kova-scene-host",
// "kova-scene-code", ...), the results they send back and the chunks of an
// answer being written.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/ids.h"
#include "kova/history/page.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/decisions.h"
#include "kova/node_host/discovery_jobs.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/job_key.h"
#include "kova/node_host/place.h"
#include "kova/presence/runtime.h"
#include "kova/sql/error.h"

namespace kova::node_host {

namespace scene_jobs {
// Does the language model answer?
struct ModelCheck {
  friend bool operator==(const ModelCheck&, const ModelCheck&) = default;
};
// Show or hide the presence (or only read its state, with no switches).
struct PresenceToggle {
  struct Switches {
    bool shown = false;  // enabled
    bool calm = false;   // "calm" display mode, else "animated"
    friend bool operator==(const Switches&, const Switches&) = default;
  };
  std::optional<Switches> switches;
  friend bool operator==(const PresenceToggle&, const PresenceToggle&) = default;
};
// How many tasks are open.
struct OpenTaskCount {
  friend bool operator==(const OpenTaskCount&, const OpenTaskCount&) = default;
};
// A page of the operation journal, newest first: from the newest operation,
// or below the journal row `before` (a page's cursor).
struct OperationHistory {
  std::optional<std::int64_t> before;
  friend bool operator==(const OperationHistory&, const OperationHistory&) = default;
};
// The operations waiting for the user or under way, a page at a time, a
// page of the journal's recent ones, where one operation stands, or the
// user's decision on one (decisions.h).
struct PendingOperations {
  decisions::DecisionJob request;
  friend bool operator==(const PendingOperations&, const PendingOperations&) = default;
};
// A place's job for "kova-scene-code" (place.h), run on the handle of the
// work item it is made for, when there is one.
struct Code {
  std::shared_ptr<CodeJob> job;
  std::optional<contracts::WorkId> work_id;
  friend bool operator==(const Code&, const Code&) = default;
};
// A job of a place (place.h), run on `worker`.
struct Place {
  Worker worker = Worker::Host;
  std::shared_ptr<PlaceJob> job;
  friend bool operator==(const Place&, const Place&) = default;
};
}  // namespace scene_jobs

KOVA_COMPILED_VARIANT(SceneJobKind, scene_jobs::ModelCheck, scene_jobs::PresenceToggle,
                      scene_jobs::OpenTaskCount, scene_jobs::OperationHistory,
                      scene_jobs::PendingOperations, scene_jobs::Code, scene_jobs::Place);

// A job for a scene worker. Its family decides the worker (worker_for).
struct SceneJob {
  JobKey key;  // empty for a place's job that the node does not keep pending
  SceneJobKind v;
  // Runs only when the pending key gate arms its key: a job "stop" may
  // withdraw (pending_key_gate.h).
  bool gated = false;
  friend bool operator==(const SceneJob&, const SceneJob&) = default;
};

// The worker that serves `job`.
[[nodiscard]] Worker worker_for(const SceneJob& job) noexcept;

namespace job_results {
enum class ModelAnswer : std::uint8_t { Answered, Failed, Unsure };
struct ModelCheck {
  JobKey key;
  ModelAnswer answer = ModelAnswer::Unsure;
  friend bool operator==(const ModelCheck&, const ModelCheck&) = default;
};
// Presence cannot be shown: the scene host runs without a presence runtime.
struct PresenceUnavailable {
  friend bool operator==(const PresenceUnavailable&, const PresenceUnavailable&) = default;
};
// The presence after the job (read, or changed and written).
struct PresenceShown {
  presence::PresenceSnapshot snapshot;
  friend bool operator==(const PresenceShown&, const PresenceShown&) = default;
};
// The change was refused or could not be written; the settings stay.
struct PresenceNotChanged {
  presence::PresenceError error = presence::PresenceError::Storage;
  friend bool operator==(const PresenceNotChanged&, const PresenceNotChanged&) = default;
};
struct PresenceToggle {
  JobKey key;
  std::variant<PresenceUnavailable, PresenceShown, PresenceNotChanged> outcome;
  friend bool operator==(const PresenceToggle&, const PresenceToggle&) = default;
};
// The number of open tasks (removed ones not counted), or why the tasks
// could not be read.
struct OpenTaskCount {
  JobKey key;
  std::expected<std::uint64_t, sql::StoreFailure> count;
  friend bool operator==(const OpenTaskCount&, const OpenTaskCount&) = default;
};
// The journal's page, or Storage when it could not be read.
struct OperationHistory {
  JobKey key;
  std::expected<history::OperationHistoryPage, JobError> page;
  friend bool operator==(const OperationHistory&, const OperationHistory&) = default;
};
// What the request read (or, for a decision, where the operation stands
// after it), as decisions::run_decision_job answers it.
struct PendingOperations {
  JobKey key;
  decisions::DecisionResult outcome;
  friend bool operator==(const PendingOperations&, const PendingOperations&) = default;
};
// A place's code job, run or refused: it finishes on the node's thread.
struct Code {
  JobKey key;
  std::shared_ptr<CodeJob> job;
  friend bool operator==(const Code&, const Code&) = default;
};
// A place's job, run: it finishes on the node's thread.
struct Place {
  JobKey key;
  std::shared_ptr<PlaceJob> job;
  friend bool operator==(const Place&, const Place&) = default;
};
}  // namespace job_results

KOVA_COMPILED_VARIANT(JobResultKind, job_results::ModelCheck, job_results::PresenceToggle,
                      job_results::OpenTaskCount, job_results::OperationHistory,
                      job_results::PendingOperations, job_results::Code, job_results::Place);

// A finished job, as a worker reports it on the results channel.
struct JobResult {
  JobResultKind v;
  friend bool operator==(const JobResult&, const JobResult&) = default;
};

// What "kova-scene-host" streams to the node while a job runs: a chunk of the
// answer being written.
struct SceneEvent {
  JobKey key;
  std::string text;
  friend bool operator==(const SceneEvent&, const SceneEvent&) = default;
};

}  // namespace kova::node_host
