#include "kova/tasks/presentation.h"

#include <utility>

#include "kova/core/text.h"
#include "kova/types/action.h"

namespace kova::tasks::presentation {
namespace {

namespace cd = kova::contracts::day;

constexpr std::string_view kUncertain = "Не знаю, записалось ли. Проверю по дню.";

}  // namespace

namespace editor {

bool Draft::fill(std::string_view field, std::string value) {
  const std::string id = task_id.to_string();
  if (types::names_draft_field(field, "task.title", id)) {
    title_text = std::move(value);
    return true;
  }
  if (types::names_draft_field(field, "task.due", id)) {
    due_text = std::move(value);
    return true;
  }
  return false;
}

TaskRequest Save::request() const {
  return TaskRequest{.intent = {cd::EditTaskIntent{.intent_id = intent_id,
                                                   .task_id = task_id,
                                                   .day_id = day_id,
                                                   .expected_task_revision = expected_task_revision,
                                                   .title = title,
                                                   .due_at = due_at,
                                                   .state = state,
                                                   .recurrence = recurrence,
                                                   .project_id = project_id}},
                     .target = {.task_id = task_id, .day_id = day_id}};
}

}  // namespace editor

namespace outcome {

Reply deleted(std::string_view title, Outcome outcome) {
  return kova::types::deletion_reply(outcome, "Задача удалена", title, kUncertain);
}

Reply toggled(std::string_view title, bool completed, Outcome outcome) {
  switch (outcome) {
    case Outcome::Succeeded: {
      std::string line = completed ? "Отметил: " : "Вернул в работу: ";
      line += title;
      line += '.';
      return Reply{.line = std::move(line), .mark = Mark::Done, .receipt = std::nullopt};
    }
    case Outcome::Failed:
      return Reply{.line = "Не отметил задачу.", .mark = Mark::Failed, .receipt = std::nullopt};
    case Outcome::Undetermined:
    case Outcome::Pending:
      break;
  }
  return Reply{.line = std::string(kUncertain), .mark = Mark::Uncertain, .receipt = std::nullopt};
}

Reply due_changed(std::string_view title, std::optional<std::string_view> due, Outcome outcome) {
  switch (outcome) {
    case Outcome::Succeeded: {
      std::string line = due ? "Перенёс: " : "Снял срок: ";
      line += title;
      if (due) {
        line += " — ";
        line += *due;
      }
      line += '.';
      return Reply{.line = std::move(line), .mark = Mark::Done, .receipt = std::nullopt};
    }
    case Outcome::Failed:
      return Reply{
          .line = "Не изменил срок задачи.", .mark = Mark::Failed, .receipt = std::nullopt};
    case Outcome::Undetermined:
    case Outcome::Pending:
      break;
  }
  return Reply{.line = std::string(kUncertain), .mark = Mark::Uncertain, .receipt = std::nullopt};
}

}  // namespace outcome

namespace commands {

TaskRequest Creation::request() const {
  return TaskRequest{.intent = intent, .target = target};
}

NamedTask named_task(const std::vector<contracts::day::TaskProjection>& tasks,
                     std::string_view title, std::optional<contracts::day::TaskState> wanted) {
  const std::string lowered = core::to_lower(title);
  NamedTask found;
  for (const auto& task : tasks) {
    if (task.removed_at || core::to_lower(task.title.str()) != lowered) continue;
    found.named = true;
    if (!wanted || task.state != *wanted) {
      found.task = &task;
      return found;
    }
  }
  return found;
}

std::string no_named_task_line(std::string_view title, bool named,
                               std::optional<contracts::day::TaskState> wanted) {
  const std::string quoted = "«" + std::string(title) + "»";
  if (!named || !wanted) return "Задачи " + quoted + " нет.";
  return "Задача " + quoted + " уже " +
         (*wanted == contracts::day::TaskState::Completed ? "выполнена." : "в работе.");
}

}  // namespace commands

}  // namespace kova::tasks::presentation
