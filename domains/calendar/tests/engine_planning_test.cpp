// Calendar planning through the real engine on a real store file: a save
// waits for the user's word; an event the planner will not save is refused
// as entityNotFound and nothing reaches the journal.
#include <gtest/gtest.h>

#include <string>

#include "calendar_values.h"
#include "kova/calendar/module.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/core_services.h"
#include "kova/engine/engine.h"
#include "kova/engine/testing/kit.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace engine_planning_test {

namespace c = kova::contracts;
using namespace kova::calendar::test_values;

// The registration runs while static objects are initialised, before any test body. Its result is
// kept in a constant so that a test can assert that the module was accepted.
[[maybe_unused]] const bool kCalendarRegistered =
    kova::core::register_domain(kova::calendar::module());

// Builds a repeatable id: `kind` separates operation, plan and intent ids, and `n` separates
// submissions. Bytes 6 and 8 hold the version 4 and variant bits of a UUID, so id(0x20, 1) has the
// layout of a random one.
c::Uuid id(std::uint8_t kind, std::uint8_t n) {
  c::Uuid::Bytes bytes{};
  bytes[0] = kind;
  bytes[1] = n;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return c::Uuid(bytes);
}

// GoogleTest builds a new fixture for each test, so a test starts with its own directory, store
// file and journal, and with `count` at 0.
class CalendarOnStore : public ::testing::Test {
 protected:
  CalendarOnStore()
      : store(*kova::store::testing::open_new_store(dir.file("kova.sqlite3"))),
        engine(store, store, store, runtime, core) {}

  // Sends one save through the engine. `count` rises first, so the first call uses id(0x20, 1),
  // id(0x21, 1) and id(0x22, 1) and is planned one second after noon. Later calls get new ids and
  // a later time.
  kova::engine::EngineResult<kova::engine::OperationOutcome> submit(cal::CalendarEvent event) {
    ++count;
    runtime.advance_seconds(1);
    const kova::core::PlanningContext context{.domain = c::ContractDomain::Calendar,
                                              .operation_id = id(0x20, count),
                                              .plan_id = id(0x21, count),
                                              .planned_at = runtime.now()};
    const c::Intent intent{cal::Intent{
        cal::SaveEventIntent{id(0x22, count), std::move(event), cal::EventSpan::ThisEvent}}};
    return engine.dispatch_intent_with_origin(kova::types::OperationOrigin::manual(), intent,
                                              context);
  }

  // Counts the journal through the store's own connection. A column that cannot be read gives -1,
  // which matches no expected count.
  std::int64_t journal_rows() {
    return store.with_connection([](kova::sql::Connection& db) {
      auto statement = db.prepare("SELECT count(*) FROM operation_journal");
      EXPECT_TRUE(statement.has_value());
      EXPECT_TRUE(statement->step_row().has_value());
      return statement->column_int64(0).value_or(-1);
    });
  }

  // The declaration order matters: the store opens a file inside `dir`, and the engine is built
  // from the store. Destruction runs backwards, so the store goes before its directory does.
  kova::testkit::TempDir dir;
  kova::store::SqliteStore store;
  kova::engine::testing::ManualRuntime runtime{at(2025, 3, 1, 12)};
  const kova::engine::SystemCoreServices core;
  const kova::engine::OperationEngine engine;
  std::uint8_t count = 0;
};

TEST_F(CalendarOnStore, SaveWaitsForConfirmation) {
  ASSERT_TRUE(kCalendarRegistered);
  const auto outcome = submit(timed("a1"));
  ASSERT_TRUE(outcome.has_value());
  const auto* waiting = std::get_if<kova::engine::AwaitingConfirmationOutcome>(&outcome->v);
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->confirmation.descriptor.capability, c::Capability::CalendarEventSave);
  EXPECT_EQ(waiting->confirmation.descriptor.operation_id, id(0x20, 1));
  // The waiting operation is already in the journal before any confirmation is given.
  EXPECT_EQ(journal_rows(), 1);
}

TEST_F(CalendarOnStore, InvalidAndReadOnlyEventsAreRefusedWithNothingJournaled) {
  auto zero_length = timed("a1");
  zero_length.end = zero_length.start;
  auto read_only = timed("a1");
  read_only.read_only = true;
  // Both events go through the same engine under different ids, so the second refusal cannot come
  // from an id used twice.
  for (const auto& event : {zero_length, read_only}) {
    const auto outcome = submit(event);
    ASSERT_FALSE(outcome.has_value());
    const auto* core_error = std::get_if<kova::engine::EngineErrorCore>(&outcome.error().v);
    ASSERT_NE(core_error, nullptr);
    EXPECT_EQ(core_error->error.operation_error(),
              (c::OperationError{c::OperationErrorCode::EntityNotFound, false}));
  }
  // Counted after both refusals, so a row left by either one would show.
  EXPECT_EQ(journal_rows(), 0);
}

}  // namespace engine_planning_test
