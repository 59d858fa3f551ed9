#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/envelope.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/engine.h"
#include "kova/local_domains/runtime.h"
#include "kova/local_domains/tasks.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/sync.h"
#include "kova/store/testing/new_store.h"
#include "kova/tasks/planning.h"
#include "kova/tasks/value.h"
#include "kova/tasks_module/module.h"
#include "kova/testkit/temp_dir.h"

namespace kova::local_domains {
namespace task_sync_test {

namespace cd = contracts::day;
using contracts::ReceiptOutcome;
using contracts::Uuid;
using sql::StoreError;
using store::sync::Change;

const contracts::CivilDate kDay = *contracts::CivilDate::from_ymd(2026, 3, 7);

void install_day_domain() {
  static const bool installed = core::register_domain(tasks_module::module());
  ASSERT_TRUE(installed);
}

std::int64_t journal_rows(const store::SqliteStore& store) {
  return store.with_connection([](sql::Connection& db) -> std::int64_t {
    auto s = db.prepare("SELECT count(*) FROM operation_journal");
    if (!s || !s->step_row()) return -1;
    return s->column_int64(0).value_or(-1);
  });
}

// Two devices, each with its own store file, paired with each other; a
// change made on `a` is received on `b`.
class TaskReceiving : public ::testing::Test {
 protected:
  void SetUp() override {
    install_day_domain();
    a_.emplace(*store::testing::open_new_store(dir_.file("a.sqlite3")));
    b_.emplace(*store::testing::open_new_store(dir_.file("b.sqlite3")));
    a_id_ = *a_->sync_identity();
    b_id_ = *b_->sync_identity();
    ASSERT_TRUE(a_->sync_pair(b_id_));
    ASSERT_TRUE(b_->sync_pair(a_id_));
  }

  // Runs a day-task intent on `a`; its newest outgoing change.
  Change on_a(cd::Intent intent, const contracts::TaskId& task) {
    auto ran = Tasks(*a_).submit(std::move(intent), task, kDay, types::OperationOrigin::manual());
    EXPECT_EQ(ended_outcome(ran), ReceiptOutcome::Succeeded);
    auto pending = a_->sync_pending(b_id_);
    if (!pending || pending->empty()) {
      ADD_FAILURE() << "no change pending on a";
      return Change{};
    }
    return pending->back();
  }

  Change create_on_a(const contracts::TaskId& task, const char* title) {
    return on_a(cd::Intent{cd::CreateTaskIntent{Uuid::new_v4(), *cd::TaskTitle::try_new(title),
                                                std::nullopt, std::nullopt, std::nullopt}},
                task);
  }

  std::optional<cd::TaskProjection> on_b(const contracts::TaskId& task) {
    return Tasks(*b_).task(task).value();
  }

  testkit::TempDir dir_;
  std::optional<store::SqliteStore> a_;
  std::optional<store::SqliteStore> b_;
  Uuid a_id_;
  Uuid b_id_;
};

TEST_F(TaskReceiving, ANewTaskIsCreatedOnceWithTheOriginSync) {
  const contracts::TaskId task{Uuid::new_v4()};
  const Change change = create_on_a(task, "купить хлеб");
  EXPECT_EQ(change.author, a_id_);

  EXPECT_EQ(receive_change(*b_, change), ReceiptOutcome::Succeeded);
  const auto held = on_b(task);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->title.str(), "купить хлеб");
  EXPECT_EQ(held->day_id, kDay);

  // The operation that applied it came from sync, under the receive identifier.
  const Uuid receive = Uuid::new_v5(
      b_id_, std::string_view(reinterpret_cast<const char*>(change.change_id.bytes().data()), 16));
  auto record = b_->lookup(engine::ByIntent{receive});
  ASSERT_TRUE(record && *record);
  EXPECT_EQ(b_->with_connection([&](sql::Connection& db) {
    auto s = db.prepare("SELECT origin FROM operation_journal WHERE operation_id = ?1");
    EXPECT_TRUE(s && s->bind((*record)->plan.operation_id().to_string()) && s->step_row());
    return s->column_text(0).value_or("");
  }),
            "sync");

