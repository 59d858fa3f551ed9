// Recovery of interrupted operations: what happens to each state, bounded
// batches with a cursor, the snapshot, broken pages and failing entries.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine_fixture.h"

namespace kova::engine::testing {
namespace {

class EngineRecoveryTest : public EngineTest {
 protected:
  EngineResult<RecoveryReport> recover(const std::optional<RecoveryCursor>& from = std::nullopt) {
    return engine().recover_interrupted_from(from);
  }
};

TEST_F(EngineRecoveryTest, EmptyJournalGivesAnEmptyReport) {
  auto report = recover();
  ASSERT_TRUE(report.has_value()) << describe(report.error());
  EXPECT_EQ(*report, RecoveryReport{});

  // Unreadable rows count as unrecovered.
  journal.alter_pages([](JournalPage& page) { page.skipped = 3; });
  report = recover();
  ASSERT_TRUE(report.has_value()) << describe(report.error());
  EXPECT_EQ(*report, (RecoveryReport{.next = std::nullopt, .unrecovered = 3}));
}

// Each interrupted state is carried on as far as it can go.
TEST_F(EngineRecoveryTest, EachInterruptedStateIsCarriedOn) {
  enum class Count : std::uint8_t { Awaiting, Terminal, Scheduled };
  struct Case {
    std::string name;
    std::function<Plan(EngineHarness&)> setup;
    std::int64_t recover_at;
    Count counted;
    OperationState state;
    std::optional<contracts::OperationError> error;
    std::uint64_t executor_calls;
  };
  const Case cases[] = {
      {"awaiting before its expiry",
       [](EngineHarness& h) {
         const Plan plan = Samples::calendar_save(1, kT0);
         h.admit(plan);
         return plan;
       },
       299, Count::Awaiting, OperationState::AwaitingConfirmation, std::nullopt, 0},
      {"awaiting at its expiry",
       [](EngineHarness& h) {
         const Plan plan = Samples::calendar_save(1, kT0);
         h.admit(plan);
         return plan;
       },
       300, Count::Terminal, OperationState::Failed,
       contracts::OperationError{OperationErrorCode::ConfirmationExpired, false}, 0},
      {"prepared",
       [](EngineHarness& h) {
         const Plan plan = Samples::day_create(1, kT0);
         h.admit(plan);
         return plan;
       },
       10, Count::Terminal, OperationState::Succeeded, std::nullopt, 1},
      {"confirmed publication before its window",
       [](EngineHarness& h) {
         const Timestamp not_before = plus(kT0, 3'600);
         const Plan plan = Samples::social_publish(1, kT0, not_before, plus(not_before, 300));
         h.runtime.set_now(plus(kT0, 10));
         EXPECT_NE(scheduled(h.confirm(h.dispatch_awaiting(plan))), nullptr);
         return plan;
       },
       20, Count::Scheduled, OperationState::Prepared, std::nullopt, 0},
      {"claimed",
       [](EngineHarness& h) {
         const Plan plan = Samples::day_create(1, kT0);
         h.admit_claimed(plan);
         return plan;
       },
       10, Count::Terminal, OperationState::Unknown,
       contracts::OperationError{OperationErrorCode::ExecutionFailed, true}, 0},
      {"observed",
       [](EngineHarness& h) {
         const Plan plan = Samples::day_create(1, kT0);
         h.admit_observed(plan);
         return plan;
       },
       10, Count::Terminal, OperationState::Succeeded, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    const Plan plan = c.setup(h);
    h.runtime.set_now(plus(kT0, c.recover_at));
    auto report = h.engine().recover_interrupted_from(std::nullopt);
    ASSERT_TRUE(report.has_value()) << describe(report.error());
    EXPECT_EQ(*report,
              (RecoveryReport{.next = std::nullopt,
                              .processed = 1,
                              .awaiting_confirmation = c.counted == Count::Awaiting ? 1u : 0u,
                              .terminal = c.counted == Count::Terminal ? 1u : 0u,
                              .scheduled = c.counted == Count::Scheduled ? 1u : 0u,
                              .unrecovered = 0}));
    const JournalRecord record = h.stored(plan);
    EXPECT_EQ(record.state, c.state);
    if (c.error) {
      ASSERT_TRUE(record.receipt.has_value());
      const ReceiptOutcome outcome =
          c.state == OperationState::Unknown ? ReceiptOutcome::Unknown : ReceiptOutcome::Failed;
      EXPECT_TRUE(failed_receipt(*record.receipt, outcome, c.error->code, c.error->recoverable));
    }
    EXPECT_EQ(h.executor.calls(), c.executor_calls);
  }
}

// 1500 interrupted operations, alternately waiting for confirmation and
// prepared: two calls, the first bounded at 1024.
TEST_F(EngineRecoveryTest, LongJournalIsRecoveredInBoundedBatches) {
  for (std::uint32_t seed = 1; seed <= 1500; ++seed) {
    admit(seed % 2 == 1 ? Samples::calendar_save(seed, kT0) : Samples::day_create(seed, kT0));
  }
  runtime.advance_seconds(10);

  auto first = recover();
  ASSERT_TRUE(first.has_value()) << describe(first.error());
  EXPECT_EQ(first->processed, 1024u);
  EXPECT_EQ(first->awaiting_confirmation, 512u);
  EXPECT_EQ(first->terminal, 512u);
  EXPECT_EQ(first->unrecovered, 0u);
  ASSERT_TRUE(first->next.has_value());
  EXPECT_EQ(first->next->snapshot, 1500u);
  EXPECT_EQ(executor.calls(), 512u);

  // Admitted after recovery began: above the snapshot, left alone.
  const Plan late = Samples::day_create(5000, kT0);
  admit(late);

  auto second = recover(first->next);
  ASSERT_TRUE(second.has_value()) << describe(second.error());
  EXPECT_EQ(*second, (RecoveryReport{.next = std::nullopt,
                                     .processed = 476,
                                     .awaiting_confirmation = 238,
                                     .terminal = 238,
                                     .scheduled = 0,
                                     .unrecovered = 0}));
  EXPECT_EQ(executor.calls(), 750u);
  EXPECT_EQ(stored(late).state, OperationState::Prepared);
}

TEST_F(EngineRecoveryTest, OperationAdmittedDuringRecoveryIsNotRecovered) {
  for (std::uint32_t seed = 1; seed <= 70; ++seed) admit(Samples::day_create(seed, kT0));
  const Plan late = Samples::day_create(5000, kT0);
  // While the first operation runs, another is admitted.
  executor.queue([this, &late, observe = observe_from(journal)](
                     const Effect& effect, const EvidenceId& evidence_id, Timestamp at_time) {
    admit(late);
    return observe(effect, evidence_id, at_time);
  });

  auto report = recover();
  ASSERT_TRUE(report.has_value()) << describe(report.error());
  EXPECT_EQ(report->processed, 70u);
  EXPECT_EQ(report->terminal, 70u);
  EXPECT_EQ(report->next, std::nullopt);
  EXPECT_EQ(stored(late).state, OperationState::Prepared);
}

// A page that breaks the journal's paging rules stops the call before any of
// its operations is touched.
TEST_F(EngineRecoveryTest, BrokenPageIsAnIntegrityError) {
  struct Case {
    std::string name;
    std::function<void(JournalPage&)> alter;
  };
  const Case cases[] = {
      {"an operation id repeated",
       [](JournalPage& page) {
         page.entries[1].record = page.entries[0].record;
         page.entries[1].operation_id = page.entries[0].operation_id;
       }},
      {"next names another entry than the last",
       [](JournalPage& page) {
         if (page.next)
           page.next = JournalCursor{page.entries[0].operation_id, page.entries[0].row};
       }},
      {"entry filed under another operation id",
       [](JournalPage& page) { page.entries[1].operation_id = page.entries[0].operation_id; }},
      {"rows out of order", [](JournalPage& page) { std::swap(page.entries[0], page.entries[1]); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    for (std::uint32_t seed = 1; seed <= 70; ++seed) h.admit(Samples::day_create(seed, kT0));
    const std::uint64_t writes = h.journal.writes();
    h.journal.alter_pages(c.alter);
    auto report = h.engine().recover_interrupted_from(std::nullopt);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error(), EngineError::integrity());
    EXPECT_EQ(h.journal.writes(), writes);
    EXPECT_EQ(h.executor.calls(), 0u);
  }
}

// A journal failure at one operation: Unavailable stops the call; any other
// failure is counted and the next operation is still recovered.
TEST_F(EngineRecoveryTest, FailureAtOneOperation) {
  struct Case {
    std::string name;
    JournalFailure failure;
    bool aborts;
  };
  const Case cases[] = {
      {"unavailable", JournalFailure::Unavailable, true},
      {"conflict", JournalFailure::Conflict, false},
      {"stale", JournalFailure::Stale, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    // The claimed operation is read again before it is ended; that read fails.
    const Plan claimed = Samples::day_create(1, kT0);
    const Plan prepared = Samples::day_create(2, kT0);
    h.admit_claimed(claimed);
    h.admit(prepared);
    h.journal.fail_lookup_once(claimed.operation_id(), c.failure);

    auto report = h.engine().recover_interrupted_from(std::nullopt);
    if (c.aborts) {
      ASSERT_FALSE(report.has_value());
      EXPECT_EQ(report.error(), EngineError::journal(c.failure));
      EXPECT_EQ(h.stored(prepared).state, OperationState::Prepared);
      EXPECT_EQ(h.executor.calls(), 0u);
    } else {
      ASSERT_TRUE(report.has_value()) << describe(report.error());
      EXPECT_EQ(*report, (RecoveryReport{.next = std::nullopt,
                                         .processed = 2,
                                         .awaiting_confirmation = 0,
                                         .terminal = 1,
                                         .scheduled = 0,
                                         .unrecovered = 1}));
      EXPECT_EQ(h.stored(prepared).state, OperationState::Succeeded);
    }
    EXPECT_EQ(h.stored(claimed).state, OperationState::Claimed);
  }
}

}  // namespace
}  // namespace kova::engine::testing
