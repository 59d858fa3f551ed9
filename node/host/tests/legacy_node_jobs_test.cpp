// The node's jobs over a scene host whose workers are the test's own channel
// ends: pending jobs, the working state, job results and cancelled answers,
// and the job kinds' captions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kova/node_host/pending_job.h"
#include "kova/node_host/pending_key_gate.h"
#include "kova/node_host/place.h"
#include "legacy_node_test_support.h"

namespace kova::node_host {
namespace {

using namespace legacy_node_testing;

TEST_F(LegacyNodeTest, SixteenJobsArePendingAtMost) {
  open();
  std::vector<JobKey> keys;
  for (int i = 0; i < 16; ++i) keys.push_back(start_check());
  EXPECT_EQ(node_->pending_jobs(), 16u);
  EXPECT_EQ(node_->start_job(JobKind::ModelCheck, model_check), std::unexpected(Refusal::Busy));
  EXPECT_EQ(node_->send(wire::Request{wire::Request::Act{.action = action_id("o1"), .version = 0}}),
            std::unexpected(Refusal::Busy));
  ASSERT_EQ(results_->try_send(model_answer(keys[3], job_results::ModelAnswer::Answered)),
            node_runtime::SendResult::Sent);
  (void)poll();
  EXPECT_EQ(node_->pending_jobs(), 15u);
  (void)start_check();
}

// Keys the worker has not come to yet fill the cancel registry: an answer
// is then refused busy and nothing is sent.
TEST_F(LegacyNodeTest, AFullCancelRegistryRefusesAnAnswerBusy) {
  open();
  for (std::size_t i = 0; i < PendingKeyGate::kCapacity; ++i) {
    ASSERT_TRUE(node_->host().gate().register_key(
        JobKey{.job = contracts::Uuid::new_v4(), .session = node_->session_id()}));
  }
  JobKey refused{.job = contracts::Uuid::new_v4(), .session = node_->session_id()};
  EXPECT_EQ(node_->start_job(JobKind::Answer,
                             [&refused](const JobKey& key) {
                               refused = key;
                               return model_check(key);
                             }),
            std::unexpected(Refusal::Busy));
  EXPECT_EQ(node_->pending_jobs(), 0u);
  EXPECT_EQ(node_->host().gate().mark(refused), std::nullopt);
  EXPECT_FALSE(jobs_->try_recv()) << "nothing reached the worker";
  // Another kind is not held by the registry.
  (void)start_check();
}

TEST_F(LegacyNodeTest, AJobForAnAbsentWorkerIsRefusedBusy) {
  SceneHost::Parts parts;
  parts.data_dir = temp_.path();
  node_ = LegacyNode::assemble(SceneHost(std::move(parts)));
  EXPECT_EQ(node_->start_job(JobKind::ModelCheck, model_check), std::unexpected(Refusal::Busy));
  JobKey answer{.job = contracts::Uuid::new_v4(), .session = node_->session_id()};
  EXPECT_EQ(node_->start_job(JobKind::Answer,
                             [&answer](const JobKey& key) {
                               answer = key;
                               return model_check(key);
                             }),
            std::unexpected(Refusal::Busy));
  // The gate lets go of the key the worker never got.
  EXPECT_EQ(node_->host().gate().mark(answer), std::nullopt);
  EXPECT_EQ(node_->pending_jobs(), 0u);
}

TEST_F(LegacyNodeTest, TheWorkingStateIsSentOnlyWhenItChanges) {
  open();
  EXPECT_TRUE(poll().empty());
  EXPECT_TRUE(poll().empty());
  const JobKey first = start_check();
  const JobKey second = start_check();
  EXPECT_EQ(poll(), (std::vector<wire::Event>{
                        {Working{.active = true, .turn = 0, .said = {}, .stage = "Думаю"}}}));
  EXPECT_TRUE(poll().empty());

  // Text streamed for a job that is pending is passed on; for any other, dropped.
  ASSERT_EQ(chunks_->try_send(SceneEvent{.key = first, .text = "Пи"}),
            node_runtime::SendResult::Sent);
  ASSERT_EQ(chunks_->try_send(SceneEvent{
                .key = JobKey{.job = contracts::Uuid::new_v4(), .session = node_->session_id()},
                .text = "чужое"}),
            node_runtime::SendResult::Sent);
  EXPECT_EQ(poll(), (std::vector<wire::Event>{{wire::Event::Stream{.text = "Пи"}}}));

  ASSERT_EQ(results_->try_send(model_answer(first, job_results::ModelAnswer::Answered)),
            node_runtime::SendResult::Sent);
  std::vector<wire::Event> events = poll();
  ASSERT_EQ(events.size(), 1u);  // a show; the second job keeps the state as it was
  ASSERT_EQ(results_->try_send(model_answer(second, job_results::ModelAnswer::Answered)),
            node_runtime::SendResult::Sent);
  events = poll();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], (wire::Event{Working{.active = false, .turn = 0}}));
  EXPECT_TRUE(poll().empty());
}

