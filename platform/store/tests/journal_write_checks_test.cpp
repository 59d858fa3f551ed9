// Every journal write checks the row it is about to store as the record
// reader will check it, so no write leaves a row that the store then
// refuses to read, or to open with. Refused writes leave the file as it was.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "journal_test_support.h"
#include "kova/contracts/json/envelope.h"
#include "kova/engine/engine.h"

namespace kova::store::testing {
namespace {

using contracts::Timestamp;

Timestamp plus_micros(Timestamp at, std::uint32_t micros) {
  return *Timestamp::from_parts(at.seconds(), at.nanos() + micros * 1000);
}

// A clock whose next readings are queued: each reading takes the next one,
// and the last one read stays until another is set.
class SteppingClock final : public engine::testing::ManualRuntime {
 public:
  using ManualRuntime::ManualRuntime;
  void queue(std::vector<Timestamp> readings) {
    readings_.assign(readings.begin(), readings.end());
  }
  Timestamp now() override {
    if (!readings_.empty()) {
      set_now(readings_.front());
      readings_.pop_front();
    }
    return ManualRuntime::now();
  }

 private:
  std::deque<Timestamp> readings_;
};

// The clock reads the request time, then a prepared time a few microseconds
// later; it steps back between the two before the user cancels. The
// cancellation would end the operation before it was prepared, a row the
// reader refuses: it is refused as stale, nothing is written, and the store
// still opens and can cancel it in order afterwards.
TEST(JournalWriteChecks, ACancellationBeforeThePreparationIsStaleAndTheStoreStillOpens) {
  JournalStore s;
  SteppingClock clock(t(10));
  SqliteStore& store = s.store();
  const engine::OperationEngine engine(store, store, store, clock, journal::system_core());

  const contracts::Plan plan = Samples::calendar_save(1, t0());
  const Timestamp requested = t(10);
  const Timestamp prepared = plus_micros(t(10), 5);
  clock.queue({requested, prepared});
  const auto dispatched = engine.dispatch_plan(plan, types::OperationOrigin::manual());
  ASSERT_TRUE(dispatched.has_value());
  const auto* awaiting = std::get_if<engine::AwaitingConfirmationOutcome>(&dispatched->v);
  ASSERT_NE(awaiting, nullptr);
  const contracts::ConfirmationDescriptor& descriptor = awaiting->confirmation.descriptor;
  ASSERT_EQ(descriptor.requested_at, requested);
  const auto stored = store.lookup(engine::ByOperation{plan.operation_id()});
  ASSERT_TRUE(stored && *stored);
  ASSERT_EQ((*stored)->prepared.prepared_at, prepared);

  const std::string before = dump_file(s.path());
  clock.set_now(plus_micros(t(10), 2));
  const contracts::ConfirmationIntent cancel{
      contracts::CancelIntent{descriptor.confirmation_id, plan.operation_id()}};
  const auto cancelled = engine.handle_confirmation(cancel);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), engine::EngineError::confirmation_stale());
  EXPECT_EQ(dump_file(s.path()), before);

  {
    // Opened as the daemon opens it at its next start.
    auto reopened = admission::open(s.path());
    ASSERT_TRUE(reopened.has_value()) << describe(reopened.error());
    const auto found = reopened->lookup(engine::ByOperation{plan.operation_id()});
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->state, OperationState::AwaitingConfirmation);
  }

  // Once the clock has passed the preparation, the cancellation goes through.
  clock.set_now(plus_micros(t(10), 6));
  const auto later = engine.handle_confirmation(cancel);
  ASSERT_TRUE(later.has_value());
  const auto* ended = std::get_if<engine::TerminalOutcome>(&later->v);
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(ended->receipt.error->code, OperationErrorCode::ConfirmationCancelled);
  EXPECT_TRUE(admission::open(s.path()).has_value());
}

// An evidence of the claimed day operation that the effect does not
// describe: another task's creation under this operation's identifiers.
contracts::Evidence foreign_evidence(const JournalRecord& claimed, std::uint32_t seed) {
  contracts::PreparedEffect other = prepared_of(Samples::day_create(seed, t0()));
  other.operation_id = claimed.plan.operation_id();
  other.effect_id = claimed.prepared.effect_id;
  return Samples::evidence_for(other, other_id(kEvidence, seed), t(3));
}

