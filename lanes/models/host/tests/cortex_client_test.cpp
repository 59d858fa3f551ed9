// The cortex worker client with a stand-in worker program that plays a
// script, real pipes, and a real or scripted usage sampler.
#include "kova/models/cortex_client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <thread>

#include "cortex_fixture.h"
#include "kova_test_paths.h"

namespace cortex_client_test {

using namespace cortex_fixture;
using c::CortexFailure;
using namespace std::chrono_literals;

std::string ready_json(const c::Quality& q = passing()) {
  return "{\"kind\":\"ready\",\"modelDigest\":\"" + q.model_digest + "\",\"tokenizerDigest\":\"" +
         q.tokenizer_digest + "\",\"calibration\":" + kova::json::to_json(q.calibration) + "}";
}
const std::string kStopped = "{\"kind\":\"stopped\"}";

// The client writes its requests into a worker that may be gone: like the
// daemon, the process ignores SIGPIPE, whichever test runs first.
class IgnorePipeSignal final : public ::testing::Environment {
 public:
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};
[[maybe_unused]] ::testing::Environment* const kIgnorePipeSignal =
    ::testing::AddGlobalTestEnvironment(new IgnorePipeSignal);
const kova::contracts::cortex::WorkerRequest kShutdown{
    kova::contracts::cortex::WorkerRequest::Shutdown{}};

// A worker's memory as the client sees it, fixed by the test.
class FixedSampler final : public c::UsageSampler {
 public:
  explicit FixedSampler(std::uint64_t rss) : rss_(rss) {}
  std::optional<c::ProcessUsage> sample(pid_t pid) override {
    if (::kill(pid, 0) != 0) return std::nullopt;
    return c::ProcessUsage{rss_, 0};
  }

 private:
  std::uint64_t rss_;
};

struct Worker {
  CortexFolder folder;
  c::WorkerPaths paths{KOVA_FAKE_CORTEX_WORKER, folder.folder, folder.trust,
                       folder.temp.path() / "data/model-version-floors.json"};
  std::atomic<bool> stop{false};

