// Two real store files exchanging note changes through the sync methods:
// pending changes, incoming admission, acknowledgements, heads, concurrent
// edits, stale heads and revoked peers.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kova/store/admission.h"
#include "kova/store/sync.h"
#include "sync_test_support.h"

namespace kova::store::testing {
namespace {

using sql::StoreError;
using sync::Change;
using sync::Entity;
using sync::SyncEntityKind;

// Members initialise in declaration order, and the order matters: the directory has to exist
// before the store file is opened in it, and the identity is read from the open store. Destruction
// runs in reverse, so the store closes while its directory object is still alive.
struct Device {
  TempDir dir;
  SqliteStore store = must(open_new_store(dir.file("kova.sqlite3")), "open");
  Uuid id = must(store.sync_identity());
};

// The handle that carries an incoming change, or a failure of the test.
SqliteStore admitted(std::expected<SyncAdmission, StoreError> admission) {
  // std::get throws std::bad_variant_access if the result is another alternative, such as
  // Duplicate, so a test that reaches the return holds a real handle.
  SqliteStore handle =
      std::get<SyncAdmission::Admitted>(must(std::move(admission), "sync_incoming").v).store;
  return handle;
}

// Keeps the input order, so a comparison of the result also checks the order in which the store
// returned the changes.
std::vector<Uuid> ids(const std::vector<Change>& changes) {
  std::vector<Uuid> out;
  for (const Change& c : changes) out.push_back(c.change_id);
  return out;
}

class SyncPeers : public ::testing::Test {
 protected:
  // Pairing is recorded separately in each store, so both directions are set up here. A change is
  // taken in only where its author is paired, and pending changes are listed only for a paired
  // device.
  void SetUp() override {
    must(a.store.sync_pair(b.id));
    must(b.store.sync_pair(a.id));
  }

  // Receives `change` on `to`, applying `selected` with operation `operation`.
  std::expected<void, StoreFailure> receive(Device& to, const Change& change, const Uuid& operation,
                                            const NoteEdit& applied) {
    // The heads are read just before the call because sync_incoming refuses a list that differs
    // from the store's own. For a note this device has not seen, the list is empty.
    const std::vector<Uuid> heads = ids(must(to.store.sync_heads(change.entity)));
    auto admission = to.store.sync_incoming(change, heads, note_value(applied));
    if (!admission) return std::unexpected(sql::to_store_failure(admission.error()));
    const SqliteStore handle = std::get<SyncAdmission::Admitted>(admission->v).store;
    // Admission and execution both go through the returned handle, which ties them to this change,
    // its heads and the selected value. They must also get the same operation and edit; a
    // different edit at execution is answered with Stale.
    if (auto r = admit_note(handle, operation, applied, types::OperationOrigin::sync()); !r) {
      return r;
    }
    return execute_note(handle, operation, applied);
  }

  // GoogleTest builds a new fixture object for each test, so each one starts with two fresh stores
  // and no changes from another test.
  Device a;
  Device b;
  // fixed_id puts its first argument in the leading byte and its second at the end: this one reads
  // 0e000000-0000-4000-8000-000000000001. Distinct leading bytes keep note, operation and unknown
  // ids from colliding.
  const Uuid note = fixed_id(0x0e, 1);
  const Entity entity{SyncEntityKind::Note, note};
};

TEST_F(SyncPeers, ALocalChangeTravelsToThePeerAndIsAcknowledged) {
  const Uuid op = fixed_id(0x10, 0xa1);
  const NoteEdit create{.note_id = note};
  must(run_note(a.store, op, create));

  const std::vector<Change> pending = must(a.store.sync_pending(b.id));
  ASSERT_EQ(pending.size(), 1u);
  // Bases are empty because the note had no head before this edit. The author is spliced into the
  // expected text because it is read from the store at run time, while the change id can be a
  // literal since the operation id is fixed.
  const Change& change = pending[0];
  // The identifier is derived from the operation alone; the body is exact.
  EXPECT_EQ(must(sync::write_change(change)),
            R"({"changeId":"2878f841-67ab-58ac-9bd7-1434925fd5a4",)"
            R"("entity":{"kind":"note","id":"0e000000-0000-4000-8000-000000000001"},)"
            R"("author":")" +
                a.id.to_string() +
                R"(","bases":[],"schema":1,"deleted":false,)"
                R"("value":"{\"body\":\"milk\",\"title\":\"Groceries\"}"})");
  EXPECT_EQ(ids(must(a.store.sync_heads(entity))), std::vector{change.change_id});

