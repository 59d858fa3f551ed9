// The saved conversation context on a store file as the store opens it.
#include "kova/conversation_storage/context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/conversation_storage/schema.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace context_test {

using kova::conversation_storage::load;
using kova::conversation_storage::save;
using kova::conversation_storage::SavedContext;
using kova::sql::StoreFailure;

// The slot's saved context; a failure of the load fails the test.
std::optional<SavedContext> loaded(kova::sql::Connection& db, std::string_view slot) {
  auto result = load(db, slot);
  if (!result) {
    ADD_FAILURE() << "load failed: " << kova::sql::name(result.error());
    return std::nullopt;
  }
  return *result;
}

// Each test gets a new store file in its own temporary folder, so the row counts start from zero.
class ConversationContext : public ::testing::Test {
 protected:
  ConversationContext() : store(*kova::store::testing::open_new_store(dir.file("kova.sqlite3"))) {}

  template <class Work>
  auto with_db(Work&& work) {
    // The callback's result is handed back to the caller, which is how rows() returns its count.
    return store.with_connection(std::forward<Work>(work));
  }

  std::int64_t rows() {
    return with_db([](kova::sql::Connection& db) {
      auto statement = db.prepare("SELECT count(*) FROM conversation_context");
      EXPECT_TRUE(statement && statement->step_row());
      // -1 cannot be a row count, so a failed column read fails the caller's comparison.
      return statement->column_int64(0).value_or(-1);
    });
  }

  // Declared before the store because the store's file name comes from it; members are destroyed
  // in reverse order, so the store goes first.
  kova::testkit::TempDir dir;
  kova::store::SqliteStore store;
};

// One slot keeps one row: the second save overwrites text and time together. A negative time is
// stored as given.
TEST_F(ConversationContext, SaveThenLoadReplacesTheSlotsRow) {
  with_db([](kova::sql::Connection& db) {
    EXPECT_EQ(loaded(db, "active"), std::optional<SavedContext>{});
    // A failed ASSERT leaves the lambda, not the test, so the row count after it still runs.
    ASSERT_TRUE(save(db, "active", R"({"history":"[]"})", 1'700'000'000'000));
    EXPECT_EQ(loaded(db, "active"), (SavedContext{R"({"history":"[]"})", 1'700'000'000'000}));
    ASSERT_TRUE(save(db, "active", "второй", -5));
    EXPECT_EQ(loaded(db, "active"), (SavedContext{"второй", -5}));
    EXPECT_EQ(loaded(db, "other"), std::optional<SavedContext>{});
  });
  EXPECT_EQ(rows(), 1);
}

TEST_F(ConversationContext, SlotAndTextLimitsInBytes) {
  std::string two_byte_text;
  for (int i = 0; i < 65'536; ++i) two_byte_text += "ж";  // passes the table's character check
  // 48 one-byte letters and 8 two-byte letters make 56 characters but 64 bytes, the longest slot
  // accepted; the case with one more letter has 65.
  const std::string slot_64 = std::string(48, 's') + "ёёёёёёёё";
  struct Case {
    const char* name;
    std::string slot;
    std::string text;
    bool saved;
  };
  const std::vector<Case> cases = {
      {"slot of 64 bytes", slot_64, "t", true},
      {"text of 65536 bytes", "active", std::string(65'536, 't'), true},
      {"slot of 65 bytes", slot_64 + "s", "t", false},
      {"empty slot", "", "t", false},
      {"empty text", "active", "", false},
      {"text of 65537 bytes", "active", std::string(65'537, 't'), false},
      {"65536 two-byte characters", "active", two_byte_text, false},
  };
  with_db([&](kova::sql::Connection& db) {
    for (const auto& c : cases) {
      // Puts a known row back before each case, so that a refused save can be shown to leave both
      // text and time as they were.
      ASSERT_TRUE(save(db, "active", "before", 7));
      const auto result = save(db, c.slot, c.text, 9);
      EXPECT_EQ(result.has_value(), c.saved) << c.name;
      if (c.saved) {
        EXPECT_EQ(loaded(db, c.slot), (SavedContext{c.text, 9})) << c.name;
      } else {
        EXPECT_EQ(result.error(), StoreFailure::Invalid) << c.name;
        EXPECT_EQ(loaded(db, "active"), (SavedContext{"before", 7})) << c.name;
      }
    }
    // load refuses these slots before it queries, so the answer is Invalid and not an empty
    // result.
    EXPECT_EQ(load(db, slot_64 + "s").error(), StoreFailure::Invalid);
    EXPECT_EQ(load(db, "").error(), StoreFailure::Invalid);
  });
  EXPECT_EQ(rows(), 2);  // "active" and the 64-byte slot
}

TEST_F(ConversationContext, StoredTextOutsideTheLimitsIsRefusedAndStays) {
  with_db([](kova::sql::Connection& db) {
    // Another writer's rows: an empty text, and 32769 characters (65538 bytes)
    // that the table's character check lets through.
    ASSERT_TRUE(
        db.execute_batch("INSERT INTO conversation_context VALUES('empty','',1);"
                         "INSERT INTO conversation_context "
                         "VALUES('long',replace(printf('%.*c',32769,'x'),'x','ж'),2);"));
    // The empty text got in because the table's CHECK sets only an upper bound; load's own byte
    // check refuses both rows.
    EXPECT_EQ(load(db, "empty").error(), StoreFailure::InvalidInput);
    EXPECT_EQ(load(db, "long").error(), StoreFailure::InvalidInput);
  });
  // A refused load leaves the row in place; it neither deletes nor shortens it.
  EXPECT_EQ(rows(), 2);
}

TEST(ConversationContextSchema, VerifiedOnlyWithTheTable) {
  auto db = *kova::sql::Connection::open_in_memory();
  // A new in-memory database has no such table, so the hook's query fails. Running the migration's
  // SQL by itself is enough to make the hook pass.
  EXPECT_EQ(kova::conversation_storage::verify_v17_schema(db).error(), StoreFailure::Unavailable);
  ASSERT_TRUE(db.execute_batch(kova::conversation_storage::kConversationContextSql));
  EXPECT_TRUE(kova::conversation_storage::verify_v17_schema(db).has_value());
}

}  // namespace context_test
