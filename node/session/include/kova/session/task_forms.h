// The task values the session's screens carry in their offered actions and
// continuations: a creation as the start screen's intake fills it, the task
// editor's draft and save data, a task to delete, and how a domain operation
// came back.
//
//   TaskCreation creation = ...;              // from task_intake
//   DomainOutcome done{DomainOutcome::Finished{.outcome = ReceiptOutcome::Succeeded}};
//   outcome_class(done, OutcomeRule::A);     // OutcomeClass::Succeeded
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/contracts/day.h"
#include "kova/contracts/error.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/tasks/presentation.h"

namespace kova::session {

// One day-task creation on its way to the create-task job. The request
// identifier is the intent's; the task identifier (the target's) derives
// from it. The same creation sent again is the same request: it keeps its
// identifiers and its submission time, so it can never create a second task.
struct TaskCreation {
  tasks::presentation::commands::Creation command;  // a CreateTaskIntent and its target
  std::optional<std::string> due_wording;           // the receipt's meta
  contracts::Timestamp submitted_at;                // whole milliseconds, UTC

  [[nodiscard]] const contracts::day::CreateTaskIntent& intent() const {
    return std::get<contracts::day::CreateTaskIntent>(command.intent.v);
  }
  friend bool operator==(const TaskCreation&, const TaskCreation&) = default;
};

// The task editor's draft: the task as saved, the two texts as typed and the
// draft's own identifier, which names its fields.
struct TaskEditorDraft {
  contracts::day::TaskProjection task;
  std::string title_text;
  std::string due_text;
  contracts::Uuid draft_id;

  // "task.title." / "task.due." and the draft identifier in canonical form.
  [[nodiscard]] std::string title_field() const;
  [[nodiscard]] std::string due_field() const;
  // Writes `value` into the title or due text when `field` is exactly one of
  // the two field ids: true. Any other id changes nothing: false.
  bool fill(std::string_view field, std::string value);

  friend bool operator==(const TaskEditorDraft&, const TaskEditorDraft&) = default;
};

// What the review's "Сохранить" hands to the save: the saved task, the new
// title and due moment, and the request identifier of this save.
struct TaskSave {
  contracts::day::TaskProjection task;
  contracts::day::TaskTitle title;
  std::optional<contracts::Timestamp> due_at;
  contracts::Uuid request_id;
  friend bool operator==(const TaskSave&, const TaskSave&) = default;
};

// A task as a delete (or a creation's undo) names it.
struct TaskRef {
  contracts::TaskId task_id;
  std::uint64_t revision = 0;
  contracts::CivilDate day;
  std::string title;
  friend bool operator==(const TaskRef&, const TaskRef&) = default;
};

// How an operation of a local domain came back.
struct DomainOutcome {
  // Ended, with its receipt's outcome; a day-task operation also carries the
  // task as it stands after it, when it could be read.
  struct Finished {
    contracts::ReceiptOutcome outcome = contracts::ReceiptOutcome::Succeeded;
    std::optional<contracts::day::TaskProjection> task;
    friend bool operator==(const Finished&, const Finished&) = default;
  };
  struct AwaitingConfirmation {
    contracts::OperationId operation;
    friend bool operator==(const AwaitingConfirmation&, const AwaitingConfirmation&) = default;
  };
  struct StillRunning {
    friend bool operator==(const StillRunning&, const StillRunning&) = default;
  };
  std::variant<Finished, AwaitingConfirmation, StillRunning, contracts::OperationError> v;
  friend bool operator==(const DomainOutcome&, const DomainOutcome&) = default;
};

enum class OutcomeClass : std::uint8_t { Succeeded, Failed, Unknown };

// Which operation errors count as unknown: rule A (tasks, notes, lists,
// memory, people) "storageUnavailable" and "scheduleWindowExpired"; rule B
// (mail drafts, computer actions, phone errands) also "executionFailed".
// Every other error is a failure.
enum class OutcomeRule : std::uint8_t { A, B };

// A finished outcome gives its receipt's outcome; awaiting confirmation and
// still running give unknown; an error goes by `rule`.
[[nodiscard]] OutcomeClass outcome_class(const DomainOutcome& outcome, OutcomeRule rule) noexcept;

}  // namespace kova::session