  // Kept in a variable because the later Duplicate answer has to name this very operation.
  const Uuid applied_by = fixed_id(0x20, 1);
  must(receive(b, change, applied_by, create));
  EXPECT_EQ(must(b.store.sync_heads(entity)), std::vector{change});
  // A received change is not offered onwards, and arriving again is no new work.
  EXPECT_TRUE(must(b.store.sync_pending(a.id)).empty());
  // The head list now holds the change itself, since B applied it above. Passing an empty list
  // here would describe heads that B no longer has.
  auto again = must(b.store.sync_incoming(change, {change.change_id}, note_value(create)));
  ASSERT_TRUE(std::holds_alternative<SyncAdmission::Duplicate>(again.v));
  EXPECT_EQ(std::get<SyncAdmission::Duplicate>(again.v).operation_id, applied_by);

  // Acknowledging takes the change off the pending list for this peer only. An id that matches no
  // change in the log gives NotFound instead of passing silently.
  must(a.store.sync_acknowledge(b.id, change.change_id));
  must(a.store.sync_acknowledge(b.id, change.change_id));  // twice is fine
  EXPECT_TRUE(must(a.store.sync_pending(b.id)).empty());
  EXPECT_EQ(a.store.sync_acknowledge(b.id, fixed_id(0x77, 1)).error(), StoreError::NotFound);

  for (Device* d : {&a, &b}) {
    EXPECT_TRUE(
        d->store.with_connection([](sql::Connection& db) { return sync::verify_sync_log(db); }));
  }
}

TEST_F(SyncPeers, ConcurrentEditsLeaveTwoHeadsUntilAMergeNamesBoth) {
  const NoteEdit create{.note_id = note};
  must(run_note(a.store, fixed_id(0x10, 1), create));
  // Copied by value: the vector returned by the call is a temporary, and a reference into it would
  // dangle after this statement.
  const Change first = must(a.store.sync_pending(b.id))[0];
  must(receive(b, first, fixed_id(0x20, 1), create));

  // Both devices edit the note from the same head without seeing each other.
  const NoteEdit on_a{.capability = Capability::KnowledgeNoteUpdate,
                      .note_id = note,
                      .version = 2,
                      .body = "milk, eggs"};
  const NoteEdit on_b{.capability = Capability::KnowledgeNoteUpdate,
                      .note_id = note,
                      .version = 2,
                      .body = "milk, bread"};
  must(run_note(a.store, fixed_id(0x10, 2), on_a));
  must(run_note(b.store, fixed_id(0x20, 2), on_b));
  // The index differs per side. A still lists the unacknowledged create at 0, so its edit is at 1.
  // B does not offer the received create onwards, so its own edit is at 0.
  const Change from_a = must(a.store.sync_pending(b.id))[1];
  const Change from_b = must(b.store.sync_pending(a.id))[0];
  EXPECT_EQ(from_a.bases, std::vector{first.change_id});
  EXPECT_EQ(from_b.bases, std::vector{first.change_id});

  // B keeps its own value; A's change still joins the heads beside B's.
  must(receive(b, from_a, fixed_id(0x20, 3), on_b));
  // Change from_a is based on the first change and not on from_b, so it does not supersede B's
  // head and both remain. The store returns heads in ascending id order, not in order of arrival,
  // hence the sort.
  std::vector<Uuid> both = {from_a.change_id, from_b.change_id};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(ids(must(b.store.sync_heads(entity))), both);

  // The next local edit on B supersedes both heads.
  const NoteEdit merged{.capability = Capability::KnowledgeNoteUpdate,
                        .note_id = note,
                        .version = 3,
                        .body = "milk, eggs, bread"};
  // Merging needs no special call: an ordinary local edit takes the current heads as its bases,
  // here two of them, and becomes the single head.
  must(run_note(b.store, fixed_id(0x20, 4), merged));
  const std::vector<Change> heads = must(b.store.sync_heads(entity));
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].bases, both);
  EXPECT_EQ(heads[0].value, note_value(merged));
  EXPECT_TRUE(
      b.store.with_connection([](sql::Connection& db) { return sync::verify_sync_log(db); }));
}