TEST_F(LegacyNodeTest, AJobAnsweredBeforeTheNextPollStillShowsAsWorking) {
  open();
  EXPECT_TRUE(poll().empty());
  const JobKey key = start_check();
  ASSERT_EQ(results_->try_send(model_answer(key, job_results::ModelAnswer::Answered)),
            node_runtime::SendResult::Sent);
  const std::vector<wire::Event> events = poll();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0],
            (wire::Event{Working{.active = true, .turn = 0, .said = {}, .stage = "Думаю"}}));
  EXPECT_TRUE(std::holds_alternative<Show>(events[1].v));
  EXPECT_EQ(events[2], (wire::Event{Working{.active = false, .turn = 0}}));
  EXPECT_TRUE(poll().empty());
}

TEST_F(LegacyNodeTest, TheModelCheckResultIsALineOfItsOutcome) {
  struct Case {
    job_results::ModelAnswer answer;
    std::string text;
    Mark mark;
  };
  for (const Case& c :
       {Case{job_results::ModelAnswer::Answered, "Модель отвечает.", Mark::Done},
        Case{job_results::ModelAnswer::Failed, "Модель не отвечает.", Mark::Failed},
        Case{job_results::ModelAnswer::Unsure, "Не знаю, отвечает ли модель.", Mark::Unknown}}) {
    SCOPED_TRACE(c.text);
    open();
    const JobKey key = start_check();
    (void)poll();
    const std::uint64_t version = node_->offers().generation();
    ASSERT_EQ(results_->try_send(model_answer(key, c.answer)), node_runtime::SendResult::Sent);
    // A second result for the same job finds nothing pending.
    ASSERT_EQ(results_->try_send(model_answer(key, job_results::ModelAnswer::Failed)),
              node_runtime::SendResult::Sent);
    const std::vector<Show> got = shows();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].view,
              (wire::NodeView{.kind = Kind::Ack, .line = {.text = c.text, .mark = c.mark}}));
    EXPECT_EQ(got[0].version, version + 1);  // the offers were cleared
  }
}

// A result of another kind under a model check's key ends the job without a
// screen: the offers stay and nothing is said.
TEST_F(LegacyNodeTest, AResultOfAnotherKindForAModelCheckIsDropped) {
  open();
  const JobKey key = start_check();
  (void)poll();
  const std::uint64_t version = node_->offers().generation();
  ASSERT_EQ(results_->try_send(JobResult{job_results::OpenTaskCount{.key = key, .count = 3}}),
            node_runtime::SendResult::Sent);
  EXPECT_TRUE(shows().empty());
  EXPECT_EQ(node_->pending_jobs(), 0u);
  EXPECT_EQ(node_->offers().generation(), version);
}

TEST_F(LegacyNodeTest, StopCancelsAnswersAndTheirResultsAreIgnored) {
  open();
  const JobKey answer = start_check(JobKind::Answer);
  const JobKey check = start_check(JobKind::ModelCheck);
  EXPECT_EQ(node_->host().gate().mark(answer), PendingKeyGate::kWanted);
  EXPECT_EQ(node_->host().gate().mark(check), std::nullopt);  // not a gated kind
  (void)poll();

  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Stop{}}));
  EXPECT_EQ(node_->host().gate().mark(answer), PendingKeyGate::kWithdrawn);
  EXPECT_EQ(node_->pending_jobs(), 1u);  // the check goes on
  std::vector<Show> got = shows();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].view, (wire::NodeView{.kind = Kind::Ack, .line = {.text = "Остановился."}}));

  ASSERT_EQ(results_->try_send(model_answer(answer, job_results::ModelAnswer::Answered)),
            node_runtime::SendResult::Sent);
  EXPECT_TRUE(poll().empty());
  EXPECT_EQ(node_->host().gate().mark(answer), std::nullopt);  // gone once it answered
  ASSERT_EQ(results_->try_send(model_answer(check, job_results::ModelAnswer::Answered)),
            node_runtime::SendResult::Sent);
  EXPECT_EQ(shows().at(0).view.line.text, "Модель отвечает.");

  // A stop with nothing running presents nothing.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Stop{}}));
  EXPECT_TRUE(poll().empty());
}

