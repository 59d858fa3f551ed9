// Creating one day task from a request: the request's checks, the identifiers
// it derives, its run through the operation engine, the day read back
// afterwards, and the after-task skill hook. The scene-host worker's
// create-task job is `run_create_task_job`.
//
//   CreateTaskRequest request{.intent_id = "…", .title = "Купить хлеб",
//                             .day_id = "2026-12-15",
//                             .submitted_at = "2026-12-15T09:30:00.000Z"};
//   auto done = run_create_task_job(store, request);   // view + speech lines, or a JobError
//
// Every identifier of the operation derives from the request's intent id
// (task id uuid5(intent, "task"), operation id uuid5(intent, "operation"),
// plan id uuid5(intent, "plan")), and the planning time is the request's
// submitted-at: the same request dispatched twice plans the same operation,
// and the engine answers the second time from its journal (replayed), with
// no second task.
//
// Everything runs on the caller's thread; nothing is kept between calls.
// The store's connection lock is taken only around the reads of the day and
// of the current tasks, never while the engine runs.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/context.h"
#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/engine/ports.h"
#include "kova/node_host/operation_view.h"
#include "kova/store/sqlite_store.h"
#include "kova/types/origin.h"

namespace kova::node_host {

// The one-byte failure with which a job reports to the node. Codes 5 and 6
// are never produced; 7 has no name of its own.
enum class JobError : std::uint8_t {
  Refused = 0,      // a check of the job failed, or the engine refused the operation
  Busy = 1,         // another run holds the operation, or a capacity is reached
  Storage = 2,      // the engine's storage failed, or a store read failed
  Unavailable = 3,  // an observation or result the job depends on is gone, or a
                    // routine run could not be made, advanced or stopped
  Failed = 4,       // every other engine error
  LastKind = 7,     // the engine failure of the last kind (28)
};

// The job error of an engine failure code as host_effects.h numbers it:
// 0 to 19 Refused, 20 Storage, 25 Busy, every other code Failed; 28, the
// engine's last kind, gives code 7.
[[nodiscard]] JobError job_error(std::uint16_t engine_code) noexcept;
[[nodiscard]] JobError job_error(const engine::EngineError& error) noexcept;

// A request to create one day task, as texts the way it arrives.
struct CreateTaskRequest {
  std::string intent_id;              // canonical lower-case hyphenated UUID
  std::string title;                  // canonical task title
  std::string day_id;                 // exactly "YYYY-MM-DD"
  std::string submitted_at;           // e.g. 2026-12-15T09:30:00.000Z
  std::optional<std::string> due_at;  // same form as submitted_at
  std::optional<contracts::Uuid> project_id;
  std::optional<contracts::day::TaskRecurrence> recurrence;
  friend bool operator==(const CreateTaskRequest&, const CreateTaskRequest&) = default;
};

// Why a day id is refused.
enum class DayIdRefusal : std::uint8_t {
  NotADate,      // "invalid dayId"
  NotCanonical,  // "dayId must use exact YYYY-MM-DD form"
};

// The date of a day id: year-month-day with one or two digits for the month
// and the day; refused when the date does not exist, or when its
// "YYYY-MM-DD" form differs from the text (2026-3-1).
[[nodiscard]] std::expected<contracts::CivilDate, DayIdRefusal> canonical_day_id(
    std::string_view text);

// Checks the fields of a version-2 request in this order and gives the first
// refusal's message: "intentId must be a UUID", "intentId must be canonical
// lowercase hyphenated UUID", "title must use the exact canonical task-title
// form", "recurrence requires dueAt", "invalid dayId", "dayId must use exact
// YYYY-MM-DD form", "timestamp must use exact UTC millisecond Z form"
// (submitted-at, then the due time).
[[nodiscard]] std::expected<void, std::string_view> validate_request_v2(
    std::string_view intent_id, std::string_view title, std::optional<std::string_view> due_at,
    std::optional<contracts::day::TaskRecurrence> recurrence, std::string_view day_id,
    std::string_view submitted_at);

// The identifier of the task a request with this intent id creates.
[[nodiscard]] contracts::TaskId created_task_id(const contracts::Uuid& intent_id) noexcept;

// A time as the request and the day's rows carry it: RFC 3339 in UTC with
// milliseconds and "Z".
[[nodiscard]] std::string millis_text(contracts::Timestamp at);

// One task of a day as a dispatch reports it.
struct TaskRow {
  std::string task_id;
  std::string title;
  std::optional<std::string> due_time;  // "%H:%M" in UTC
  std::optional<std::string> due_at;    // RFC 3339, UTC, milliseconds, "Z"
  std::uint64_t task_revision = 0;
  contracts::day::TaskState state = contracts::day::TaskState::Open;
  friend bool operator==(const TaskRow&, const TaskRow&) = default;
};

// The day after a dispatch.
struct DispatchTaskSnapshot {
  std::string day;  // "YYYY-MM-DD"
  std::vector<TaskRow> tasks;
  std::optional<OperationView> operation;  // present whenever a status was passed
  std::uint64_t day_revision = 0;          // 0 for a day never written
  friend bool operator==(const DispatchTaskSnapshot&, const DispatchTaskSnapshot&) = default;
};

// The day's current tasks (from the version tables when the store has them,
// else the older tables) and the view of `status`; Storage when a read fails.
[[nodiscard]] std::expected<DispatchTaskSnapshot, JobError> dispatch_snapshot(
    const store::SqliteStore& store, contracts::CivilDate day,
    const std::optional<contracts::OperationStatusProjection>& status);

struct DispatchedTask {
  DispatchTaskSnapshot snapshot;
  // Where the operation stands as the engine answered; none when the journal
  // did not hold it after the dispatch.
  std::optional<contracts::OperationStatusProjection> status;
  bool replayed = false;  // the engine answered from its journal
};

// Runs the request's "dayTaskCreate" intent through the engine over the
// host's effects with `origin`, then reads the day back.
[[nodiscard]] std::expected<DispatchedTask, JobError> dispatch_create_request(
    store::SqliteStore& store, const CreateTaskRequest& request,
    const types::OperationOrigin& origin);

// A day task's operation as the engine ran it.
struct CreatedOperation {
  bool replayed = false;  // the engine answered from its journal
};

// Runs the request's "dayTaskCreate" intent as dispatch_create_request does
// and reads nothing back: once it answers, the operation stands in the
// journal and the caller reads what it needs of it.
[[nodiscard]] std::expected<CreatedOperation, JobError> dispatch_create_operation(
    store::SqliteStore& store, const CreateTaskRequest& request,
    const types::OperationOrigin& origin);

// The same without the status: the day snapshot only.
[[nodiscard]] std::expected<DispatchTaskSnapshot, JobError> dispatch_create_task(
    store::SqliteStore& store, const CreateTaskRequest& request,
    const types::OperationOrigin& origin);

// ---- the after-task skill hook

namespace skills {

// What a skill proposes.
struct ProposedTask {
  std::string title;
  friend bool operator==(const ProposedTask&, const ProposedTask&) = default;
};
struct Proposal {
  std::string skill;  // the proposing skill
  ProposedTask kind;  // only task proposals are carried out after a task
  friend bool operator==(const Proposal&, const Proposal&) = default;
};
// The outcome of one run of the skill pack.
struct SkillRunOutcome {
  std::vector<std::string> speech;  // lines to say, in the pack's order
  std::vector<Proposal> proposals;
  friend bool operator==(const SkillRunOutcome&, const SkillRunOutcome&) = default;
};
// What the after-task skills may read.
struct AfterTaskHostData {
  std::vector<std::string> memory_episodes;
  std::vector<std::string> task_titles;  // at most 50, the new task left out
};

// The texts of the newest memory episodes (at most 50, as the first page of
// the knowledge reply holds them) that the after-task skills may read;
// nothing when the read fails.
[[nodiscard]] std::optional<std::vector<std::string>> memory_episodes(
    const store::SqliteStore& store);
// Makes sure the built-in pack has been admitted (once per process).
void prime_native() noexcept;
// Whether a pack is admitted.
[[nodiscard]] bool pack_admitted() noexcept;
// Runs the after-task skills with `subject` (the new task's title). Without
// an admitted pack the outcome is empty.
[[nodiscard]] SkillRunOutcome run_after_task(const AfterTaskHostData& host,
                                             std::string_view subject);

// The intent id of an operation the node starts on its own behalf:
// uuid5(namespace_id, key + ":" + the time in UTC with milliseconds and "Z").
[[nodiscard]] contracts::Uuid skill_intent_id(const contracts::Uuid& namespace_id,
                                              std::string_view key, contracts::Timestamp at);

// Creates each valid task proposal of `outcome` as a task of its own, under
// the skill origin "skill.task.v2", with identifiers derived from `receipt`
// (its operation id and creation time) and the proposed title. Invalid
// proposals and failed creations are dropped; nothing is reported.
void create_proposed_tasks(store::SqliteStore& store, const contracts::Receipt& receipt,
                           const SkillRunOutcome& outcome);
// The first half of create_proposed_tasks: each valid proposal's operation
// is stored in the journal and left there, so that a stop before the second
// half loses none (the start-up recovery carries them on). The requests of
// the proposals stored.
[[nodiscard]] std::vector<CreateTaskRequest> admit_proposed_tasks(store::SqliteStore& store,
                                                                  const contracts::Receipt& receipt,
                                                                  const SkillRunOutcome& outcome);
// The second half: carries the stored proposals on to their tasks.
void carry_on_proposed_tasks(store::SqliteStore& store,
                             const std::vector<CreateTaskRequest>& admitted);

}  // namespace skills

struct CreatedWithSkills {
  std::optional<OperationView> operation;  // present whenever the journal held the operation
  // The new task's current version, when it is on the request's day and not
  // removed.
  std::optional<TaskRow> task;
  std::vector<std::string> speech;  // empty when the skills did not run
  // The proposals stored by admit_proposed_tasks and not yet carried on.
  std::vector<CreateTaskRequest> proposed;
};

// The request's intent run as `dispatch_create_request` runs it, the new task
// read back alone (never its whole day, so the cost stays flat however many
// tasks the day holds), then, only when the operation succeeded just now
// (not replayed), the after-task skills: their task proposals are stored in
// the journal (`proposed`, carried on by carry_on_proposed_tasks), their
// lines come back with the task. A failure of the skills never changes
// the result.
[[nodiscard]] std::expected<CreatedWithSkills, JobError> dispatch_create_task_with_skills(
    store::SqliteStore& store, const CreateTaskRequest& request,
    const types::OperationOrigin& origin);

// What the create-task job sends back.
struct CreateTaskJobResult {
  OperationView operation;
  std::vector<std::string> speech;
  // The new task's row of the day, when the operation succeeded and the day
  // read back holds it.
  std::optional<TaskRow> created;
  // The skills' proposals stored and not yet carried on.
  std::vector<CreateTaskRequest> proposed;
  friend bool operator==(const CreateTaskJobResult&, const CreateTaskJobResult&) = default;
};

// The observation a request was made from (a window reading, a selection, a
// web source under the user's grant): its stored record, who read it and
// for what.
struct ContextObservationRef {
  contracts::context::ObservationRecord record;
  contracts::context::ContextConsumer consumer;
  contracts::context::ContextPurpose purpose = contracts::context::ContextPurpose::ReadSummary;
  friend bool operator==(const ContextObservationRef&, const ContextObservationRef&) = default;
};

// The create-task job of "kova-scene-host": when the request was made from
// an observation, that observation is read back first (on a clone of the
// store, at the current UTC time) and anything but valid (the grant
// revoked, revised or lapsed, the observation stale or stored otherwise)
// ends the job with Unavailable, nothing dispatched. Then it primes the
// skill pack, and runs
// `dispatch_create_task_with_skills` with the origin "spoken". A snapshot
// without an operation view is Unavailable. Of the day read back only the
// new task's row is kept. The skills' proposals are carried on before it
// returns.
[[nodiscard]] std::expected<CreateTaskJobResult, JobError> run_create_task_job(
    store::SqliteStore& store, const CreateTaskRequest& request,
    const std::optional<ContextObservationRef>& observed = std::nullopt);
// The same up to the reply: the proposals are left stored in the journal
// (`proposed`) for carry_on_proposed_tasks after the reply.
[[nodiscard]] std::expected<CreateTaskJobResult, JobError> run_create_task_reply_job(
    store::SqliteStore& store, const CreateTaskRequest& request,
    const std::optional<ContextObservationRef>& observed = std::nullopt);

// Prepares on the store's connection the statements a create-task job
// prepares on its first run, so that the first request after a start does
// not wait for SQLite's parse of each; what the job answers is the same.
void prepare_create_road(const store::SqliteStore& store);

}  // namespace kova::node_host