// The record of an earlier admission that does not read is damaged data, not
// a change to admit again.
TEST_F(SyncPeers, AnEarlierAdmissionThatDoesNotReadIsCorrupt) {
  const NoteEdit create{.note_id = note};
  must(run_note(a.store, fixed_id(0x10, 1), create));
  const Change change = must(a.store.sync_pending(b.id))[0];
  must(receive(b, change, fixed_id(0x20, 1), create));
  struct Case {
    const char* name;
    const char* column;
    std::string value;
  };
  // Each value is an SQL expression that SQLite evaluates against the stored row, so it is spliced
  // in without quotes. For example, substr(operation_id, 2) drops the first character and turns
  // the 36-character id into one of 35.
  const Case cases[] = {
      {"a body that does not read", "body", "json_set(body, '$.heads', 'none')"},
      {"a local input", "body", "json_set(body, '$.kind', 'local')"},
      {"an operation that is no UUID", "operation_id", "substr(operation_id, 2)"},
  };
  for (const Case& test : cases) {
    // A second connection to B's file changes the row behind the open store's back, so the store
    // has to notice the damage when it next reads.
    sql::Connection db = must(sql::Connection::open(b.dir.file("kova.sqlite3")));
    // Lets the update store text that a CHECK constraint would turn away. The setting belongs to
    // this connection only, so the store's own connection is not affected.
    exec(db, "PRAGMA ignore_check_constraints = ON;");
    // B has handled a single change, which is why neither this query nor the update needs a WHERE
    // clause.
    const std::string kept = query_text(db, std::string("SELECT ") + test.column +
                                                " FROM sync_inputs");
    exec(db, std::string("UPDATE sync_inputs SET ") + test.column + " = " + test.value);
    EXPECT_EQ(b.store.sync_incoming(change, {change.change_id}, change.value).error(),
              StoreError::Corrupt)
        << test.name;
    // The old text goes back as a bound parameter because it is data, JSON in the case of the
    // body, and must not be evaluated as an expression like the damage was.
    sql::Statement restore =
        must(db.prepare(std::string("UPDATE sync_inputs SET ") + test.column + " = ?1"));
    must(restore.bind(kept));
    must(restore.execute());
  }
  // The same call succeeds once the row is restored, which shows that the errors came from the
  // damage and not from the arguments.
  EXPECT_TRUE(b.store.sync_incoming(change, {change.change_id}, change.value));
}

