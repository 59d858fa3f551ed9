// The actions of the code screens. Each carries copies of what it needs
// (a checkpoint's summary, a queue task, paths and ids), so acting on an
// older screen never reads the node's state.
#pragma once

#include <cstdint>
#include <string>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/code.h"
#include "kova/contracts/code_queue.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"

namespace kova::session {

// One saved state of the built-in coding agent, as the coding worker lists it.
struct CheckpointSummary {
  std::string key;
  std::string workspace;  // the repository
  std::string name;       // the worktree
  std::string goal;
  std::uint32_t steps = 0;
  contracts::coding::CheckpointPhase stage = contracts::coding::CheckpointPhase::Ready;
  friend bool operator==(const CheckpointSummary&, const CheckpointSummary&) = default;
};

namespace code_action {

// "Обновить" on the task list, the palette's "Код": read the list again.
struct ShowTasks {
  friend bool operator==(const ShowTasks&, const ShowTasks&) = default;
};
struct ShowCheckpoint {
  CheckpointSummary summary;
  friend bool operator==(const ShowCheckpoint&, const ShowCheckpoint&) = default;
};
struct ShowTask {
  contracts::coding::Task task;
  friend bool operator==(const ShowTask&, const ShowTask&) = default;
};
struct Worktrees {
  std::string repository;
  friend bool operator==(const Worktrees&, const Worktrees&) = default;
};
struct Changes {
  std::string repository;
  std::string name;
  friend bool operator==(const Changes&, const Changes&) = default;
};
// Typed input for the open terminal.
struct TerminalInput {
  contracts::TerminalSessionId session_id;
  std::string text;
  friend bool operator==(const TerminalInput&, const TerminalInput&) = default;
};
struct TerminalRefresh {
  contracts::TerminalSessionId session_id;
  std::uint64_t cursor = 0;
  friend bool operator==(const TerminalRefresh&, const TerminalRefresh&) = default;
};
struct Prioritize {
  contracts::Uuid task_id;
  contracts::coding::QueuePriority priority = contracts::coding::QueuePriority::High;
  friend bool operator==(const Prioritize&, const Prioritize&) = default;
};
struct Cancel {
  contracts::Uuid task_id;
  friend bool operator==(const Cancel&, const Cancel&) = default;
};
// "Запустить" on a checkpoint.
struct ContinueCheckpoint {
  std::string key;
  friend bool operator==(const ContinueCheckpoint&, const ContinueCheckpoint&) = default;
};
// A terminal opened or closed, a candidate accepted.
struct Run {
  contracts::coding::Intent intent;
  friend bool operator==(const Run&, const Run&) = default;
};
// "Подтвердить" on a task that waits for consent.
struct Decide {
  contracts::ConfirmationIntent decision;
  friend bool operator==(const Decide&, const Decide&) = default;
};

}  // namespace code_action

KOVA_COMPILED_VARIANT(CodeAction, code_action::ShowTasks, code_action::ShowCheckpoint,
                      code_action::ShowTask, code_action::Worktrees, code_action::Changes,
                      code_action::TerminalInput, code_action::TerminalRefresh,
                      code_action::Prioritize, code_action::Cancel, code_action::ContinueCheckpoint,
                      code_action::Run, code_action::Decide);

}  // namespace kova::session
