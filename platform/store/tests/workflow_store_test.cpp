// Workflow runs on a real store file: all-or-nothing inserts, stored rows
// that do not read back, step links and advances by revision, gate
// decisions and their outcomes, and the run's waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal_test_support.h"
#include "kova/contracts/context.h"
#include "kova/contracts/day.h"
#include "kova/contracts/social.h"
#include "kova/contracts/workflow.h"
#include "kova/routine_storage/workflows.h"
#include "kova/store/sqlite_store.h"
#include "store_test_support.h"

namespace kova::store::testing {
namespace workflow_store_test {

namespace c = kova::contracts;
namespace wf = kova::contracts::workflow;
namespace rs = kova::routine_storage;
using rs::GateDecisionOutcome;
using wf::WorkflowRunState;
using wf::WorkflowStepState;
using Step = wf::WorkflowStepDefinition;

// Shared by most tests as the run under test; the others take other_id(70, n) with a different n.
// Reusing it across tests is fine because each test gets its own fixture, and with it its own
// store file.
const c::Uuid kRun = other_id(70, 1);

Step ask() {
  return Step{Step::WaitUser{*wf::AskText::try_new("Опубликовать?")}};
}

// The task id is the same on each call, so two definitions that use this step carry an identical
// intent.
Step operation() {
  return Step{Step::Operation{c::Intent{c::day::Intent{
      c::day::CreateTaskIntent{other_id(71, 1), *c::day::TaskTitle::try_new("Купить хлеб"),
                               std::nullopt, std::nullopt, std::nullopt}}}}};
}

// A run with this step is listed by recent_social_workflow_runs; a run made of ask() alone is not.
Step social_reading() {
  return Step{Step::Observe{
      c::context::ObservationSource{c::context::SocialSource{
          c::social::Account{c::social::Platform::YouTube, "kova"}, "video-1", other_id(71, 3)}},
      c::context::DataKind::SocialStatistics, c::context::ContextPurpose::ReadSummary}};
}

// `n` picks the definition id and the version stays 1. Calls that leave `n` out share one id even
// when their steps differ, which the store accepts: a run's row holds its own definition_json.
// Pass a distinct `n` where two definitions must not be taken for each other.
wf::WorkflowDefinition definition(std::vector<Step> steps, std::uint32_t n = 1) {
  return *wf::WorkflowDefinition::try_new(other_id(72, n), 1, std::move(steps));
}

// The three empty fields are the step's links. They have to stay empty while the step is pending,
// or the insert is refused.
wf::WorkflowRunStep pending(std::uint8_t ordinal) {
  return {ordinal, WorkflowStepState::Pending, std::nullopt, std::nullopt, std::nullopt};
}

// Definition version and revision both start at 1, so the first link, advance or gate decision on
// such a run must expect revision 1. `steps` has to match the definition's steps in number and
// ordinal order, since the result of try_new is dereferenced unchecked.
wf::WorkflowRun run_of(const c::Uuid& id, const wf::WorkflowDefinition& d,
                       std::vector<wf::WorkflowRunStep> steps,
                       WorkflowRunState state = WorkflowRunState::Ready) {
  return *wf::WorkflowRun::try_new(id, d.definition_id(), 1, 1, state, d, t(0), t(0),
                                   std::move(steps));
}

// Counts through a connection of its own, so it sees what the store has committed to the file and
// not what a transaction still holds open.
std::int64_t count(const std::string& path, std::string_view query) {
  sql::Connection db = connect(path);
  return query_int(db, query);
}

class WorkflowStoreTest : public ::testing::Test {
 protected:
  // A run of three steps: a gate, an operation and a gate.
  wf::WorkflowRun stored_run() {
    // The tests rely on these positions: ordinals 0 and 2 can take a gate decision, ordinal 1 can
    // be linked to an operation.
    const wf::WorkflowDefinition d = definition({ask(), operation(), ask()});
    wf::WorkflowRun run = run_of(kRun, d, {pending(0), pending(1), pending(2)});
    // Throws because ASSERT_TRUE cannot be used in a function that returns a value; gtest reports
    // the exception as a failure of the test.
    if (!store_.insert_workflow_run(run, d)) throw std::runtime_error("run not stored");
    return run;
  }

