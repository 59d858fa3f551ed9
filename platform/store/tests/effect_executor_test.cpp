// The store executing store-local effects on a real file: the domain write,
// the sync change and the move to "observed" commit together, and every
// refusal leaves every table as it was.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "effect_test_support.h"
#include "kova/sql/transaction.h"
#include "kova/store/sync.h"

namespace kova::store::testing {
namespace {

using engine::ExecutionObserved;
using engine::ExecutionOutcome;

// Claims the sample day creation `seed` under token(seed) at t(2).
struct ClaimedDay {
  // The record the claim returned; its prepared effect is what the cases execute, either as it
  // stands or with one part changed.
  JournalRecord record;
  // Has to be the token the journal row was claimed under, or the execution ends as
  // effectMismatch.
  ClaimToken token;
};
// The seed picks both the sample and the token. It is narrowed to one byte for the token, so seeds
// 1 and 257 would share token(1).
ClaimedDay claim_day(ProbeStore& s, std::uint32_t seed) {
  return {s.claimed_day(seed), token(static_cast<std::uint8_t>(seed))};
}

// Executes through the probe route with a fixed evidence id. The default time t(3) lies after the
// claim at t(2); a case passes an earlier `now` to break that order.
ExecutionOutcome run(ProbeStore& s, const ClaimedDay& claimed, contracts::Timestamp now = t(3)) {
  return s.routed().execute(claimed.record.prepared, claimed.token, other_id(kEvidence, 1), now);
}

// The table name is joined into the SQL because a name cannot be a bound parameter, so pass only
// names written in the tests.
std::int64_t rows(ProbeStore& s, std::string_view table) {
  return s.store().with_connection([&](sql::Connection& db) {
    return query_int(db, "SELECT count(*) FROM " + std::string(table));
  });
}

TEST(EffectExecutor, ObservesTheEffectWithItsRowsAndItsChangeInOneStep) {
  ProbeStore s;
  const ClaimedDay claimed = claim_day(s, 1);

  const ExecutionOutcome outcome =
      s.routed().execute(claimed.record.prepared, claimed.token, other_id(kEvidence, 1), t(3));
  ASSERT_EQ(outcome_text(outcome), "observed");
  // Under Probe::Observe the route observes at the `now` it is given, so the evidence can be built
  // in advance from the prepared effect, the evidence id and t(3).
  const contracts::Evidence expected =
      Samples::evidence_for(claimed.record.prepared, other_id(kEvidence, 1), t(3));
  EXPECT_EQ(*std::get<ExecutionObserved>(outcome.v).evidence, expected);

  // Read back from the journal rather than taken from the outcome. The assertion checks first that
  // the lookup worked, then that it found a record, before either is dereferenced.
  const auto found = s.store().lookup(engine::ByOperation{claimed.record.plan.operation_id()});
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->state, OperationState::Observed);
  EXPECT_EQ((*found)->evidence, expected);
  // One row in the probe table shows that the route ran; the three sync tables show that its
  // change was recorded, queued and made the head of the task.
  EXPECT_EQ(rows(s, "effect_probe"), 1);
  EXPECT_EQ(rows(s, "sync_changes"), 1);
  EXPECT_EQ(rows(s, "sync_outbox"), 1);
  EXPECT_EQ(rows(s, "sync_heads"), 1);
  s.store().with_connection([](sql::Connection& db) {
    EXPECT_EQ(query_text(db, "SELECT observed_at FROM operation_journal"),
              "2025-03-01T09:00:03+00:00");
  });
}

TEST(EffectExecutor, RecordsTheChangeOfTheTaskByteForByte) {
  ProbeStore s;
  const ClaimedDay claimed = claim_day(s, 1);
  ASSERT_EQ(outcome_text(run(s, claimed)), "observed");

  // The change id below is derived from this id, which lets the test predict it without reading
  // the log first.
  const contracts::OperationId operation = claimed.record.plan.operation_id();
  // Holds only for a day creation: std::get throws if the effect is of another kind.
  const auto& create = std::get<contracts::day::CreateTaskEffect>(
      claimed.record.prepared.effect.as<contracts::day::Effect>()->v);
  const std::string device = must(s.store().sync_identity()).to_string();
  const std::string change_id = sync::local_change_id(operation).to_string();
  // The value is itself JSON kept as a string, hence the escaped quotes inside it. The comparison
  // is of text, so the order of keys and the lack of spaces count too. The bases are empty because
  // this is the first change to the task, and seed 1 gives the title "Sample task 1".
  const std::string expected =
      R"({"changeId":")" + change_id + R"(","entity":{"kind":"task","id":")" +
      create.task_id.to_string() + R"("},"author":")" + device +
      R"(","bases":[],"schema":1,"deleted":false,"value":"{\"completedAt\":null,)" +
      R"(\"dayId\":\"2025-03-01\",\"dueAt\":null,\"dueFiredAt\":null,\"state\":\"open\",)" +
      R"(\"title\":\"Sample task 1\"}"})";

  s.store().with_connection([&](sql::Connection& db) {
    EXPECT_EQ(query_text(db, "SELECT body FROM sync_changes"), expected);
    // The columns beside the body must repeat what the body says. Joining them with || checks all
    // four at once, and a NULL in one would turn the whole text into NULL.
    EXPECT_EQ(query_text(db,
                         "SELECT change_id || ' ' || entity_key || ' ' || author || ' ' || "
                         "operation_id FROM sync_changes"),
              change_id + " task:" + create.task_id.to_string() + " " + device + " " +
                  operation.to_string());
    EXPECT_EQ(query_text(db, "SELECT change_id FROM sync_outbox"), change_id);
    EXPECT_EQ(query_text(db, "SELECT entity_key || ' ' || change_id FROM sync_heads"),
              "task:" + create.task_id.to_string() + " " + change_id);
  });
}

