#include "kova/node_host/domain_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "worker_test_support.h"

namespace kova::node_host::testing {
namespace {

JobKey key_of(std::uint8_t n) {
  contracts::Uuid::Bytes bytes{};
  bytes[15] = n;
  return JobKey{.job = contracts::Uuid{bytes},
                .session = uuid("0a0b0c0d-0e0f-4a1b-8c2d-3e4f5a6b7c8d")};
}

// The local-domains reader over a fresh store, with the node's ends of its
// channels (declared after the worker, so they close before it is joined).
class DomainWorkerTest : public WorkerStore {
 protected:
  void start(std::size_t job_capacity = 16) {
    auto jobs = make_channel<LocalJob>(job_capacity);
    auto replies = make_channel<LocalReply>(16);
    worker_.emplace([in = DomainWorkerInputs{.jobs = std::move(jobs.second),
                                             .replies = std::move(replies.first),
                                             .store = *store_}]() mutable {
      run_domain_worker(std::move(in));
    });
    jobs_.emplace(std::move(jobs.first));
    replies_.emplace(std::move(replies.second));
  }

  void send(LocalJob job) {
    ASSERT_EQ(jobs_->send_until(std::move(job), Clock::now() + kPatience), SendResult::Sent);
  }
  std::optional<LocalReply> ask(LocalJob job) {
    send(std::move(job));
    return replies_->recv_until(Clock::now() + kPatience);
  }

  ScopedDataDir data_{dir_.path()};
  std::optional<WorkerThread> worker_;
  std::optional<Sender<LocalJob>> jobs_;
  std::optional<Receiver<LocalReply>> replies_;
};

TEST_F(DomainWorkerTest, TaskReadsGiveTheStoredTasks) {
  const auto task = create_task("Хлеб");
  start();
  const std::vector<contracts::day::TaskProjection> tasks{task};

  EXPECT_EQ(ask({.key = key_of(1), .v = local_jobs::ReadTasks{}}),
            (LocalReply{.key = key_of(1), .v = local_replies::Tasks{.tasks = tasks}}));
  EXPECT_EQ(ask({.key = key_of(2), .v = local_jobs::ReadDay{}}),
            (LocalReply{.key = key_of(2),
                        .v = local_replies::Day{.tasks = tasks, .events_read = false}}));
}

TEST_F(DomainWorkerTest, OperationStatusOfAKnownAndAnUnknownOperation) {
  (void)create_task("Хлеб");
  const contracts::OperationId known = last_operation_;
  start();

  const auto reply = ask({.key = key_of(1), .v = local_jobs::OperationStatus{known}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->key, key_of(1));
  const auto& status = std::get<local_replies::OperationStatus>(reply->v).status;
  ASSERT_TRUE(status.has_value());
  const auto* ended = std::get_if<contracts::TerminalOperation>(&status->v);
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(ended->operation_id, known);
  EXPECT_EQ(ended->receipt.outcome, contracts::ReceiptOutcome::Succeeded);

  const contracts::OperationId unknown = uuid("9f8e7d6c-5b4a-4938-8271-6a5b4c3d2e1f");
  EXPECT_EQ(ask({.key = key_of(2), .v = local_jobs::OperationStatus{unknown}}),
            (LocalReply{.key = key_of(2), .v = local_replies::OperationStatus{}}));
}

TEST_F(DomainWorkerTest, ADecisionOnAnUnknownOperationIsRefused) {
  start();
  const contracts::ConfirmationIntent decision{
      contracts::CancelIntent{.confirmation_id = uuid("8e7d6c5b-4a39-4827-9160-5a4b3c2d1e0f"),
                              .operation_id = uuid("9f8e7d6c-5b4a-4938-8271-6a5b4c3d2e1f")}};
  const auto reply = ask({.key = key_of(1), .v = local_jobs::HostDecision{decision}});
  ASSERT_TRUE(reply.has_value());
  const auto& answer = std::get<local_replies::HostDecision>(reply->v);
  EXPECT_FALSE(answer.outcome.has_value());
  EXPECT_EQ(answer.status, std::nullopt);
}

TEST_F(DomainWorkerTest, JobsOfAbsentDomainsAnswerUnavailable) {
  const std::vector<decltype(LocalJob::v)> jobs{
      local_jobs::CheckCalendarOperation{}, local_jobs::ReadCalendar{},
      local_jobs::CloseMailDraft{}, local_jobs::DomainRequest{.words = "запомни хлеб"}};
  start();
  std::uint8_t n = 0;
  for (const auto& job : jobs) {
    ++n;
    EXPECT_EQ(ask({.key = key_of(n), .v = job}),
              (LocalReply{.key = key_of(n), .v = local_replies::Unavailable{}}))
        << "job " << job.index();
  }
}

TEST_F(DomainWorkerTest, ClosingTheJobsEndsTheReaderAfterTheQueuedReplies) {
  start();
  send({.key = key_of(1), .v = local_jobs::ReadTasks{}});
  send({.key = key_of(2), .v = local_jobs::ReadCalendar{}});
  jobs_.reset();
  EXPECT_TRUE(worker_->ended_within(kPatience));
  EXPECT_EQ(replies_->try_recv()->key, key_of(1));
  EXPECT_EQ(replies_->try_recv()->key, key_of(2));
  EXPECT_FALSE(replies_->try_recv().has_value());
}

TEST_F(DomainWorkerTest, AnUndeliverableReplyIsDroppedAndTheReaderGoesOn) {
  start(/*job_capacity=*/1);
  replies_.reset();
  // With room for one waiting job, each further send succeeds only once the
  // reader took the job before it, after its reply failed.
  for (std::uint8_t n = 1; n <= 4; ++n) send({.key = key_of(n), .v = local_jobs::ReadTasks{}});
  EXPECT_FALSE(worker_->ended_within(std::chrono::milliseconds(0)));
  jobs_.reset();
  EXPECT_TRUE(worker_->ended_within(kPatience));
}

}  // namespace
}  // namespace kova::node_host::testing