  // The decision is tied to the definition and revision of the `run` passed in and expires at
  // t(60). After the run has moved, pass a freshly read copy, or the decision names an old
  // revision. `ordinal` is not checked here, so a test can aim at a step that is no gate. `n`
  // keeps decision ids apart within one test.
  rs::WorkflowGateDecision decision(const wf::WorkflowRun& run, std::uint8_t ordinal,
                                    rs::GateChoice choice, std::uint32_t n = 1) {
    return {rs::action_binding(run.definition()),
            other_id(73, n),
            run.run_id(),
            run.revision(),
            t(60),
            ordinal,
            choice};
  }

  // Stores the decision, then applies it at `now`. Storing succeeds even for a decision that does
  // not fit its run; the fit is judged when it is applied. A store error makes value() throw, so
  // tests that expect one call apply_workflow_gate_decision themselves.
  GateDecisionOutcome decide(const rs::WorkflowGateDecision& d, c::Timestamp now) {
    if (!store_.insert_workflow_decision(d)) throw std::runtime_error("decision not stored");
    return store_.apply_workflow_gate_decision(d, now).value();
  }

  // Must stay above store_: members are initialised in declaration order and store_ refers into
  // this one.
  JournalStore fixture_;
  SqliteStore& store_ = fixture_.store();
};

TEST_F(WorkflowStoreTest, RunReadsBackAndAFailedStepLeavesNothing) {
  const wf::WorkflowRun run = stored_run();
  EXPECT_EQ(store_.workflow_run(kRun).value(), run);
  // An unknown id is a successful read that holds no run, not an error.
  EXPECT_EQ(store_.workflow_run(other_id(70, 9)).value(), std::nullopt);
  EXPECT_EQ(store_.nonterminal_workflow_runs(10).value(), std::vector{kRun});

  // The second step carries a link while pending, which its table refuses.
  const wf::WorkflowDefinition d = definition({ask(), ask()}, 2);
  // Step 0 of this run is valid, so the refusal comes after part of the run could already have
  // been written. The count of 3 below is then just the steps of kRun, which shows that the run
  // row and step 0 were undone as well.
  wf::WorkflowRunStep linked = pending(1);
  linked.operation_id = other_id(74, 1);
  const c::Uuid refused = other_id(70, 2);
  EXPECT_EQ(store_.insert_workflow_run(run_of(refused, d, {pending(0), linked}), d).error(),
            sql::StoreError::Corrupt);
  EXPECT_EQ(store_.workflow_run(refused).value(), std::nullopt);
  EXPECT_EQ(count(fixture_.path(), "SELECT count(*) FROM workflow_steps"), 3);
  EXPECT_EQ(store_.recent_workflow_runs(100).value(), std::vector{kRun});

  // A handle bound to a work item that does not exist: an operation step's
  // intent cannot be taken in for it, so nothing of the run is kept.
  const SqliteStore bound = store_.for_work(c::WorkId{other_id(75, 1)}, 1);
  const c::Uuid for_work = other_id(70, 3);
  const wf::WorkflowDefinition with_operation = definition({operation()}, 3);
  EXPECT_EQ(
      bound.insert_workflow_run(run_of(for_work, with_operation, {pending(0)}), with_operation)
          .error(),
      sql::StoreError::NotFound);
  EXPECT_EQ(store_.workflow_run(for_work).value(), std::nullopt);
  // The same run id goes in after the failed attempt, which it could not if a row had been left
  // behind. A gate carries no intent, so the absent work item does not matter here.
  const wf::WorkflowDefinition gate_only = definition({ask()}, 4);
  EXPECT_TRUE(bound.insert_workflow_run(run_of(for_work, gate_only, {pending(0)}), gate_only));
}

TEST_F(WorkflowStoreTest, SocialRunsListTheUnfinishedFirst) {
  // A failed ASSERT_TRUE in here leaves the lambda, not the test; the listings below would then
  // fail on the absent run.
  const auto put = [&](const c::Uuid& id, std::vector<Step> steps, c::Timestamp at,
                       WorkflowRunState state) {
    const wf::WorkflowDefinition d = definition(std::move(steps));
    ASSERT_TRUE(store_.insert_workflow_run(
        *wf::WorkflowRun::try_new(id, d.definition_id(), 1, 1, state, d, at, at, {pending(0)}), d));
  };
  const c::Uuid yesterday = other_id(70, 1);
  const c::Uuid today = other_id(70, 2);
  put(yesterday, {social_reading()}, t(-86400), WorkflowRunState::WaitingTime);
  put(today, {social_reading()}, t(0), WorkflowRunState::Completed);
  put(other_id(70, 3), {ask()}, t(10), WorkflowRunState::Ready);
  // The run of yesterday comes first although it is older, because it is still waiting while the
  // one of today is completed. The third run has no social step and is left out. The plain listing
  // below goes by time alone: t(10), t(0), t(-86400).
  EXPECT_EQ(store_.recent_social_workflow_runs(10).value(), (std::vector{yesterday, today}));
  EXPECT_EQ(store_.recent_workflow_runs(10).value(),
            (std::vector{other_id(70, 3), today, yesterday}));
  EXPECT_EQ(store_.nonterminal_workflow_runs(10).value(),
            (std::vector{yesterday, other_id(70, 3)}));
}

TEST_F(WorkflowStoreTest, TheRecentListingsGiveAtMostSixtyFourRuns) {
  // Makes 66 runs, two more than the cap, each a second newer than the one before. Ids run from
  // other_id(72, 0) to other_id(72, 65), so the last one must lead.
  for (std::uint8_t n = 0; n < 66; ++n) {
    const wf::WorkflowDefinition d = definition({social_reading()});
    ASSERT_TRUE(store_.insert_workflow_run(
        *wf::WorkflowRun::try_new(other_id(72, n), d.definition_id(), 1, 1, WorkflowRunState::Ready,
                                  d, t(n), t(n), {pending(0)}),
        d));
  }
  EXPECT_EQ(store_.recent_social_workflow_runs(1000).value().size(), 64U);
  EXPECT_EQ(store_.recent_workflow_runs(1000).value().size(), 64U);
  EXPECT_EQ(store_.recent_social_workflow_runs(3).value().size(), 3U);
  // The newest first: the last run written leads both listings.
  EXPECT_EQ(store_.recent_social_workflow_runs(1).value(), (std::vector{other_id(72, 65)}));
}

TEST_F(WorkflowStoreTest, DamagedRowsFailTheRead) {
  struct Case {
    std::string_view name;
    std::string_view tamper;
    sql::StoreError failure;
  };
  // Two kinds of failure. A value that can be read but breaks a rule gives Corrupt: ordinal 16
  // fits in eight bits, yet is refused. A value too wide for its type gives Unavailable. The wide
  // numbers are chosen to look harmless if cut down: 258 would become 2, the very ordinal it
  // replaces, and 65536 would become 0. The binding case also sets the state to completed, since a
  // pending step may not carry a link.
  const Case cases[] = {
      {"capital state", "UPDATE workflow_steps SET state = 'Pending' WHERE ordinal = 0",
       sql::StoreError::Corrupt},
      {"g in a binding",
       "UPDATE workflow_steps SET state = 'completed', request_binding = "
       "'g000000000000000000000000000000000000000000000000000000000000000' WHERE ordinal = 0",
       sql::StoreError::Corrupt},
      {"ordinals 0 and 2", "DELETE FROM workflow_steps WHERE ordinal = 1",
       sql::StoreError::Corrupt},
      {"ordinal 16", "UPDATE workflow_steps SET ordinal = 16 WHERE ordinal = 2",
       sql::StoreError::Corrupt},
      // Past the width a column is read in: the read of the column fails.
      {"revision 2^32", "UPDATE workflow_runs SET revision = 4294967296",
       sql::StoreError::Unavailable},
      {"definition version 65536", "UPDATE workflow_runs SET definition_version = 65536",
       sql::StoreError::Unavailable},
      {"ordinal 258", "UPDATE workflow_steps SET ordinal = 258 WHERE ordinal = 2",
       sql::StoreError::Unavailable},
      {"ordinal -1", "UPDATE workflow_steps SET ordinal = -1 WHERE ordinal = 0",
       sql::StoreError::Unavailable},
  };
  for (const Case& c : cases) {
    // A new store for each case, so that damage does not add up and kRun can be inserted again.
    JournalStore fresh;
    const wf::WorkflowDefinition d = definition({ask(), operation(), ask()});
    ASSERT_TRUE(fresh.store().insert_workflow_run(
        run_of(kRun, d, {pending(0), pending(1), pending(2)}), d));
    // Rows as an older program or a damaged file might hold them.
    sql::Connection db = connect(fresh.path());
    // Applies to this connection alone. It lets the updates write values that the table's CHECK
    // constraints would otherwise turn away.
    exec(db, "PRAGMA ignore_check_constraints = ON;");
    exec(db, c.tamper);
    EXPECT_EQ(fresh.store().workflow_run(kRun).error(), c.failure) << c.name;
    // Only the run is refused: the store still opens.
    EXPECT_TRUE(admission::open(fresh.path())) << c.name;
  }

  // Upper-case digits in a stored binding are read.
  const wf::WorkflowRun run = stored_run();
  // The check constraints stay on for this connection, so the table itself admits the upper-case
  // text. The 64 digits make 32 bytes, and the pair "AA" gives 0xAA.
  sql::Connection db = connect(fixture_.path());
  exec(db, "UPDATE workflow_steps SET state = 'completed', request_binding = upper('" +
               std::string(64, 'a') + "') WHERE ordinal = 1");
  const auto read = store_.workflow_run(kRun).value();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->steps()[1].request_binding->bytes()[0], 0xAA);
}

TEST_F(WorkflowStoreTest, LinkAndAdvanceMoveOnlyFromTheExpectedRevision) {
  stored_run();
  const c::RequestBinding binding(c::RequestBinding::Bytes{1, 2, 3});
  EXPECT_EQ(store_.workflow_step_link(kRun, 1).value(), std::nullopt);
  // A stale revision changes nothing: the step stays pending.
  EXPECT_FALSE(
      store_.link_workflow_step(kRun, 1, 7, other_id(74, 1), other_id(74, 2), binding, 8).value());
  EXPECT_EQ(store_.workflow_run(kRun).value()->steps()[1].state, WorkflowStepState::Pending);
  EXPECT_TRUE(
      store_.link_workflow_step(kRun, 1, 1, other_id(74, 1), other_id(74, 2), binding, 2).value());
  // Revision 2 is current here, so the refusal comes from the step, which is already linked.
  EXPECT_FALSE(
      store_.link_workflow_step(kRun, 1, 2, other_id(74, 1), other_id(74, 2), binding, 3).value());
  EXPECT_EQ(store_.workflow_step_link(kRun, 1).value(),
            (std::pair{other_id(74, 1), other_id(74, 2)}));
  const auto linked = store_.workflow_run(kRun).value();
  // Linking a step also takes the run from Ready to Running.
  EXPECT_EQ(linked->state(), WorkflowRunState::Running);
  EXPECT_EQ(linked->revision(), 2U);
  EXPECT_EQ(linked->steps()[1].request_binding, binding);

  EXPECT_TRUE(store_
                  .advance_workflow_step(kRun, 1, WorkflowStepState::Completed,
                                         WorkflowRunState::Running, 2, 3, t(5))
                  .value());
  // A completed step does not move again.
  EXPECT_FALSE(store_
                   .advance_workflow_step(kRun, 1, WorkflowStepState::Failed,
                                          WorkflowRunState::Running, 3, 4, t(6))
                   .value());
  // Given t(1), earlier than the t(5) of the advance above, to test that updated_at keeps the
  // later time.
  ASSERT_TRUE(store_.set_workflow_run_state(kRun, WorkflowRunState::Cancelled, 3, 4, t(1)).value());
  // Revision 4 is current and step 2 is still pending, so what refuses this is the cancelled run.
  EXPECT_FALSE(store_
                   .advance_workflow_step(kRun, 2, WorkflowStepState::Completed,
                                          WorkflowRunState::Running, 4, 5, t(7))
                   .value());
  const auto cancelled = store_.workflow_run(kRun).value();
  EXPECT_EQ(cancelled->state(), WorkflowRunState::Cancelled);
  EXPECT_EQ(cancelled->updated_at(), t(5));  // never moves back
  EXPECT_EQ(cancelled->steps()[2].state, WorkflowStepState::Pending);
}

TEST_F(WorkflowStoreTest, GateDecisionOutcomes) {
  const wf::WorkflowRun run = stored_run();
  // Gives 1 once the decision has been used. 0 means unused, but also that no such row exists.
  const auto consumed = [&](std::uint32_t n) {
    return count(fixture_.path(), "SELECT count(*) FROM workflow_decisions WHERE decision_id = '" +
                                      other_id(73, n).to_string() +
                                      "' AND consumed_at IS NOT NULL");
  };

  // Another definition's binding, and an "operation" step: refused, unconsumed.
  rs::WorkflowGateDecision foreign = decision(run, 0, rs::GateChoice::Approve, 1);
  foreign.action_binding = rs::action_binding(definition({ask()}, 5));
  EXPECT_EQ(decide(foreign, t(10)), GateDecisionOutcome::Mismatch);
  EXPECT_EQ(consumed(1), 0);
  EXPECT_EQ(decide(decision(run, 1, rs::GateChoice::Approve, 2), t(10)),
            GateDecisionOutcome::Mismatch);
  EXPECT_EQ(consumed(2), 0);
  // At its expiry exactly.
  EXPECT_EQ(decide(decision(run, 0, rs::GateChoice::Approve, 3), t(60)),
            GateDecisionOutcome::Expired);
  // A stored expected revision or step ordinal past the width it is read in
  // fails the read of the decision; it stays unconsumed.
  sql::Connection db = connect(fixture_.path());
  exec(db, "PRAGMA ignore_check_constraints = ON;");
  // Cut to their widths, 4294967297 would become 1, the run's real revision, and 256 would become
  // 0, a real gate. A narrowing read would therefore apply these decisions instead of failing. The
  // `far` object stays valid and just its row is altered, so the outcome shows that the stored row
  // is read.
  for (const auto& [n, tamper] :
       {std::pair<std::uint32_t, std::string_view>{6, "expected_revision = 4294967297"},
        {7, "step_ordinal = 256"}}) {
    const rs::WorkflowGateDecision far = decision(run, 0, rs::GateChoice::Approve, n);
    ASSERT_TRUE(store_.insert_workflow_decision(far));
    exec(db, "UPDATE workflow_decisions SET " + std::string(tamper) + " WHERE decision_id = '" +
                 other_id(73, n).to_string() + "'");
    EXPECT_EQ(store_.apply_workflow_gate_decision(far, t(10)).error(), sql::StoreError::Unavailable)
        << tamper;
    EXPECT_EQ(consumed(n), 0) << tamper;
  }

  // Still expects revision 1, which holds because none of the refused decisions above moved the
  // run.
  const rs::WorkflowGateDecision approve = decision(run, 0, rs::GateChoice::Approve, 4);
  EXPECT_EQ(decide(approve, t(10)), GateDecisionOutcome::Applied);
  // A consumed decision is no longer found, so applying it twice cannot move the run twice.
  EXPECT_EQ(store_.apply_workflow_gate_decision(approve, t(11)).value(),
            GateDecisionOutcome::Missing);
  EXPECT_EQ(consumed(4), 1);
  auto after = store_.workflow_run(kRun).value();
  EXPECT_EQ(after->state(), WorkflowRunState::Running);
  EXPECT_EQ(after->revision(), 2U);
  EXPECT_EQ(after->steps()[0].state, WorkflowStepState::Completed);

  // Declining the last gate cancels the run, skips the step and clears the waits.
  const std::vector<rs::WorkflowWait> waits = {{rs::WaitKind::User, t(12)}};
  ASSERT_TRUE(store_.set_workflow_waits(kRun, waits));
  // Built from `after`, which is at revision 2, rather than from `run`, still at 1. Step 1 is
  // pending at this point: declining a later gate does not wait for the steps before it.
  EXPECT_EQ(decide(decision(*after, 2, rs::GateChoice::Decline, 5), t(12)),
            GateDecisionOutcome::Applied);
  after = store_.workflow_run(kRun).value();
  EXPECT_EQ(after->state(), WorkflowRunState::Cancelled);
  EXPECT_EQ(after->steps()[2].state, WorkflowStepState::Skipped);
  EXPECT_EQ(count(fixture_.path(), "SELECT count(*) FROM workflow_waits"), 0);
}

// A stored run id that is not a UUID: every run listing, the live-run and the
// due-wait listings of the wake-up pass included, refuses it as damaged stored
// data (Corrupt), so that a damaged row never reads as a passing outage.
TEST_F(WorkflowStoreTest, ARunIdThatIsNotAUuidFailsTheListings) {
  // A social step and the Ready state, both copied into the damaged row below, bring that row into
  // the social and the live listings too.
  const wf::WorkflowDefinition d = definition({social_reading()});
  ASSERT_TRUE(store_.insert_workflow_run(run_of(kRun, d, {pending(0)}), d));
  // Has the 36 characters of a UUID's text, so it is the characters and not the length that are
  // wrong.
  const std::string bad(36, 'z');
  sql::Connection db = connect(fixture_.path());
  exec(db, "INSERT INTO workflow_runs SELECT '" + bad +
               "', definition_id, definition_version, revision, state, definition_json, "
               "created_at, updated_at FROM workflow_runs");
  // Due at t(1), before the t(10) the listing is asked about.
  exec(db, "INSERT INTO workflow_waits (run_id, kind, wake_at) VALUES ('" + bad + "', 'time', '" +
               rs::time_text(t(1)) + "')");

  struct Case {
    std::string_view listing;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    std::expected<std::vector<c::Uuid>, sql::StoreError> (*list)(const SqliteStore&);
    sql::StoreError failure;
  };
  const Case cases[] = {
      {"workflow_waits_due", [](const SqliteStore& s) { return s.workflow_waits_due(t(10), 10); },
       sql::StoreError::Corrupt},
      {"nonterminal_workflow_runs",
       [](const SqliteStore& s) { return s.nonterminal_workflow_runs(10); },
       sql::StoreError::Corrupt},
      {"recent_workflow_runs", [](const SqliteStore& s) { return s.recent_workflow_runs(10); },
       sql::StoreError::Corrupt},
      {"recent_social_workflow_runs",
       [](const SqliteStore& s) { return s.recent_social_workflow_runs(10); },
       sql::StoreError::Corrupt},
  };
  for (const Case& c : cases) {
    // In the run listings the valid kRun stands beside the damaged row; one bad id fails the whole
    // listing instead of being skipped.
    const auto listed = c.list(store_);
    ASSERT_FALSE(listed.has_value()) << c.listing;
    EXPECT_EQ(listed.error(), c.failure) << c.listing;
  }
}

TEST_F(WorkflowStoreTest, WaitsKeepOnePerKindAndWakeAtExactlyTheirTime) {
  stored_run();
  const c::Uuid second = other_id(70, 2);
  const wf::WorkflowDefinition d = definition({ask()}, 2);
  ASSERT_TRUE(store_.insert_workflow_run(run_of(second, d, {pending(0)}), d));

  const std::vector<rs::WorkflowWait> both = {
      {rs::WaitKind::Time, t(30)}, {rs::WaitKind::User, t(1)}, {rs::WaitKind::Time, t(90)}};
  ASSERT_TRUE(store_.set_workflow_waits(kRun, both));
  const std::vector<rs::WorkflowWait> later = {{rs::WaitKind::Time, t(40)}};
  ASSERT_TRUE(store_.set_workflow_waits(second, later));
  // Three rows for four waits: kRun keeps one time wait and one user wait, `second` its time wait.
  EXPECT_EQ(count(fixture_.path(), "SELECT count(*) FROM workflow_waits"), 3);

  // The user wait at t(1) is long past, yet kRun is not listed: a user wait does not make a run
  // due. At t(30) it is, so of its two time waits the one at t(30) was kept, not the one at t(90).
  EXPECT_EQ(store_.workflow_waits_due(t(29), 10).value(), std::vector<c::Uuid>{});
  EXPECT_EQ(store_.workflow_waits_due(t(30), 10).value(), std::vector{kRun});
  EXPECT_EQ(store_.workflow_waits_due(t(40), 10).value(), (std::vector{kRun, second}));

  // A wait the table refuses fails the replacement and the old waits stay.
  store_.with_connection([](sql::Connection& db) {
    must(
        db.execute_batch("CREATE TEMP TRIGGER refuse_user_wait BEFORE INSERT ON workflow_waits "
                         "WHEN NEW.kind = 'user' BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  });
  EXPECT_EQ(store_.set_workflow_waits(kRun, both).error(), sql::StoreError::Corrupt);
  EXPECT_EQ(count(fixture_.path(), "SELECT count(*) FROM workflow_waits"), 3);
  // An empty list clears the run's waits. No user wait is inserted, so the trigger stays quiet,
  // and the wait of `second` is untouched.
  EXPECT_EQ(store_.set_workflow_waits(kRun, {}).has_value(), true);
  EXPECT_EQ(store_.workflow_waits_due(t(40), 10).value(), std::vector{second});
}

}  // namespace workflow_store_test
}  // namespace kova::store::testing