TEST_F(SyncPeers, StaleHeadsAreRefusedAtEveryGate) {
  const NoteEdit create{.note_id = note};
  must(run_note(a.store, fixed_id(0x10, 1), create));
  const Change first = must(a.store.sync_pending(b.id))[0];

  // The caller read heads that the store does not have.
  EXPECT_EQ(b.store.sync_incoming(first, {fixed_id(0x55, 1)}, note_value(create)).error(),
            StoreError::Rejected);

  // The heads move between sync_incoming and the admission.
  SqliteStore handle = admitted(b.store.sync_incoming(first, {}, note_value(create)));
  // The local create gives the note a head on B, so the empty head list behind the handle is out
  // of date, even though the note's content is the same.
  must(run_note(b.store, fixed_id(0x20, 1), create));
  // Taken after the local edit and before the refused admission, so the comparison at the end of
  // the test shows that the refusal wrote nothing.
  const std::string before = b.store.with_connection([](sql::Connection& db) { return dump(db); });
  EXPECT_EQ(admit_note(handle, fixed_id(0x20, 2), create, types::OperationOrigin::sync()).error(),
            StoreFailure::Stale);

  // The heads move between the admission and the execution: nothing is written.
  Device c;
  // Only C has to know A here: the change is handed over directly, and it is the receiving store
  // that checks the author.
  must(c.store.sync_pair(a.id));
  SqliteStore late = admitted(c.store.sync_incoming(first, {}, note_value(create)));
  must(admit_note(late, fixed_id(0x30, 1), create, types::OperationOrigin::sync()));
  must(run_note(c.store, fixed_id(0x30, 2), create));
  // This snapshot already contains the admitted operation. An equal dump after the refused
  // execution means that neither the note nor the admission record changed.
  const std::string admitted_state =
      c.store.with_connection([](sql::Connection& db) { return dump(db); });
  EXPECT_EQ(execute_note(late, fixed_id(0x30, 1), create).error(), StoreFailure::Stale);
  EXPECT_EQ(c.store.with_connection([](sql::Connection& db) { return dump(db); }), admitted_state);
  EXPECT_EQ(b.store.with_connection([](sql::Connection& db) { return dump(db); }), before);
}

TEST_F(SyncPeers, OneIncomingChangeIsAppliedByOneOperation) {
  const NoteEdit create{.note_id = note};
  must(run_note(a.store, fixed_id(0x10, 1), create));
  const Change change = must(a.store.sync_pending(b.id))[0];
  // Two receivers both get a handle before either admits its operation.
  SqliteStore first = admitted(b.store.sync_incoming(change, {}, change.value));
  // Getting a handle does not reserve the change, so a second request with the same heads still
  // succeeds.
  SqliteStore second = admitted(b.store.sync_incoming(change, {}, change.value));
  must(admit_note(first, fixed_id(0x20, 1), create, types::OperationOrigin::sync()));
  // The heads have not moved yet, as nothing was executed. The second admission is stale because
  // the first one already claimed the change for its own operation.
  EXPECT_EQ(admit_note(second, fixed_id(0x20, 2), create, types::OperationOrigin::sync()).error(),
            StoreFailure::Stale);
  must(execute_note(first, fixed_id(0x20, 1), create));
  EXPECT_TRUE(
      b.store.with_connection([](sql::Connection& db) { return sync::verify_sync_log(db); }));
}

// A received change's inbox row names, in its exact text, the operation
// that applied it; the log's checks (reading the inbox whole, or joined to
// the changes) refuse any other text, and pass again once it is put back.
TEST_F(SyncPeers, AReceivedChangeIsHeldToTheOperationItsInboxRowNames) {
  const NoteEdit create{.note_id = note};
  must(run_note(a.store, fixed_id(0x10, 1), create));
  const Change change = must(a.store.sync_pending(b.id))[0];
  // The leading byte 0x2a matters: the id starts with "2a", so upper() really changes the text to
  // "2A". An id starting with 0x20 would contain no letters and the first damage below would do
  // nothing.
  must(receive(b, change, fixed_id(0x2a, 1), create));
  // Gives B a second, real operation that did not apply the change, so the inbox row can be
  // pointed at an id that exists but is the wrong one.
  must(run_note(b.store, fixed_id(0x2a, 2), NoteEdit{.note_id = fixed_id(0x0e, 2)}));
  const std::string applied = fixed_id(0x2a, 1).to_string();
  const std::string damages[] = {
      "UPDATE sync_inbox SET operation_id = upper(operation_id)",
      "UPDATE sync_inbox SET operation_id = '" + fixed_id(0x2a, 2).to_string() + "'",
      "UPDATE sync_inbox SET operation_id = '" + applied + " '",
      "DELETE FROM sync_inbox",
  };
  b.store.with_connection([&](sql::Connection& db) {
    for (const std::string& damage : damages) {
      // The savepoint makes each damage undoable. Deferring foreign keys lets a statement break a
      // reference without failing at once; SQLite switches this setting off again at each COMMIT
      // or ROLLBACK, so it is set in each round.
      exec(db, "SAVEPOINT probe; PRAGMA defer_foreign_keys = ON");
      exec(db, damage);
      EXPECT_EQ(sync::verify_sync_log(db), std::unexpected(StoreFailure::Invalid)) << damage;
      EXPECT_EQ(sync::verify_sync_log_beside_journal_walk(db),
                std::unexpected(StoreFailure::Invalid))
          << damage;
      // ROLLBACK TO undoes the damage but leaves the savepoint open; RELEASE then removes it, so
      // the next round starts with a new one.
      exec(db, "ROLLBACK TO probe; RELEASE probe");
      EXPECT_TRUE(sync::verify_sync_log(db).has_value()) << damage;
      EXPECT_TRUE(sync::verify_sync_log_beside_journal_walk(db).has_value()) << damage;
    }
  });
}

