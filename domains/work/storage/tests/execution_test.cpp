/*
 * Tests how intents and processes are bound to a work item and what happens once an operation
 * ends. An intent is bound to an item at a given revision, so the item has to be stored first;
 * observe_terminal later finds the item through that intent, appends an event and trims the log.
 * Listing operations goes through the same intake rows, which clear removes. The schema check is
 * tried on rows written with plain SQL, since the binding calls would not produce the bad ones.
 */
#include "kova/work_storage/execution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/work/event_identity.h"
#include "kova/work_storage/memory.h"
#include "work_tables.h"

namespace kova::work_storage {
namespace execution_test {

using namespace kova::work_storage::testing;
using execution::Binding;

const c::WorkId kWork{id(1)};

std::int64_t count(sql::Connection& db, const std::string& query) {
  auto statement = *db.prepare(query);
  EXPECT_TRUE(statement.step_row().has_value()) << query;
  return *statement.column_int64(0);
}

// A completed item is given an owner's proof for criterion 0; items in the other states are left
// as item() builds them.
w::Work in_state(std::uint64_t revision, w::WorkState state) {
  w::Work work = item(1, revision);
  work.state = state;
  if (state == w::WorkState::Completed) {
    work.assessments = {w::Assessment{0, w::CriterionProof{w::CriterionProof::Owner{text("да")}}}};
  }
  return work;
}

// Binding is repeatable but not changeable: the same intent and revision pass again, while another
// revision for that intent is Invalid. A call without a binding checks the one already stored, if
// there is one.
TEST(WorkIntake, BindsOnceWhileTheItemIsActiveAtTheBoundRevision) {
  sql::Connection db = work_db();
  EXPECT_EQ(execution::bind_intake(db, Binding{kWork, 1}, id(10)),
            std::unexpected(StorageError::NotFound));
  put(db, item(1, 1), 101);
  ASSERT_TRUE(execution::bind_intake(db, Binding{kWork, 1}, id(10)).has_value());
  ASSERT_TRUE(execution::bind_intake(db, Binding{kWork, 1}, id(10)).has_value());
  ASSERT_TRUE(execution::bind_intake(db, std::nullopt, id(10)).has_value());
  EXPECT_EQ(execution::bind_intake(db, Binding{kWork, 2}, id(10)),
            std::unexpected(StorageError::Invalid));
  // Intent 11 is new, so this refusal comes from the head, which is at revision 1 and not 2.
  EXPECT_EQ(execution::bind_intake(db, Binding{kWork, 2}, id(11)),
            std::unexpected(StorageError::Invalid));
  // An intent that was never bound passes and leaves no row, so the count stays at 1.
  EXPECT_TRUE(execution::bind_intake(db, std::nullopt, id(12)).has_value());
  EXPECT_EQ(count(db, "SELECT count(*) FROM work_intake"), 1);

  struct Case {
    const char* name;
    w::WorkState state;
    bool binds;
  };
  const std::vector<Case> cases = {{"paused", w::WorkState::Paused, false},
                                   {"completed", w::WorkState::Completed, false},
                                   {"in review", w::WorkState::NeedsReview, true}};
  std::uint64_t revision = 1;
  for (const Case& test : cases) {
    ++revision;
    // The versions become 2, 3 and 4. Paused and completed refuse the binding, review accepts it,
    // which brings the intake rows to two at the end.
    put(db, in_state(revision, test.state), 100 + static_cast<int>(revision));
    EXPECT_EQ(execution::bind_intake(db, Binding{kWork, revision}, id(20 + revision)).has_value(),
              test.binds)
        << test.name;
    // The intent bound at revision 1 no longer admits: its item moved on.
    EXPECT_EQ(execution::bind_intake(db, std::nullopt, id(10)),
              std::unexpected(StorageError::Invalid));
  }
  EXPECT_EQ(count(db, "SELECT count(*) FROM work_intake"), 2);
}

// On an empty database there can be no bindings, so unbound intents, observing and clearing all
// succeed quietly. Asking for a real binding is Corrupt, because it could not be recorded.
TEST(WorkIntake, WithoutTheTableOnlyUnboundIntentsPass) {
  sql::Connection db = *sql::Connection::open_in_memory();
  EXPECT_TRUE(execution::bind_intake(db, std::nullopt, id(10)).has_value());
  EXPECT_EQ(execution::bind_intake(db, Binding{kWork, 1}, id(10)),
            std::unexpected(StorageError::Corrupt));
  EXPECT_TRUE(execution::observe_terminal(db, id(10), id(11), at(0)).has_value());
  EXPECT_TRUE(execution::clear(db, kWork).has_value());
}

w::WorkRef workflow(int n) {
  return w::WorkRef{decltype(w::WorkRef::v){std::in_place_index<5>, id(n)}};
}

TEST(WorkProcesses, KeepTheNewestDistinctReferencesOfTheBoundRevision) {
  sql::Connection db = work_db();
  put(db, item(1, 1), 101);
  // A stale revision, a missing binding and an unknown item all succeed without writing a row,
  // unlike bind_intake, which reports an error for the first and the last.
  ASSERT_TRUE(execution::bind_process(db, Binding{kWork, 2}, workflow(1)).has_value());
  ASSERT_TRUE(execution::bind_process(db, std::nullopt, workflow(1)).has_value());
  ASSERT_TRUE(execution::bind_process(db, Binding{c::WorkId{id(2)}, 1}, workflow(1)).has_value());
  EXPECT_EQ(count(db, "SELECT count(*) FROM work_processes"), 0);
  // References 0 to 69 are bound twice each. Repeats are merged and the newest 64 are kept, newest
  // first, which leaves 69 down to 6.
  for (int n = 0; n < 70; ++n) {
    ASSERT_TRUE(execution::bind_process(db, Binding{kWork, 1}, workflow(n)).has_value());
    ASSERT_TRUE(execution::bind_process(db, Binding{kWork, 1}, workflow(n)).has_value());
  }
  const auto listed = execution::work_processes(db, kWork);
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 64u);
  EXPECT_EQ(listed->front(), workflow(69));
  EXPECT_EQ(listed->back(), workflow(6));
  EXPECT_TRUE(verify_execution_schema(db).has_value());
}

// A coding id must be 64 hex digits in either case. 63 digits are too few, and 63 plus a g has the
// right length but a letter that is not hex. A note is refused for its kind, even with a valid id.
TEST(WorkProcesses, TheSchemaCheckAcceptsOnlyProcessReferences) {
  const std::vector<std::pair<std::string, bool>> references = {
      {R"({"kind":"workflow","id":")" + id(1).to_string() + "\"}", true},
      {R"({"kind":"coding","id":")" + std::string(64, 'A') + "\"}", true},
      {R"({"kind":"coding","id":")" + std::string(63, 'a') + "\"}", false},
      {R"({"kind":"coding","id":")" + std::string(63, 'a') + "g\"}", false},
      {R"({"kind":"note","id":")" + id(1).to_string() + "\"}", false},
      {R"({"kind":"workflow"})", false},
  };
  for (const auto& [reference, accepted] : references) {
    sql::Connection db = work_db();
    put(db, item(1, 1), 101);
    exec(db,
         "INSERT INTO work_processes VALUES ('" + kWork.to_string() + "', '" + reference + "')");
    EXPECT_EQ(verify_execution_schema(db).has_value(), accepted) << reference;
  }
}

