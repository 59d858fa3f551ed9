// The consistency of journal records: a record broken in one place is an
// integrity error wherever the engine meets it, and the journal keeps what
// it holds.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine_fixture.h"
#include "kova/contracts/day.h"

namespace kova::engine::testing {
namespace {

namespace day = contracts::day;

// Returns a reference into the record, so a tampering edits the stored effect in place. The record
// must hold a day effect that creates a task: std::get throws on another alternative, and the
// result of as() is dereferenced unchecked.
day::CreateTaskEffect& day_effect(JournalRecord& record) {
  return std::get<day::CreateTaskEffect>(record.prepared.effect.as<day::Effect>()->v);
}

// Starting points for the tamperings. The base fixes which optional parts a record has, such as a
// receipt or a confirmation, and so which edits may be applied to it. A new value needs its own
// case in make_base.
enum class Base : std::uint8_t { DayClaimed, DaySucceeded, CalendarCancelled, SocialSucceeded };

// An operation of the given kind, carried to its state through the engine
// (or, for a claimed one, through the journal); its plan.
Plan make_base(EngineHarness& h, Base base) {
  switch (base) {
    case Base::DayClaimed: {
      const Plan plan = Samples::day_create(1, kT0);
      // A dispatch would carry this plan to its end, as the next case shows, so the record is put
      // into the claimed state without one.
      h.admit_claimed(plan);
      return plan;
    }
    case Base::DaySucceeded: {
      const Plan plan = Samples::day_create(1, kT0);
      EXPECT_NE(terminal(h.dispatch(plan)), nullptr);
      return plan;
    }
    case Base::CalendarCancelled: {
      const Plan plan = Samples::calendar_save(1, kT0);
      const ConfirmationDescriptor descriptor = h.dispatch_awaiting(plan);
      // Ten seconds lies well inside the 300 second life of the confirmation, so the cancel is
      // recorded as a cancellation and not as an expiry.
      h.runtime.advance_seconds(10);
      EXPECT_NE(terminal(h.cancel(descriptor)), nullptr);
      return plan;
    }
    case Base::SocialSucceeded: {
      const Timestamp not_before = plus(kT0, 60);
      const Plan plan = Samples::social_publish(1, kT0, not_before, plus(not_before, 300));
      const ConfirmationDescriptor descriptor = h.dispatch_awaiting(plan);
      // The publication window runs from kT0 + 60 s to kT0 + 360 s. Confirming exactly when it
      // opens lets the publication run at once; confirmed earlier, it would be scheduled and
      // terminal() would find no outcome.
      h.runtime.set_now(not_before);
      auto result = h.confirm(descriptor);
      EXPECT_NE(terminal(result), nullptr) << describe(result);
      return plan;
    }
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return Samples::day_create(1, kT0);
}

struct Tampering {
  std::string name;
  Base base;
  // Must leave the record different from the sound one, and may dereference only what the chosen
  // base provides.
  std::function<void(JournalRecord&)> tamper;
  // Broken only in the entity its receipt names.
  bool receipt_entity_only = false;
};

// Both table tests run through these rows. Edits that reach into the receipt or the confirmation
// dereference an optional, so they are paired with bases that have gone far enough to fill it.
const Tampering kTamperings[] = {
    {"claimed without a claim token", Base::DayClaimed,
     [](JournalRecord& r) { r.claim_token.reset(); }},
    {"effect title differs", Base::DaySucceeded,
     [](JournalRecord& r) { day_effect(r).title = day::TaskTitle::try_new("Other").value(); }},
    {"effect due time differs", Base::DaySucceeded,
     [](JournalRecord& r) { day_effect(r).due_at = plus(kT0, 3'600); }},
    {"planned one nanosecond past the millisecond", Base::DaySucceeded,
     [](JournalRecord& r) {
       // Changes the plan and leaves the prepared part alone, so this row is also checked with
       // PreparedFrom::Plan.
       std::get<day::CreateTaskPlan>(r.plan.as<day::Plan>()->v).planned_at =
           *Timestamp::from_parts(kT0.seconds(), 1);
     }},
    {"social success verified by transactional projection", Base::SocialSucceeded,
     [](JournalRecord& r) {
       // The untouched record carries ProviderReceipt, so this one field makes the difference.
       r.receipt->verification = ReceiptVerification::TransactionalProjection;
     }},
    {"success whose receipt names another task", Base::DaySucceeded,
     [](JournalRecord& r) {
       // The one row with receipt_entity_only set: the check must reject it by default and accept
       // it once the receipt's entity is not compared.
       r.receipt->observed = contracts::ObservedEntity(day::ObservedEntity{contracts::TaskId(
           *contracts::Uuid::parse_canonical("00000000-0000-4000-8000-0000000000aa"))});
     },
     true},
    {"cancelled with a recoverable error", Base::CalendarCancelled,
     [](JournalRecord& r) { r.receipt->error->recoverable = true; }},
    {"cancelled but still awaiting", Base::CalendarCancelled,
     [](JournalRecord& r) { r.confirmation->status = ConfirmationStatus::Awaiting; }},
    {"state received", Base::DayClaimed,
     [](JournalRecord& r) {
       // The token goes together with the state, so that the row turns on the state Received and
       // not on a token left over from the claim.
       r.state = OperationState::Received;
       r.claim_token.reset();
     }},
};

TEST(EngineCheckRecordTest, RecordBrokenInOnePlaceFailsTheCheck) {
  for (const Tampering& t : kTamperings) {
    SCOPED_TRACE(t.name);
    EngineHarness h;
    const Plan plan = make_base(h, t.base);
    const JournalRecord record = h.stored(plan);
    // The sound record has to pass in both modes first; otherwise a failure after the tampering
    // would prove nothing about the tampering.
    EXPECT_TRUE(check_record(record, h.core).has_value());

    EXPECT_TRUE(check_record(record, h.core, PreparedFrom::Plan).has_value());

    JournalRecord broken = record;
    t.tamper(broken);
    // Catches a tampering that changes nothing, for instance one that sets a value the base
    // already has.
    ASSERT_NE(broken, record);
    auto checked = check_record(broken, h.core);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), EngineError::integrity());
    // An effect made from the plan is not held against it again; every
    // other rule still is.
    if (broken.prepared == record.prepared) {
      // The rows that alter the effect's title or due time change the prepared part and skip this
      // step. A missing claim token or a wrong receipt leaves it equal, so the check must still
      // fail here.
      EXPECT_EQ(check_record(broken, h.core, PreparedFrom::Plan),
                std::unexpected(EngineError::integrity()));
    }
    // Leaving the receipt's entity uncompared lifts that one rule alone.
    EXPECT_EQ(
        check_record(broken, h.core, PreparedFrom::Stored, ReceiptEntity::NotCompared).has_value(),
        t.receipt_entity_only);
  }
}

// Handed out by the journal, the broken record stops every engine call
// that reads it, and nothing is written.
TEST(EngineCheckRecordTest, BrokenRecordFromTheJournalStopsTheEngine) {
  for (const Tampering& t : kTamperings) {
    SCOPED_TRACE(t.name);
    EngineHarness h;
    const Plan plan = make_base(h, t.base);
    const JournalRecord record = h.stored(plan);
    // Counted after the base is built, so the comparison at the end covers just the calls made on
    // the broken record.
    const std::uint64_t writes = h.journal.writes();
    const std::uint64_t calls = h.executor.calls();

    // Alters the records the journal hands out and not the ones it holds, which the comparison
    // with the stored record below confirms.
    h.journal.alter_returned(t.tamper);
    auto status = h.engine().operation_status(ByOperation{plan.operation_id()});
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error(), EngineError::integrity());
    auto read = h.engine().operation_plan(plan.operation_id());
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), EngineError::integrity());
    // The plan is already in the journal, so this is a repeated dispatch. It has to stop at the
    // broken record and neither replay its outcome nor run the plan again.
    EXPECT_TRUE(fails_with(h.dispatch(plan), EngineError::integrity()));
    // Day creations have no confirmation, so this applies to the calendar and social bases. The
    // descriptor comes from the sound copy, which leaves the record as the only thing wrong.
    if (record.confirmation) {
      EXPECT_TRUE(fails_with(h.confirm(record.confirmation->descriptor), EngineError::integrity()));
    }
    // Lifted before the record is read again; with the alteration still in place the comparison
    // would see the tampered copy.
    h.journal.alter_returned(nullptr);

    EXPECT_EQ(h.stored(plan), record);
    EXPECT_EQ(h.journal.writes(), writes);
    EXPECT_EQ(h.executor.calls(), calls);
  }
}

// Counterpart of the row that swaps in TransactionalProjection: the same record, left as the
// engine wrote it, is accepted.
TEST(EngineCheckRecordTest, SocialSuccessWithProviderReceiptPasses) {
  EngineHarness h;
  const JournalRecord record = h.stored(make_base(h, Base::SocialSucceeded));
  ASSERT_EQ(record.state, OperationState::Succeeded);
  EXPECT_EQ(record.receipt->verification, ReceiptVerification::ProviderReceipt);
  EXPECT_TRUE(check_record(record, h.core).has_value());
}

TEST(EngineCheckRecordTest, TerminalOutcomeCarriesTheProjectionOfASuccessOnly) {
  struct Case {
    std::string name;
    Base base;
    bool projection;
  };
  const Case cases[] = {
      {"succeeded", Base::DaySucceeded, true},
      {"cancelled", Base::CalendarCancelled, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    const JournalRecord record = h.stored(make_base(h, c.base));
    // The flag is handed through unchanged and must not affect the receipt or the projection.
    for (const bool replayed : {false, true}) {
      auto outcome = terminal_outcome(record, replayed, h.core);
      ASSERT_TRUE(outcome.has_value()) << describe(outcome.error());
      EXPECT_EQ(outcome->receipt, record.receipt);
      EXPECT_EQ(outcome->projection.has_value(), c.projection);
      // For the cancelled record both sides are empty, so this also shows that the record itself
      // holds no projection.
      EXPECT_EQ(outcome->projection, record.projection);
      EXPECT_EQ(outcome->replayed, replayed);
    }
  }

  // An operation that has not ended has no terminal outcome.
  EngineHarness h;
  // This record is consistent and passes check_record in the first test; it is refused here for
  // its state alone, with the same integrity error.
  const JournalRecord claimed = h.stored(make_base(h, Base::DayClaimed));
  auto outcome = terminal_outcome(claimed, false, h.core);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), EngineError::integrity());
}

}  // namespace
}  // namespace kova::engine::testing
