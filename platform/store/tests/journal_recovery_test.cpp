// A process that dies between claiming an operation and finishing it: after
// a restart the engine's recovery ends the operation "unknown", once. The
// recovery pages' query reads the unfinished rows only.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "journal_test_support.h"
#include "kova/engine/core_services.h"
#include "kova/engine/engine.h"
#include "kova/store/journal_columns.h"

namespace kova::store::testing {
namespace {

using engine::testing::ManualRuntime;
using engine::testing::ScriptedExecutor;
using engine::testing::ScriptedVerifier;

// Opens the store, dispatches `plan` through the engine and dies inside the
// effect's execution, after the claim was committed. Never returns.
[[noreturn]] void dispatch_and_die(const std::string& path, const contracts::Plan& plan) {
  auto store = admission::open(path);
  if (!store) _exit(3);
  ManualRuntime runtime(t(1));
  ScriptedExecutor executor;
  executor.set_default([](const contracts::Effect&, const engine::EvidenceId&,
                          contracts::Timestamp) -> engine::ExecutionOutcome { _exit(0); });
  ScriptedVerifier verifier;
  const engine::SystemCoreServices core;
  const engine::OperationEngine engine(*store, executor, verifier, runtime, core);
  (void)engine.dispatch_plan(plan, types::OperationOrigin::manual());
  _exit(4);  // the executor was never reached
}

TEST(JournalRecovery, AClaimLeftByADeadProcessEndsUnknownOnce) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  const contracts::Plan plan = Samples::day_create(1, t0());

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) dispatch_and_die(path, plan);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  SqliteStore store = must(admission::open(path));
  auto left = store.lookup(engine::ByOperation{plan.operation_id()});
  ASSERT_TRUE(left.has_value() && left->has_value());
  ASSERT_EQ((*left)->state, OperationState::Claimed);

  ManualRuntime runtime(t(60));
  ScriptedExecutor executor;
  ScriptedVerifier verifier;
  const engine::SystemCoreServices core;
  const engine::OperationEngine engine(store, executor, verifier, runtime, core);

  auto first = engine.recover_interrupted_from(std::nullopt);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->processed, 1U);
  EXPECT_EQ(first->terminal, 1U);
  EXPECT_EQ(first->unrecovered, 0U);
  EXPECT_FALSE(first->next);
  EXPECT_EQ(executor.calls(), 0U);  // nothing is run again

  auto ended = store.lookup(engine::ByOperation{plan.operation_id()});
  ASSERT_TRUE(ended.has_value() && ended->has_value());
  const JournalRecord& record = **ended;
  EXPECT_EQ(record.state, OperationState::Unknown);
  ASSERT_TRUE(record.receipt);
  EXPECT_EQ(record.receipt->outcome, ReceiptOutcome::Unknown);
  EXPECT_EQ(record.receipt->created_at, t(60));
  EXPECT_EQ(record.claim_token, (*left)->claim_token);

  auto second = engine.recover_interrupted_from(std::nullopt);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->processed, 0U);
  auto still = store.lookup(engine::ByOperation{plan.operation_id()});
  ASSERT_TRUE(still.has_value() && still->has_value());
  EXPECT_TRUE(**still == record);

  // The next start reads the ended operation back as well.
  EXPECT_TRUE(admission::open(path).has_value());
}

// The recovery pages read the unfinished rows from their partial index
// alone, by state and rowid range: the ended rows, however many, are never
// read, nor is any row's record before its rowid is known.
TEST(JournalRecovery, PagesReadTheUnfinishedRowsFromTheirIndexAlone) {
  TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  { must(admission::open(path)); }
  sql::Connection db = connect(path);
  sql::Statement plan =
      must(db.prepare("EXPLAIN QUERY PLAN " + std::string(journal::unfinished_rows_sql())));
  std::string details;
  while (must(plan.step())) details += must(plan.column_text(3)) + "\n";
  EXPECT_NE(details.find("SEARCH operation_journal USING COVERING INDEX "
                         "operation_journal_unfinished (state=? AND rowid>? AND rowid<?)"),
            std::string::npos)
      << details;
  EXPECT_EQ(details.find("SCAN"), std::string::npos) << details;
}

}  // namespace
}  // namespace kova::store::testing