  // The same change again reports the first outcome and runs nothing.
  const std::int64_t rows = journal_rows(*b_);
  EXPECT_EQ(receive_change(*b_, change), ReceiptOutcome::Succeeded);
  EXPECT_EQ(journal_rows(*b_), rows);
  // Nothing comes back to the author: an applied change is not b's own.
  EXPECT_TRUE(b_->sync_pending(a_id_)->empty());
}

TEST_F(TaskReceiving, ADeletionMadeOnOneDeviceRemovesTheTaskOnTheOther) {
  const contracts::TaskId task{Uuid::new_v4()};
  ASSERT_EQ(receive_change(*b_, create_on_a(task, "купить хлеб")), ReceiptOutcome::Succeeded);
  const auto mine = Tasks(*a_).task(task).value();
  const Change deletion =
      on_a(cd::Intent{cd::DeleteTaskIntent{Uuid::new_v4(), task, kDay, mine->task_revision}}, task);
  EXPECT_TRUE(deletion.deleted);
  // The removed task's change reads as a task value like any other.
  EXPECT_TRUE(tasks::value::Value::from_json(deletion.value));

  EXPECT_EQ(receive_change(*b_, deletion), ReceiptOutcome::Succeeded);
  EXPECT_EQ(on_b(task), std::nullopt);
  EXPECT_TRUE(Tasks(*b_).read()->empty());
}

TEST_F(TaskReceiving, AConflictKeepsTheLocalTaskWithItsRevision) {
  const contracts::TaskId task{Uuid::new_v4()};
  const Change first = create_on_a(task, "купить хлеб");
  ASSERT_EQ(receive_change(*b_, first), ReceiptOutcome::Succeeded);
  const auto before = on_b(task);

  // A change beside b's history (no bases while b holds a head).
  Change beside = first;
  beside.change_id = Uuid::new_v4();
  beside.bases = {};
  beside.value = R"({"dayId":"2026-03-08","title":"купить молоко","dueAt":null,"state":"open"})";
  EXPECT_EQ(receive_change(*b_, beside), ReceiptOutcome::Succeeded);
  const auto after = on_b(task);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->title.str(), "купить хлеб");
  EXPECT_EQ(after->day_id, kDay);
  EXPECT_EQ(after->task_revision, before->task_revision + 1);
}

// A task edited on a and removed on b before either saw the other's change:
// the two are concurrent, and the removal stands on both devices; every
// change of the two is in both logs.
TEST_F(TaskReceiving, AnEditAndAConcurrentRemovalEndRemovedOnBoth) {
  const contracts::TaskId task{Uuid::new_v4()};
  ASSERT_EQ(receive_change(*b_, create_on_a(task, "купить хлеб")), ReceiptOutcome::Succeeded);
  const auto on_a_before = Tasks(*a_).task(task).value();
  const Change edit =
      on_a(cd::Intent{cd::EditTaskIntent{.intent_id = Uuid::new_v4(),
                                         .task_id = task,
                                         .day_id = kDay,
                                         .expected_task_revision = on_a_before->task_revision,
                                         .title = *cd::TaskTitle::try_new("хлеб и молоко"),
                                         .due_at = std::nullopt,
                                         .recurrence = std::nullopt,
                                         .project_id = std::nullopt}},
           task);
  ASSERT_EQ(
      ended_outcome(Tasks(*b_).submit(
          cd::Intent{cd::DeleteTaskIntent{Uuid::new_v4(), task, kDay, on_b(task)->task_revision}},
          task, kDay, types::OperationOrigin::manual())),
      ReceiptOutcome::Succeeded);
  const Change removal = b_->sync_pending(a_id_)->back();
  ASSERT_TRUE(removal.deleted);

  // a edits once more before it has seen the removal.
  const auto edited_on_a = Tasks(*a_).task(task).value();
  const Change again =
      on_a(cd::Intent{cd::EditTaskIntent{.intent_id = Uuid::new_v4(),
                                         .task_id = task,
                                         .day_id = kDay,
                                         .expected_task_revision = edited_on_a->task_revision,
                                         .title = *cd::TaskTitle::try_new("хлеб, молоко, сыр"),
                                         .due_at = std::nullopt,
                                         .recurrence = std::nullopt,
                                         .project_id = std::nullopt}},
           task);
  ASSERT_EQ(again.bases, std::vector<Uuid>{edit.change_id});

  // b: the edit loses to b's own removal. One operation by sync edits the
  // removed task with what it holds, so that the edit is in b's log; a
  // second delivery runs nothing, and a's next edit, which names it,
  // validates and loses the same way.
  const std::int64_t b_rows = journal_rows(*b_);
  EXPECT_EQ(receive_change(*b_, edit), ReceiptOutcome::Succeeded);
  EXPECT_EQ(journal_rows(*b_), b_rows + 1);
  EXPECT_EQ(receive_change(*b_, edit), ReceiptOutcome::Succeeded);
  EXPECT_EQ(journal_rows(*b_), b_rows + 1);
  EXPECT_EQ(receive_change(*b_, again), ReceiptOutcome::Succeeded);
  EXPECT_EQ(journal_rows(*b_), b_rows + 2);
  EXPECT_EQ(on_b(task), std::nullopt);
  EXPECT_TRUE(Tasks(*b_).read()->empty());
  EXPECT_EQ(b_->sync_pending(a_id_)->size(), 1U) << "nothing of it goes back to a";
  b_.reset();
  auto reopened = store::admission::open(dir_.file("b.sqlite3"));
  ASSERT_TRUE(reopened.has_value()) << "the log and the task versions pass the start-up checks";
  b_.emplace(std::move(*reopened));

  // a: the removal removes the edited task. Delivered again, after it moved
  // a's heads, it reports the first outcome and runs nothing.
  EXPECT_EQ(receive_change(*a_, removal), ReceiptOutcome::Succeeded);
  EXPECT_EQ(Tasks(*a_).task(task).value(), std::nullopt);
  const std::int64_t a_rows = journal_rows(*a_);
  EXPECT_EQ(receive_change(*a_, removal), ReceiptOutcome::Succeeded);
  EXPECT_EQ(journal_rows(*a_), a_rows);
}

