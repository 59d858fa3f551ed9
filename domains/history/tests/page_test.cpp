// History pages over a journal table in an SQLite file, with the columns the
// reader reads.
#include "kova/history/page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/testkit/temp_dir.h"

namespace page_test {

namespace c = kova::contracts;
using kova::history::OperationHistoryPage;
using kova::history::page::parse_any_uuid;
using kova::history::page::read_page;

// operation_id is a text key, so SQLite still gives each row a rowid of its own, counting up from
// 1 here. The tests rely on that: the nth row added has cursor n.
constexpr std::string_view kJournal =
    "CREATE TABLE operation_journal (operation_id TEXT PRIMARY KEY NOT NULL, intent_id TEXT, "
    "plan_json TEXT NOT NULL, state TEXT NOT NULL, claimed_at TEXT, terminal_at TEXT, "
    "origin TEXT);";

// Pads n to twelve decimal digits, which are hexadecimal digits too, so the result is a valid
// identifier: 65 ends in 000000000065. The 36 characters and the closing zero fit the buffer.
std::string id_text(int n) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "00000000-0000-4000-8000-%012d", n);
  return buffer;
}

class HistoryPages : public ::testing::Test {
 protected:
  HistoryPages() : db(*kova::sql::Connection::open(dir.file("journal.sqlite3"))) {
    EXPECT_TRUE(db.execute_batch(kJournal));
  }

  void add(const std::string& id,
           std::string_view plan = R"({"payload":{"capability":"day.task.create"}})",
           std::string_view state = "succeeded",
           std::optional<std::string> terminal_at = std::nullopt,
           std::optional<std::string> origin = std::nullopt) {
    auto statement = db.prepare(
        "INSERT INTO operation_journal(operation_id,plan_json,state,claimed_at,terminal_at,origin) "
        "VALUES(?1,?2,?3,NULL,?4,?5)");
    ASSERT_TRUE(statement.has_value());
    ASSERT_TRUE(statement->bind(id, plan, state, terminal_at, origin));
    ASSERT_TRUE(statement->step_done());
  }

  // One transaction spares a commit for each row. In an empty table, row i gets both identifier i
  // and rowid i.
  void add_many(int count) {
    ASSERT_TRUE(db.execute_batch("BEGIN"));
    for (int i = 1; i <= count; ++i) add(id_text(i));
    ASSERT_TRUE(db.execute_batch("COMMIT"));
  }

  // Falls back to an empty page after recording a failure, so the caller's checks can still run.
  OperationHistoryPage page(std::uint32_t limit, std::optional<std::int64_t> before = {}) {
    auto read = read_page(db, limit, before);
    EXPECT_TRUE(read.has_value());
    return read.value_or(OperationHistoryPage{});
  }

  // Declared before db because db's initialiser asks it for the path, and members are built in
  // this order. They are destroyed in reverse, so the connection closes before the directory goes.
  kova::testkit::TempDir dir;
  kova::sql::Connection db;
};

// With 64 rows the page runs from 64 down to 1 and still has a cursor, 1, although nothing older
// exists; the page after it is empty. With 65 rows the first page ends at row 2, and the cursor 2
// leaves only row 1.
TEST_F(HistoryPages, FullPagesCarryTheCursorOfTheirOldestRow) {
  EXPECT_EQ(page(64), OperationHistoryPage{});
  add_many(64);
  const auto first = page(64);
  ASSERT_EQ(first.entries.size(), 64u);
  EXPECT_EQ(first.entries.front().operation_id, *c::Uuid::parse_canonical(id_text(64)));
  EXPECT_EQ(first.entries.back().operation_id, *c::Uuid::parse_canonical(id_text(1)));
  EXPECT_EQ(first.next_before, 1);
  EXPECT_EQ(page(64, first.next_before), OperationHistoryPage{});

  add(id_text(65));
  const auto newest = page(64);
  EXPECT_EQ(newest.next_before, 2);
  const auto rest = page(64, newest.next_before);
  ASSERT_EQ(rest.entries.size(), 1u);
  EXPECT_EQ(rest.entries[0].operation_id, *c::Uuid::parse_canonical(id_text(1)));
  EXPECT_FALSE(rest.next_before.has_value());

  // A limit of 0 reads as 1 and gives the newest row alone, whose cursor is 65; a limit of 500 is
  // cut to 64.
  EXPECT_EQ(page(0).entries.size(), 1u);
  EXPECT_EQ(page(0).next_before, 65);
  EXPECT_EQ(page(500).entries.size(), 64u);
  // The bound is exclusive: below 30 the newest row is 29.
  EXPECT_EQ(page(20, 30).entries.front().operation_id, *c::Uuid::parse_canonical(id_text(29)));
}

