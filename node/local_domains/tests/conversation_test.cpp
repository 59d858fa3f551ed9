/*
 * Writes rows straight into the conversation_context table and checks what Conversation::restore
 * returns for them at a given time. The rows share the slot 'active', so each write replaces the
 * one before and a single store serves all the cases. A history comes back if it was saved no
 * later than the given time and at most 86,400,000 ms before it; outside that window the result is
 * an empty optional. A history of zero bytes or of 65,537 bytes is an InvalidInput failure
 * instead.
 */
#include "kova/local_domains/conversation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace kova::local_domains {
namespace conversation_test {

constexpr std::int64_t kNow = 1'772'877'600'000;
// kNow minus this value does not fit in 64 bits, so an age found by plain subtraction would
// overflow.
constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();

// Writes the active slot's row as it stands, past the storage's checks.
void store_row(store::SqliteStore& store, const std::string& history, std::int64_t at) {
  store.with_connection([&](sql::Connection& db) {
    auto s = db.prepare(
        "INSERT OR REPLACE INTO conversation_context (slot, history, updated_at_ms) "
        "VALUES ('active', ?1, ?2)");
    EXPECT_TRUE(s && s->bind(history, at) && s->step_done());
  });
}

TEST(ConversationRestore, OnlyAFreshSavedHistoryComesBack) {
  testkit::TempDir dir;
  store::SqliteStore store = *store::testing::open_new_store(dir.file("kova.sqlite3"));
  const Conversation conversation(store);
  using Restored = std::expected<std::optional<std::string>, sql::StoreFailure>;
  // A success that holds no history, distinct from std::unexpected: a missing or stale row is not
  // a failure.
  const Restored nothing = std::optional<std::string>();
  EXPECT_EQ(conversation.restore(kNow), nothing);

  const std::string full(65'536, 'x');
  struct Case {
    const char* name;
    std::string history;
    std::int64_t saved_at;
    Restored restored;
  };
  const Case cases[] = {
      {"a day old to the millisecond", "[]", kNow - 86'400'000, std::optional<std::string>("[]")},
      {"a millisecond older", "[]", kNow - 86'400'001, std::optional<std::string>()},
      {"saved this very millisecond", "[]", kNow, std::optional<std::string>("[]")},
      {"saved a millisecond in the future", "[]", kNow + 1, std::optional<std::string>()},
      {"the most negative time", "[]", kLowest, std::optional<std::string>()},
      {"65536 bytes", full, kNow, std::optional<std::string>(full)},
      // 65536 characters, as the table's own check counts, in 65537 bytes.
      {"65537 bytes", std::string(65'535, 'x') + "й", kNow,
       std::unexpected(sql::StoreFailure::InvalidInput)},
      {"no bytes", "", kNow, std::unexpected(sql::StoreFailure::InvalidInput)},
  };
  for (const Case& c : cases) {
    store_row(store, c.history, c.saved_at);
    EXPECT_EQ(conversation.restore(kNow), c.restored) << c.name;
  }
  // Restoring writes nothing: the stale row stays for the next save.
  store_row(store, "[]", kNow - 86'400'001);
  EXPECT_EQ(conversation.restore(kNow), nothing);
  // Seen one millisecond earlier, the same row is exactly 86,400,000 ms old, so its return proves
  // that the restore above did not delete it.
  EXPECT_EQ(conversation.restore(kNow - 1), Restored(std::optional<std::string>("[]")));
}

}  // namespace conversation_test
}  // namespace kova::local_domains
