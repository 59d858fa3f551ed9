#include "scene_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kova/node_host/pending_key_gate.h"
#include "kova/node_host/place.h"
#include "kova/node_models/testing/signed_bundle.h"
#include "kova/os/agent/owned.h"
#include "kova/testkit/scoped_env.h"
#include "lane_test_support.h"
#include "scene_brain.h"
#include "worker_test_support.h"

namespace kova::node_host::testing {
namespace {

using namespace std::chrono_literals;

JobKey scene_key_of(std::uint8_t n) {
  contracts::Uuid::Bytes bytes{};
  bytes[15] = n;
  return JobKey{.job = contracts::Uuid{bytes},
                .session = uuid("0a0b0c0d-0e0f-4a1b-8c2d-3e4f5a6b7c8d")};
}

// A scene worker over a fresh store, with the node's ends of its channels.
// The channel ends are declared after the worker, so they close before the
// worker's thread is joined.
class SceneWorkerTest : public WorkerStore {
 protected:
  void start_host(std::size_t result_capacity = 32,
                  std::shared_ptr<const brain_lane::BrainLaneState> brain = nullptr) {
    auto jobs = node_runtime::make_channel<SceneJob>(16);
    auto results = node_runtime::make_channel<JobResult>(result_capacity);
    auto chunks = node_runtime::make_channel<SceneEvent>(64);
    worker_.emplace([in = SceneWorkerInputs{.jobs = std::move(jobs.second),
                                            .results = std::move(results.first),
                                            .chunks = std::move(chunks.first),
                                            .store = *store_,
                                            .data_dir = dir_.path(),
                                            .gate = gate_},
                     brain = std::move(brain)]() mutable {
      if (brain) {
        run_scene_host_worker(std::move(in), std::move(brain));
      } else {
        run_scene_host_worker(std::move(in));
      }
    });
    jobs_.emplace(std::move(jobs.first));
    results_.emplace(std::move(results.second));
    chunks_.emplace(std::move(chunks.second));
  }

  void start_history() {
    auto jobs = node_runtime::make_channel<SceneJob>(2);
    auto results = node_runtime::make_channel<JobResult>(32);
    worker_.emplace([in = HistoryWorkerInputs{.jobs = std::move(jobs.second),
                                              .results = std::move(results.first),
                                              .store = *store_}]() mutable {
      run_history_worker(std::move(in));
    });
    jobs_.emplace(std::move(jobs.first));
    results_.emplace(std::move(results.second));
  }

  void start_unserved_code() {
    auto jobs = node_runtime::make_channel<SceneJob>(2);
    auto results = node_runtime::make_channel<JobResult>(4);
    worker_.emplace([jobs = std::move(jobs.second), results = std::move(results.first)]() mutable {
      run_unserved_code_worker(std::move(jobs), std::move(results));
    });
    jobs_.emplace(std::move(jobs.first));
    results_.emplace(std::move(results.second));
  }

  void send(SceneJob job) {
    ASSERT_EQ(jobs_->send_until(std::move(job), Clock::now() + kPatience),
              node_runtime::SendResult::Sent);
  }
  std::optional<JobResult> next_result() { return results_->recv_until(Clock::now() + kPatience); }

  std::set<std::string> file_names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      names.insert(entry.path().string());
    }
    return names;
  }

  std::shared_ptr<PendingKeyGate> gate_ = std::make_shared<PendingKeyGate>();
  std::optional<WorkerThread> worker_;
  std::optional<node_runtime::Sender<SceneJob>> jobs_;
  std::optional<node_runtime::Receiver<JobResult>> results_;
  std::optional<node_runtime::Receiver<SceneEvent>> chunks_;
};