// A screen capture plan submitted again under its operation identifier is
// the same plan only when its artifact path is the same text: it is admitted
// once and the journaled operation is handed back unchanged. Any other
// spelling of the path, even one naming the same file, is another plan and
// binds another request, refused as a conflict.
TEST(JournalWriteChecks, ACapturePlanAgainMatchesItsArtifactPathByText) {
  JournalStore s;
  SqliteStore& store = s.store();
  const auto capture = [](std::string_view path) {
    auto plan = json::from_text<contracts::Plan>(
        R"({"kind":"automationScreenCapture","operationId":"aaaaaaaa-0000-4000-8000-000000000001",)"
        R"("planId":"aaaaaaaa-0000-4000-8000-000000000002",)"
        R"("intentId":"11111111-2222-4333-8444-555555555555",)"
        R"("capability":"automation.screen.capture","target":{"kind":"primaryScreen"},)"
        R"("artifactPath":")" +
        std::string(path) +
        R"(","artifactRoot":"/captures","risk":"localReversible","confirmation":"notRequired",)"
        R"("plannedAt":"2025-03-01T09:00:00Z"})");
    EXPECT_TRUE(plan.has_value()) << plan.error().text();
    return *plan;
  };
  const contracts::Plan first = capture("/captures/day/shot.png");
  const auto admitted = store.admit(first, prepared_of(first), std::nullopt);
  ASSERT_TRUE(admitted.has_value());
  ASSERT_TRUE(admitted->applied);
  const std::string stored = dump_file(s.path());

  const auto repeated = store.admit(first, prepared_of(first), std::nullopt);
  ASSERT_TRUE(repeated.has_value());
  EXPECT_FALSE(repeated->applied);
  EXPECT_EQ(json::to_json(repeated->record.plan), json::to_json(first));
  EXPECT_EQ(dump_file(s.path()), stored);

  for (const std::string_view other :
       {"/captures//day/shot.png", "/captures/day/./shot.png", "/captures/day/shot.png/",
        "./captures/day/shot.png", "/captures/day/../day/shot.png", "/captures/Day/shot.png"}) {
    const contracts::Plan again = capture(other);
    const auto refused = store.admit(again, prepared_of(again), std::nullopt);
    ASSERT_FALSE(refused.has_value()) << other;
    EXPECT_EQ(refused.error(), JournalFailure::Conflict) << other;
    EXPECT_EQ(dump_file(s.path()), stored) << other;
  }
}

// Writes that each would store a row the reader refuses. Each is refused
// before anything is written, and every row still reads back.
TEST(JournalWriteChecks, WritesOfRowsTheReaderWouldRefuseAreRefused) {
  JournalStore s;
  SqliteStore& store = s.store();
  using Write = std::function<engine::JournalResult<engine::JournalWrite>()>;
  struct Case {
    const char* name;
    Write write;
    JournalFailure failure;
  };
  const auto awaiting_prepared_at = [&](std::uint32_t seed, Timestamp prepared_at) {
    const contracts::Plan plan = Samples::calendar_save(seed, t0());
    contracts::PreparedEffect prepared = prepared_of(plan);
    prepared.prepared_at = prepared_at;
    return JournalStore::applied(store.admit(plan, prepared, descriptor_of(plan)));
  };

  const JournalRecord late_prepared = awaiting_prepared_at(1, t(3));
  const JournalRecord prepared_after_expiry = awaiting_prepared_at(2, t(400));
  const JournalRecord awaiting = s.awaiting_calendar(3);
  const JournalRecord observed = s.observed_day(4);
  const JournalRecord claimed = s.claimed_day(6);
  const JournalRecord claimed_for_rows = s.claimed_day(7);

  const Case cases[] = {
      {"a cancellation before the effect was prepared",
       [&] { return store.finish(cancellation_of(late_prepared, t(2))); }, JournalFailure::Stale},
      {"an expiry before the effect was prepared",
       [&] {
         return store.finish(ending_of(
             prepared_after_expiry,
             ConfirmationResolved{prepared_after_expiry.confirmation->descriptor.confirmation_id,
                                  ConfirmationStatus::Expired},
             ReceiptOutcome::Failed, OperationErrorCode::ConfirmationExpired, t(301)));
       },
       JournalFailure::Stale},
      {"a cancellation whose refusal is worth trying again",
       [&] {
         TerminalTransition ending = cancellation_of(awaiting, t(5));
         ending.receipt.error->recoverable = true;
         return store.finish(ending);
       },
       JournalFailure::Integrity},
      {"a success with a weaker verification",
       [&] {
         TerminalTransition ending = success_of(observed, 4);
         ending.receipt.verification = contracts::ReceiptVerification::ProviderReceipt;
         return store.finish(ending);
       },
       JournalFailure::Integrity},
      {"a publication whose window opens before it was planned",
       [&] {
         const contracts::Plan plan = Samples::social_publish(8, t0(), t(-10), t(290));
         std::optional<contracts::ConfirmationDescriptor> descriptor;
         if (plan.confirmation() == contracts::ConfirmationRequirement::Required) {
           descriptor = descriptor_of(plan);
         }
         return store.admit(plan, prepared_of(plan), descriptor);
       },
       JournalFailure::Integrity},
      {"an evidence the effect does not describe",
       [&] {
         return store.observe(claimed.plan.operation_id(), token(6), foreign_evidence(claimed, 60));
       },
       JournalFailure::Integrity},
      {"an evidence of task rows never written",
       [&] {
         return store.observe(
             claimed_for_rows.plan.operation_id(), token(7),
             Samples::evidence_for(claimed_for_rows.prepared, other_id(kEvidence, 7), t(3)));
       },
       JournalFailure::Integrity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = dump_file(s.path());
    const auto written = c.write();
    EXPECT_EQ(written, std::unexpected(c.failure));
    EXPECT_EQ(dump_file(s.path()), before);
  }
  for (const JournalRecord* record : {&late_prepared, &prepared_after_expiry, &awaiting, &observed,
                                      &claimed, &claimed_for_rows}) {
    const auto found = store.lookup(engine::ByOperation{record->plan.operation_id()});
    ASSERT_TRUE(found && *found);
    EXPECT_TRUE(**found == *record);
  }
  EXPECT_TRUE(admission::open(s.path()).has_value());
}

}  // namespace
}  // namespace kova::store::testing