// A work run a place entered in the gate, withdrawn by "stop": one its
// worker has not come to never runs and sends nothing, so its entry ends at
// the stop and the working line goes off; one running stays pending until
// it reports.
TEST_F(LegacyNodeTest, StopEndsAWithdrawnWorkRunThatHasNotStarted) {
  struct Case {
    const char* name;
    bool running;
  };
  for (const Case c : {Case{"not started", false}, Case{"running", true}}) {
    SCOPED_TRACE(c.name);
    open();
    (void)poll();
    const std::shared_ptr<PlaceJob> run = place_job([](PlaceWork&) { return true; }, [](bool) {});
    ASSERT_TRUE(node_->start_job(static_cast<JobKind>(40), [&](const JobKey& key) {
      EXPECT_TRUE(node_->host().gate().register_key(key));
      return SceneJob{.key = key, .v = scene_jobs::Place{.worker = Worker::Host, .job = run}};
    }));
    const std::optional<SceneJob> sent = jobs_->try_recv();
    ASSERT_TRUE(sent);
    const JobKey key = sent->key;
    if (c.running) {
      ASSERT_TRUE(node_->host().gate().arm(key));  // the worker runs it now
    }
    ASSERT_TRUE(std::holds_alternative<Working>(poll().at(0).v));

    ASSERT_TRUE(node_->send(wire::Request{wire::Request::Stop{}}));
    EXPECT_EQ(node_->pending_jobs(), c.running ? 1U : 0U);
    const std::vector<wire::Event> events = poll();
    const bool went_off =
        std::ranges::find(events, wire::Event{Working{.active = false, .turn = 0}}) != events.end();
    EXPECT_EQ(went_off, !c.running);
    if (!c.running) continue;
    // The running one reports as it ends; then its entry ends.
    node_->host().gate().observe(key);
    ASSERT_EQ(results_->try_send(JobResult{job_results::Place{.key = key, .job = run}}),
              node_runtime::SendResult::Sent);
    const std::vector<wire::Event> after = poll();
    EXPECT_EQ(node_->pending_jobs(), 0U);
    EXPECT_NE(std::ranges::find(after, wire::Event{Working{.active = false, .turn = 0}}),
              after.end());
  }
}

TEST_F(LegacyNodeTest, ActivationRequestsAreDroppedUnanswered) {
  auto activations = node_runtime::make_channel<node_runtime::ActivationRequest>(4);
  auto acks = node_runtime::make_channel<bool>(1);
  SceneHost::Parts parts;
  parts.data_dir = temp_.path();
  parts.activation_requests.emplace(std::move(activations.second));
  node_ = LegacyNode::assemble(SceneHost(std::move(parts)));
  ASSERT_EQ(activations.first.try_send(node_runtime::ActivationRequest{
                .ack = std::move(acks.first),
                .deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1)}),
            node_runtime::SendResult::Sent);
  (void)poll();
  EXPECT_FALSE(acks.second.try_recv());
  EXPECT_TRUE(acks.second.disconnected());
}

TEST(JobKindTest, EveryKindHasItsStageCaption) {
  struct Case {
    std::uint8_t kind;
    std::string_view caption;
  };
  for (const Case& c :
       {Case{0, "Читаю почту"}, Case{5, "Пишу письмо"}, Case{16, "Думаю"}, Case{17, "Читаю день"},
        Case{18, "Записываю задачу"}, Case{41, "Ищу файлы"}, Case{49, "Ищу файлы"},
        Case{59, "Смотрю календарь"}, Case{67, "Читаю историю"}, Case{68, ""}}) {
    EXPECT_EQ(stage_caption(static_cast<JobKind>(c.kind)), c.caption) << int{c.kind};
  }
  for (std::uint8_t k = 0; k < kJobKindCount; ++k) {
    EXPECT_FALSE(stage_caption(static_cast<JobKind>(k)).empty()) << int{k};
  }
}

TEST(PendingKeyGateCapacity, HoldsSixteenKeysAtMostAndAKeyLeftOutNeverArms) {
  PendingKeyGate gate;
  std::vector<JobKey> keys;
  for (int i = 0; i < 16; ++i) {
    keys.push_back(JobKey{.job = contracts::Uuid::new_v4(), .session = contracts::Uuid::new_v4()});
    EXPECT_TRUE(gate.register_key(keys.back()));
  }
  EXPECT_TRUE(gate.register_key(keys[0]));  // entered already
  const JobKey extra{.job = contracts::Uuid::new_v4(), .session = contracts::Uuid::new_v4()};
  EXPECT_FALSE(gate.register_key(extra));
  gate.withdraw(keys[0]);
  gate.withdraw(extra);  // not entered: nothing to mark
  EXPECT_EQ(gate.mark(keys[0]), PendingKeyGate::kWithdrawn);
  EXPECT_EQ(gate.mark(extra), std::nullopt);
  EXPECT_FALSE(gate.arm(extra));
  gate.observe(keys[0]);
  EXPECT_EQ(gate.mark(keys[0]), std::nullopt);
  EXPECT_TRUE(gate.register_key(extra));
}

TEST(CancellableJobKeys, AreTheKeysOfThePendingAnswersInOrder) {
  const auto key = [] {
    return JobKey{.job = contracts::Uuid::new_v4(), .session = contracts::Uuid::new_v4()};
  };
  const std::vector<PendingEntry> pending{
      {key(), {.job = {}, .kind = JobKind::Answer, .stop_requested = false}},
      {key(), {.job = {}, .kind = JobKind::WriteMail, .stop_requested = false}},
      {key(), {.job = {}, .kind = JobKind::Answer, .stop_requested = false}},
      {key(), {.job = {}, .kind = JobKind::ReadDay, .stop_requested = false}}};
  EXPECT_EQ(cancellable_job_keys(pending), (std::vector<JobKey>{pending[0].key, pending[2].key}));
  EXPECT_TRUE(cancellable_job_keys({}).empty());
}

}  // namespace
}  // namespace kova::node_host
