/*
 * Checks prepare_key_range, which completes a SELECT with an optional condition and optional key
 * bounds. Each case reads the same small table, and the keys must come back in order. The range is
 * half open: from is included and to is left out, so b to e gives b, c, d.
 */
#include "kova/sql/key_range.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sql_test_support.h"

namespace kova::sql {
namespace {

using testing::exec;
using testing::must;
using testing::TempDir;

// The keys of the rows between the bounds, in key order, with or without a
// further condition; a bound that is an outside text changes no SQL.
TEST(KeyRange, GivesTheRowsBetweenTheBoundsInKeyOrder) {
  TempDir dir;
  Connection db = must(Connection::open(dir.file("k.sqlite3")));
  // k has no declared type, so 7 stays an integer, which SQLite sorts before text: it passes the
  // upper bound 'c' and fails the lower one. The rows go in unsorted, so insertion order cannot
  // pass for key order.
  exec(db,
       "CREATE TABLE t (k PRIMARY KEY, n INTEGER);"
       "INSERT INTO t VALUES ('d', 4), ('a', 1), ('c', 3), ('b', 2), ('e', 5), (7, 7);");
  struct Case {
    const char* name;
    const char* condition;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"no bounds", "", std::nullopt, std::nullopt, {"7", "a", "b", "c", "d", "e"}},
      {"from", "", "c", std::nullopt, {"c", "d", "e"}},
      {"to", "", std::nullopt, "c", {"7", "a", "b"}},
      {"from and to", "", "b", "e", {"b", "c", "d"}},
      {"an empty range", "", "c", "c", {}},
      {"a condition alone",
       "typeof(k) = 'text'",
       std::nullopt,
       std::nullopt,
       {"a", "b", "c", "d", "e"}},
      {"a condition and a bound", "n % 2 = 1", std::nullopt, "e", {"7", "a", "c"}},
      {"a bound of quotes", "", "b' OR '1", std::nullopt, {"c", "d", "e"}},
  };
  // The bound b' OR '1 is compared as text: it sorts after b, its own prefix, and before c.
  for (const Case& c : cases) {
    Statement rows =
        must(prepare_key_range(db, "SELECT CAST(k AS TEXT) FROM t", c.condition, "k", c.from, c.to),
             c.name);
    std::vector<std::string> keys;
    while (must(rows.step(), c.name)) keys.emplace_back(must(rows.column_text_view(0), c.name));
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

}  // namespace
}  // namespace kova::sql