// An intake row needs a canonical lower-case intent that is not nil, and a stored version of its
// item. The setup adds a head and version for the nil item, so the last case shows that nil is
// refused as an intent but not as an item.
TEST(WorkIntake, TheSchemaCheckAcceptsOnlyIntakeOfAStoredVersion) {
  const std::string nil = "00000000-0000-0000-0000-000000000000";
  const std::string work = kWork.to_string();
  struct Case {
    const char* name;
    std::string intent;
    std::string work;
    int revision;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"a version of its item", id(10).to_string(), work, 1, true},
      {"the nil intent", nil, work, 1, false},
      {"an intent in upper case", "00000000-0000-A000-8000-000000000010", work, 1, false},
      {"a revision without a version", id(10).to_string(), work, 2, false},
      {"the nil item with its version", id(10).to_string(), nil, 1, true},
  };
  for (const Case& test : cases) {
    sql::Connection db = work_db();
    put(db, item(1, 1), 101);
    const std::string op = id(102).to_string();
    exec(db, "INSERT INTO operation_journal VALUES ('" + op + "', '" + id(5102).to_string() +
                 "', 'succeeded');\nINSERT INTO work_heads (work_id, revision, body, operation_id) "
                 "VALUES ('" +
                 nil + "', 1, '{}', '" + op + "');\nINSERT INTO work_versions VALUES ('" + nil +
                 "', 1, '" + op + "', '{}');");
    exec(db, "INSERT INTO work_intake VALUES ('" + test.intent + "', '" + test.work + "', " +
                 std::to_string(test.revision) + ")");
    EXPECT_EQ(verify_execution_schema(db).has_value(), test.accepted) << test.name;
  }
}

