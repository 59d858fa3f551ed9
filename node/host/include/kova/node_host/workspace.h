// The user's workspace as the desk reads and changes it: one overview of a
// day's tasks with a page of notes and memories and the memory graph, and
// the daily roll-forward of overdue tasks, listed for the user's review and
// then applied item by item through the engine.
//
//   auto seen = workspace::overview(store, today, std::nullopt);   // at most 100 tasks
//   auto listed = workspace::roll_forward_items(entries, current_tasks);
//   for (const auto& done : workspace::apply_roll_forward_items(store, *listed)) ...
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/spoken_time.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/system_runtime.h"
#include "kova/store/knowledge_memory.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host::workspace {

inline constexpr std::size_t kMaxOverviewTasks = 100;
inline constexpr std::uint64_t kOverviewPageSize = 100;
inline constexpr std::uint64_t kGraphEntities = 384;
inline constexpr std::uint64_t kGraphLinks = 1200;
inline constexpr std::size_t kMaxRollForwardItems = 100;

struct Overview {
  contracts::day::DayProjection day;  // its first 100 tasks
  contracts::knowledge_memory::KnowledgeMemoryProjection knowledge;
  std::vector<store::knowledge_memory::EpisodeRead> episodes;  // the page's, as stored
  contracts::knowledge_memory::MemoryGraphSnapshot graph;
  store::knowledge_memory::PageCursor next;
  bool more = false;        // the day has more than 100 tasks, or the page has more after it
  bool more_tasks = false;  // the day has more than 100 tasks
};

// The day from the task tables, one page of notes and episodes after
// `cursor` (the first without one) with each episode's stored row, and the
// memory graph (384 entities, 1200 links). Any store read that fails is
// "desktop.storage_unavailable".
[[nodiscard]] std::expected<Overview, DesktopFailure> overview(
    const store::SqliteStore& store, contracts::CivilDate day,
    const std::optional<store::knowledge_memory::PageCursor>& cursor);

// What a note change left: the operation's status, and the note as stored
// once it succeeded (none while it waits or when it did not succeed).
struct NoteMutation {
  contracts::OperationStatusProjection status;
  std::optional<contracts::knowledge_memory::NoteProjection> note;
};

// Runs a note intent (a creation's note id derived from its intent id with
// "knowledge-note") planned now, whole milliseconds, and reads the note back
// after a success; a note missing then is "desktop.storage_unavailable". The
// same intent twice reaches one operation. Given `submitted_at` (whole
// milliseconds), the intent is planned and carried out at that time instead,
// or now when it lies ahead, so a note it creates is dated then.
[[nodiscard]] std::expected<NoteMutation, DesktopFailure> execute_note_mutation(
    const store::SqliteStore& store, const contracts::Uuid& note_id,
    const contracts::knowledge_memory::Intent& intent,
    std::optional<contracts::Timestamp> submitted_at = std::nullopt);

// A task the roll-forward moves: its new due time, in the task's day, under
// the local offset in force.
struct RollForwardEntry {
  contracts::TaskId task_id;
  std::uint64_t task_revision = 0;
  contracts::Timestamp new_due_at;
  contracts::CivilDate day;
  std::int32_t offset_seconds = 0;
  friend bool operator==(const RollForwardEntry&, const RollForwardEntry&) = default;
};

// The entries for every open task of `tasks` whose due time has come, by the
// day's roll-forward rule at `now`; more than 100 is "desktop.invalid_input".
[[nodiscard]] std::expected<std::vector<RollForwardEntry>, DesktopFailure> plan_roll_forward(
    std::span<const contracts::day::TaskProjection> tasks, contracts::Timestamp now,
    std::int32_t offset_seconds, contracts::CivilDate today);

// One roll-forward as the user reviews it. Its intent id is
// skill_intent_id(task id, "day.task.roll_forward.v1", new due time): the
// same entry at the same time always names the same operation.
struct RollForwardItem {
  std::string title;
  contracts::Uuid intent_id;
  RollForwardEntry entry;
  friend bool operator==(const RollForwardItem&, const RollForwardItem&) = default;
};

// The review list of `entries` against the current tasks: an entry whose
// task is not among them (removed since, or never there) fails the whole
// list with "desktop.invalid_input".
[[nodiscard]] std::expected<std::vector<RollForwardItem>, DesktopFailure> roll_forward_items(
    std::span<const RollForwardEntry> entries,
    std::span<const contracts::day::TaskProjection> tasks);

// The review list of every open task whose due time has come at `now`, by
// the roll-forward rule, against the current tasks: a read that fails is
// "desktop.storage_unavailable", more than 100 tasks "desktop.invalid_input".
[[nodiscard]] std::expected<std::vector<RollForwardItem>, DesktopFailure> list_roll_forward(
    const store::SqliteStore& store, core::LocalNow now);

