// The answers about operations through the real engine on a real store:
// bridge connections (which always ask the user first) fill the journal, and
// an adapter records what reached the browser.
#include "kova/node_host/decisions.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "effects_test_support.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/os/native/executor.h"
#include "kova/store/journal_columns.h"

namespace decisions_test {

using namespace kova;
using namespace kova::node_host;
using namespace kova::node_host::testing;
using namespace kova::node_host::decisions;
namespace c = contracts;
namespace cw = contracts::web;

// Checks how pending operations are listed, how recent ones are paged, how a confirmation is
// carried out and how many submissions may be outstanding. The fixture's awaiting dispatches
// bridge connections that stop at the user's question, which gives the journal rows the store
// tests work on. Planning happens at at(10) and deciding at at(20), through plain functions handed
// over as pointers. The tests call the page and decision functions directly or through
// run_decision_job, whose answer is a variant holding the result for that job. The gate test at
// the end needs no store.
c::Timestamp planning_clock() noexcept {
  return at(10);
}
// Later than planning_clock, so that a decision comes after the plan it decides on.
c::Timestamp deciding_clock() noexcept {
  return at(20);
}

class Decisions : public HostStoreTest {
 protected:
  // Puts `count` bridge connections in the journal, each waiting for the
  // user; gives their operation ids in journal order.
  std::vector<c::OperationId> awaiting(int count) {
    // A dispatch that fails is reported but adds no id, so the list can be shorter than count;
    // tests that index into it check the size or a page built from it.
    std::vector<c::OperationId> ids;
    HostEffects effects = HostEffects::assemble(*store_, native());
    for (int i = 0; i < count; ++i) {
      // A new id for each round makes the connections separate operations. The same id goes into
      // the intent and its planning context.
      const c::Uuid intent_id = c::Uuid::new_v4();
      const c::Intent intent{cw::Intent{cw::BridgeConnectIntent{intent_id, 60}}};
      auto status = dispatch_intent(
          effects, intent,
          host_effects::planning_context(intent_id, at(10), host_effects::NoBinding{}),
          core::WebContext{}, &planning_clock);
      EXPECT_TRUE(status && status->is_pending());
      if (status) ids.push_back(status->operation_id());
    }
    return ids;
  }
  // Each call makes a new NativeEffects, but all of them share adapter_, so its record covers the
  // whole test.
  NativeEffects native() { return NativeEffects{dir_.path(), adapter_}; }
  DecisionSetting setting(c::Timestamp (*clock)() noexcept = &deciding_clock) {
    return DecisionSetting{.native = native(), .clock = clock};
  }
  // Shared ownership lets a test read the recorded requests after the effects that used the
  // adapter are gone.
  std::shared_ptr<RecordingAdapter> adapter_ = std::make_shared<RecordingAdapter>();
};

TEST_F(Decisions, PendingOperationsComeThirtyTwoToAPageThroughTheCursor) {
  const auto empty = pending_page(*store_, std::nullopt, setting());
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->operations.empty());
  EXPECT_FALSE(empty->next_cursor);

  // One more than a page holds, so the first page is full and the second has a single operation.
  const auto ids = awaiting(33);
  const auto first = pending_page(*store_, std::nullopt, setting());
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->operations.size(), 32U);
  EXPECT_EQ(first->operations.front().operation_id, ids.front());
  EXPECT_EQ(first->operations.back().state, c::OperationState::AwaitingConfirmation);
  ASSERT_TRUE(first->next_cursor);
  // The cursor holds the snapshot, here the 33 rows present when paging began, then the last row
  // listed, 32, and that row's operation id. Since ids counts from 0, row 32 is ids[31].
  EXPECT_EQ(*first->next_cursor, "kova.pending-operation.cursor.v1:33:32:" + ids[31].to_string());

  // One admitted after the first page stays out of this sequence.
  awaiting(1);
  // The journal now has 34 rows, but the snapshot of 33 bounds this page, so it ends with ids[32]
  // and gives no further cursor.
  const auto second = pending_page(*store_, *first->next_cursor, setting());
  ASSERT_TRUE(second.has_value());
  ASSERT_EQ(second->operations.size(), 1U);
  EXPECT_EQ(second->operations[0].operation_id, ids[32]);
  EXPECT_FALSE(second->next_cursor);

  // Just the part after the last colon, the operation id, is put in upper case; the prefix and the
  // numbers stay right.
  std::string upper = *first->next_cursor;
  for (auto at = upper.rfind(':') + 1; at < upper.size(); ++at) {
    upper[at] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[at])));
  }
  const std::string id = ids[31].to_string();
  // A cursor is taken in the one form the page itself writes. A plus sign, a leading zero or an
  // extra part is refused, and so is a snapshot of 99 with 34 rows, or row 31 paired with the id
  // of row 32.
  for (const std::string& bad : {upper, "kova.pending-operation.cursor.v1:+33:32:" + id,
                                 "kova.pending-operation.cursor.v1:033:32:" + id,
                                 "kova.pending-operation.cursor.v1:33:32:" + id + ":5",
                                 "kova.pending-operation.cursor.v1:99:32:" + id,
                                 "kova.pending-operation.cursor.v1:33:31:" + id,
                                 // its last row lies past its own snapshot
                                 "kova.pending-operation.cursor.v1:32:33:" + ids[32].to_string()}) {
    // A bad cursor is an error; it does not quietly start again from the first page.
    EXPECT_EQ(pending_page(*store_, bad, setting()), std::unexpected(JobError::Storage)) << bad;
  }
}

