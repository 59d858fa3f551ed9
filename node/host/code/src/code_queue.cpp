// The coding queue's operations, its recovery and its worker step (code_lane.h).
#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "code_lane.h"
#include "kova/base/utf8.h"
#include "kova/engine/engine.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_engine.h"
#include "kova/os/agent/registry.h"

namespace kova::node_host::coding_lane::queue {
namespace {

namespace coding = contracts::coding;
using coding::QueuePhase;
using coding::Task;

constexpr JobError kQueueRefused = JobError::Refused;

const contracts::Uuid& queue_intent_id(const coding::Intent& intent) {
  return std::visit([](const auto& formed) -> const contracts::Uuid& { return formed.intent_id; },
                    intent.v);
}

bool queueable(const coding::Intent& intent) {
  return !std::holds_alternative<coding::OpenTerminalIntent>(intent.v) &&
         !std::holds_alternative<coding::CloseTerminalIntent>(intent.v);
}

// The canonical path of the intent's repository as UTF-8 text; none when it
// cannot be resolved (or the intent has no repository).
std::optional<std::string> canonical_workspace(const coding::Intent& intent) {
  const coding::WorkspacePath* repo = std::visit(
      [](const auto& formed) -> const coding::WorkspacePath* {
        if constexpr (requires { formed.repo; }) {
          return &formed.repo;
        } else {
          return nullptr;
        }
      },
      intent.v);
  if (repo == nullptr) return std::nullopt;
  std::error_code error;
  const std::filesystem::path canonical =
      std::filesystem::canonical(std::filesystem::path(repo->str()), error);
  if (error) return std::nullopt;
  std::string text = canonical.string();
  if (!base::utf8::is_valid(text)) return std::nullopt;
  return text;
}

CodeResult<std::vector<Task>> read_queue(store::SqliteStore& store) {
  auto tasks = store.coding_queue();
  if (!tasks) return std::unexpected(kQueueRefused);
  return std::move(*tasks);
}

std::optional<Task> queue_task_by_id(std::vector<Task>& tasks, const contracts::Uuid& id) {
  for (Task& task : tasks) {
    if (queue_intent_id(task.intent) == id) return std::move(task);
  }
  return std::nullopt;
}

// Saves `task` at its next revision, expecting the one it has.
CodeResult<Task> save_next(store::SqliteStore& store, Task task) {
  if (task.revision == std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(kQueueRefused);
  }
  const std::uint32_t expected = task.revision;
  task.revision = expected + 1;
  if (!store.save_coding_task(expected, task)) return std::unexpected(kQueueRefused);
  return task;
}

bool waiting(QueuePhase phase) {
  return phase == QueuePhase::Planning || phase == QueuePhase::Review ||
         phase == QueuePhase::Queued;
}
bool ended(QueuePhase phase) {
  return phase == QueuePhase::Finished || phase == QueuePhase::Interrupted ||
         phase == QueuePhase::Cancelled;
}

// The confirmation a status awaits, when it awaits one.
const contracts::ConfirmationProjection* awaited_confirmation(
    const std::optional<contracts::OperationStatusProjection>& status) {
  if (!status) return nullptr;
  const auto* pending = std::get_if<contracts::PendingOperation>(&status->v);
  if (pending == nullptr || pending->state != contracts::OperationState::AwaitingConfirmation ||
      !pending->confirmation) {
    return nullptr;
  }
  return &*pending->confirmation;
}

// The task that holds the confirmation `decision` answers: its operation
// awaits that confirmation, whatever the task's phase (a task past its review
// still holds the decision, and refuses it).
std::vector<Task>::iterator decision_task_for(std::vector<Task>& tasks,
                                              const contracts::ConfirmationIntent& decision) {
  return std::ranges::find_if(tasks, [&](const Task& task) {
    const contracts::ConfirmationProjection* awaited = awaited_confirmation(task.status);
    return awaited != nullptr && awaited->descriptor.confirmation_id == decision.confirmation_id();
  });
}

void cancel_confirmation(store::SqliteStore& store, const contracts::ConfirmationProjection& c) {
  with_host_engine(store, [&](const engine::OperationEngine& engine) {
    (void)engine.handle_confirmation(contracts::ConfirmationIntent{
        contracts::CancelIntent{c.descriptor.confirmation_id, c.descriptor.operation_id}});
  });
}

using StatusQuery = CodeResult<std::optional<contracts::OperationStatusProjection>>;

StatusQuery query_status(store::SqliteStore& store, const contracts::Uuid& intent_id) {
  return with_host_engine(store, [&](const engine::OperationEngine& engine) -> StatusQuery {
    auto status = engine.operation_status(engine::ByIntent{intent_id});
    if (!status) return std::unexpected(job_error(status.error()));
    return std::move(*status);
  });
}

// The task with the queried status, its decision cleared and its phase
// settled from that status.
Task settled(Task task, std::optional<contracts::OperationStatusProjection> status) {
  QueuePhase phase = QueuePhase::Finished;
  if (!status) {
    phase = QueuePhase::Interrupted;
  } else if (const auto* pending = std::get_if<contracts::PendingOperation>(&status->v);
             pending != nullptr &&
             pending->state == contracts::OperationState::AwaitingConfirmation) {
    const contracts::ConfirmationProjection* confirmation = awaited_confirmation(status);
    if (task.cancel_requested || confirmation == nullptr ||
        confirmation->status != contracts::ConfirmationStatus::Awaiting ||
        host_effects::canonical_host_now() >= confirmation->descriptor.expires_at) {
      phase = QueuePhase::Interrupted;
    } else {
      phase = QueuePhase::Review;
    }
  }
  task.status = std::move(status);
  task.decision.reset();
  task.phase = phase;
  return task;
}

}  // namespace

namespace operations {

CodeResult<Task> enqueue(store::SqliteStore& store, const coding::Intent& intent) {
  auto tasks = read_queue(store);
  if (!tasks) return std::unexpected(tasks.error());
  if (auto present = queue_task_by_id(*tasks, queue_intent_id(intent))) {
    if (present->intent == intent) return std::move(*present);
    return std::unexpected(kQueueRefused);
  }
  if (!queueable(intent)) return std::unexpected(kQueueRefused);
  auto workspace = canonical_workspace(intent);
  if (!workspace) return std::unexpected(kQueueRefused);
  Task task{.revision = 1,
            .intent = intent,
            .workspace = std::move(*workspace),
            .priority = coding::QueuePriority::Normal,
            .phase = QueuePhase::Planning,
            .decision = std::nullopt,
            .status = std::nullopt,
            .cancel_requested = false};
  // The store refuses the 1025th task.
  if (!store.save_coding_task(0, task)) return std::unexpected(kQueueRefused);
  return task;
}

CodeResult<Task> prioritize(store::SqliteStore& store, const contracts::Uuid& task_id,
                            coding::QueuePriority priority) {
  auto tasks = read_queue(store);
  if (!tasks) return std::unexpected(tasks.error());
  auto task = queue_task_by_id(*tasks, task_id);
  if (!task || !waiting(task->phase)) return std::unexpected(kQueueRefused);
  task->priority = priority;
  return save_next(store, std::move(*task));
}

CodeResult<Task> cancel(store::SqliteStore& store, const contracts::Uuid& task_id) {
  std::optional<Task> saved;
  for (int attempt = 0; attempt < kCancelAttempts && !saved; ++attempt) {
    auto tasks = read_queue(store);
    if (!tasks) continue;
    auto task = queue_task_by_id(*tasks, task_id);
    if (!task) return std::unexpected(kQueueRefused);
    if (ended(task->phase)) return std::move(*task);
    task->cancel_requested = true;
    if (task->phase != QueuePhase::Running) task->phase = QueuePhase::Cancelled;
    if (auto written = save_next(store, std::move(*task))) saved = std::move(*written);
  }
  if (!saved) return std::unexpected(kQueueRefused);

  // Best effort: the run, the verification and the confirmation may be gone.
  auto& runs = os::agent::AgentRunRegistry::global();
  if (const auto* run = std::get_if<coding::RunAgentIntent>(&saved->intent.v)) {
    (void)runs.stop(host_effects::derived_id(run->intent_id, "agent-run"));
  } else if (const auto* verify = std::get_if<coding::VerifyAgentIntent>(&saved->intent.v)) {
    (void)runs.stop(
        os::agent::verification_run_id(host_effects::derived_id(verify->intent_id, "operation")));
  }
  if (const contracts::ConfirmationProjection* awaited = awaited_confirmation(saved->status)) {
    cancel_confirmation(store, *awaited);
  }
  return std::move(*saved);
}

CodeResult<std::optional<Task>> decide(store::SqliteStore& store,
                                       const contracts::ConfirmationIntent& decision,
                                       contracts::Timestamp now) {
  auto tasks = read_queue(store);
  if (!tasks) return std::unexpected(tasks.error());
  // Without a task the decision goes to the engine as if no task held it.
  const auto found = decision_task_for(*tasks, decision);
  if (found == tasks->end()) return std::optional<Task>{};
  Task task = std::move(*found);
  const contracts::ConfirmationProjection& awaited = *awaited_confirmation(task.status);
  if (task.phase != QueuePhase::Review || task.cancel_requested ||
      decision.operation_id() != awaited.descriptor.operation_id) {
    return std::unexpected(kQueueRefused);
  }
  if (now < awaited.descriptor.expires_at) {
    task.decision = decision;
    task.phase = QueuePhase::Queued;
  } else {
    task.decision.reset();
    task.phase = QueuePhase::Interrupted;
  }
  auto saved = save_next(store, std::move(task));
  if (!saved) return std::unexpected(saved.error());
  return std::optional<Task>(std::move(*saved));
}

}  // namespace operations

CodeResult<void> recover(store::SqliteStore& store) {
  auto tasks = read_queue(store);
  if (!tasks) return std::unexpected(tasks.error());
  for (Task& task : *tasks) {
    if (const contracts::ConfirmationProjection* awaited = awaited_confirmation(task.status);
        awaited != nullptr && task.cancel_requested) {
      cancel_confirmation(store, *awaited);
    }
    if (task.phase != QueuePhase::Running) continue;
    auto status = query_status(store, queue_intent_id(task.intent));
    if (!status) return std::unexpected(status.error());
    if (!save_next(store, settled(std::move(task), std::move(*status)))) {
      return std::unexpected(kQueueRefused);
    }
  }
  return {};
}

CodeResult<bool> work_one(store::SqliteStore& store, const NativeCodeState& state) {
  auto claimed = store.claim_coding_task();
  if (!claimed) return std::unexpected(kQueueRefused);
  if (!*claimed) return false;
  const contracts::Uuid intent_id = queue_intent_id((*claimed)->intent);

  auto bound = store.for_work_intent(intent_id);
  if (!bound) return std::unexpected(JobError::Storage);
  store::SqliteStore& handle = *bound;

  auto tasks = read_queue(handle);
  if (!tasks) return std::unexpected(tasks.error());
  auto task = queue_task_by_id(*tasks, intent_id);
  if (!task) return std::unexpected(kQueueRefused);

  const std::optional<std::string> workspace = canonical_workspace(task->intent);
  if (!task->cancel_requested && queueable(task->intent) && workspace == task->workspace) {
    if (task->decision) {
      with_host_engine(handle, [&](const engine::OperationEngine& engine) {
        (void)engine.handle_confirmation(*task->decision);
      });
    } else {
      (void)state.dispatch(handle, task->intent);
    }
  }

  // Only the status the engine reports counts; the revision may have moved
  // under a cancel meanwhile.
  for (int attempt = 0; attempt < kSettleAttempts; ++attempt) {
    auto fresh = read_queue(handle);
    if (!fresh) return std::unexpected(fresh.error());
    auto current = queue_task_by_id(*fresh, intent_id);
    if (!current) return std::unexpected(kQueueRefused);
    auto status = query_status(handle, intent_id);
    if (!status) return std::unexpected(status.error());
    if (save_next(handle, settled(std::move(*current), std::move(*status)))) return true;
  }
  return std::unexpected(kQueueRefused);
}

}  // namespace kova::node_host::coding_lane::queue