// Five rows go in and three come out, newest first, so entries[0] is the row added last. "bogus"
// falls out for its identifier and the "Succeeded" row for the capital letter in its state.
TEST_F(HistoryPages, EntriesReadWhatTheyCanAndSkipWhatTheyCannot) {
  // Both places name a capability, and the one inside payload wins. The next row has only the
  // top-level one, which is then used.
  add("10000000-0000-4000-8000-000000000001",
      R"({"capability":"top","payload":{"capability":"calendar.event.save"}})", "claimed",
      "2025-03-10T12:00:00+03:00", "skill:weather");
  // A space in place of the T is accepted in the time. An origin of "skill:" with no name after it
  // reads as none.
  add("{20000000-0000-4000-8000-000000000002}", R"({"capability":"day.task.complete"})",
      "awaiting_confirmation", "2025-03-10 09:00:00.5Z", "skill:");
  add("bogus", "{}", "succeeded");
  add("urn:uuid:30000000-0000-4000-8000-00000000000A", "{}", "Succeeded");
  // Hour 25 costs the row its time but not its place on the page.
  add("40000000000040008000ABCDEF000004", "{}", "failed", "2025-03-10T25:00:00Z", "spoken");

  const auto read = page(64);
  ASSERT_EQ(read.entries.size(), 3u);
  EXPECT_FALSE(read.next_before.has_value());
  const auto& last = read.entries[0];
  EXPECT_EQ(last.operation_id, *c::Uuid::parse_canonical("40000000-0000-4000-8000-abcdef000004"));
  EXPECT_EQ(last.state, c::OperationState::Failed);
  EXPECT_FALSE(last.capability.has_value());
  EXPECT_FALSE(last.terminal_at.has_value());
  EXPECT_EQ(last.origin, kova::types::OperationOrigin::spoken());

  const auto& braced = read.entries[1];
  EXPECT_EQ(braced.capability, "day.task.complete");
  EXPECT_EQ(braced.state, c::OperationState::AwaitingConfirmation);
  EXPECT_EQ(braced.terminal_at, c::parse_rfc3339_strict("2025-03-10T09:00:00.5Z")->utc);
  EXPECT_FALSE(braced.origin.has_value());

  const auto& first = read.entries[2];
  EXPECT_EQ(first.capability, "calendar.event.save");
  EXPECT_EQ(first.state, c::OperationState::Claimed);
  EXPECT_EQ(first.terminal_at, c::parse_rfc3339_strict("2025-03-10T09:00:00Z")->utc);
  EXPECT_EQ(first.origin, kova::types::OperationOrigin::skill("weather"));

  // A skipped row leaves a full page one short, without a cursor.
  const auto short_page = page(2);  // the two newest rows, one of them skipped
  EXPECT_EQ(short_page.entries.size(), 1u);
  EXPECT_FALSE(short_page.next_before.has_value());
}

// The capability is the number 7, which is not read as text. That is a store failure and not an
// unreadable field, so the sound first row is not returned either.
TEST_F(HistoryPages, AColumnOfAnotherTypeFailsTheWholeRead) {
  add(id_text(1));
  add(id_text(2), R"({"payload":{"capability":7}})");
  EXPECT_EQ(read_page(db, 64, std::nullopt).error(), kova::sql::StoreFailure::Unavailable);
}

TEST(HistoryUuid, ReadsTheUsualForms) {
  const auto expected = c::Uuid::parse_canonical("0123abcd-0000-4000-8000-00000000abcd");
  for (std::string_view text :
       {"0123abcd-0000-4000-8000-00000000abcd", "0123ABCD-0000-4000-8000-00000000ABCD",
        "0123abcd00004000800000000000abcd", "{0123abcd-0000-4000-8000-00000000abcd}",
        "urn:uuid:0123abcd-0000-4000-8000-00000000abcd"}) {
    EXPECT_EQ(parse_any_uuid(text), expected) << text;
  }
  // In order: empty, one digit short, an underscore for a hyphen, a brace left open, a g among the
  // digits, and braces after the prefix.
  for (std::string_view text :
       {"", "0123abcd-0000-4000-8000-00000000abc", "0123abcd-0000-4000-8000_00000000abcd",
        "{0123abcd-0000-4000-8000-00000000abcd", "0123abcd00004000800000000000abcg",
        "urn:uuid:{0123abcd-0000-4000-8000-00000000abcd}"}) {
    EXPECT_FALSE(parse_any_uuid(text).has_value()) << text;
  }
}

}  // namespace page_test
