// The code screens: the coding tasks (saved agent checkpoints and the
// coding queue), one checkpoint, one queued task with its stage ladder, a
// terminal, a worktree's changes and a repository's worktrees. They show
// what the coding worker's answers carry; they never read the store, git or
// a terminal themselves.
//
//   wire::NodeView list = code_tasks_view(checkpoints, tasks, std::nullopt, offer);   // "Код"
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/code.h"
#include "kova/contracts/code_queue.h"
#include "kova/contracts/ids.h"
#include "kova/session/code_actions.h"
#include "kova/session/today.h"
#include "kova/wire/view.h"

namespace kova::session {

inline constexpr std::string_view kCodeTasksLine =
    "Кодовые задачи. Строка открывает цель и правки.";
inline constexpr std::string_view kNoCodeTasks = "Кодовых задач пока нет.";
inline constexpr std::string_view kCodeReadFailed = "Кодовые задачи прочитать не удалось.";
inline constexpr std::string_view kCodeOutcomeUnknown = "Исход неизвестен. Сам не повторю.";
inline constexpr std::string_view kCodeFailed = "Не получилось.";
inline constexpr std::string_view kCheckpointContinued = "Продолжил задачу.";
inline constexpr std::size_t kTerminalKeptBytes = 16'384;
// Typed terminal input must be shorter.
inline constexpr std::size_t kTerminalInputLimit = 4'096;

[[nodiscard]] std::string_view checkpoint_stage_label(contracts::coding::CheckpointPhase stage);
[[nodiscard]] std::string_view queue_phase_label(contracts::coding::QueuePhase phase);
[[nodiscard]] std::string_view queue_priority_label(contracts::coding::QueuePriority priority);
// The last non-empty component of `path` split at "/" and "\"; the whole
// path when it has none.
[[nodiscard]] std::string path_caption(std::string_view path);

// One row per saved checkpoint, in order: its goal, its stage label
// ("Готова" .. "Заблокирована") as detail, its step count in decimal as
// meta; each opens that checkpoint.
[[nodiscard]] std::vector<types::Row> code_task_rows(std::span<const CheckpointSummary> checkpoints,
                                                     const OfferAction& offer);
// The list: a row per checkpoint, then a row per queue task; "Обновить".
[[nodiscard]] wire::NodeView code_tasks_view(std::span<const CheckpointSummary> checkpoints,
                                             std::span<const contracts::coding::Task> tasks,
                                             std::optional<wire::Line> line,
                                             const OfferAction& offer);
// One checkpoint: its goal, stage and steps; its changes, worktrees and a
// terminal (opened under `terminal_intent`); "Запустить".
[[nodiscard]] wire::NodeView checkpoint_view(const CheckpointSummary& summary,
                                             const contracts::Uuid& terminal_intent,
                                             const OfferAction& offer);
// One queue task with its ladder while it waits or runs, and what may be
// done with it in its phase.
[[nodiscard]] wire::NodeView coding_task_view(const contracts::coding::Task& task,
                                              const OfferAction& offer);

// What the node keeps of the terminal it follows.
struct TerminalShown {
  std::string output;  // at most 16,384 bytes, whole characters
  std::uint64_t cursor = 0;
  std::optional<std::uint32_t> exit_code;
  bool exited = false;
  bool truncated = false;
  friend bool operator==(const TerminalShown&, const TerminalShown&) = default;
};

// Appends `bytes` (invalid UTF-8 replaced) to `shown`, keeping its tail of
// at most 16,384 bytes from a character boundary; true when it cut.
bool append_terminal_output(TerminalShown& shown, std::string_view bytes);

// The terminal: its state line, the kept output, "Стоп" or "Закрыть" (a close
// under `close_intent`) and, once read and still running, "Обновить".
[[nodiscard]] wire::NodeView terminal_screen(std::string_view root,
                                             const contracts::TerminalSessionId& session,
                                             const contracts::Uuid& close_intent,
                                             const std::optional<TerminalShown>& shown,
                                             const OfferAction& offer);
// A worktree's diff, with "Принять" (an acceptance under `accept_intent`)
// when there is a candidate.
[[nodiscard]] wire::NodeView changes_screen(
    std::string_view repository, std::string_view name, std::string_view diff, bool truncated,
    const std::optional<contracts::coding::CodeCandidate>& candidate,
    const contracts::Uuid& accept_intent, const OfferAction& offer);

struct WorktreeShown {
  std::string name;
  std::string path;
};
// One row per worktree of `repository`, in order: its name, its path as
// detail; only a worktree whose name the worktree rule accepts is offered,
// opening its changes (the others' rows open nothing).
[[nodiscard]] std::vector<types::Row> worktree_rows(std::string_view repository,
                                                    std::span<const WorktreeShown> entries,
                                                    const OfferAction& offer);
// A repository's worktrees; a row opens the changes of a validly named one.
[[nodiscard]] wire::NodeView worktrees_screen(std::string_view repository,
                                              std::span<const WorktreeShown> entries, bool partial,
                                              const OfferAction& offer);

}  // namespace kova::session