// A journal row that no longer reads is left out of the page and counted;
// the operations around it are listed as before.
TEST_F(Decisions, AnUnreadableJournalRowIsSkippedAndCounted) {
  // The set text is SQL joined into the statement, since a column name cannot be bound as a
  // parameter; the operation id is bound.
  struct Case {
    const char* name;
    const char* set;
  };
  const std::vector<Case> cases = {
      {"a plan that does not parse", "plan_json = '{'"},
      {"a prepared effect that does not parse", "effect_json = '{'"},
  };
  // Each case breaks the middle one of three operations.
  std::vector<c::OperationId> listed;
  // Broken rows stay in the journal, so the second round adds its operations behind one that no
  // longer reads.
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const auto ids = awaiting(3);
    ASSERT_EQ(ids.size(), 3U);
    store_->with_connection([&](sql::Connection& db) {
      auto update = db.prepare(std::string("UPDATE operation_journal SET ") + each.set +
                               " WHERE operation_id = ?1");
      ASSERT_TRUE(update.has_value());
      ASSERT_TRUE(update->bind(ids[1].to_string()).has_value());
      ASSERT_TRUE(update->execute().has_value());
    });
    listed.push_back(ids[0]);
    listed.push_back(ids[2]);
  }
  // Six operations were added and two broken: the page shows ids 0 and 2 of each round, in journal
  // order, and reports 2 skipped.
  const auto page = pending_page(*store_, std::nullopt, setting());
  ASSERT_TRUE(page.has_value());
  std::vector<c::OperationId> shown;
  for (const c::PendingOperation& operation : page->operations) {
    shown.push_back(operation.operation_id);
  }
  EXPECT_EQ(shown, listed);
  EXPECT_EQ(page->skipped, cases.size());
  EXPECT_FALSE(page->next_cursor);
}

TEST_F(Decisions, APendingRowGivesWhatItsPlanNamesAndARowNotPendingFailsTheStep) {
  const auto ids = awaiting(1);
  const auto stored = texts("SELECT plan_json FROM operation_journal ORDER BY rowid");
  ASSERT_EQ(stored.size(), 1U);
  // The plan is read back from the journal, so the rows built below hold a real plan whose ids can
  // be compared.
  const auto plan = store::journal::read_column<c::Plan>(stored[0]);
  ASSERT_TRUE(plan.has_value());
  struct Case {
    c::OperationState kind;
    bool pending;
  };
  // The four states with work still ahead count as pending; states before planning is finished and
  // states that have ended do not.
  const std::vector<Case> cases = {
      {c::OperationState::AwaitingConfirmation, true},
      {c::OperationState::Prepared, true},
      {c::OperationState::Claimed, true},
      {c::OperationState::Observed, true},
      {c::OperationState::Received, false},
      {c::OperationState::Planned, false},
      {c::OperationState::Succeeded, false},
      {c::OperationState::Failed, false},
      {c::OperationState::Unknown, false},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(static_cast<int>(each.kind));
    const PendingPlanRow row{.kind = each.kind, .plan = *plan};
    // The row is given a kind and a plan, so the ids in the item have to come from the plan. A row
    // in a wrong state fails the whole step, unlike an unreadable one, which pending_page skips.
    const auto items = pending_plan_items({row});
    if (!each.pending) {
      EXPECT_EQ(items, std::unexpected(JobError::Storage));
      // One such row fails the rows before it too.
      EXPECT_EQ(pending_plan_items({PendingPlanRow{c::OperationState::Prepared, *plan}, row}),
                std::unexpected(JobError::Storage));
      continue;
    }
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 1U);
    const PendingPlanItem& item = items->front();
    EXPECT_EQ(item.operation_id, ids[0]);
    EXPECT_EQ(item.intent_id, plan->intent_id());
    EXPECT_EQ(item.plan_id, plan->plan_id());
    EXPECT_EQ(item.capability, plan->capability());
    EXPECT_EQ(item.request_binding, plan->request_binding());
    EXPECT_EQ(item.kind, each.kind);
  }
  // The page's operation is the one its plan names.
  const auto page = pending_page(*store_, std::nullopt, setting());
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->operations.size(), 1U);
  EXPECT_EQ(page->operations[0].plan_id, plan->plan_id());
  EXPECT_EQ(page->operations[0].request_binding, plan->request_binding());
}