// An item with intent 10 bound to it. The head's sequence is set directly, without matching
// events, and a latent row is planted so that its removal can be seen.
struct Observed {
  sql::Connection db = work_db();
  Observed(std::int64_t counter) {
    put(db, item(1, 1), 101);
    EXPECT_TRUE(execution::bind_intake(db, Binding{kWork, 1}, id(10)).has_value());
    exec(db, "UPDATE work_heads SET sequence = " + std::to_string(counter));
    exec(db, "INSERT INTO work_latents VALUES ('" + kWork.to_string() + "', 1, 0, '" +
                 std::string(64, 'b') + "', x'00')");
  }
  // Events 1..n, each `age` seconds before at(0).
  void old_events(int n, std::int64_t age) {
    // The recursive query always yields event 1, so n is expected to be at least 1. The bodies are
    // '{}', good enough for counting but not for decoding.
    exec(db, "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < " +
                 std::to_string(n) + ") INSERT INTO work_events SELECT '" + kWork.to_string() +
                 "', n, printf('%064d', n), '" + c::format_utc_rfc3339(at(-age)) +
                 "', '{}' FROM s");
  }
  std::int64_t events(const std::string& where = "1") {
    return count(db, "SELECT count(*) FROM work_events WHERE " + where);
  }
};

TEST(WorkObservation, AppendsOneObservedEventAndTrimsTheLog) {
  {
    Observed store(0);
    ASSERT_TRUE(execution::observe_terminal(store.db, id(99), id(98), at(0)).has_value());
    EXPECT_EQ(store.events(), 0);  // an unbound intent
    ASSERT_TRUE(execution::observe_terminal(store.db, id(10), id(11), at(0)).has_value());
    // Reporting operation 11 a second time adds nothing, and the event keeps the first time,
    // at(0), not at(5).
    ASSERT_TRUE(execution::observe_terminal(store.db, id(10), id(11), at(5)).has_value());
    const auto events = memory::read_work_events(store.db, kWork, 0, 128);
    ASSERT_TRUE(events.has_value());
    const w::EventKind kind{w::EventKind::Observed{id(11)}};
    EXPECT_EQ(
        *events,
        (std::vector{w::Event{.work_id = kWork,
                              .work_revision = 1,
                              .sequence = 1,
                              .identity = work::event_identity(kWork, id(11).to_string(), kind),
                              .occurred_at = at(0),
                              .event = kind}}));
    EXPECT_EQ(memory::work_sequence(store.db, kWork), 1u);
    EXPECT_EQ(store.events("occurred_at = '" + c::format_utc_rfc3339(at(0)) + "'"), 1);
    // The sequence moved from 0 to 1, and the latent planted for 0 is gone.
    EXPECT_EQ(count(store.db, "SELECT count(*) FROM work_latents"), 0);
    EXPECT_TRUE(memory::verify_semantic(store.db).has_value());
  }
  struct Case {
    const char* name;
    int counter;
    std::int64_t age;
    std::int64_t kept;
    std::int64_t lowest;
  };
  constexpr std::int64_t kDay = 24 * 60 * 60;
  // The new event takes counter + 1 and the log keeps 512 rows: 599 gives 600, so the lowest left
  // is 600 - 512 + 1 = 89. Age trims separately: at 31 days the 20 old events go and 21 remains
  // alone, at 29 days all 21 stay.
  const std::vector<Case> cases = {
      {"counter 511", 511, 0, 512, 1},       {"counter 512", 512, 0, 512, 2},
      {"counter 599", 599, 0, 512, 89},      {"31 days old", 20, 31 * kDay, 1, 21},
      {"29 days old", 20, 29 * kDay, 21, 1},
  };
  for (const Case& test : cases) {
    Observed store(test.counter);
    store.old_events(test.counter, test.age);
    ASSERT_TRUE(execution::observe_terminal(store.db, id(10), id(11), at(0)).has_value());
    EXPECT_EQ(store.events(), test.kept) << test.name;
    EXPECT_EQ(count(store.db, "SELECT min(sequence) FROM work_events"), test.lowest) << test.name;
    // The sequence goes on from the counter however many rows were trimmed, so numbers are not
    // reused.
    EXPECT_EQ(memory::work_sequence(store.db, kWork), test.counter + 1u) << test.name;
  }
}

TEST(WorkObservation, ListsBoundOperationsAndClearsBindings) {
  sql::Connection db = work_db();
  put(db, item(1, 1), 101);
  for (int n : {20, 21}) {
    ASSERT_TRUE(execution::bind_intake(db, Binding{kWork, 1}, id(n)).has_value());
    exec(db, "INSERT INTO operation_journal VALUES ('" + id(n + 100).to_string() + "', '" +
                 id(n).to_string() + "', 's')");
  }
  ASSERT_TRUE(execution::bind_process(db, Binding{kWork, 1}, workflow(1)).has_value());
  // Operations 120 and 121 belong to intents 20 and 21, and the later one is listed first.
  EXPECT_EQ(execution::work_operations(db, kWork), (std::vector{id(121), id(120)}));
  ASSERT_TRUE(execution::clear(db, kWork).has_value());
  EXPECT_EQ(execution::work_operations(db, kWork), std::vector<c::Uuid>{});
  EXPECT_EQ(execution::work_processes(db, kWork), std::vector<w::WorkRef>{});
}

}  // namespace execution_test
}  // namespace kova::work_storage
