// "kova-scene-code" with a scripted coding lane: recovery, the queue
// workers beside the serving loop, and the end that waits for a running task.
#include "code_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "kova/node_host/scene_host.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/os/agent/owned.h"
#include "kova/testkit/temp_dir.h"

namespace code_worker_test {

using namespace std::chrono_literals;
using kova::node_host::CodeLane;
using kova::node_host::CodeWorkerInputs;
using kova::node_host::JobResult;
using kova::node_host::QueueLook;
using kova::node_host::SceneJob;
namespace job_results = kova::node_host::job_results;
namespace scene_jobs = kova::node_host::scene_jobs;

// Answers every job with an open-task count of 7 as its "unsupported"
// failure; its first queued task runs until released.
class ScriptedLane : public CodeLane {
 public:
  explicit ScriptedLane(bool recovers) : recovers_(recovers) {}

  bool recover() override { return recovers_; }
  QueueLook work_one() override {
    if (claimed_.exchange(true)) {
      ++idle_polls;
      return QueueLook::Empty;
    }
    long_task_running = true;
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return release_; });
    long_task_running = false;
    long_task_done = true;
    return QueueLook::Ran;
  }
  std::optional<JobResult> run_code_job(const SceneJob&) override { return std::nullopt; }
  JobResult unsupported(const SceneJob& job) override {
    ++unsupported_jobs;
    return {.v = job_results::OpenTaskCount{.key = job.key, .count = 7}};
  }
  void release() {
    {
      const std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
  }

  std::atomic<int> idle_polls{0};
  std::atomic<int> unsupported_jobs{0};
  std::atomic<bool> long_task_running{false};
  std::atomic<bool> long_task_done{false};

 private:
  bool recovers_;
  std::atomic<bool> claimed_{false};
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
};

SceneJob job() {
  return {.key = {}, .v = scene_jobs::OpenTaskCount{}};
}

template <class Lane = ScriptedLane>
struct Running {
  explicit Running(std::shared_ptr<Lane> scripted,
                   std::shared_ptr<const std::atomic<bool>> cancel = {})
      : lane(std::move(scripted)) {
    auto jobs = kova::node_runtime::make_channel<SceneJob>(kova::node_host::kCodeJobCapacity);
    auto results = kova::node_runtime::make_channel<JobResult>(4);
    to_worker.emplace(std::move(jobs.first));
    from_worker.emplace(std::move(results.second));
    thread = std::thread([this, in = CodeWorkerInputs{.jobs = std::move(jobs.second),
                                                      .results = std::move(results.first),
                                                      .lane = lane,
                                                      .cancel = std::move(cancel)}]() mutable {
      kova::node_host::run_code_worker(std::move(in));
      ended = true;
    });
  }
  ~Running() {
    if constexpr (std::is_same_v<Lane, ScriptedLane>) lane->release();
    to_worker.reset();
    if (thread.joinable()) thread.join();
  }

  std::shared_ptr<Lane> lane;
  std::optional<kova::node_runtime::Sender<SceneJob>> to_worker;
  std::optional<kova::node_runtime::Receiver<JobResult>> from_worker;
  std::atomic<bool> ended{false};
  std::thread thread;
};

TEST(CodeWorker, AFailedRecoveryStartsNoWorkerAndRefusesJobs) {
  Running<> running(std::make_shared<ScriptedLane>(false));
  running.thread.join();
  EXPECT_TRUE(running.ended);
  EXPECT_EQ(running.to_worker->try_send(job()), kova::node_runtime::SendResult::Closed);
  EXPECT_FALSE(running.lane->long_task_running);
  EXPECT_EQ(running.lane->idle_polls, 0);
}

