#include "kova/session/code_screens.h"

#include <array>
#include <string>
#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/base/utf8.h"
#include "kova/code/presentation.h"
#include "kova/session/rows.h"
#include "kova/session/session_action.h"

namespace kova::session {
namespace {

namespace coding = contracts::coding;
using coding::QueuePhase;
using wire::NodeView;

SessionAction code_offer(CodeAction action) {
  return action::Code{std::move(action)};
}

// The worktree name of an agent or worktree intent; none for a terminal.
std::optional<std::string> worktree_name(const coding::Intent& intent) {
  return std::visit(
      [](const auto& formed) -> std::optional<std::string> {
        if constexpr (requires { formed.name; }) {
          return formed.name.str();
        } else {
          return std::nullopt;
        }
      },
      intent.v);
}
std::optional<std::string> repository(const coding::Intent& intent) {
  return std::visit(
      [](const auto& formed) -> std::optional<std::string> {
        if constexpr (requires { formed.repo; }) {
          return formed.repo.str();
        } else {
          return std::nullopt;
        }
      },
      intent.v);
}
const contracts::Uuid& task_id(const coding::Task& task) {
  return std::visit([](const auto& formed) -> const contracts::Uuid& { return formed.intent_id; },
                    task.intent.v);
}

code::presentation::TaskState ladder_state(QueuePhase phase) {
  return static_cast<code::presentation::TaskState>(phase);
}

// The open confirmation a task's status awaits, when it awaits one.
const contracts::ConfirmationProjection* open_confirmation(const coding::Task& task) {
  if (!task.status) return nullptr;
  const auto* pending = std::get_if<contracts::PendingOperation>(&task.status->v);
  if (pending == nullptr || pending->state != contracts::OperationState::AwaitingConfirmation ||
      !pending->confirmation ||
      pending->confirmation->status != contracts::ConfirmationStatus::Awaiting) {
    return nullptr;
  }
  return &*pending->confirmation;
}

types::Row titled_row(std::string title, types::ActionId open) {
  types::Row row;
  row.title = std::move(title);
  row.open = open;
  return row;
}

}  // namespace

std::string_view checkpoint_stage_label(coding::CheckpointPhase stage) {
  static constexpr std::array<std::string_view, 5> kLabels = {
      "Готова", "Инструмент готов", "Ждёт решения", "Остановлена", "Заблокирована"};
  return kLabels[static_cast<std::size_t>(stage) % kLabels.size()];
}

std::string_view queue_phase_label(QueuePhase phase) {
  return kCodingStateLabels[static_cast<std::size_t>(phase) % kCodingStateLabels.size()];
}

std::string_view queue_priority_label(coding::QueuePriority priority) {
  return kCodingPriorityLabels[static_cast<std::size_t>(priority) % kCodingPriorityLabels.size()];
}

std::string path_caption(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t cut = rest.find_last_of("/\\");
    if (cut == std::string_view::npos) return std::string(rest);
    if (cut + 1 < rest.size()) return std::string(rest.substr(cut + 1));
    rest = rest.substr(0, cut);
  }
  return std::string(path);
}

std::vector<types::Row> code_task_rows(std::span<const CheckpointSummary> checkpoints,
                                       const OfferAction& offer) {
  std::vector<types::Row> rows;
  rows.reserve(checkpoints.size());
  for (const CheckpointSummary& summary : checkpoints) {
    types::Row row =
        titled_row(summary.goal, offer(code_offer(code_action::ShowCheckpoint{summary})));
    row.detail = std::string(checkpoint_stage_label(summary.stage));
    row.meta = std::to_string(summary.steps);
    rows.push_back(std::move(row));
  }
  return rows;
}