TEST_F(SceneWorkerTest, EachKindIsAnsweredWithoutItsAbsentSubsystem) {
  struct Case {
    const char* name;
    SceneJob job;
    JobResult expected;
  };
  const std::vector<Case> cases{
      {"the model does not answer",
       {.key = scene_key_of(1), .v = scene_jobs::ModelCheck{}},
       {job_results::ModelCheck{.key = scene_key_of(1),
                                .answer = job_results::ModelAnswer::Failed}}},
      {"presence is unavailable",
       {.key = scene_key_of(2), .v = scene_jobs::PresenceToggle{}},
       {job_results::PresenceToggle{.key = scene_key_of(2),
                                    .outcome = job_results::PresenceUnavailable{}}}},
      {"presence switches are unavailable too",
       {.key = scene_key_of(3),
        .v = scene_jobs::PresenceToggle{.switches =
                                            scene_jobs::PresenceToggle::Switches{true, true}}},
       {job_results::PresenceToggle{.key = scene_key_of(3),
                                    .outcome = job_results::PresenceUnavailable{}}}},
      {"an empty store has no open task",
       {.key = scene_key_of(4), .v = scene_jobs::OpenTaskCount{}},
       {job_results::OpenTaskCount{.key = scene_key_of(4), .count = 0U}}},
      {"an empty journal has no history",
       {.key = scene_key_of(5), .v = scene_jobs::OperationHistory{}},
       {job_results::OperationHistory{.key = scene_key_of(5),
                                      .page = history::OperationHistoryPage{}}}},
      {"nothing waits for the user",
       {.key = scene_key_of(6), .v = scene_jobs::PendingOperations{decisions::PendingPageJob{}}},
       {job_results::PendingOperations{
           .key = scene_key_of(6),
           .outcome = std::expected<decisions::PendingPage, JobError>(decisions::PendingPage{})}}},
  };
  const auto files = file_names();
  start_host();
  for (const Case& c : cases) send(c.job);
  for (const Case& c : cases) EXPECT_EQ(next_result(), c.expected) << c.name;
  // No presence runtime: no file appeared.
  EXPECT_EQ(file_names(), files);
}

// The model check puts the setup's phrase to the chosen model as a
// conversation does: a model that answers makes the check answered.
TEST_F(SceneWorkerTest, TheModelCheckAsksTheChosenModel) {
  lane_test_support::BrainBundle bundle{"", "Готов"};
  lane_test_support::Lane lane{bundle.data()};
  ASSERT_TRUE(lane.lane.set_bundle_dir(bundle.folder()));
  start_host(32, std::make_shared<const brain_lane::BrainLaneState>(lane.lane));
  send({.key = scene_key_of(1), .v = scene_jobs::ModelCheck{}});
  EXPECT_EQ(next_result(),
            (JobResult{job_results::ModelCheck{.key = scene_key_of(1),
                                               .answer = job_results::ModelAnswer::Answered}}));
  EXPECT_NE(bundle.last_body().find("Скажи одно слово: готов"), std::string::npos)
      << bundle.last_body();
}

// A brain bundle admitted after the worker started reaches the lane before
// the next job that may call the brain, and not before one that does not.
TEST_F(SceneWorkerTest, ABundleInstalledAfterTheStartReachesTheNextJobThatMayCallTheBrain) {
  const testkit::ScopedEnv data("XDG_DATA_HOME", (dir_.path() / "xdg").string());
  const testkit::ScopedEnv home("KOVA_MODEL_HOME", (dir_.path() / "models").string());
  start_host();
  // The worker has looked for a bundle as it started: there was none.
  send({.key = scene_key_of(1), .v = scene_jobs::OpenTaskCount{}});
  ASSERT_TRUE(next_result());
  node_models::testing::write_signed_bundle(
      dir_.path() / "models/bundles/macos/brain",
      {.id = "kova-brain-qwen3.5-4b-q4km",
       .kind = models::ModelKind::Language,
       .platform = models::ModelPlatform::Macos,
       .architecture = models::ModelArchitecture::Aarch64,
       .files = {{"llama-server", "#!/bin/sh\n"}, {"model.gguf", "weights"}}});
  struct Case {
    const char* name;
    bool asks_brain;
    bool admitted;
  };
  const std::vector<Case> cases{
      {"a job that calls no brain", false, false},
      {"a job that may call the brain", true, true},
  };
  std::uint8_t n = 2;
  for (const Case& c : cases) {
    auto seen = std::make_shared<std::optional<bool>>();
    const auto admitted = [](PlaceWork& work) {
      return work.brain && work.brain->brain_admitted();
    };
    const auto keep = [seen](bool is) { *seen = is; };
    // As the places make them.
    std::shared_ptr<PlaceJob> job =
        c.asks_brain ? brain_place_job(admitted, keep) : place_job(admitted, keep);
    send({.key = scene_key_of(n++), .v = scene_jobs::Place{.worker = Worker::Host, .job = job}});
    ASSERT_TRUE(next_result()) << c.name;
    job->finish();
    EXPECT_EQ(*seen, std::optional(c.admitted)) << c.name;
  }
}