TEST_F(SyncPeers, AnExecutionThatMissesTheSelectedValueIsRefused) {
  const NoteEdit create{.note_id = note};
  must(run_note(a.store, fixed_id(0x10, 1), create));
  const Change change = must(a.store.sync_pending(b.id))[0];
  SqliteStore handle = admitted(b.store.sync_incoming(change, {}, change.value));
  must(admit_note(handle, fixed_id(0x20, 1), create, types::OperationOrigin::sync()));
  NoteEdit other = create;
  // The operation id is the admitted one and only the body differs, so the refusal comes from
  // comparing the edit with the value selected at sync_incoming.
  other.body = "something else";
  EXPECT_EQ(execute_note(handle, fixed_id(0x20, 1), other).error(), StoreFailure::Stale);
  other = create;
  other.note_id = fixed_id(0x0e, 2);  // another note than the change's
  EXPECT_EQ(execute_note(handle, fixed_id(0x20, 1), other).error(), StoreFailure::Stale);
  EXPECT_TRUE(must(b.store.sync_heads(entity)).empty());
}

TEST_F(SyncPeers, ARevokedPeerIsRefusedForGood) {
  must(run_note(a.store, fixed_id(0x10, 1), NoteEdit{.note_id = note}));
  const Change change = must(a.store.sync_pending(b.id))[0];
  // Obtained while A is still paired, to show that admission checks the peer again and does not
  // rely on the earlier answer.
  SqliteStore handle = admitted(b.store.sync_incoming(change, {}, change.value));

  must(b.store.sync_revoke(a.id));
  must(b.store.sync_revoke(fixed_id(0x66, 1)));  // never paired: still success
  EXPECT_EQ(b.store.sync_incoming(change, {}, change.value).error(), StoreError::Rejected);
  EXPECT_EQ(admit_note(handle, fixed_id(0x20, 1), NoteEdit{.note_id = note},
                       types::OperationOrigin::sync())
                .error(),
            StoreFailure::Stale);
  EXPECT_EQ(b.store.sync_pending(a.id).error(), StoreError::Rejected);
  EXPECT_EQ(b.store.sync_acknowledge(a.id, change.change_id).error(), StoreError::Rejected);
  // Revocation outlasts a new pairing attempt: the id stays refused rather than starting over.
  EXPECT_EQ(b.store.sync_pair(a.id).error(), StoreError::Rejected);
  EXPECT_EQ(b.store.sync_pair(Uuid()).error(), StoreError::Rejected);
  EXPECT_EQ(b.store.sync_pair(b.id).error(), StoreError::Rejected);  // its own identity
  // A's acknowledgements from B's side are untouched: B stays active on A.
  EXPECT_TRUE(a.store.sync_pending(b.id));
}