NodeView code_tasks_view(std::span<const CheckpointSummary> checkpoints,
                         std::span<const coding::Task> tasks, std::optional<wire::Line> line,
                         const OfferAction& offer) {
  NodeView view{.kind = NodeView::Kind::List, .caption = "Код"};
  view.rows = code_task_rows(checkpoints, offer);
  std::vector<CodingTaskText> texts;
  texts.reserve(tasks.size());
  for (const coding::Task& task : tasks) {
    texts.push_back({.title = worktree_name(task.intent),
                     .state = static_cast<std::size_t>(task.phase),
                     .priority = static_cast<std::size_t>(task.priority)});
  }
  for (types::Row& row : coding_task_rows(texts, [&](std::size_t i) {
         return offer(code_offer(code_action::ShowTask{tasks[i]}));
       })) {
    view.rows.push_back(std::move(row));
  }
  view.line = line ? std::move(*line)
                   : wire::Line{std::string(view.rows.empty() ? kNoCodeTasks : kCodeTasksLine),
                                wire::Mark::None};
  view.actions.push_back(
      wire::Action{offer(code_offer(code_action::ShowTasks{})), "Обновить", wire::Role::Quiet});
  return view;
}

NodeView checkpoint_view(const CheckpointSummary& summary, const contracts::Uuid& terminal_intent,
                         const OfferAction& offer) {
  NodeView view{.kind = NodeView::Kind::Object,
                .caption = path_caption(summary.workspace),
                .name = summary.name};
  view.facts = {{"Цель", summary.goal},
                {"Этап", std::string(checkpoint_stage_label(summary.stage))},
                {"Шаги", std::to_string(summary.steps)}};
  view.rows.push_back(titled_row(
      "Изменения", offer(code_offer(code_action::Changes{summary.workspace, summary.name}))));
  view.rows.push_back(
      titled_row("Рабочие копии", offer(code_offer(code_action::Worktrees{summary.workspace}))));
  if (auto root = coding::WorkspacePath::try_new(summary.workspace)) {
    view.rows.push_back(titled_row(
        "Терминал", offer(code_offer(code_action::Run{
                        coding::Intent{coding::OpenTerminalIntent{terminal_intent, *root}}}))));
  }
  view.actions.push_back(
      wire::Action{offer(code_offer(code_action::ContinueCheckpoint{summary.key})), "Запустить",
                   wire::Role::Primary});
  return view;
}

NodeView coding_task_view(const coding::Task& task, const OfferAction& offer) {
  NodeView view{.kind = NodeView::Kind::Object,
                .name = worktree_name(task.intent).value_or("Терминал")};
  if (const auto* run = std::get_if<coding::RunAgentIntent>(&task.intent.v)) {
    view.facts.push_back({"Цель", run->goal.str()});
  }
  view.facts.push_back({"Приоритет", std::string(queue_priority_label(task.priority))});
  view.facts.push_back({"Этап", std::string(queue_phase_label(task.phase))});
  const bool working = task.phase == QueuePhase::Queued || task.phase == QueuePhase::Running;
  if (working) {
    view.kind = NodeView::Kind::Process;
    view.body = types::Body{code::presentation::tasks::ladder(ladder_state(task.phase))};
    view.line = {task.cancel_requested ? "Остановку попросил, задача ещё работает."
                                       : std::string(kCodeTasksLine),
                 wire::Mark::None};
  }
  const contracts::Uuid& id = task_id(task);
  if (auto repo = repository(task.intent)) {
    view.actions.push_back(
        wire::Action{offer(code_offer(code_action::Changes{*repo, *worktree_name(task.intent)})),
                     "Изменения", wire::Role::Quiet});
  }
  if (working) {
    if (!task.cancel_requested) {
      view.actions.push_back(
          wire::Action{offer(code_offer(code_action::Cancel{id})), "Стоп", wire::Role::Danger});
    }
    return view;
  }
  if (task.phase == QueuePhase::Planning || task.phase == QueuePhase::Review) {
    if (const contracts::ConfirmationProjection* awaited = open_confirmation(task);
        awaited != nullptr && !task.decision) {
      view.line = {"Задача ждёт согласия.", wire::Mark::None};
      // After "Изменения", before the priority and the cancel.
      view.actions.push_back(wire::Action{
          offer(
              code_offer(code_action::Decide{contracts::ConfirmationIntent{contracts::ConfirmIntent{
                  awaited->descriptor.confirmation_id, awaited->descriptor.operation_id}}})),
          "Подтвердить", wire::Role::Primary});
    }
    if (task.priority != coding::QueuePriority::High) {
      view.actions.push_back(
          wire::Action{offer(code_offer(code_action::Prioritize{id, coding::QueuePriority::High})),
                       "Повысить", wire::Role::Quiet});
    }
    view.actions.push_back(
        wire::Action{offer(code_offer(code_action::Cancel{id})), "Отменить", wire::Role::Danger});
  }
  return view;
}