TEST_F(SceneWorkerTest, TheBrainSettingsAreInstalledWhenTheWorkerStarts) {
  // A file from before, with the key in it: the agent can run with it.
  std::ofstream(dir_.path() / "brain.json")
      << R"({"provider":"ruvov","ruvov":{"apiBase":"https://own.example/v1/","apiKey":"k"}})";
  os::agent::owned::install("https://earlier.example/v1", "m", std::nullopt);
  ASSERT_FALSE(os::agent::owned::configured());
  start_host();
  // The first answer comes after the settings were loaded and installed.
  send({.key = scene_key_of(1), .v = scene_jobs::ModelCheck{}});
  ASSERT_TRUE(next_result());
  const auto config = os::agent::owned::installed();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->endpoint, "https://own.example/v1");
  EXPECT_EQ(config->key, "k");
}

TEST_F(SceneWorkerTest, OpenTaskCountCountsOnlyOpenTasks) {
  (void)create_task("Хлеб");
  complete_task(create_task("Молоко"));
  (void)create_task("Сыр");
  remove_task(create_task("Чай"));  // removed while open

  start_host();
  send({.key = scene_key_of(5), .v = scene_jobs::OpenTaskCount{}});
  EXPECT_EQ(next_result(),
            (JobResult{job_results::OpenTaskCount{.key = scene_key_of(5), .count = 2U}}));
}

// A place's job whose key its place entered in the gate runs only while the
// key is wanted, armed for it, and leaves the gate; one the node withdrew
// before it ran is dropped with no result (the node ended its pending entry
// as it withdrew the key), and the job after it is served; one refused
// while its key is still wanted (another key holds the gate) comes back
// unrun, so that its pending entry ends. A place's job whose key is not in
// the gate runs as it comes.
TEST_F(SceneWorkerTest, APlacesJobWithItsKeyInTheGateRunsOnlyWhileTheKeyIsWanted) {
  struct Seen {
    bool ran = false;
    std::optional<JobKey> armed;
  };
  struct Case {
    const char* name;
    bool entered;
    bool withdrawn;
    bool runs;
    bool armed_while_it_runs;
    bool another_holds_the_gate = false;
  };
  const Case cases[] = {
      {"entered and wanted", true, false, true, true},
      {"entered and withdrawn before it ran", true, true, false, false},
      {"never entered", false, false, true, false},
      {"entered while another key holds the gate", true, false, false, false, true},
  };
  start_host();
  std::uint8_t n = 0;
  for (const Case& c : cases) {
    const JobKey key = scene_key_of(++n);
    auto seen = std::make_shared<Seen>();
    if (c.entered) {
      ASSERT_TRUE(gate_->register_key(key)) << c.name;
    }
    if (c.withdrawn) {
      EXPECT_FALSE(gate_->withdraw(key)) << c.name << ": it was not running";
    }
    const JobKey other = scene_key_of(200 + n);
    if (c.another_holds_the_gate) {
      ASSERT_TRUE(gate_->register_key(other)) << c.name;
      ASSERT_TRUE(gate_->arm(other)) << c.name;
    }
    const std::shared_ptr<PlaceJob> job = place_job(
        [seen, gate = gate_](PlaceWork&) {
          seen->ran = true;
          seen->armed = gate->armed();
          return true;
        },
        [](bool) {});
    send({.key = key, .v = scene_jobs::Place{.worker = Worker::Host, .job = job}});
    // The worker takes its jobs in turn: the next result after this job's
    // own, if it has one, is that of the count sent after it.
    const JobKey after = scene_key_of(100 + n);
    send({.key = after, .v = scene_jobs::OpenTaskCount{}});
    if (c.runs || c.another_holds_the_gate) {
      EXPECT_EQ(next_result(), (JobResult{job_results::Place{.key = key, .job = job}})) << c.name;
    }
    EXPECT_EQ(next_result(), (JobResult{job_results::OpenTaskCount{.key = after, .count = 0U}}))
        << c.name;
    if (c.another_holds_the_gate) gate_->observe(other);
    EXPECT_EQ(seen->ran, c.runs) << c.name;
    EXPECT_EQ(seen->armed, c.armed_while_it_runs ? std::optional<JobKey>(key) : std::nullopt)
        << c.name;
    EXPECT_EQ(gate_->mark(key), std::nullopt) << c.name;
    EXPECT_EQ(gate_->armed(), std::nullopt) << c.name;
  }
}

