// Operations and the work items that start them: without a binding and
// without an intake row nothing of the work tables is touched; a bound
// admission needs the item active at the bound revision, and the end of a
// bound operation is an "observed" event in the item's log, written with the
// terminal update or not at all.

#include <gtest/gtest.h>

#include "journal_test_support.h"
#include "kova/contracts/json/work.h"
#include "kova/json/api.h"
#include "kova/work_storage/memory.h"

namespace kova::store::testing {
namespace {

// An intake row for `intent`, as a bound admission would have written it
// (the work item itself is not needed for the journal's reads).
void record_intake(SqliteStore& store, const contracts::IntentId& intent) {
  store.with_connection([&](sql::Connection& db) {
    exec(db, "PRAGMA foreign_keys = OFF;");
    auto insert = must(db.prepare("INSERT INTO work_intake VALUES (?1, ?2, 1)"));
    must(insert.bind(intent.to_string(), other_id(kEffect, 77).to_string()));
    must(insert.execute());
    exec(db, "PRAGMA foreign_keys = ON;");
  });
}

std::int64_t intake_rows(SqliteStore& store) {
  return store.with_connection(
      [](sql::Connection& db) { return query_int(db, "SELECT count(*) FROM work_intake"); });
}

// Two ways of naming a work item that does not exist: through the handle, and through an intake
// row found by the plan's intent while the handle itself is unbound. Both admissions are refused
// as stale.
TEST(JournalWork, AdmissionNeedsTheWorkItemOnlyWhenOneIsNamed) {
  JournalStore s;
  const contracts::Plan bound = Samples::day_create(1, t0());
  SqliteStore for_work = s.store().for_work(contracts::WorkId(other_id(kEffect, 77)), 1);
  EXPECT_EQ(for_work.admit(bound, prepared_of(bound), std::nullopt),
            std::unexpected(JournalFailure::Stale));

  const contracts::Plan recorded = Samples::day_create(2, t0());
  record_intake(s.store(), recorded.intent_id());
  EXPECT_EQ(s.store().admit(recorded, prepared_of(recorded), std::nullopt),
            std::unexpected(JournalFailure::Stale));

  for (const contracts::Plan* plan : {&bound, &recorded}) {
    // The outer result says that the read worked, the inner one whether there is a row. A refused
    // admission must give a successful read of nothing.
    auto found = s.store().lookup(engine::ByOperation{plan->operation_id()});
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(found->has_value());
  }
  // The one row is that of record_intake above; the refused bound admission added none of its own.
  EXPECT_EQ(intake_rows(s.store()), 1);

  // No binding and no intake row: admitted, and the work tables untouched.
  s.prepared_day(3);
  EXPECT_EQ(intake_rows(s.store()), 1);
}

TEST(JournalWork, AFailingObservationLeavesTheOperationUnfinished) {
  JournalStore s;
  const JournalRecord observed = s.observed_day(1);
  // The intake row comes after the observation on purpose. Had it been there first, the admission
  // inside observed_day would have been refused as stale, as the test above shows.
  record_intake(s.store(), observed.plan.intent_id());
  // The intake names an item without a head: its log cannot be written.
  EXPECT_EQ(s.store().finish(success_of(observed, 1)),
            std::unexpected(JournalFailure::Unavailable));
  // The event and the terminal update stand or fall together: with the event refused, the
  // operation must still equal the observed record, without a receipt or an end time.
  auto held = s.store().lookup(engine::ByOperation{observed.plan.operation_id()});
  ASSERT_TRUE(held.has_value() && held->has_value());
  EXPECT_TRUE(**held == observed);
}

// A different number from the 77 above, which stays an item without a head.
const contracts::WorkId kWork{other_id(kEffect, 78)};

// A work item at `revision` in `state`, written as a work change would
// leave it (the journal row of the change is not needed here).
void put_work(SqliteStore& store, std::uint64_t revision, contracts::work::WorkState state) {
  namespace w = contracts::work;
  w::Work work{.id = kWork,
               .revision = revision,
               .goal = w::Goal{*w::WorkText::try_new("Цель"),
                               std::nullopt,
                               {},
                               {w::Criterion{0, *w::WorkText::try_new("готово"),
                                             w::CriterionVerification{w::OwnerVerifies{}}}}},
               .state = state,
               .links = {},
               .assessments = {},
               .training_consent = false};
  const std::string body = json::to_json(work);
  // The number follows the revision, so revision 1 is written by operation 201 and revision 2 by
  // 202, clear of the numbers 77 and 78 used for work items under the same role.
  const std::string operation = other_id(kEffect, 200 + static_cast<int>(revision)).to_string();
  store.with_connection([&](sql::Connection& db) {
    exec(db, "PRAGMA foreign_keys = OFF;");
    // The item has one head row, which is replaced at each call, while work_versions gains a row
    // per call. After revisions 1 and 2 the head is at 2 and both versions are kept, with the same
    // body text in the head and in its version.
    auto head = must(db.prepare(
        "INSERT INTO work_heads (work_id, revision, body, operation_id) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT (work_id) DO UPDATE SET revision = excluded.revision, body = excluded.body, "
        "operation_id = excluded.operation_id"));
    must(head.bind(kWork.to_string(), static_cast<std::int64_t>(revision), body, operation));
    must(head.execute());
    auto version = must(db.prepare("INSERT INTO work_versions VALUES (?1, ?2, ?3, ?4)"));
    must(version.bind(kWork.to_string(), static_cast<std::int64_t>(revision), operation, body));
    must(version.execute());
    exec(db, "PRAGMA foreign_keys = ON;");
  });
}

std::int64_t event_rows(SqliteStore& store) {
  return store.with_connection(
      [](sql::Connection& db) { return query_int(db, "SELECT count(*) FROM work_events"); });
}

// Admits one operation against an active item first, to show that the binding works and writes an
// intake row. The refusals that follow must leave that count at 1.
TEST(JournalWork, ABoundAdmissionNeedsTheItemActiveAtItsRevision) {
  using contracts::work::WorkState;
  JournalStore s;
  put_work(s.store(), 1, WorkState::Active);
  const contracts::Plan admitted = Samples::day_create(1, t0());
  ASSERT_TRUE(s.store().for_work(kWork, 1).admit(admitted, prepared_of(admitted), std::nullopt));
  EXPECT_EQ(intake_rows(s.store()), 1);

  struct Case {
    const char* name;
    std::uint64_t head;
    WorkState state;
    std::uint64_t bound;
  };
  // Each case breaks one condition and meets the other. "paused" binds to revision 2 while the
  // head is at 2, so the state alone refuses it; "moved on" finds the item active, but at revision
  // 3 and not 2.
  const Case cases[] = {{"paused", 2, WorkState::Paused, 2}, {"moved on", 3, WorkState::Active, 2}};
  std::uint32_t seed = 2;
  for (const Case& test : cases) {
    // The cases share one item and run in order, its head rising from 1 to 2 to 3.
    put_work(s.store(), test.head, test.state);
    // A fresh seed gives a plan not seen before, so the refusal cannot come from an operation that
    // is already in the journal.
    const contracts::Plan plan = Samples::day_create(seed++, t0());
    EXPECT_EQ(s.store().for_work(kWork, test.bound).admit(plan, prepared_of(plan), std::nullopt),
              std::unexpected(JournalFailure::Stale))
        << test.name;
    auto found = s.store().lookup(engine::ByOperation{plan.operation_id()});
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(found->has_value()) << test.name;
    EXPECT_EQ(intake_rows(s.store()), 1) << test.name;
  }
}

// Follows the binding of a handle from its sources: the revision given by the item's head, none at
// all, or the intake row that an earlier admission left for the intent.
TEST(JournalWork, HandlesBindToTheCurrentRevisionOrToTheIntake) {
  JournalStore s;
  // The item has no head yet, which gives revision 0 and not an error.
  EXPECT_EQ(s.store().for_work(kWork).work_binding(), (WorkBinding{kWork, 0}));
  put_work(s.store(), 1, contracts::work::WorkState::Active);
  put_work(s.store(), 2, contracts::work::WorkState::Active);
  const SqliteStore current = s.store().for_work(kWork);
  EXPECT_EQ(current.work_binding(), (WorkBinding{kWork, 2}));
  EXPECT_EQ(current.for_work(std::nullopt).work_binding(), std::nullopt);
  const contracts::Plan plan = Samples::day_create(1, t0());
  // An intent without an intake row is a successful answer with no binding, unlike the damaged row
  // at the end of this test, which is an error.
  auto unbound = s.store().for_work_intent(plan.intent_id());
  ASSERT_TRUE(unbound.has_value());
  EXPECT_EQ(unbound->work_binding(), std::nullopt);
  // `current` is const, so the admission goes through a copy. The copy keeps the binding, as the
  // intake read back below shows.
  SqliteStore admitting = current;
  ASSERT_TRUE(admitting.admit(plan, prepared_of(plan), std::nullopt));
  auto bound = s.store().for_work_intent(plan.intent_id());
  ASSERT_TRUE(bound.has_value());
  EXPECT_EQ(bound->work_binding(), (WorkBinding{kWork, 2}));
  s.store().with_connection([](sql::Connection& db) {
    // The identifier holds the letter digits of 7e...4e, so upper() changes its text. The reader
    // must report such a row as invalid and not treat it as absent or accept the other spelling.
    // The foreign keys are off because the changed text matches no item.
    exec(db, "PRAGMA foreign_keys = OFF; UPDATE work_intake SET work_id = upper(work_id);");
  });
  EXPECT_EQ(s.store().for_work_intent(plan.intent_id()).error(), sql::StoreFailure::Invalid);
}

TEST(JournalWork, TheEndOfABoundOperationIsOneObservedEvent) {
  JournalStore s;
  // The item is written before the intake row that names it, so here the foreign keys can stay on.
  put_work(s.store(), 1, contracts::work::WorkState::Active);
  const contracts::Plan plan = Samples::day_create(1, t0());
  s.store().with_connection([&](sql::Connection& db) {
    auto insert = must(db.prepare("INSERT INTO work_intake VALUES (?1, ?2, 1)"));
    must(insert.bind(plan.intent_id().to_string(), kWork.to_string()));
    must(insert.execute());
  });
  // Seed 1 builds the same plan as above, so the intake row is found by its intent. The handle is
  // unbound, yet the admission passes because the intake names an active item at its current
  // revision.
  const JournalRecord observed = s.observed_day(1);
  // Admitting, claiming and observing write nothing to the item's log; the event comes with the
  // end.
  EXPECT_EQ(event_rows(s.store()), 0);
  ASSERT_TRUE(s.store().finish(success_of(observed, 1)).has_value());
  const auto events = s.store().with_connection([&](sql::Connection& db) {
    return work_storage::memory::read_work_events(db, kWork, 0, 128);
  });
  ASSERT_TRUE(events.has_value());
  ASSERT_EQ(events->size(), 1u);
  const auto& event = events->front();
  EXPECT_EQ(event.sequence, 1u);
  EXPECT_EQ(event.work_revision, 1u);
  // The event carries the time of the receipt, t(4), and not that of the observation, t(3).
  EXPECT_EQ(event.occurred_at, t(4));
  EXPECT_EQ(event.event, contracts::work::EventKind{
                             contracts::work::EventKind::Observed{observed.plan.operation_id()}});
  EXPECT_TRUE(s.store().with_connection(
      [](sql::Connection& db) { return work_storage::memory::verify_semantic(db).has_value(); }));
}

}  // namespace
}  // namespace kova::store::testing