TEST_F(TaskReceiving, RefusedAndSettledChangesLeaveTheStoreAlone) {
  const contracts::TaskId task{Uuid::new_v4()};
  const Change made = create_on_a(task, "купить хлеб");
  struct Case {
    const char* name;
    void (*alter)(Change&);
    StoreError failure;
  };
  const Case cases[] = {
      {"another kind", [](Change& c) { c.entity.kind = store::sync::SyncEntityKind::Note; },
       StoreError::Rejected},
      {"a value that does not read", [](Change& c) { c.value = R"({"title":"x"})"; },
       StoreError::Corrupt},
      {"a value with an unknown key",
       [](Change& c) {
         c.value = R"({"dayId":"2026-03-07","title":"x","dueAt":null,"state":"open","x":1})";
       },
       StoreError::Corrupt},
      {"an author that is not paired", [](Change& c) { c.author = Uuid::new_v4(); },
       StoreError::Rejected},
      {"a base that is not stored", [](Change& c) { c.bases = {Uuid::new_v4()}; },
       StoreError::NotFound},
  };
  const std::int64_t rows = journal_rows(*b_);
  for (const Case& c : cases) {
    Change change = made;
    c.alter(change);
    EXPECT_EQ(Tasks(*b_).receive(change), std::unexpected(c.failure)) << c.name;
  }
  // A deletion of a task not held here asks for what holds: applied, by no
  // operation, on every delivery.
  Change deletion = made;
  deletion.deleted = true;
  EXPECT_EQ(Tasks(*b_).receive(deletion), ReceiptOutcome::Succeeded);
  EXPECT_EQ(Tasks(*b_).receive(deletion), ReceiptOutcome::Succeeded);
  EXPECT_EQ(journal_rows(*b_), rows);
  EXPECT_EQ(on_b(task), std::nullopt);

  // A conflict for a task not held here has no local value to keep.
  ASSERT_EQ(receive_change(*b_, made), ReceiptOutcome::Succeeded);
  Change other = create_on_a(contracts::TaskId{Uuid::new_v4()}, "другая");
  other.entity.id = Uuid::new_v4();
  other.bases = {};
  EXPECT_EQ(receive_change(*b_, other).has_value(), true);
  // The same identifier with other content is a conflict.
  Change altered = made;
  altered.value = R"({"dayId":"2026-03-07","title":"другое","dueAt":null,"state":"open"})";
  EXPECT_EQ(receive_change(*b_, altered), std::unexpected(StoreError::Conflict));
}