TEST_F(SyncPeers, PendingComesInBatchesPerDevice) {
  Device c;
  must(a.store.sync_pair(c.id));
  // Each round creates a different note, giving 130 separate changes, two more than one batch
  // holds.
  for (std::uint8_t i = 1; i <= 130; ++i) {
    must(run_note(a.store, fixed_id(0x10, i), NoteEdit{.note_id = fixed_id(0x0e, i)}));
  }
  const std::vector<Change> batch = must(a.store.sync_pending(b.id));
  ASSERT_EQ(batch.size(), 128u);
  EXPECT_EQ(batch[0].entity.id, fixed_id(0x0e, 1));  // oldest first
  // Acknowledgement is what moves the window: 130 changes less the 128 acknowledged leave 2 for B,
  // while C's list still starts at the first change.
  for (const Change& change : batch) must(a.store.sync_acknowledge(b.id, change.change_id));
  EXPECT_EQ(must(a.store.sync_pending(b.id)).size(), 2u);
  EXPECT_EQ(must(a.store.sync_pending(c.id)).size(), 128u);  // C acknowledged nothing
  EXPECT_EQ(a.store.sync_pending(fixed_id(0x66, 1)).error(), StoreError::Rejected);
}

// A device that shares some kinds gets their changes however many changes
// of other kinds, which it never acknowledges, came first.
TEST_F(SyncPeers, PendingOfSomeKindsIsNotHeldBackByOthers) {
  must(run_note(a.store, fixed_id(0x10, 1), NoteEdit{.note_id = note}));
  const Change first = must(a.store.sync_pending(b.id))[0];
  // 130 task changes, then another note's, all made here.
  std::vector<Uuid> tasks;
  const Uuid later = fixed_id(0x50, 131);
  a.store.with_connection([&](sql::Connection& db) {
    // The log holds one change at this point. Its operation id is borrowed so that the changes
    // recorded directly below refer to an operation that exists.
    const std::string operation = query_text(db, "SELECT operation_id FROM sync_changes");
    for (std::uint8_t i = 1; i <= 131; ++i) {
      Change change{.change_id = fixed_id(0x50, i),
                    .entity = {SyncEntityKind::Task, fixed_id(0x0a, i)},
                    .author = a.id,
                    .bases = {},
                    .value = R"({"title":"t"})"};
      // Rounds 1 to 130 are tasks and round 131 is a note. With the first note that makes 132
      // changes, so the last one lies beyond an unfiltered batch of 128 and only a filter by kind
      // can reach it.
      if (i == 131) {
        change.entity = {SyncEntityKind::Note, fixed_id(0x0e, 2)};
      } else {
        tasks.push_back(change.change_id);
      }
      must(sync::record_change(db, change, operation, sync::ChangeOrigin::Local), "record");
    }
  });
  std::vector<Uuid> all = {first.change_id};
  all.insert(all.end(), tasks.begin(), tasks.end());
  all.push_back(later);
  // The caller must keep n within the size of v, as the iterator is advanced without a check. The
  // uses below take at most 128 of 132 or of 130.
  const auto oldest = [](const std::vector<Uuid>& v, std::size_t n) {
    return std::vector<Uuid>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
  };

  const SyncEntityKind notes[] = {SyncEntityKind::Note};
  const SyncEntityKind task_kind[] = {SyncEntityKind::Task};
  const SyncEntityKind tasks_and_notes[] = {SyncEntityKind::Task, SyncEntityKind::Note};
  const SyncEntityKind people[] = {SyncEntityKind::Person};
  struct Case {
    const char* name;
    // No value means no filter, while an empty span is a filter that matches nothing. The span
    // does not own its kinds, so the arrays above must outlive the cases.
    std::optional<std::span<const SyncEntityKind>> kinds;
    std::size_t limit;
    std::vector<Uuid> expected;
  };
  // The limit counts changes after filtering and is capped at the batch size: asking for 1000
  // still returns 128.
  const Case cases[] = {
      {"every kind", std::nullopt, sync::kPendingBatch, oldest(all, 128)},
      {"notes only", notes, sync::kPendingBatch, {first.change_id, later}},
      {"notes only, one at a time", notes, 1, {first.change_id}},
      {"tasks only", task_kind, sync::kPendingBatch, oldest(tasks, 128)},
      {"tasks and notes", tasks_and_notes, sync::kPendingBatch, oldest(all, 128)},
      {"a kind without changes", people, sync::kPendingBatch, {}},
      {"no kinds", std::span<const SyncEntityKind>{}, sync::kPendingBatch, {}},
      {"more than a batch asked", std::nullopt, 1000, oldest(all, 128)},
      {"tasks, a few", task_kind, 16, oldest(tasks, 16)},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(ids(must(a.store.sync_pending(b.id, test.kinds, test.limit))), test.expected)
        << test.name;
  }

  must(a.store.sync_acknowledge(b.id, first.change_id));
  EXPECT_EQ(ids(must(a.store.sync_pending(b.id, notes))), std::vector{later});
  EXPECT_EQ(a.store.sync_pending(fixed_id(0x66, 1), notes).error(), StoreError::Rejected);
  // The stored row is still checked against its body.
  a.store.with_connection([&](sql::Connection& db) {
    // Only the column is changed; the author inside the stored body stays, so the two disagree.
    exec(db, "UPDATE sync_changes SET author = '" + fixed_id(0x66, 2).to_string() +
                 "' WHERE change_id = '" + later.to_string() + "'");
  });
  EXPECT_EQ(a.store.sync_pending(b.id, notes).error(), StoreError::Corrupt);
  // The damaged note does not block a request for tasks, because its row is not among those asked
  // for.
  EXPECT_EQ(ids(must(a.store.sync_pending(b.id, task_kind, 1))), oldest(tasks, 1));
}