TEST(CodeWorker, ALongTaskLeavesTheOtherWorkersAndTheLoopFree) {
  Running<> running(std::make_shared<ScriptedLane>(true));
  // A worker that first looks after the job's change looks only once: the
  // count below holds once each idle worker has made its first look.
  for (int i = 0; i < 1000 && (!running.lane->long_task_running || running.lane->idle_polls < 2);
       ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(running.lane->long_task_running);
  ASSERT_EQ(running.lane->idle_polls, 2);
  ASSERT_EQ(running.to_worker->try_send(job()), kova::node_runtime::SendResult::Sent);
  const auto answer = running.from_worker->recv_until(std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(std::get<job_results::OpenTaskCount>(answer->v).count, 7U);
  // The job may have queued a task: the two other queue workers look again.
  for (int i = 0; i < 1000 && running.lane->idle_polls < 4; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(running.lane->idle_polls, 4);
  EXPECT_TRUE(running.lane->long_task_running);
}

TEST(CodeWorker, TheQueueWorkersLookAtTheQueueOnlyAfterAChange) {
  Running<> running(std::make_shared<ScriptedLane>(true));
  for (int i = 0; i < 1000 && running.lane->idle_polls < 2; ++i) std::this_thread::sleep_for(10ms);
  // One look each at the start, then nothing while nothing changes.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(running.lane->idle_polls, 2);
  EXPECT_TRUE(running.lane->long_task_running);
  // The long task ends: its slot is free, so each idle worker looks again
  // (and the one that ran it looks for its next task).
  running.lane->release();
  for (int i = 0; i < 1000 && running.lane->idle_polls < 5; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(running.lane->idle_polls, 5);
}

// Its first three looks at the queue fail; every later one finds it empty.
class FailingLane : public CodeLane {
 public:
  bool recover() override { return true; }
  QueueLook work_one() override {
    ++looks;
    return failures_left.fetch_sub(1) > 0 ? QueueLook::Failed : QueueLook::Empty;
  }
  std::optional<JobResult> run_code_job(const SceneJob&) override { return std::nullopt; }
  JobResult unsupported(const SceneJob& job) override {
    return {.v = job_results::OpenTaskCount{.key = job.key, .count = 0}};
  }

  std::atomic<int> looks{0};
  std::atomic<int> failures_left{3};
};

TEST(CodeWorker, AFailedLookAtTheQueueIsMadeAgainWithoutAChange) {
  Running<FailingLane> running(std::make_shared<FailingLane>());
  // Each worker's first look fails and is made again; the second finds the
  // queue empty, and then the workers wait for a change.
  for (int i = 0; i < 500 && running.lane->looks < 6; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(running.lane->looks, 6);
}

TEST(CodeWorker, ClosingTheJobsEndsIdleQueueWorkersAtOnce) {
  Running<> running(std::make_shared<ScriptedLane>(true));
  for (int i = 0; i < 1000 && running.lane->idle_polls < 2; ++i) std::this_thread::sleep_for(10ms);
  running.lane->release();
  for (int i = 0; i < 1000 && !running.lane->long_task_done; ++i) std::this_thread::sleep_for(10ms);
  const auto asked = std::chrono::steady_clock::now();
  running.to_worker.reset();
  running.thread.join();
  const auto took = std::chrono::steady_clock::now() - asked;
  // Waiting workers have no deadline of their own: only the stop's wake ends them.
  EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  EXPECT_TRUE(running.ended);
}

TEST(CodeWorker, ClosingTheJobsWaitsForTheRunningTask) {
  Running<> running(std::make_shared<ScriptedLane>(true));
  for (int i = 0; i < 300 && !running.lane->long_task_running; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(running.lane->long_task_running);
  running.to_worker.reset();
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(running.ended);
  running.lane->release();
  running.thread.join();
  EXPECT_TRUE(running.ended);
  EXPECT_TRUE(running.lane->long_task_done);
}

TEST(CodeWorker, TheHostsCancelFlagStopsTheQueueWorkersButNotTheLoop) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  Running<> running(std::make_shared<ScriptedLane>(true), cancel);
  // Each idle worker past its first look, so none looks after the count below.
  for (int i = 0; i < 1000 && (!running.lane->long_task_running || running.lane->idle_polls < 2);
       ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(running.lane->long_task_running);
  ASSERT_EQ(running.lane->idle_polls, 2);
  *cancel = true;
  running.lane->release();
  for (int i = 0; i < 1000 && !running.lane->long_task_done; ++i) std::this_thread::sleep_for(10ms);
  const int polls = running.lane->idle_polls;
  std::this_thread::sleep_for(350ms);
  EXPECT_EQ(running.lane->idle_polls, polls);
  ASSERT_EQ(running.to_worker->try_send(job()), kova::node_runtime::SendResult::Sent);
  EXPECT_TRUE(running.from_worker->recv_until(std::chrono::steady_clock::now() + 10s).has_value());
}

// The start hands back the stop flag with the thread: raised, a queue worker
// that ends its task takes no further one.
TEST(CodeWorker, TheStartHandsBackTheStopFlagItsQueueWorkersRead) {
  kova::testkit::TempDir dir;
  auto lane = std::make_shared<ScriptedLane>(true);
  auto jobs = kova::node_runtime::make_channel<SceneJob>(kova::node_host::kCodeJobCapacity);
  auto results = kova::node_runtime::make_channel<JobResult>(4);
  auto started = kova::node_host::start_code_worker(
      CodeWorkerInputs{
          .jobs = std::move(jobs.second), .results = std::move(results.first), .lane = lane},
      dir.path());
  ASSERT_TRUE(started.has_value());
  ASSERT_NE(started->cancel, nullptr);
  EXPECT_FALSE(started->cancel->load());
  for (int i = 0; i < 1000 && (!lane->long_task_running || lane->idle_polls < 2); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(lane->long_task_running);
  ASSERT_EQ(lane->idle_polls, 2);
  started->cancel->store(true);
  lane->release();
  // The task's end wakes every worker; none looks at the queue again.
  for (int i = 0; i < 1000 && !lane->long_task_done; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(350ms);
  EXPECT_EQ(lane->idle_polls, 2);
  { auto closing = std::move(jobs.first); }
  started->thread.join();
}

// The lane of the first code job: what the built-in coding agent is
// configured with as that job is served.
class ConfigSeeingLane : public CodeLane {
 public:
  bool recover() override { return true; }
  QueueLook work_one() override { return QueueLook::Empty; }
  std::optional<JobResult> run_code_job(const SceneJob&) override { return std::nullopt; }
  JobResult unsupported(const SceneJob& job) override {
    const auto config = kova::os::agent::owned::installed();
    if (config) seen = std::pair(config->endpoint, config->model);
    return {.v = job_results::OpenTaskCount{.key = job.key, .count = 0}};
  }
  std::optional<std::pair<std::string, std::string>> seen;  // read after the join
};

TEST(CodeWorker, TheFirstCodeJobFindsTheCodingAgentConfiguredByTheUsersSettings) {
  kova::testkit::TempDir dir;
  std::ofstream(dir.path() / "brain.json")
      << R"({"provider":"ruvov","ruvov":{"apiBase":"https://own.example/v1/","apiKey":"k",)"
         R"("model":"own-model"}})";
  kova::os::agent::owned::install("https://earlier.example/v1", "m", std::nullopt);
  ASSERT_FALSE(kova::os::agent::owned::configured());
  auto lane = std::make_shared<ConfigSeeingLane>();
  auto jobs = kova::node_runtime::make_channel<SceneJob>(kova::node_host::kCodeJobCapacity);
  auto results = kova::node_runtime::make_channel<JobResult>(4);
  auto thread = kova::node_host::start_code_worker(
      CodeWorkerInputs{
          .jobs = std::move(jobs.second), .results = std::move(results.first), .lane = lane},
      dir.path());
  ASSERT_TRUE(thread.has_value());
  ASSERT_EQ(jobs.first.try_send(job()), kova::node_runtime::SendResult::Sent);
  EXPECT_TRUE(results.second.recv_until(std::chrono::steady_clock::now() + 10s).has_value());
  { auto closing = std::move(jobs.first); }
  thread->thread.join();
  EXPECT_EQ(lane->seen,
            (std::pair<std::string, std::string>("https://own.example/v1", "own-model")));
  kova::os::agent::owned::install("https://earlier.example/v1", "m", std::nullopt);
}

}  // namespace code_worker_test
