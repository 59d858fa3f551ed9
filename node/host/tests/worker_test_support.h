// Shared helpers of the worker tests: a store file opened as the daemon opens
// it, day tasks created and completed through the real engine, and a worker
// body running on its own thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include "effects_test_support.h"
#include "host_test_support.h"
#include "kova/contracts/day.h"
#include "kova/engine/engine.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/planning_context.h"
#include "kova/store/admission.h"
#include "kova/task_storage/current_tasks.h"

namespace kova::node_host::testing {

// A worker body on a thread of its own. The thread is joined on destruction:
// close the worker's job channel before.
class WorkerThread {
 public:
  template <class Body>
  explicit WorkerThread(Body body)
      : ended_(promise_.get_future()),
        thread_([body = std::move(body), promise = std::move(promise_)]() mutable {
          body();
          promise.set_value();
        }) {}
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  ~WorkerThread() { thread_.join(); }

  // Whether the body has returned, waiting at most `limit`.
  [[nodiscard]] bool ended_within(std::chrono::milliseconds limit) {
    return ended_.wait_for(limit) == std::future_status::ready;
  }

 private:
  std::promise<void> promise_;
  std::future<void> ended_;
  std::thread thread_;
};

// A fresh store file with this build's domains installed.
class WorkerStore : public HostStoreTest {
 protected:
  // Runs `intent` planned for the task `task` through the engine over the
  // host's effects; the id of its operation.
  contracts::OperationId run_day(const contracts::Intent& intent, const contracts::TaskId& task) {
    const auto context =
        host_effects::planning_context(intent.intent_id(), now(), host_effects::NoBinding{});
    HostEffects effects = HostEffects::assemble(*store_, NativeEffects{dir_.path()});
    const engine::OperationEngine engine(effects.store(), effects, effects, runtime_,
                                         host_core::services());
    const auto outcome = engine.dispatch_intent_with_origin(
        types::OperationOrigin::manual(), intent, context.for_domain(core::DayContext{task, kDay}));
    EXPECT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome && std::holds_alternative<engine::TerminalOutcome>(outcome->v));
    return context.operation_id;
  }

  // Creates the open task `title`. Its id is the next of an ascending run,
  // so tasks created at one moment read back in the order they were created.
  contracts::day::TaskProjection create_task(const char* title) {
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++created_tasks_);
    const contracts::TaskId task{*contracts::Uuid::parse_canonical(id)};
    contracts::day::CreateTaskIntent create{contracts::Uuid::new_v4(),
                                            *contracts::day::TaskTitle::try_new(title),
                                            std::nullopt, std::nullopt, std::nullopt};
    last_operation_ = run_day(contracts::Intent{contracts::day::Intent{std::move(create)}}, task);
    return task_projection(task).value();
  }

  void complete_task(const contracts::day::TaskProjection& task) {
    contracts::day::SetTaskStateIntent done{contracts::Uuid::new_v4(), task.task_id, task.day_id,
                                            task.task_revision,
                                            contracts::day::TaskState::Completed};
    (void)run_day(contracts::Intent{contracts::day::Intent{std::move(done)}}, task.task_id);
    EXPECT_EQ(task_projection(task.task_id).value().state, contracts::day::TaskState::Completed);
  }

  void remove_task(const contracts::day::TaskProjection& task) {
    contracts::day::DeleteTaskIntent remove{contracts::Uuid::new_v4(), task.task_id, task.day_id,
                                            task.task_revision};
    (void)run_day(contracts::Intent{contracts::day::Intent{std::move(remove)}}, task.task_id);
    EXPECT_TRUE(task_projection(task.task_id).value().removed_at.has_value());
  }

  // The task as the store holds it; none when it is not there.
  std::optional<contracts::day::TaskProjection> task_projection(const contracts::TaskId& task) {
    auto tasks = task_storage::current_task_projections(*store_);
    EXPECT_TRUE(tasks.has_value());
    if (tasks) {
      for (const auto& projection : *tasks) {
        if (projection.task_id == task) return projection;
      }
    }
    return std::nullopt;
  }

  int created_tasks_ = 0;
  contracts::OperationId last_operation_;  // of the latest task creation
};

}  // namespace kova::node_host::testing