// Each case brings a fresh store to a claimed day creation (then its own
// set-up, if any) and executes; the outcome is compared, and every table
// must hold what it held before the execution.
struct RefusalCase {
  const char* name;
  // Null when the claimed day is enough. It runs before the tables are dumped, so its own writes
  // do not count as a change, and it may replace the claimed operation.
  void (*setup)(ProbeStore&, ClaimedDay&);
  // Runs after the dump, so whatever it leaves in the file fails the case.
  ExecutionOutcome (*execute)(ProbeStore&, const ClaimedDay&);
  // In the form outcome_text gives: "failed" or "unknown", the error code, then "recoverable" if
  // that flag is set.
  const char* outcome;
};

const std::vector<RefusalCase>& refusal_cases() {
  static const std::vector<RefusalCase> cases = {
      {"calendar effect (not the store's)",
       [](ProbeStore& s, ClaimedDay& c) {
         // A calendar effect waits for confirmation, so it is confirmed before it is claimed. The
         // case then runs with this record and token(7) in place of the day creation.
         const JournalRecord awaiting = s.awaiting_calendar(7);
         JournalStore::applied(s.store().confirm(
             awaiting.plan.operation_id(), awaiting.confirmation->descriptor.confirmation_id));
         c = {JournalStore::applied(s.store().claim(awaiting.plan.operation_id(), token(7), t(2))),
              token(7)};
       },
       [](ProbeStore& s, const ClaimedDay& c) { return run(s, c); }, "failed effectMismatch"},
      {"day effect without a route", nullptr,
       [](ProbeStore& s, const ClaimedDay& c) {
         // Declared ahead of the handle made from it, so the empty registry outlives the call.
         const core::DomainRegistry none;
         return s.store().with_effect_routes(none).execute(c.record.prepared, c.token,
                                                           other_id(kEvidence, 1), t(3));
       },
       "failed effectMismatch"},
      {"another claim token", nullptr,
       [](ProbeStore& s, const ClaimedDay& c) {
         // The row was claimed under token(1); everything else in the call matches it.
         return s.routed().execute(c.record.prepared, token(99), other_id(kEvidence, 1), t(3));
       },
       "failed effectMismatch"},
      {"an operation without a journal row", nullptr,
       [](ProbeStore& s, const ClaimedDay& c) {
         // The plan of seed 8 never enters the journal. With no row to compare against, the answer
         // is unknown and recoverable, not a mismatch.
         const contracts::Plan other = Samples::day_create(8, t0());
         return s.routed().execute(prepared_of(other), c.token, other_id(kEvidence, 1), t(3));
       },
       "unknown storageUnavailable recoverable"},
      {"preparedAt one nanosecond later", nullptr,
       [](ProbeStore& s, const ClaimedDay& c) {
         // Changes a copy in its time alone: the seconds stay and the nanoseconds become 1. The
         // effect and token still match, so the refusal rests on preparedAt.
         contracts::PreparedEffect prepared = c.record.prepared;
         prepared.prepared_at =
             *contracts::Timestamp::from_parts(prepared.prepared_at.seconds(), 1);
         return s.routed().execute(prepared, c.token, other_id(kEvidence, 1), t(3));
       },
       "failed effectMismatch"},
      {"evidence observed at another time", nullptr,
       [](ProbeStore& s, const ClaimedDay& c) {
         // The behaviour is shared by all stores in the process. It needs no reset here because
         // the next ProbeStore sets it back to Observe.
         ProbeRoute::behaviour = Probe::ObserveLater;
         return run(s, c);
       },
       "failed effectMismatch"},
      {"executed twice",
       [](ProbeStore& s, ClaimedDay& c) { ASSERT_EQ(outcome_text(run(s, c)), "observed"); },
       [](ProbeStore& s, const ClaimedDay& c) { return run(s, c); }, "failed effectMismatch"},
      {"evidence of a task that was never written", nullptr,
       [](ProbeStore& s, const ClaimedDay& c) {
         // The probe row is written and the evidence looks right, but the route returns before the
         // task rows are stored.
         ProbeRoute::behaviour = Probe::SkipTask;
         return run(s, c);
       },
       "failed evidenceMismatch"},
      {"the domain refuses", nullptr,
       [](ProbeStore& s, const ClaimedDay& c) {
         // The route inserts its probe row before it refuses, so an unchanged dump proves a
         // rollback. The domain's own code and recoverable flag reach the outcome unchanged.
         ProbeRoute::behaviour = Probe::RefuseOperation;
         return run(s, c);
       },
       "failed entityNotFound recoverable"},
      {"the domain finds broken data", nullptr,
       [](ProbeStore& s, const ClaimedDay& c) {
         // Invalid becomes a final failure, while Unavailable in the next case becomes an unknown
         // outcome that may be retried.
         ProbeRoute::behaviour = Probe::RefuseInvalid;
         return run(s, c);
       },
       "failed evidenceMismatch"},
      {"the domain cannot reach its rows", nullptr,
       [](ProbeStore& s, const ClaimedDay& c) {
         ProbeRoute::behaviour = Probe::RefuseBusy;
         return run(s, c);
       },
       "unknown storageUnavailable recoverable"},
      {"now before the claim", nullptr,
       [](ProbeStore& s, const ClaimedDay& c) { return run(s, c, t(1)); },
       "unknown storageUnavailable recoverable"},
      {"an operation the journal does not hold", nullptr,
       [](ProbeStore& s, const ClaimedDay& c) {
         // Only the operation id is exchanged; the effect and the token are still those of the
         // claimed day.
         contracts::PreparedEffect prepared = c.record.prepared;
         prepared.operation_id = other_id(kEffect, 77);
         return s.routed().execute(prepared, c.token, other_id(kEvidence, 1), t(3));
       },
       "unknown storageUnavailable recoverable"},
      {"a COMMIT that fails", nullptr,
       [](ProbeStore& s, const ClaimedDay& c) {
         // The outbox row names a change that is not in the log. With foreign keys deferred the
         // insert succeeds and the error appears at COMMIT, after every other write has gone
         // through.
         ProbeRoute::behaviour = Probe::BreakCommit;
         return run(s, c);
       },
       "unknown storageUnavailable recoverable"},
      {"a database locked by another connection", nullptr,
       [](ProbeStore& s, const ClaimedDay& c) {
         // Keeps the wait for the lock short, so the case ends quickly.
         must(s.store().with_connection([](sql::Connection& db) {
           return db.set_busy_timeout(std::chrono::milliseconds(20));
         }));
         sql::Connection other = connect(s.path());
         // Immediate takes the write lock at BEGIN rather than at a first write. The lock is held
         // while run() executes and is released on return, before the tables are dumped again.
         sql::Transaction lock =
             must(sql::Transaction::begin(other, sql::TransactionKind::Immediate));
         return run(s, c);
       },
       "unknown storageUnavailable recoverable"},
  };
  return cases;
}

