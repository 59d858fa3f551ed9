// A whole operation run by the engine with the store as its journal,
// executor and verifier, on a real file.

#include <gtest/gtest.h>

#include "effect_test_support.h"
#include "kova/engine/engine.h"
#include "kova/store/sync.h"

namespace kova::store::testing {
namespace {

// These tests give the engine a ready-made plan, so no intent is planned, and compare the outcome
// it returns with what the store has kept. The first runs a local operation and follows it through
// record, evidence, projection and receipt to the outbox. The second pairs a device, admits its
// change and runs the plan through the handle that the admission returns. Both end with a check of
// the sync log.
TEST(EffectEngine, RunsAStoreLocalOperationToItsReceipt) {
  ProbeStore s;
  engine::testing::ManualRuntime runtime(t(10));
  SqliteStore& store = s.routed();
  const engine::OperationEngine engine(store, store, store, runtime, journal::system_core());

  const contracts::Plan plan = Samples::day_create(1, t0());
  const auto outcome = engine.dispatch_plan(plan, types::OperationOrigin::manual());
  ASSERT_TRUE(outcome.has_value());
  const auto* terminal = std::get_if<engine::TerminalOutcome>(&outcome->v);
  ASSERT_NE(terminal, nullptr);
  EXPECT_EQ(terminal->receipt.outcome, ReceiptOutcome::Succeeded);
  EXPECT_EQ(terminal->receipt.verification,
            contracts::ReceiptVerification::TransactionalProjection);
  // The operation has not run before, so its result must come from this execution and not from a
  // stored receipt.
  EXPECT_FALSE(terminal->replayed);

  const auto record = store.lookup(engine::ByOperation{plan.operation_id()});
  // Two layers are checked: the lookup worked, and it found a record.
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->state, OperationState::Succeeded);
  ASSERT_TRUE((*record)->evidence.has_value());
  // The expected result is worked out from the evidence in the journal, so the receipt, the record
  // and the returned projection are all held to what was stored.
  const engine::VerifiedEffect expected = Samples::verified_for(*(*record)->evidence);
  EXPECT_EQ(terminal->projection, expected.projection);
  EXPECT_EQ((*record)->projection, expected.projection);
  EXPECT_EQ(terminal->receipt.observed, expected.observed);
  const auto receipt = store.receipt(plan.operation_id());
  ASSERT_TRUE(receipt && *receipt);
  EXPECT_EQ(**receipt, terminal->receipt);

  // The task's change was recorded with the execution, once.
  store.with_connection([&](sql::Connection& db) {
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM effect_probe"), 1);
    // The change id is derived from the operation id, so the expected value can be computed
    // without reading it from the store first.
    EXPECT_EQ(query_text(db, "SELECT change_id FROM sync_outbox"),
              sync::local_change_id(plan.operation_id()).to_string());
  });
  EXPECT_TRUE(store.with_connection(
      [](sql::Connection& db) { return sync::verify_sync_log(db).has_value(); }));
}

// A change from a paired device is applied by an operation with the origin
// "sync" through the handle that admitted it; its execution records that
// very change in the inbox, and nothing in the outbox.
TEST(EffectEngine, AppliesAChangeFromAPairedDevice) {
  ProbeStore s;
  engine::testing::ManualRuntime runtime(t(10));
  const contracts::Plan plan = Samples::day_create(2, t0());
  // The plan's own task id is needed below, so that the incoming change names the task that the
  // plan creates.
  const auto& create = std::get<contracts::day::CreateTaskPlan>(plan.as<contracts::day::Plan>()->v);
  const std::string value =
      R"({"completedAt":null,"dayId":"2025-03-01","dueAt":null,"dueFiredAt":null,)"
      R"("state":"open","title":"Sample task 2"})";
  const contracts::Uuid peer = other_id(kEffect, 200);
  must(s.store().sync_pair(peer));
  // The author must be the peer paired above. With no bases, the change follows no earlier one for
  // this task.
  const sync::Change change{.change_id = other_id(kEffect, 201),
                            .entity = {sync::SyncEntityKind::Task, create.task_id.uuid()},
                            .author = peer,
                            .bases = {},
                            .schema = 1,
                            .deleted = false,
                            .value = value};

  SyncAdmission admission = must(s.routed().sync_incoming(change, {}, value));
  ASSERT_TRUE(std::holds_alternative<SyncAdmission::Admitted>(admission.v));
  // This is a reference into admission, which must therefore outlive the engine. Using s.routed()
  // here would leave out the handle tied to the admitted change.
  SqliteStore& store = std::get<SyncAdmission::Admitted>(admission.v).store;
  const engine::OperationEngine engine(store, store, store, runtime, journal::system_core());
  const auto outcome = engine.dispatch_plan(plan, types::OperationOrigin::sync());
  ASSERT_TRUE(outcome.has_value());
  const auto* terminal = std::get_if<engine::TerminalOutcome>(&outcome->v);
  ASSERT_NE(terminal, nullptr);
  EXPECT_EQ(terminal->receipt.outcome, ReceiptOutcome::Succeeded);

  store.with_connection([&](sql::Connection& db) {
    // Joining the two ids checks in one comparison that the inbox row links this change to this
    // operation.
    EXPECT_EQ(query_text(db, "SELECT change_id || ' ' || operation_id FROM sync_inbox"),
              change.change_id.to_string() + " " + plan.operation_id().to_string());
    EXPECT_EQ(query_text(db, "SELECT body FROM sync_changes"), must(sync::write_change(change)));
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM sync_outbox"), 0);
    EXPECT_TRUE(sync::verify_sync_log(db).has_value());
  });
  // Read through the plain handle, the change must be the task's only head.
  EXPECT_EQ(must(s.store().sync_heads(change.entity)), std::vector{change});
}

}  // namespace
}  // namespace kova::store::testing
