#include "kova/local_domains/tasks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/core_services.h"
#include "kova/engine/engine.h"
#include "kova/engine/testing/kit.h"
#include "kova/store/admission.h"
#include "kova/store/sync.h"
#include "kova/store/testing/new_store.h"
#include "kova/tasks/planning.h"
#include "kova/tasks_module/module.h"
#include "kova/testkit/temp_dir.h"

namespace kova::local_domains {
namespace {

namespace cd = contracts::day;
using contracts::Timestamp;
using contracts::Uuid;

const contracts::CivilDate kDay = *contracts::CivilDate::from_ymd(2025, 3, 1);

// 2025-03-01T09:00:00Z plus `seconds`.
Timestamp at(std::int64_t seconds) {
  return *Timestamp::from_parts(1740819600 + seconds, 0);
}

// The n-th identifier of a kind: a fixed run, so tasks read back in the
// order they were created.
Uuid nth(int kind, int n) {
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8%03d-%012d", kind, n);
  return *Uuid::parse_canonical(text);
}

// The tasks module in the process's registry, as the daemon registers it.
const engine::CoreServices& day_core() {
  static const bool installed = core::register_domain(tasks_module::module());
  EXPECT_TRUE(installed);
  static const engine::SystemCoreServices core;
  return core;
}

// A store file opened as the daemon opens it; day-task operations run
// through the engine with the store as journal, executor and verifier.
class TasksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)day_core();
    auto opened = store::testing::open_new_store(dir_.file("kova.sqlite3"));
    ASSERT_TRUE(opened.has_value());
    store_.emplace(std::move(*opened));
  }

  // Runs `intent` for the task; the id of its operation.
  Uuid run(cd::Intent intent, const contracts::TaskId& task) {
    ++operations_;
    runtime_.set_now(at(operations_));
    const tasks::day::PlanIdentity identity{nth(1, operations_), nth(2, operations_),
                                            at(operations_)};
    const engine::OperationEngine engine(*store_, *store_, *store_, runtime_, day_core());
    const auto outcome = engine.dispatch_intent_with_origin(
        types::OperationOrigin::manual(), contracts::Intent{std::move(intent)},
        tasks::day::planning_context({task, kDay}, identity));
    EXPECT_TRUE(outcome && std::holds_alternative<engine::TerminalOutcome>(outcome->v));
    return identity.operation_id;
  }

  cd::TaskProjection create(const char* title) {
    const contracts::TaskId task{nth(3, ++created_)};
    (void)run(
        cd::Intent{cd::CreateTaskIntent{nth(4, operations_ + 1), *cd::TaskTitle::try_new(title),
                                        std::nullopt, std::nullopt, std::nullopt}},
        task);
    return *stored(task);
  }

  std::optional<cd::TaskProjection> stored(const contracts::TaskId& task) {
    auto read = Tasks(*store_).task(task);
    EXPECT_TRUE(read.has_value());
    return read ? *read : std::nullopt;
  }

  // Records one more change of the task's record that deletes it, naming
  // the current heads as its bases (`supersede`) or none, so that it stands
  // beside them. The task itself is left as it is.
  void record_deletion(const cd::TaskProjection& task, bool supersede) {
    store_->with_connection([&](sql::Connection& db) {
      const store::sync::Entity entity{.kind = store::sync::SyncEntityKind::Task,
                                       .id = task.task_id.uuid()};
      const auto heads = store::sync::read_heads(db, entity);
      const auto author = store::sync::read_sync_device_id(db);
      ASSERT_TRUE(heads && author);
      ASSERT_EQ(heads->size(), 1U);
      const auto head = store::sync::read_sync_change_body(db, heads->front());
      ASSERT_TRUE(head && *head);
      const store::sync::Change deletion{.change_id = Uuid::new_v4(),
                                         .entity = entity,
                                         .author = *author,
                                         .bases = supersede ? *heads : std::vector<Uuid>{},
                                         .schema = 1,
                                         .deleted = true,
                                         .value = (*head)->value};
      ASSERT_TRUE(store::sync::record_change(db, deletion, nth(1, 1).to_string(),
                                             store::sync::ChangeOrigin::Local));
    });
  }

  enum class Change : std::uint8_t { None, Complete, Remove, SyncDeletion, SyncDeletionBeside };

  void apply(Change change, const cd::TaskProjection& task) {
    switch (change) {
      case Change::None:
        return;
      case Change::Complete:
        (void)run(cd::Intent{cd::SetTaskStateIntent{nth(4, operations_ + 1), task.task_id, kDay,
                                                    task.task_revision, cd::TaskState::Completed}},
                  task.task_id);
        return;
      case Change::Remove:
        (void)run(cd::Intent{cd::DeleteTaskIntent{nth(4, operations_ + 1), task.task_id, kDay,
                                                  task.task_revision}},
                  task.task_id);
        return;
      case Change::SyncDeletion:
        record_deletion(task, /*supersede=*/true);
        return;
      case Change::SyncDeletionBeside:
        record_deletion(task, /*supersede=*/false);
        return;
    }
  }

  testkit::TempDir dir_;
  std::optional<store::SqliteStore> store_;
  engine::testing::ManualRuntime runtime_{at(0)};
  int operations_ = 0;
  int created_ = 0;
};