// A place's job that names a work item runs on a handle bound to that
// item (at its current revision, 0 for one the store does not hold); one
// that names none runs on an unbound handle.
TEST_F(SceneWorkerTest, APlacesJobRunsOnAHandleBoundToItsWorkItem) {
  const contracts::WorkId item{uuid("5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d")};
  struct Case {
    const char* name;
    std::optional<contracts::WorkId> item;
    std::optional<store::WorkBinding> bound;
  };
  const std::vector<Case> cases{
      {"a job for a work item", item, store::WorkBinding{item, 0}},
      {"a job for none", std::nullopt, std::nullopt},
  };
  start_host();
  std::uint8_t n = 0;
  for (const Case& c : cases) {
    auto seen = std::make_shared<std::optional<store::WorkBinding>>();
    const std::shared_ptr<PlaceJob> job =
        place_job([](PlaceWork& work) { return work.store.work_binding(); },
                  [seen](const std::optional<store::WorkBinding>& bound) { *seen = bound; });
    job->set_work_item(c.item);
    send({.key = scene_key_of(++n), .v = scene_jobs::Place{.worker = Worker::Host, .job = job}});
    ASSERT_TRUE(next_result()) << c.name;
    job->finish();
    EXPECT_EQ(*seen, c.bound) << c.name;
  }
}

TEST_F(SceneWorkerTest, ClosingTheJobsEndsTheWorkerAfterTheQueuedResults) {
  start_host();
  send({.key = scene_key_of(1), .v = scene_jobs::OpenTaskCount{}});
  send({.key = scene_key_of(2), .v = scene_jobs::ModelCheck{}});
  jobs_.reset();
  EXPECT_TRUE(worker_->ended_within(kPatience));
  ASSERT_TRUE(next_result().has_value());
  EXPECT_EQ(next_result(),
            (JobResult{job_results::ModelCheck{.key = scene_key_of(2),
                                               .answer = job_results::ModelAnswer::Failed}}));
  EXPECT_FALSE(next_result().has_value());  // closed: every result was sent
}

TEST_F(SceneWorkerTest, AnIdleWorkerKeepsWaitingAndAnswersALaterJob) {
  start_host();
  // Longer than one idle wake: no result without a job, and the worker lives.
  EXPECT_FALSE(results_->recv_until(Clock::now() + 1500ms).has_value());
  EXPECT_FALSE(worker_->ended_within(0ms));
  send({.key = scene_key_of(1), .v = scene_jobs::ModelCheck{}});
  EXPECT_TRUE(next_result().has_value());
}