bool append_terminal_output(TerminalShown& shown, std::string_view bytes) {
  shown.output += base::utf8::to_valid(bytes);
  if (shown.output.size() <= kTerminalKeptBytes) return false;
  std::size_t start = shown.output.size() - kTerminalKeptBytes;
  while (start < shown.output.size() &&
         (static_cast<unsigned char>(shown.output[start]) & 0xC0) == 0x80) {
    ++start;
  }
  shown.output.erase(0, start);
  return true;
}

NodeView terminal_screen(std::string_view root, const contracts::TerminalSessionId& session,
                         const contracts::Uuid& close_intent,
                         const std::optional<TerminalShown>& shown, const OfferAction& offer) {
  NodeView view{.kind = NodeView::Kind::Process, .caption = "Терминал", .name = path_caption(root)};
  if (!shown) {
    view.line = {"Открываю терминал…", wire::Mark::Loading};
  } else if (!shown->exited) {
    view.line = {"Терминал работает, команды — в поле ввода.", wire::Mark::None};
  } else if (shown->exit_code) {
    view.line = {"Код выхода " + std::to_string(*shown->exit_code), wire::Mark::None};
  } else {
    view.line = {"Код выхода неизвестен.", wire::Mark::None};
  }
  if (shown && shown->truncated) view.facts.push_back({"Вывод", "показана часть"});
  if (shown && !shown->output.empty()) view.body = types::Body{shown->output};
  const bool running = !shown || !shown->exited;
  view.actions.push_back(wire::Action{
      offer(code_offer(
          code_action::Run{coding::Intent{coding::CloseTerminalIntent{close_intent, session}}})),
      running ? "Стоп" : "Закрыть", running ? wire::Role::Danger : wire::Role::Primary});
  return view;
}

NodeView changes_screen(std::string_view repository_path, std::string_view name,
                        std::string_view diff, bool truncated,
                        const std::optional<coding::CodeCandidate>& candidate,
                        const contracts::Uuid& accept_intent, const OfferAction& offer) {
  NodeView view{.kind = NodeView::Kind::Object,
                .caption = path_caption(repository_path),
                .name = std::string(name)};
  view.line = {diff.empty() ? "Правок нет."
               : truncated  ? "Правки длинные, показана часть."
                            : "Правки рабочей копии.",
               wire::Mark::None};
  if (!diff.empty()) view.body = types::Body{std::string(diff)};
  auto repo = coding::WorkspacePath::try_new(std::string(repository_path));
  auto worktree = coding::CodingName::try_new(std::string(name));
  if (candidate && repo && worktree) {
    view.actions.push_back(
        wire::Action{offer(code_offer(code_action::Run{coding::Intent{coding::AcceptAgentIntent{
                         accept_intent, *repo, *worktree, candidate, std::nullopt}}})),
                     "Принять", wire::Role::Quiet});
  }
  return view;
}

std::vector<types::Row> worktree_rows(std::string_view repository_path,
                                      std::span<const WorktreeShown> entries,
                                      const OfferAction& offer) {
  std::vector<types::Row> rows;
  rows.reserve(entries.size());
  for (const WorktreeShown& entry : entries) {
    types::Row row;
    row.title = entry.name;
    row.detail = entry.path;
    if (coding::CodingName::try_new(entry.name)) {
      row.open = offer(code_offer(code_action::Changes{std::string(repository_path), entry.name}));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

NodeView worktrees_screen(std::string_view repository_path, std::span<const WorktreeShown> entries,
                          bool partial, const OfferAction& offer) {
  NodeView view{.kind = NodeView::Kind::List,
                .caption = path_caption(repository_path),
                .name = "Рабочие копии"};
  view.line = {entries.empty() ? "Рабочих копий нет."
               : partial       ? "Показана часть списка."
                               : "Рабочие копии репозитория.",
               wire::Mark::None};
  view.rows = worktree_rows(repository_path, entries, offer);
  return view;
}

}  // namespace kova::session