TEST_F(TasksTest, ReadShowsOnlyTasksThatAreNeitherRemovedNorDeletedBySync) {
  struct Case {
    const char* title;
    Change change;
    bool shown;
  };
  const std::vector<Case> cases{
      {"Открытая", Change::None, true},
      {"Сделанная", Change::Complete, true},
      {"Удалённая", Change::Remove, false},
      {"Удалённая на другом устройстве", Change::SyncDeletion, false},
      {"Удаление рядом с правкой", Change::SyncDeletionBeside, true},
  };

  std::vector<cd::TaskProjection> expected;
  for (const Case& c : cases) {
    const cd::TaskProjection task = create(c.title);
    apply(c.change, task);
    if (c.shown) expected.push_back(*stored(task.task_id));
  }
  ASSERT_EQ(expected.size(), 3U);
  EXPECT_EQ(Tasks(*store_).read(), expected);
  // Read slice by slice, the list is the same, one task's two heads split
  // between slices included.
  for (const std::uint32_t slice : {1U, 2U, 3U, 1000U}) {
    EXPECT_EQ(Tasks(*store_).read_in_slices(slice), expected) << slice;
  }
}

// The heads of each task to show are read whole: a single head whose stored
// change does not read is a broken log, while the heads of a removed task
// are not read at all.
TEST_F(TasksTest, ReadRefusesABrokenSyncHeadOfATaskToShowOnly) {
  const auto break_heads = [this](const cd::TaskProjection& task) {
    store_->with_connection([&task](sql::Connection& db) {
      ASSERT_TRUE(db.execute_batch("UPDATE sync_changes SET body = '{}' WHERE entity_key = 'task:" +
                                   task.task_id.to_string() + "';"));
    });
  };
  const cd::TaskProjection removed = create("Удалённая");
  apply(Change::Remove, removed);
  break_heads(removed);
  const cd::TaskProjection shown = create("Открытая");
  EXPECT_EQ(Tasks(*store_).read(), std::vector<cd::TaskProjection>{*stored(shown.task_id)});
  break_heads(shown);
  EXPECT_EQ(Tasks(*store_).read(), std::unexpected(sql::StoreFailure::Invalid));
  EXPECT_EQ(Tasks(*store_).read_in_slices(1), std::unexpected(sql::StoreFailure::Invalid));
}

TEST(TasksLayout, AStoreWithoutVersionedTaskTablesByItsSchemaVersion) {
  struct Case {
    int user_version;
    std::expected<std::vector<cd::TaskProjection>, sql::StoreFailure> read;
  };
  const std::vector<Case> cases{
      {0, std::vector<cd::TaskProjection>{}},
      {3, std::vector<cd::TaskProjection>{}},
      {4, std::unexpected(sql::StoreFailure::Invalid)},
      {31, std::unexpected(sql::StoreFailure::Invalid)},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    auto connection = sql::Connection::open(dir.file("old.sqlite3"));
    ASSERT_TRUE(connection.has_value());
    ASSERT_TRUE(connection
                    ->execute_batch("CREATE TABLE tasks (task_id TEXT PRIMARY KEY); PRAGMA "
                                    "user_version = " +
                                    std::to_string(c.user_version))
                    .has_value());
    const Tasks tasks{store::SqliteStore(std::move(*connection))};
    EXPECT_EQ(tasks.read(), c.read) << "user_version " << c.user_version;
  }
}

}  // namespace
}  // namespace kova::local_domains