TEST_F(Decisions, TheRecentPageHoldsSixtyFourNewestFirst) {
  // One more than the page of 64. Newest first, the page runs from ids[64] down to ids[1].
  const auto ids = awaiting(65);
  const auto job = run_decision_job(*store_, RecentPageJob{}, setting());
  const auto& recent = std::get<std::expected<RecentPage, JobError>>(job);
  ASSERT_TRUE(recent.has_value());
  ASSERT_EQ(recent->page.entries.size(), 64U);
  EXPECT_EQ(recent->page.entries.front().operation_id, ids.back());
  ASSERT_TRUE(recent->page.next_before);
  // next_before carries on from the last entry, leaving the oldest operation, ids[0], for the
  // second page.
  const auto rest = recent_page(*store_, recent->page.next_before);
  ASSERT_TRUE(rest.has_value());
  ASSERT_EQ(rest->entries.size(), 1U);
  EXPECT_EQ(rest->entries[0].operation_id, ids.front());
}

TEST_F(Decisions, AConfirmationIsAppliedOnceAndTheStatusFollowsIt) {
  const auto ids = awaiting(1);
  ASSERT_EQ(ids.size(), 1U);
  // The outer result tells whether the store could be read, the inner one whether the operation
  // exists, so both are checked.
  const auto before = operation_status(*store_, ids[0], setting());
  ASSERT_TRUE(before.has_value() && before->has_value());
  ASSERT_TRUE((*before)->is_pending());
  const auto& confirmation = (*before)->confirmation();
  ASSERT_TRUE(confirmation);
  // The answer names the confirmation as well as the operation, both taken from what the pending
  // status offered.
  const c::ConfirmationIntent confirm{
      c::ConfirmIntent{confirmation->descriptor.confirmation_id, ids[0]}};

  const auto first = run_decision_job(*store_, DecideJob{confirm}, setting());
  const auto& decided = std::get<StatusAnswer>(first);
  ASSERT_TRUE(decided.has_value() && decided->has_value());
  // Ended (this adapter proves no bridge session, so the receipt cannot say
  // "succeeded"), after exactly one hand-over.
  ASSERT_FALSE((*decided)->is_pending());
  // Repeating the same confirmation returns the status already reached. The adapter's single
  // request shows that the effect was not handed over again.
  const auto again = decide(*store_, confirm, setting());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *decided);
  EXPECT_EQ(adapter_->requests.size(), 1U);

  // An id the journal does not know is a normal answer with no status, not an error.
  const auto unknown = operation_status(*store_, c::Uuid::new_v4(), setting());
  ASSERT_TRUE(unknown.has_value());
  EXPECT_FALSE(unknown->has_value());
  EXPECT_TRUE(pending_page(*store_, std::nullopt, setting())->operations.empty());
}

TEST(SubmissionGate, TheSixtyFifthOutstandingSubmissionIsRefused) {
  std::vector<c::OperationId> sent;
  // The callback stands in for the worker; returning true means it took the submission.
  SubmissionGate gate([&sent](const c::OperationId& id) {
    sent.push_back(id);
    return true;
  });
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(gate.submit(c::Uuid::new_v4()));
  EXPECT_FALSE(gate.submit(c::Uuid::new_v4()));
  // The refused submission was stopped before the callback, so 64 ids were sent and not 65.
  EXPECT_EQ(sent.size(), 64U);
  // One release frees one slot: 64 falls to 63, and the next submission brings it back to 64.
  gate.release();
  EXPECT_TRUE(gate.submit(c::Uuid::new_v4()));
  EXPECT_EQ(gate.outstanding(), 64U);

  // A worker that takes nothing gives every slot back.
  SubmissionGate closed([](const c::OperationId&) { return false; });
  // The slot is taken back when the callback returns false; otherwise refused submissions would
  // slowly fill the gate.
  EXPECT_FALSE(closed.submit(c::Uuid::new_v4()));
  EXPECT_EQ(closed.outstanding(), 0U);
  // A gate made without a callback refuses too, rather than calling an empty function.
  EXPECT_FALSE(SubmissionGate{}.submit(c::Uuid::new_v4()));
}

}  // namespace decisions_test