TEST(TaskReceivingLayout, AStoreClaimingVersionedTablesWithoutThemIsInvalid) {
  testkit::TempDir dir;
  auto connection = sql::Connection::open(dir.file("old.sqlite3"));
  ASSERT_TRUE(connection.has_value());
  ASSERT_TRUE(connection->execute_batch("PRAGMA user_version = 4").has_value());
  const Change change{.change_id = Uuid::new_v4(),
                      .entity = {store::sync::SyncEntityKind::Task, Uuid::new_v4()},
                      .author = Uuid::new_v4(),
                      .bases = {},
                      .schema = 1,
                      .deleted = false,
                      .value = R"({"dayId":"2026-03-07","title":"x","dueAt":null,"state":"open"})"};
  EXPECT_EQ(Tasks(store::SqliteStore(std::move(*connection))).receive(change),
            std::unexpected(StoreError::Corrupt));
}

// ---------------------------------------------------------------- dispatch

TEST_F(TaskReceiving, TheSameIntentIsOneOperationPerDomainName) {
  install_day_domain();
  const contracts::TaskId task{Uuid::new_v4()};
  const cd::Intent intent{cd::CreateTaskIntent{Uuid::new_v4(), *cd::TaskTitle::try_new("хлеб"),
                                               std::nullopt, std::nullopt, std::nullopt}};
  const auto first =
      dispatch_domain_intent(*a_, contracts::Intent{intent}, core::DayContext{task, kDay},
                             types::OperationOrigin::manual(), "tasks");
  ASSERT_EQ(ended_outcome(first), ReceiptOutcome::Succeeded);
  const std::int64_t rows = journal_rows(*a_);
  const auto again =
      dispatch_domain_intent(*a_, contracts::Intent{intent}, core::DayContext{task, kDay},
                             types::OperationOrigin::manual(), "tasks");
  ASSERT_TRUE(again.has_value());
  const auto& replayed = std::get<engine::TerminalOutcome>(again->v);
  EXPECT_TRUE(replayed.replayed);
  EXPECT_EQ(replayed.receipt.operation_id,
            std::get<engine::TerminalOutcome>(first->v).receipt.operation_id);
  EXPECT_EQ(replayed.receipt.operation_id, Uuid::new_v5(intent.intent_id(), "tasks-operation"));
  EXPECT_EQ(journal_rows(*a_), rows);

  // Under another domain name the same intent is another operation (here on
  // the other store: one journal takes an intent only once).
  const auto notes =
      dispatch_domain_intent(*b_, contracts::Intent{intent}, core::DayContext{task, kDay},
                             types::OperationOrigin::manual(), "notes");
  ASSERT_EQ(ended_outcome(notes), ReceiptOutcome::Succeeded);
  EXPECT_EQ(std::get<engine::TerminalOutcome>(notes->v).receipt.operation_id,
            Uuid::new_v5(intent.intent_id(), "notes-operation"));
}

TEST(LocalRuntime, WholeMillisecondsFreshVersionFourIdentifiers) {
  Runtime runtime;
  EXPECT_TRUE(runtime.now().is_whole_millisecond());
  const auto half = *contracts::Timestamp::from_parts(1769903880, 500'000'000);
  EXPECT_EQ(runtime.confirmation_expires_at(half),
            *contracts::Timestamp::from_parts(1769903880 + 300, 500'000'000));
  const Uuid one = runtime.next_effect_id();
  const Uuid two = runtime.next_effect_id();
  EXPECT_NE(one, two);
  for (const Uuid& id : {one, two, runtime.next_receipt_id(), runtime.next_evidence_id(),
                         runtime.next_confirmation_id()}) {
    EXPECT_EQ(id.bytes()[6] >> 4, 4);
    EXPECT_EQ(id.bytes()[8] >> 6, 2);
  }
  const auto token = runtime.next_claim_token();
  EXPECT_EQ(token.bytes[6] >> 4, 4);
}

TEST(LocalRuntimeDeathTest, AnExpiryBeyondTheLastTimeStopsWithItsText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Two minutes before the end of the last representable year.
  const auto late = contracts::Timestamp::from_parts(8210266876799 - 120, 0);
  ASSERT_TRUE(late.has_value());
  ASSERT_FALSE(contracts::Timestamp::from_parts(8210266876799 + 1, 0).has_value());
  EXPECT_DEATH((void)Runtime().confirmation_expires_at(*late),
               "`DateTime \\+ TimeDelta` overflowed");
}

}  // namespace task_sync_test
}  // namespace kova::local_domains
