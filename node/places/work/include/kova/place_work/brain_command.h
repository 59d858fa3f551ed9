// A command the brain proposed for a work step, carried out once the user
// accepts it: the intent it stands for, dispatched through the node's one
// road, and the receipt of what it did.
//
//   auto command = brain_command::of(planned, intent_id, now);   // on the node's thread
//   if (command) offer(command->proposal_line, "Принять");
//   auto status = brain_command::carry_out(store, *command);     // on the scene host's worker
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/core/command.h"
#include "kova/core/planning_context.h"
#include "kova/core/spoken_time.h"
#include "kova/intake/understand.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/workspace.h"
#include "kova/session/project_screens.h"
#include "kova/session/session_action.h"
#include "kova/store/sqlite_store.h"
#include "kova/wire/view.h"

namespace kova::place_work::brain_command {

// One proposed command, ready to dispatch: its intent under a fixed
// identity, the planner's context and what the screens say of it; or the
// change of a day task through the workspace; or, in place of the intent,
// the screen of another place that carries it on (a new calendar event in
// the calendar's editor, for the user to save there; the section the brain
// named; the memories found for its query).
struct BrainCommand {
  std::optional<contracts::Intent> intent;
  std::optional<session::SessionAction> opens;
  contracts::Uuid intent_id;
  core::DomainContext domain;
  contracts::Timestamp submitted_at;
  std::string proposal_line;  // what the decision screen says is proposed
  std::string subject;        // the title the proposal and the receipt show
  std::string receipt_operation;
  std::optional<node_host::workspace::ContextSource> change = std::nullopt;
  // In place of `opens`: the phrase the place that carries the command on
  // takes (a new calendar event, in the calendar's editor; the files'
  // section).
  std::optional<intake::Understood> phrase = std::nullopt;
};

// The command the work screens can carry out (a new task with its due
// moment, a new note, a memory episode, a new calendar event, a section
// opened, a recall), under `intent_id` at `now`; none for every other kind.
[[nodiscard]] std::optional<BrainCommand> of(const core::PlannedCommand& command,
                                             const contracts::Uuid& intent_id, core::LocalNow now);

// Whether `command` is a project command, made against the projects as they
// are read (of_project).
[[nodiscard]] bool needs_projects(const core::PlannedCommand& command) noexcept;

// A project command (a new project, the choice of a project by its name, a
// record of the project in focus) made against `projects` (none: they could
// not be read) under `intent_id` at `now`: the command, or the line that says
// why it cannot be made; none for every other kind.
[[nodiscard]] std::optional<std::expected<BrainCommand, std::string>> of_project(
    const core::PlannedCommand& command, const contracts::Uuid& intent_id, core::LocalNow now,
    const std::optional<session::ProjectList>& projects);

// Whether `command` changes a day task named by its title (its state or its
// due moment), made against the tasks as they are read (of_task).
[[nodiscard]] bool needs_tasks(const core::PlannedCommand& command) noexcept;

// A day task command made against the current `tasks` (none: they could
// not be read) under `intent_id`: the change of the first task of that
// title in any case that the change would alter, or the line that says why
// it cannot be made; none for every other kind.
[[nodiscard]] std::optional<std::expected<BrainCommand, std::string>> of_task(
    const core::PlannedCommand& command, const contracts::Uuid& intent_id, core::LocalNow now,
    const std::optional<std::vector<contracts::day::TaskProjection>>& tasks);

// Dispatches the command's intent as a manual operation: the same command
// again is answered from the journal, never run twice; a day task change
// goes through the workspace's one entry. A command with neither is
// refused.
[[nodiscard]] node_host::DispatchResult carry_out(const store::SqliteStore& store,
                                                  const BrainCommand& command);

inline constexpr std::string_view kDoneLine = "Сделал.";
inline constexpr std::string_view kNotDoneLine = "Не получилось.";
inline constexpr std::string_view kProjectsUnreadLine = "Не получилось прочитать проекты.";
inline constexpr std::string_view kNoProjectLine = "Сначала выберите проект.";
inline constexpr std::string_view kTasksUnreadLine = "Не получилось прочитать задачи.";
inline constexpr std::string_view kNoTaskNamedLine = "Модель не назвала задачу.";
inline constexpr std::string_view kUnknownLine =
    "Не знаю, получилось ли. Проверьте в журнале операций.";

// How the operation ended for the screen: the line, its mark, and the
// receipt when it succeeded.
struct CarriedOut {
  wire::Line line;
  std::optional<wire::Receipt> receipt;
};
[[nodiscard]] CarriedOut outcome_of(const BrainCommand& command,
                                    const node_host::DispatchResult& status);

}  // namespace kova::place_work::brain_command