TEST(EffectExecutor, RefusalsLeaveEveryTableAsItWas) {
  for (const RefusalCase& c : refusal_cases()) {
    SCOPED_TRACE(c.name);
    // A new file for each case; its constructor also resets the probe's behaviour.
    ProbeStore s;
    ClaimedDay claimed = claim_day(s, 1);
    if (c.setup) c.setup(s, claimed);
    // Taken after the set-up and before the execution, so the two dumps differ only by what the
    // execution left behind.
    const std::string before = dump_file(s.path());
    EXPECT_EQ(outcome_text(c.execute(s, claimed)), c.outcome);
    EXPECT_EQ(dump_file(s.path()), before);
  }
}

TEST(EffectExecutor, RoutesOnlyTheStoresOwnDomains) {
  using contracts::ContractDomain;
  // One registry serves the whole test, so the later steps also show that refused modules leave
  // nothing behind.
  core::DomainRegistry registry;
  EXPECT_FALSE(registry.add(routed_module(ContractDomain::Calendar, ProbeRoute::route())));
  EXPECT_FALSE(registry.add(routed_module(ContractDomain::Phone, ProbeRoute::route())));
  // A route without its checker is no route.
  static const EffectRoute kHalfRoute{&ProbeRoute::materialise, nullptr};
  const core::DomainModule half = routed_module(ContractDomain::Day, kHalfRoute);
  // The result is not checked; what counts is that no route is found afterwards and that the full
  // module can still be added.
  registry.add(half);
  EXPECT_EQ(effect_route(registry, ContractDomain::Day), nullptr);
  const core::DomainModule probe = routed_module(ContractDomain::Day, ProbeRoute::route());
  EXPECT_TRUE(registry.add(probe));
  ASSERT_NE(effect_route(registry, ContractDomain::Day), nullptr);
  EXPECT_EQ(effect_route(registry, ContractDomain::Day)->materialise, &ProbeRoute::materialise);
  EXPECT_EQ(effect_route(registry, ContractDomain::Day)->verify, &ProbeRoute::verify);
  // Asked again once the day route is in place: it must not answer for another domain.
  EXPECT_EQ(effect_route(registry, ContractDomain::Calendar), nullptr);
}

}  // namespace
}  // namespace kova::store::testing