TEST_F(SceneWorkerTest, ADroppedResultsReceiverEndsTheWorker) {
  start_host();
  results_.reset();
  send({.key = scene_key_of(1), .v = scene_jobs::OpenTaskCount{}});
  // The job channel stays open: the undeliverable result alone ends it.
  EXPECT_TRUE(worker_->ended_within(kPatience));
  EXPECT_EQ(jobs_->try_send({.key = scene_key_of(2), .v = scene_jobs::ModelCheck{}}),
            node_runtime::SendResult::Closed);
}

TEST_F(SceneWorkerTest, AFullResultsChannelMakesTheWorkerWaitForTheNode) {
  start_host(/*result_capacity=*/1);
  send({.key = scene_key_of(1), .v = scene_jobs::ModelCheck{}});
  send({.key = scene_key_of(2), .v = scene_jobs::ModelCheck{}});
  // Longer than several delivery slices: the second result waits, not lost.
  std::this_thread::sleep_for(700ms);
  EXPECT_FALSE(worker_->ended_within(0ms));
  EXPECT_EQ(std::get<job_results::ModelCheck>(next_result()->v).key, scene_key_of(1));
  EXPECT_EQ(std::get<job_results::ModelCheck>(next_result()->v).key, scene_key_of(2));
}

TEST_F(SceneWorkerTest, TheHistoryWorkerCountsOpenTasksAndEndsOnAnyOtherKind) {
  (void)create_task("Хлеб");
  start_history();
  send({.key = scene_key_of(1), .v = scene_jobs::OpenTaskCount{}});
  EXPECT_EQ(next_result(),
            (JobResult{job_results::OpenTaskCount{.key = scene_key_of(1), .count = 1U}}));
  send({.key = scene_key_of(2), .v = scene_jobs::ModelCheck{}});
  EXPECT_TRUE(worker_->ended_within(kPatience));
  EXPECT_FALSE(results_->try_recv().has_value());  // dropped with no result
}

// Each journal read sent to "kova-scene-history" comes back as one result,
// read from the store as the operations screens read it; a decision, which
// would run an operation's effect, ends the worker with no result.
TEST_F(SceneWorkerTest, TheHistoryWorkerAnswersEachJournalReadOnceAndEndsOnADecision) {
  (void)create_task("Хлеб");
  const contracts::OperationId created = last_operation_;
  namespace d = decisions;
  const auto history_page = d::recent_page(*store_, std::nullopt);
  ASSERT_TRUE(history_page.has_value());
  ASSERT_EQ(history_page->entries.size(), 1u);
  EXPECT_EQ(history_page->entries.front().operation_id, created);
  const d::StatusAnswer status = d::operation_status(*store_, created);
  ASSERT_TRUE(status.has_value() && status->has_value());
  EXPECT_EQ((*status)->operation_id(), created);

  struct Case {
    const char* name;
    SceneJobKind job;
    JobResultKind expected;
  };
  const auto key = scene_key_of(1);
  const std::vector<Case> cases{
      {"the journal's newest page", scene_jobs::OperationHistory{},
       job_results::OperationHistory{.key = key, .page = *history_page}},
      {"the page below the only operation is empty", scene_jobs::OperationHistory{.before = 1},
       job_results::OperationHistory{.key = key, .page = history::OperationHistoryPage{}}},
      {"the recent operations", scene_jobs::PendingOperations{d::RecentPageJob{}},
       job_results::PendingOperations{
           .key = key,
           .outcome = std::expected<d::RecentPage, JobError>(
               d::RecentPage{.page = *history_page, .before = std::nullopt})}},
      {"nothing waits for the user", scene_jobs::PendingOperations{d::PendingPageJob{}},
       job_results::PendingOperations{
           .key = key, .outcome = std::expected<d::PendingPage, JobError>(d::PendingPage{})}},
      {"a cursor that does not read back", scene_jobs::PendingOperations{d::PendingPageJob{"x"}},
       job_results::PendingOperations{
           .key = key,
           .outcome = std::expected<d::PendingPage, JobError>(std::unexpected(JobError::Storage))}},
      {"where the operation stands", scene_jobs::PendingOperations{d::StatusJob{created}},
       job_results::PendingOperations{.key = key, .outcome = status}},
  };
  start_history();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    send({.key = key, .v = c.job});
    EXPECT_EQ(next_result(), (JobResult{c.expected}));
    EXPECT_FALSE(results_->try_recv().has_value()) << "one result per job";
  }
  send({.key = key,
        .v = scene_jobs::PendingOperations{d::DecideJob{contracts::ConfirmationIntent{
            .v = contracts::CancelIntent{.confirmation_id = contracts::Uuid::new_v4(),
                                         .operation_id = created}}}}});
  EXPECT_TRUE(worker_->ended_within(kPatience));
  EXPECT_FALSE(results_->try_recv().has_value());  // dropped with no result
}

