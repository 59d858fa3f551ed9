// A COMMIT that fails with the transaction still open: the write is rolled
// back before anything is read again, so it is never reported as stored.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "journal_test_support.h"

namespace kova::store::testing {
namespace {

// Until removed, every change of a journal row leaves a dangling deferred
// foreign key, which fails the COMMIT and keeps the transaction open.
void fail_commits_of_journal_updates(SqliteStore& store) {
  store.with_connection([](sql::Connection& db) {
    exec(db,
         "CREATE TEMP TABLE commit_guard (id TEXT PRIMARY KEY);"
         "CREATE TEMP TABLE commit_blocker (guard TEXT REFERENCES commit_guard(id) "
         "DEFERRABLE INITIALLY DEFERRED);"
         "CREATE TEMP TRIGGER block_commit AFTER UPDATE ON main.operation_journal BEGIN "
         "INSERT INTO commit_blocker VALUES ('missing'); END;");
  });
}

void allow_commits(SqliteStore& store) {
  store.with_connection([](sql::Connection& db) { exec(db, "DROP TRIGGER temp.block_commit;"); });
}

TEST(JournalCommit, AFailedCommitIsNeverReportedAsStored) {
  JournalStore s;
  const JournalRecord observed = s.observed_day(1);
  const JournalRecord prepared = s.prepared_day(2);
  fail_commits_of_journal_updates(s.store());

  struct Case {
    const char* name;
    std::function<engine::JournalResult<engine::JournalWrite>()> step;
    const JournalRecord* before;
  };
  const Case cases[] = {
      {"finish", [&] { return s.store().finish(success_of(observed, 1)); }, &observed},
      {"claim", [&] { return s.store().claim(prepared.plan.operation_id(), token(2), t(2)); },
       &prepared},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A constraint failure: an integrity failure, never a success.
    EXPECT_EQ(c.step(), std::unexpected(JournalFailure::Integrity));
    s.store().with_connection([](sql::Connection& db) { EXPECT_FALSE(db.in_transaction()); });
    auto held = s.store().lookup(engine::ByOperation{c.before->plan.operation_id()});
    ASSERT_TRUE(held.has_value() && held->has_value());
    EXPECT_TRUE(**held == *c.before);
  }

  // Once commits go through again, the same steps are applied.
  allow_commits(s.store());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto write = c.step();
    ASSERT_TRUE(write.has_value());
    EXPECT_TRUE(write->applied);
  }
}

// Ends the row with `end` through another connection when this connection
// rolls back, once: the end another process commits right after a failed
// COMMIT, before the row is read again.
struct EndOnRollback {
  SqliteStore* other;
  TerminalTransition end;
  bool done = false;

  static void run(void* self) {
    auto& writer = *static_cast<EndOnRollback*>(self);
    if (writer.done) return;
    writer.done = true;
    (void)JournalStore::applied(writer.other->finish(writer.end));
  }
};

// After a failed COMMIT the end is reported as stored only when the row
// shows this very end: the same state, receipt, projection and claim.
TEST(JournalCommit, AFailedCommitStandsOnlyForTheEndItWouldHaveWritten) {
  struct Case {
    const char* name;
    std::uint32_t receipt;  // of the end the other connection commits
    bool stored;
  };
  const Case cases[] = {
      {"the same end", 1, true},
      {"an end with another receipt", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournalStore s;
    const JournalRecord observed = s.observed_day(1);
    SqliteStore other = must(admission::open(s.path()));
    const TerminalTransition mine = success_of(observed, 1);
    EndOnRollback writer{&other, mine};
    writer.end.receipt.receipt_id = other_id(kReceipt, c.receipt);
    fail_commits_of_journal_updates(s.store());
    s.store().with_connection([&](sql::Connection& db) {
      sqlite3_rollback_hook(db.raw(), &EndOnRollback::run, &writer);
    });
    const auto write = s.store().finish(mine);
    s.store().with_connection(
        [](sql::Connection& db) { sqlite3_rollback_hook(db.raw(), nullptr, nullptr); });
    ASSERT_TRUE(writer.done);

    if (c.stored) {
      ASSERT_TRUE(write.has_value());
      EXPECT_TRUE(write->applied);
      EXPECT_EQ(write->record.receipt, mine.receipt);
    } else {
      EXPECT_EQ(write, std::unexpected(JournalFailure::Integrity));
    }
    // The row holds the other connection's end either way.
    auto held = s.store().lookup(engine::ByOperation{observed.plan.operation_id()});
    ASSERT_TRUE(held.has_value() && held->has_value());
    EXPECT_EQ((*held)->receipt, writer.end.receipt);
  }
}

// What an executor whose COMMIT failed learns from the row.
TEST(JournalCommit, AnObservationStandsOnlyAsItWasMade) {
  JournalStore s;
  const JournalRecord observed = s.observed_day(1);
  const JournalRecord claimed = s.claimed_day(2);
  contracts::PreparedEffect later = observed.prepared;
  later.prepared_at = t(2);
  const contracts::Evidence other_evidence =
      Samples::evidence_for(observed.prepared, other_id(kEvidence, 9), t(3));
  const contracts::Evidence claimed_evidence =
      Samples::evidence_for(claimed.prepared, other_id(kEvidence, 2), t(3));

  struct Case {
    const char* name;
    const contracts::PreparedEffect* prepared;
    std::uint8_t claim;
    const contracts::Evidence* evidence;
    std::expected<bool, StoreFailure> expected;
  };
  contracts::PreparedEffect unknown = observed.prepared;
  unknown.operation_id = other_id(kEffect, 5);
  const Case cases[] = {
      {"as made", &observed.prepared, 1, &*observed.evidence, true},
      {"under another token", &observed.prepared, 7, &*observed.evidence, false},
      {"with another prepared effect", &later, 1, &*observed.evidence, false},
      {"with other evidence", &observed.prepared, 1, &other_evidence, false},
      {"a row still claimed", &claimed.prepared, 2, &claimed_evidence, false},
      {"no row", &unknown, 1, &*observed.evidence, std::unexpected(StoreFailure::NotFound)},
  };
  s.store().with_connection([&](sql::Connection& db) {
    for (const Case& c : cases) {
      EXPECT_EQ(journal::observation_stands(db, journal::system_core(), *c.prepared, token(c.claim),
                                            *c.evidence),
                c.expected)
          << c.name;
    }
  });
}

}  // namespace
}  // namespace kova::store::testing
