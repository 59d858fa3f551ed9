// What the task screens send and say: the task editor's fields and its save
// request, the replies after deleting or toggling a task, and the request a
// task command holds.
//
//   editor::Draft draft{.task_id = id};
//   draft.fill("task.title." + id.to_string(), "Купить хлеб");   // true
//   TaskRequest request = save.request();   // an edit intent and its target
//   Reply reply = outcome::deleted(title, Outcome::Succeeded);   // "Удалил."
//
// The session copies a Reply into its own reply: the line, its mark and the
// receipt, the rest of its reply left at its defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/tasks/planning.h"
#include "kova/types/reply.h"

namespace kova::tasks::presentation {

// A day-task intent together with the task and day it is planned for.
struct TaskRequest {
  contracts::day::Intent intent;
  day::PlanningTarget target;
  friend bool operator==(const TaskRequest&, const TaskRequest&) = default;
};

// The reply types are shared with the other domains' screens.
using kova::types::Mark;
using kova::types::Outcome;
using kova::types::Receipt;
using kova::types::Reply;
using kova::types::Tone;

namespace editor {

// The fields of the task editor that the app fills by name.
struct Draft {
  contracts::TaskId task_id;
  std::string due_text;
  std::string title_text;

  // "task.title." or "task.due." followed by the task's canonical
  // identifier replaces the title or due text with `value`: true. Any other
  // name (an identifier in capitals included) drops the value: false.
  bool fill(std::string_view field, std::string value);

  friend bool operator==(const Draft&, const Draft&) = default;
};

// The editor's saved state.
struct Save {
  contracts::Uuid intent_id;
  contracts::TaskId task_id;
  contracts::CivilDate day_id;
  std::optional<std::uint64_t> expected_task_revision;
  contracts::day::TaskTitle title;
  std::optional<contracts::Timestamp> due_at;
  contracts::day::TaskState state = contracts::day::TaskState::Open;
  std::optional<contracts::day::TaskRecurrence> recurrence;
  std::optional<contracts::Uuid> project_id;

  // An edit intent of every field (without an expected revision it creates
  // the task), planned for the saved task and day.
  [[nodiscard]] TaskRequest request() const;

  friend bool operator==(const Save&, const Save&) = default;
};

}  // namespace editor

namespace outcome {

// "Удалил." (done, with a "removed" receipt "Задача удалена" and the
// title), "Не удалил." (failed), or the uncertain line.
[[nodiscard]] Reply deleted(std::string_view title, Outcome outcome);

// "Отметил: <title>." or "Вернул в работу: <title>." (done),
// "Не отметил задачу." (failed), or the uncertain line. No receipt.
[[nodiscard]] Reply toggled(std::string_view title, bool completed, Outcome outcome);

// "Перенёс: <title> — <due>." or, with no due, "Снял срок: <title>." (done),
// "Не изменил срок задачи." (failed), or the uncertain line. No receipt.
[[nodiscard]] Reply due_changed(std::string_view title, std::optional<std::string_view> due,
                                Outcome outcome);

}  // namespace outcome

namespace commands {

// A task command on its way to the engine.
struct Creation {
  contracts::day::Intent intent;
  day::PlanningTarget target;

  // A copy of the intent (any of the six variants) and its target.
  [[nodiscard]] TaskRequest request() const;

  friend bool operator==(const Creation&, const Creation&) = default;
};

// The task a command names by its title, compared case-folded, among
// `tasks` (removed ones skipped): the first whose state is not yet `wanted`
// (any state when none is wanted). `named` tells whether any task bears the
// title, so that none found with `named` set means every such task is
// already in the wanted state.
struct NamedTask {
  const contracts::day::TaskProjection* task = nullptr;
  bool named = false;
};
[[nodiscard]] NamedTask named_task(const std::vector<contracts::day::TaskProjection>& tasks,
                                   std::string_view title,
                                   std::optional<contracts::day::TaskState> wanted);
// What a command says when named_task found nothing: "Задачи «<title>»
// нет.", or, when tasks of that title are all in the `wanted` state,
// "Задача «<title>» уже выполнена." or "… уже в работе.".
[[nodiscard]] std::string no_named_task_line(std::string_view title, bool named,
                                             std::optional<contracts::day::TaskState> wanted);

}  // namespace commands

}  // namespace kova::tasks::presentation
