// The body of "kova-scene-code", the worker of the node's coding requests,
// and of its three queue workers that run queued coding tasks in the
// background.
//
//   std::thread([in = CodeWorkerInputs{...}]() mutable { run_code_worker(std::move(in)); });
//
// The coding lane behind it (recovery of interrupted tasks, one queued task
// at a time, the answer to a code job) is reached through CodeLane. The body
// recovers first: when that fails it ends at once, so later code jobs find
// their channel closed. Then it serves one job at a time until `code_jobs`
// is closed and empty, or the node no longer takes results; at its end it
// stops the queue workers and waits for the task each may be running. The
// scene host's cancel flag stops the queue workers early, before the
// channel closes.
//
// The queue workers do not poll an empty queue: each looks at it at the
// start, after each code job the loop served (it may have queued or decided
// a task) and after any worker's task ended, and otherwise waits. A look
// that failed is made again 100 ms later, a change or not.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "kova/node_host/coding_hooks.h"
#include "kova/node_runtime/channel.h"

namespace kova::node_host {

inline constexpr std::size_t kCodeQueueWorkers = 3;

// What one look at the coding queue did.
enum class QueueLook : std::uint8_t {
  Ran,     // a task was claimed and run
  Empty,   // nothing could be claimed
  Failed,  // the queue or the task could not be read or written
};

class CodeLane {
 public:
  virtual ~CodeLane() = default;
  // Recovers the coding tasks that a restart interrupted; false on failure.
  virtual bool recover() = 0;
  // Claims and runs one queued task.
  virtual QueueLook work_one() = 0;
  // The answer to a code job; none when the lane does not handle it.
  virtual std::optional<JobResult> run_code_job(const SceneJob& job) = 0;
  // The unsupported-request failure of a job nobody handles.
  virtual JobResult unsupported(const SceneJob& job) = 0;
};

struct CodeWorkerInputs {
  node_runtime::Receiver<SceneJob> jobs;
  node_runtime::Sender<JobResult> results;
  std::shared_ptr<CodeLane> lane;
  // Raised by the scene host as it stops; none: only the end of the loop stops the workers.
  std::shared_ptr<const std::atomic<bool>> cancel{};
};

void run_code_worker(CodeWorkerInputs inputs);

// Starts "kova-scene-code" over `inputs`, with a fresh stop flag in place
// of theirs, handed back as the start's `cancel` (coding_hooks.h). Before the thread runs, the
// brain settings of `data_dir` configure the built-in coding agent, so that the first code job
// finds the user's settings, and agent runs are admitted again (the stop of an earlier scene host
// in this process closed admission).
[[nodiscard]] std::expected<CodeWorkerStart, std::error_code> start_code_worker(
    CodeWorkerInputs inputs, const std::filesystem::path& data_dir);

}  // namespace kova::node_host