  explicit Worker(const std::string& script) {
    kova::testkit::write_file(folder.trust.string() + ".script", script);
  }
  auto start(std::chrono::milliseconds within = 5s,
             std::unique_ptr<c::UsageSampler> sampler = std::make_unique<c::ProcSampler>()) {
    return c::Client::start_before(paths, stop, c::Clock::now() + within, std::move(sampler));
  }
};

// No process and no zombie is left under `pid`.
bool reaped(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(CortexClient, StartsChecksTheReadyReplyAndRecordsTheFloor) {
  Worker worker("reply " + ready_json() + "\nserve " + kStopped + "\n");
  auto client = worker.start();
  ASSERT_TRUE(client) << static_cast<int>(client.error());
  const std::string floors = kova::testkit::read_file(worker.paths.floors_file);
  EXPECT_NE(floors.find("\"modelId\":\"kova-cortex\",\"kind\":\"cortex\",\"platform\":\"macos\""),
            std::string::npos)
      << floors;
  EXPECT_TRUE((*client)->authorized());
  // The client encodes the request it is given; the worker reads that JSON.
  const auto reply = (*client)->request_before(kShutdown, worker.stop, c::Clock::now() + 10s);
  ASSERT_TRUE(reply) << static_cast<int>(reply.error());
  EXPECT_TRUE(std::holds_alternative<kova::contracts::cortex::WorkerReply::Stopped>(reply->v));
  EXPECT_EQ(kova::testkit::read_file(worker.folder.trust.string() + ".requests"),
            kova::json::to_json(kShutdown) + "\n");
  const pid_t pid = (*client)->worker_pid();
  client->reset();
  EXPECT_TRUE(reaped(pid));
}

TEST(CortexClient, StartFailuresTable) {
  c::Quality other = passing();
  other.tokenizer_digest = digest_of("another tokenizer");
  struct Case {
    const char* name;
    std::string script;
    std::uint64_t rss;
    std::chrono::milliseconds within;
    CortexFailure failure;
  };
  const Case cases[] = {
      {"refused first", "reply {\"kind\":\"refused\",\"reason\":\"invalid\"}\nhang\n", 1 << 20, 5s,
       CortexFailure::Protocol},
      {"another tokenizer", "reply " + ready_json(other) + "\nhang\n", 1 << 20, 5s,
       CortexFailure::Protocol},
      {"output closed at once", "", 1 << 20, 5s, CortexFailure::Protocol},
      {"over 512 MiB before answering", "sleep 200\nreply " + ready_json() + "\nhang\n",
       c::kWorkerMemoryLimit + 1, 5s, CortexFailure::ResourceLimit},
      {"silence until the deadline", "hang\n", 1 << 20, 300ms, CortexFailure::DeadlinePassed},
  };
  for (const Case& kase : cases) {
    Worker worker(kase.script);
    const auto client = worker.start(kase.within, std::make_unique<FixedSampler>(kase.rss));
    ASSERT_FALSE(client) << kase.name;
    EXPECT_EQ(client.error(), kase.failure) << kase.name;
    // The failed start killed and reaped its worker: no child is left.
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << kase.name;
    EXPECT_EQ(errno, ECHILD) << kase.name;
  }
  Worker stopped("reply " + ready_json() + "\n");
  stopped.stop = true;
  EXPECT_EQ(stopped.start().error(), CortexFailure::Cancelled);
  Worker late("reply " + ready_json() + "\n");
  EXPECT_EQ(late.start(-1ms).error(), CortexFailure::DeadlinePassed);
}

TEST(CortexClient, RequestsUnderDeadlinesStopFlagsAndLosses) {
  EXPECT_EQ(c::request_budget_ms(10s), 4000U);
  EXPECT_EQ(c::request_budget_ms(1500ms), 1500U);
  EXPECT_EQ(c::request_budget_ms(900us), 0U);

  {  // A worker that never answers: the budget ends the request and the worker.
    Worker worker("reply " + ready_json() + "\nhang\n");
    auto client = worker.start();
    ASSERT_TRUE(client);
    const pid_t pid = (*client)->worker_pid();
    EXPECT_EQ((*client)->request_before(kShutdown, worker.stop, c::Clock::now() + 200ms).error(),
              CortexFailure::DeadlinePassed);
    EXPECT_TRUE(reaped(pid));
    EXPECT_EQ((*client)->request_before(kShutdown, worker.stop, c::Clock::now() + 5s).error(),
              CortexFailure::Unavailable);
  }
  {  // Less than a millisecond left: the worker is stopped at once.
    Worker worker("reply " + ready_json() + "\nhang\n");
    auto client = worker.start();
    ASSERT_TRUE(client);
    EXPECT_EQ((*client)->request_before(kShutdown, worker.stop, c::Clock::now() + 500us).error(),
              CortexFailure::DeadlinePassed);
    EXPECT_TRUE(reaped((*client)->worker_pid()));
  }
  {  // The stop flag while a request runs.
    Worker worker("reply " + ready_json() + "\nhang\n");
    auto client = worker.start();
    ASSERT_TRUE(client);
    std::thread cancel([&] {
      std::this_thread::sleep_for(50ms);
      worker.stop = true;
    });
    EXPECT_EQ((*client)->request_before(kShutdown, worker.stop, c::Clock::now() + 5s).error(),
              CortexFailure::Cancelled);
    cancel.join();
    EXPECT_TRUE(reaped((*client)->worker_pid()));
  }
  {  // The worker killed from outside.
    Worker worker("reply " + ready_json() + "\nhang\n");
    auto client = worker.start();
    ASSERT_TRUE(client);
    std::thread killer([pid = (*client)->worker_pid()] {
      std::this_thread::sleep_for(50ms);
      ::kill(pid, SIGKILL);
    });
    EXPECT_EQ((*client)->request_before(kShutdown, worker.stop, c::Clock::now() + 5s).error(),
              CortexFailure::Unavailable);
    killer.join();
  }
  {  // A reply larger than the frame limit ends the pipe.
    const std::string big =
        "{\"kind\":\"refused\",\"reason\":\"invalid\"" + std::string(600'000, ' ') + "}";
    Worker worker("reply " + ready_json() + "\nread\nreply " + big + "\nhang\n");
    auto client = worker.start();
    ASSERT_TRUE(client);
    EXPECT_EQ((*client)->request_before(kShutdown, worker.stop, c::Clock::now() + 5s).error(),
              CortexFailure::Unavailable);
  }
}

TEST(CortexClient, RequestRuntimeStartTellsSentFromNothingFromRefused) {
  // Each row: how many starts go first on one runtime, whether the client
  // is stopped before, and what the last start answers.
  struct Row {
    const char* name;
    int earlier_starts;
    bool stopped;
    std::uint8_t answer;
  };
  const Row rows[] = {
      {"the request handed to the writer", 0, false, 4},
      {"sent before: nothing to send", 1, false, 3},
      {"the request channel is gone", 0, true, 0},
  };
  for (const Row& row : rows) {
    Worker worker("reply " + ready_json() + "\nhang\n");
    auto client = worker.start();
    ASSERT_TRUE(client) << row.name;
    if (row.stopped) (*client)->stop();
    c::RequestRuntime runtime(**client, kShutdown);
    for (int i = 0; i < row.earlier_starts; ++i) (void)runtime.start();
    EXPECT_EQ(int{runtime.start()}, int{row.answer}) << row.name;
  }
}

}  // namespace cortex_client_test