TEST_F(SyncPeers, AStoredChangeWhoseRowDisagreesWithItsBodyIsRefused) {
  must(run_note(a.store, fixed_id(0x10, 1), NoteEdit{.note_id = note}));
  const Change change = must(a.store.sync_pending(b.id))[0];
  struct Case {
    const char* name;
    std::string column;
    std::string value;
  };
  // These values are complete SQL literals with their own quotes. The last two are well formed in
  // themselves and are wrong only when compared with the body.
  const Case cases[] = {
      {"a body that does not read", "body", "'{}'"},
      {"another author", "author", "'" + fixed_id(0x66, 2).to_string() + "'"},
      {"another entity", "entity_key", "'note:" + fixed_id(0x0e, 9).to_string() + "'"},
  };
  for (const Case& test : cases) {
    const std::string kept = a.store.with_connection([&](sql::Connection& db) {
      const std::string before = query_text(db, "SELECT " + test.column + " FROM sync_changes");
      exec(db, "UPDATE sync_changes SET " + test.column + " = " + test.value);
      return before;
    });
    EXPECT_EQ(a.store.sync_pending(b.id).error(), StoreError::Corrupt) << test.name;
    // With the entity key changed, the original entity still answers Corrupt rather than an empty
    // list, so the damage cannot pass for a note without changes.
    EXPECT_EQ(a.store.sync_heads(entity).error(), StoreError::Corrupt) << test.name;
    EXPECT_EQ(a.store.sync_acknowledge(b.id, change.change_id).error(), StoreError::Corrupt)
        << test.name;
    a.store.with_connection([&](sql::Connection& db) {
      sql::Statement restore =
          must(db.prepare("UPDATE sync_changes SET " + test.column + " = ?1"), "prepare");
      must(restore.bind(kept), "bind");
      must(restore.execute(), "restore");
    });
    // The change is still pending after the restore, so the refused acknowledgement above left no
    // record behind.
    EXPECT_EQ(must(a.store.sync_pending(b.id)), std::vector{change}) << test.name;
  }
}

TEST_F(SyncPeers, ASelectedValueIsLimitedInSize) {
  must(run_note(a.store, fixed_id(0x10, 1), NoteEdit{.note_id = note}));
  const Change change = must(a.store.sync_pending(b.id))[0];
  // The limit itself is allowed and one byte more is not. The filler is not a note's JSON and
  // still gets through, so what this test exercises is the length alone.
  EXPECT_TRUE(b.store.sync_incoming(change, {}, std::string(sync::kMaxValueBytes, 'x')));
  EXPECT_EQ(b.store.sync_incoming(change, {}, std::string(sync::kMaxValueBytes + 1, 'x')).error(),
            StoreError::Rejected);
}

}  // namespace
}  // namespace kova::store::testing