// "kova-scene-code" of a build without the coding lane.
TEST_F(SceneWorkerTest, WithoutTheCodingLaneEveryCodeJobIsAnUnsupportedRequest) {
  using Outcome = std::expected<int, DesktopFailure>;
  start_unserved_code();
  auto ran = std::make_shared<bool>(false);
  auto ended = std::make_shared<std::optional<Outcome>>();
  const SceneJob jobs[] = {
      {.key = {.job = contracts::Uuid::new_v4(), .session = {}},
       .v = scene_jobs::Code{.job = code_job(
                                 [ran](CodeWork&) -> Outcome {
                                   *ran = true;
                                   return 1;
                                 },
                                 [ended](Outcome outcome) { *ended = outcome; }),
                             .work_id = {}}},
      {.key = {.job = contracts::Uuid::new_v4(), .session = {}}, .v = scene_jobs::OpenTaskCount{}},
  };
  for (const SceneJob& sent : jobs) {
    send(sent);
    const auto answer = next_result();
    ASSERT_TRUE(answer.has_value());
    const auto* code = std::get_if<job_results::Code>(&answer->v);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->key, sent.key);
    // The code job is refused without running; the job of another family
    // comes back as an answer that carries nothing to finish.
    if (code->job) code->job->finish();
  }
  EXPECT_FALSE(*ran);
  EXPECT_EQ(*ended, Outcome(std::unexpected(DesktopFailure{DesktopFailureKind::InvalidInput})));
}

