// Handing an accepted coding goal of a work item to the coding queue: the
// agent run goes into the worktree of the item's linked coding checkpoint.
//
//   auto task = coding_handoff::hand_off(store, work, goal, intent_id);   // on the code worker
//   if (!task) show(coding_handoff::line_of(task.error()));
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "kova/contracts/code.h"
#include "kova/contracts/code_queue.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/work.h"
#include "kova/store/sqlite_store.h"

namespace kova::place_work::coding_handoff {

enum class HandOffFailure : std::uint8_t {
  NoRepository,  // no linked coding checkpoint is stored
  BadGoal,       // the goal is not one a coding agent takes
  Storage,       // the checkpoints could not be read
  Refused,       // the queue would not take the run
};

// The agent run that carries `goal` for `work`: in the repository and
// worktree of the first of the item's coding links whose checkpoint is
// still stored, by an outside agent (the owned one needs settings the
// work screens do not ask for).
[[nodiscard]] std::expected<contracts::coding::Intent, HandOffFailure> agent_intent(
    store::SqliteStore& store, const contracts::work::Work& work, std::string_view goal,
    const contracts::Uuid& intent_id);

using HandOffResult = std::expected<contracts::coding::Task, HandOffFailure>;

// Queues that run; the same intent again gives the task already queued.
[[nodiscard]] HandOffResult hand_off(store::SqliteStore& store, const contracts::work::Work& work,
                                     std::string_view goal, const contracts::Uuid& intent_id);

// The identity of the run handed off for an accepted step: the same
// acceptance and goal always name the same run.
[[nodiscard]] contracts::Uuid handoff_intent_id(const contracts::Uuid& accepted,
                                                std::string_view goal) noexcept;

// What the work screen says of the hand-off.
inline constexpr std::string_view kQueuedLine = "Задача для агента кода поставлена в очередь.";
inline constexpr std::string_view kHandingLine = "Передаю задачу агенту кода.";
[[nodiscard]] std::string_view line_of(HandOffFailure failure) noexcept;

}  // namespace kova::place_work::coding_handoff
