// Operations and the work items that start them: without a binding and
// without an intake row nothing of the work tables is touched; every step
// that needs the work item's state is refused, changing nothing, until the
// work storage can read it.

#include <gtest/gtest.h>

#include "journal_test_support.h"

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
    auto found = s.store().lookup(engine::ByOperation{plan->operation_id()});
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(found->has_value());
  }
  EXPECT_EQ(intake_rows(s.store()), 1);

  // No binding and no intake row: admitted, and the work tables untouched.
  s.prepared_day(3);
  EXPECT_EQ(intake_rows(s.store()), 1);
}

TEST(JournalWork, TheEndOfAWorkItemsOperationWaitsForTheWorkStorage) {
  JournalStore s;
  const JournalRecord observed = s.observed_day(1);
  record_intake(s.store(), observed.plan.intent_id());
  EXPECT_EQ(s.store().finish(success_of(observed, 1)), std::unexpected(JournalFailure::Stale));
  auto held = s.store().lookup(engine::ByOperation{observed.plan.operation_id()});
  ASSERT_TRUE(held.has_value() && held->has_value());
  EXPECT_TRUE(**held == observed);
}

}  // namespace
}  // namespace kova::store::testing