TEST(PendingKeyGate, ArmsOnlyAWantedKeyWhileNoOtherIsArmed) {
  enum class Op { Register, Withdraw, Arm, Observe, CancelAll };
  struct Step {
    Op op;
    std::uint8_t key = 0;
  };
  struct Case {
    const char* name;
    std::vector<Step> before;
    std::uint8_t arm;          // the key armed last
    bool arms;                 // what that arm answers
    std::uint8_t armed_after;  // 0: none armed
    bool cancel_after;
    std::optional<std::uint8_t> mark;  // of the key armed last
  };
  const std::vector<Case> cases{
      {"a registered key arms", {{Op::Register, 1}}, 1, true, 1, false, PendingKeyGate::kWanted},
      {"an unknown key does not arm", {}, 1, false, 0, false, std::nullopt},
      {"a withdrawn key does not arm and leaves the map",
       {{Op::Register, 1}, {Op::Withdraw, 1}},
       1,
       false,
       0,
       false,
       std::nullopt},
      {"a second key is refused while one is armed, and leaves the map",
       {{Op::Register, 1}, {Op::Register, 2}, {Op::Arm, 1}},
       2,
       false,
       1,
       false,
       std::nullopt},
      {"an observed key frees the gate for the next",
       {{Op::Register, 1}, {Op::Register, 2}, {Op::Arm, 1}, {Op::Observe, 1}},
       2,
       true,
       2,
       false,
       PendingKeyGate::kWanted},
      {"withdrawing the armed key raises the cancel flag",
       {{Op::Register, 1}, {Op::Register, 2}, {Op::Arm, 1}, {Op::Withdraw, 1}},
       2,
       false,
       1,
       true,
       std::nullopt},
      {"observing the armed key clears the cancel flag",
       {{Op::Register, 1}, {Op::Register, 2}, {Op::Arm, 1}, {Op::Withdraw, 1}, {Op::Observe, 1}},
       2,
       true,
       2,
       false,
       PendingKeyGate::kWanted},
      {"cancelling all withdraws every key and cancels the armed one",
       {{Op::Register, 1}, {Op::Register, 2}, {Op::Arm, 1}, {Op::CancelAll}},
       2,
       false,
       1,
       true,
       std::nullopt},
      {"cancelling all with nothing armed raises no flag",
       {{Op::Register, 1}, {Op::CancelAll}, {Op::Register, 2}},
       2,
       true,
       2,
       false,
       PendingKeyGate::kWanted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingKeyGate gate;
    for (const Step& step : c.before) {
      switch (step.op) {
        case Op::Register:
          gate.register_key(scene_key_of(step.key));
          break;
        case Op::Withdraw:
          gate.withdraw(scene_key_of(step.key));
          break;
        case Op::Arm:
          ASSERT_TRUE(gate.arm(scene_key_of(step.key)));
          break;
        case Op::Observe:
          gate.observe(scene_key_of(step.key));
          break;
        case Op::CancelAll:
          gate.cancel_all();
          break;
      }
    }
    EXPECT_EQ(gate.arm(scene_key_of(c.arm)), c.arms);
    EXPECT_EQ(gate.armed(),
              c.armed_after == 0 ? std::nullopt : std::optional(scene_key_of(c.armed_after)));
    EXPECT_EQ(gate.cancel_requested(), c.cancel_after);
    EXPECT_EQ(gate.mark(scene_key_of(c.arm)), c.mark);
  }
}

// Withdrawing tells whether the key's job runs now, and so reports when it
// ends; a key withdrawn otherwise never arms, and its job never reports.
TEST(PendingKeyGate, WithdrawingAnswersWhetherTheKeyIsArmed) {
  PendingKeyGate gate;
  ASSERT_TRUE(gate.register_key(scene_key_of(1)));
  ASSERT_TRUE(gate.register_key(scene_key_of(2)));
  ASSERT_TRUE(gate.arm(scene_key_of(1)));
  EXPECT_TRUE(gate.withdraw(scene_key_of(1))) << "armed: it runs now";
  EXPECT_FALSE(gate.withdraw(scene_key_of(2))) << "entered, not armed";
  EXPECT_FALSE(gate.withdraw(scene_key_of(3))) << "never entered";
  gate.observe(scene_key_of(1));
  EXPECT_FALSE(gate.withdraw(scene_key_of(1))) << "over";
  EXPECT_FALSE(gate.arm(scene_key_of(2)));
}

TEST(PendingKeyGate, AWithdrawnArmedKeyStaysCancelledUntilObserved) {
  PendingKeyGate gate;
  gate.register_key(scene_key_of(1));
  ASSERT_TRUE(gate.arm(scene_key_of(1)));
  gate.cancel_all();
  ASSERT_TRUE(gate.cancel_requested());
  // The key was withdrawn: re-arming it is refused and the flag stays up
  // until the running job is observed.
  EXPECT_FALSE(gate.arm(scene_key_of(1)));
  EXPECT_TRUE(gate.cancel_requested());
  gate.observe(scene_key_of(1));
  EXPECT_FALSE(gate.cancel_requested());
  EXPECT_EQ(gate.armed(), std::nullopt);
}

}  // namespace
}  // namespace kova::node_host::testing