// What became of one item: the operation's status, or the job error of its
// dispatch.
struct AppliedRollForward {
  std::string title;
  std::expected<contracts::OperationStatusProjection, JobError> outcome;
  [[nodiscard]] bool failed() const noexcept { return !outcome.has_value(); }
  friend bool operator==(const AppliedRollForward&, const AppliedRollForward&) = default;
};

// Sets each item's task due at its new time through the engine, in order; a
// failed item does not stop the others. At most the first 100 items are run.
[[nodiscard]] std::vector<AppliedRollForward> apply_roll_forward_items(
    const store::SqliteStore& store, std::span<const RollForwardItem> items,
    SystemRuntime::Clock clock = &SystemRuntime::system_now);

// ---- The one entry of every workspace read and change ----

namespace source {
// The day with one page of notes and memories after `cursor` (from the
// first page without one).
struct Overview {
  contracts::CivilDate day;
  std::optional<store::knowledge_memory::PageCursor> cursor;
};
// A note or memory intent planned at `planned_at`: a note's creation makes
// the note uuid5(intent id, "knowledge-note"), an episode's remembering the
// episode uuid5(intent id, "memory-episode"); the other forms name theirs.
struct KnowledgeMutation {
  contracts::knowledge_memory::Intent intent;
  contracts::Timestamp planned_at;
};
struct SetTaskState {
  contracts::day::SetTaskStateIntent intent;
  contracts::CivilDate day;
};
struct SetTaskDue {
  contracts::day::SetTaskDueIntent intent;
  contracts::CivilDate day;
};
// A day task made from an item elsewhere (a note's line, a letter).
struct TaskFromItem {
  CreateTaskRequest request;
};
// A note intent on the note `note_id`, read back after it succeeded;
// carried out at `submitted_at` when given (see execute_note_mutation),
// else now.
struct NoteMutation {
  contracts::Uuid note_id;
  contracts::knowledge_memory::Intent intent;
  std::optional<contracts::Timestamp> submitted_at = std::nullopt;
};
// A note's creation, the note's id derived from the intent's.
struct NewNote {
  contracts::knowledge_memory::Intent intent;
};
// Every open task whose due time has come, moved on by the roll-forward
// rule now.
struct RollOver {};
// The roll-forward entries the user reviewed, applied.
struct Items {
  std::vector<RollForwardEntry> entries;
};
// The user's confirm or cancel of a pending operation.
struct Decision {
  contracts::ConfirmationIntent decision;
};
}  // namespace source

using ContextSource =
    std::variant<source::Overview, source::KnowledgeMutation, source::SetTaskState,
                 source::SetTaskDue, source::TaskFromItem, source::NoteMutation, source::NewNote,
                 source::RollOver, source::Items, source::Decision>;

namespace answer {
using Overview = std::expected<workspace::Overview, DesktopFailure>;
// Where the operation stands after the change.
struct Operation {
  std::expected<contracts::OperationStatusProjection, DesktopFailure> status;
};
struct Note {
  std::expected<NoteMutation, DesktopFailure> mutation;
};
// What became of each roll-forward, or why none was run.
struct Tasks {
  std::expected<std::vector<AppliedRollForward>, DesktopFailure> applied;
};
}  // namespace answer

using ContextSourceAnswer =
    std::variant<answer::Overview, answer::Operation, answer::Note, answer::Tasks>;

// Reads or changes the workspace as `asked` says, each change one engine
// operation whose identifiers derive from its intent id (the same intent
// twice is one operation). A status missing after a dispatch is
// "desktop.native_unavailable"; a dispatch's job error is its desktop
// failure (refused: invalid input, busy: in progress, storage, unavailable:
// native unavailable, any other: operation failed); more than 100 entries
// to roll forward are "desktop.invalid_input" and none is run. `clock` is
// the engine's clock of the day changes and `local_clock` the local time of
// the roll-over (the system's local time when empty).
[[nodiscard]] ContextSourceAnswer read_context_source(
    const store::SqliteStore& store, const ContextSource& asked,
    SystemRuntime::Clock clock = &SystemRuntime::system_now,
    const std::function<core::LocalNow()>& local_clock = {});

// The operation a change was answered with; an answer of another shape
// (never given to a change) is "desktop.operation_failed".
[[nodiscard]] answer::Operation operation_of(ContextSourceAnswer answered);
// Whether the change's operation ended and succeeded.
[[nodiscard]] bool succeeded(const answer::Operation& done) noexcept;
// The job error a workspace failure stands for: invalid input is refused,
// an operation in progress busy, storage storage, native unavailable
// unavailable, anything else failed.
[[nodiscard]] JobError job_error(const DesktopFailure& failure) noexcept;
// The other way: the workspace failure a job error stands for (refused is
// invalid input, and so on; 7 and every other failure are a failed operation).
[[nodiscard]] DesktopFailure desktop_failure(JobError error) noexcept;

}  // namespace kova::node_host::workspace
