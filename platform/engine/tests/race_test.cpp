// Concurrent calls on one operation: the journal's transitions let exactly
// one run carry it on. The interleavings vary; the invariants do not.

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "engine_fixture.h"

namespace kova::engine::testing {
namespace {

// Each test builds a new harness per round, hands a list of callables to race, then compares what
// the callers were told with the stored journal record and the executor's call count. The threads
// of a round share that one harness, so they contend for its engine and journal. race returns only
// after its threads have ended, so the checks that follow read the harness from a single thread. A
// losing call may get one of several answers, but just one call per round may report a terminal
// outcome that is not a replay.
constexpr int kRounds = 25;

// Runs every call on its own thread, all released at once; their results in
// call order.
std::vector<EngineResult<OperationOutcome>> race(
    const std::vector<std::function<EngineResult<OperationOutcome>()>>& calls) {
  // Sized before any thread starts and not resized afterwards, so each thread can fill the slot at
  // its own index without a lock.
  std::vector<std::optional<EngineResult<OperationOutcome>>> slots(calls.size());
  std::latch start(static_cast<std::ptrdiff_t>(calls.size()));
  {
    // Leaving this scope joins the jthreads, so every slot is written before the results are read.
    // Without the join, value() below could meet an empty slot and throw.
    std::vector<std::jthread> threads;
    threads.reserve(calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      // The index is copied because the loop goes on changing it; what is captured by reference
      // outlives the threads.
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        slots[i].emplace(calls[i]());
      });
    }
  }
  std::vector<EngineResult<OperationOutcome>> results;
  for (auto& slot : slots) results.push_back(std::move(slot).value());
  return results;
}

bool fresh_terminal(const EngineResult<OperationOutcome>& result) {
  const TerminalOutcome* end = terminal(result);
  return end != nullptr && !end->replayed;
}

TEST(EngineRaceTest, SamePlanDispatchedFromEightThreadsRunsOnce) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    EngineHarness h;
    const Plan plan = Samples::day_create(1, kT0);
    std::vector<std::function<EngineResult<OperationOutcome>()>> calls(
        8, [&] { return h.dispatch(plan); });
    const auto results = race(calls);

    EXPECT_EQ(h.executor.calls(), 1u);
    int fresh = 0;
    for (const auto& result : results) {
      if (fresh_terminal(result)) {
        ++fresh;
        EXPECT_EQ(terminal(result)->receipt.outcome, ReceiptOutcome::Succeeded);
      } else if (const TerminalOutcome* end = terminal(result)) {
        EXPECT_EQ(end->receipt, h.stored(plan).receipt);
      } else {
        EXPECT_TRUE(fails_with(result, EngineError::in_flight()));
      }
    }
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(h.stored(plan).state, OperationState::Succeeded);
    // The total for all eight calls together: a losing call that also wrote to the journal would
    // push it above four.
    EXPECT_EQ(h.journal.writes(), 4u);
  }
}

TEST(EngineRaceTest, ConfirmAndCancelRacingApplyExactlyOneDecision) {
  int confirms_won = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    EngineHarness h;
    const Plan plan = Samples::calendar_save(1, kT0);
    const ConfirmationDescriptor descriptor = h.dispatch_awaiting(plan);
    // Ten seconds is well short of the 300 at which a calendar_save confirmation expires, so
    // expiry cannot decide the round.
    h.runtime.advance_seconds(10);
    const auto results =
        race({[&] { return h.confirm(descriptor); }, [&] { return h.cancel(descriptor); }});

    // The winner is read from the stored record because thread timing is unknown; results keep
    // call order, confirm at 0 and cancel at 1.
    const JournalRecord record = h.stored(plan);
    const bool confirmed = record.confirmation->status == ConfirmationStatus::Confirmed;
    confirms_won += confirmed ? 1 : 0;
    const auto& winner = confirmed ? results[0] : results[1];
    const auto& loser = confirmed ? results[1] : results[0];
    ASSERT_TRUE(fresh_terminal(winner)) << describe(winner);
    EXPECT_EQ(terminal(winner)->receipt, record.receipt);
    if (const TerminalOutcome* end = terminal(loser)) {
      EXPECT_TRUE(end->replayed);
      EXPECT_EQ(end->receipt, record.receipt);
    } else {
      EXPECT_TRUE(fails_with(loser, EngineError::confirmation_stale()));
    }
    if (confirmed) {
      EXPECT_EQ(record.state, OperationState::Succeeded);
      EXPECT_EQ(h.executor.calls(), 1u);
    } else {
      EXPECT_EQ(record.confirmation->status, ConfirmationStatus::Cancelled);
      EXPECT_EQ(record.state, OperationState::Failed);
      EXPECT_EQ(h.executor.calls(), 0u);
    }
  }
  // Reported, not asserted: any count from 0 to 25 is valid.
  RecordProperty("confirms_won", confirms_won);
}

// Confirmations and dispatches of one awaiting operation: one of them runs
// it, the others wait, see it in flight, or read its end.
TEST(EngineRaceTest, ConfirmingAndAdvancingOneOperationRunsItOnce) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    EngineHarness h;
    const Plan plan = Samples::calendar_save(1, kT0);
    const ConfirmationDescriptor descriptor = h.dispatch_awaiting(plan);
    h.runtime.advance_seconds(10);
    std::vector<std::function<EngineResult<OperationOutcome>()>> calls;
    for (int i = 0; i < 4; ++i) {
      calls.emplace_back([&] { return h.confirm(descriptor); });
      calls.emplace_back([&] { return h.dispatch(plan); });
    }
    const auto results = race(calls);

    EXPECT_EQ(h.executor.calls(), 1u);
    EXPECT_EQ(h.stored(plan).state, OperationState::Succeeded);
    int fresh = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
      const auto& result = results[i];
      // Calls were added in pairs, confirm then dispatch, so index 4 is a confirm and index 5 a
      // dispatch. Only a dispatch may answer that the operation still awaits confirmation.
      const bool is_dispatch = i % 2 == 1;
      if (fresh_terminal(result)) {
        ++fresh;
      } else if (terminal(result) != nullptr) {
        EXPECT_EQ(terminal(result)->receipt, h.stored(plan).receipt);
      } else if (is_dispatch && awaiting(result) != nullptr) {
        // read before the confirmation was applied
      } else {
        EXPECT_TRUE(fails_with(result, EngineError::in_flight()));
      }
    }
    EXPECT_EQ(fresh, 1);
  }
}

}  // namespace
}  // namespace kova::engine::testing
