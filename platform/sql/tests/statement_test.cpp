#include "kova/sql/statement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/utf8.h"
#include "kova/sql/connection.h"
#include "sql_test_support.h"

namespace kova::sql {
namespace {

using testing::exec;
using testing::must;
using testing::must_fail;
using testing::TempDir;

class StatementTest : public ::testing::Test {
 protected:
  void SetUp() override { exec(db_, "CREATE TABLE v (i INTEGER, r REAL, t TEXT, b BLOB, n)"); }
  TempDir dir_;
  Connection db_ = must(Connection::open(dir_.file("s.sqlite3")));
};

TEST_F(StatementTest, BoundValuesReadBackWithTheirTypes) {
  const std::vector<std::uint8_t> bytes = {0, 1, 0xFF};
  Statement insert = must(db_.prepare("INSERT INTO v VALUES (?1, ?2, ?3, ?4, ?5)"));
  must(insert.bind(std::int64_t{-5}, 2.5, "ёлка", bytes, Null{}));
  EXPECT_EQ(must(insert.execute()), 1);
  // Empty text and blob are values, not NULL; optional and bool bind too.
  must(insert.bind(std::optional<int>(), 0.0, std::string(), std::vector<std::uint8_t>(), true));
  must(insert.execute());

  Statement select = must(db_.prepare("SELECT i, r, t, b, n FROM v ORDER BY rowid"));
  must(select.step_row());
  EXPECT_EQ(must(select.column_int64(0)), -5);
  EXPECT_EQ(must(select.column_double(1)), 2.5);
  EXPECT_EQ(must(select.column_text(2)), "ёлка");
  EXPECT_EQ(must(select.column_blob(3)), bytes);
  EXPECT_TRUE(must(select.column_is_null(4)));
  must(select.step_row());
  EXPECT_EQ(must(select.column_optional_int64(0)), std::nullopt);
  EXPECT_EQ(must(select.column_optional_text(2)), std::optional<std::string>(""));
  EXPECT_TRUE(must(select.column_blob(3)).empty());
  EXPECT_EQ(must(select.column_int64(4)), 1);
  must(select.step_done());
}

TEST_F(StatementTest, ReadersRefuseOtherTypesAndMissingRows) {
  exec(db_, "INSERT INTO v VALUES (7, 1.5, '7', x'07', NULL)");
  Statement select = must(db_.prepare("SELECT i, r, t, b, n FROM v"));
  EXPECT_EQ(must_fail(select.column_int64(0)).kind, SqlErrorKind::NoRow);  // before the first step
  must(select.step_row());
  struct Case {
    const char* name;
    SqlError error;
  };
  const Case cases[] = {
      {"text as integer", must_fail(select.column_int64(2))},
      {"integer as text", must_fail(select.column_text(0))},
      {"integer as real", must_fail(select.column_double(0))},
      {"real as integer", must_fail(select.column_int64(1))},
      {"text as blob", must_fail(select.column_blob(2))},
      {"blob as text", must_fail(select.column_text(3))},
      {"NULL as integer", must_fail(select.column_int64(4))},
      {"NULL as text", must_fail(select.column_text(4))},
      {"text as optional integer", must_fail(select.column_optional_int64(2))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.kind, SqlErrorKind::ColumnType);
  }
  EXPECT_EQ(must_fail(select.column_int64(-1)).kind, SqlErrorKind::ColumnIndex);
  EXPECT_EQ(must_fail(select.column_int64(5)).kind, SqlErrorKind::ColumnIndex);
  must(select.step_done());
  EXPECT_EQ(must_fail(select.column_int64(0)).kind, SqlErrorKind::NoRow);  // after the last
}

TEST_F(StatementTest, IntegersAreRangeChecked) {
  Statement echo = must(db_.prepare("SELECT ?1"));
  EXPECT_EQ(must_fail(echo.bind(std::numeric_limits<std::uint64_t>::max())).kind,
            SqlErrorKind::OutOfRange);
  must(echo.bind(std::uint64_t{4294967296}));
  must(echo.step_row());
  EXPECT_EQ(must_fail(echo.column_int<std::uint32_t>(0)).kind, SqlErrorKind::OutOfRange);
  EXPECT_EQ(must(echo.column_int<std::uint64_t>(0)), 4294967296u);
  must(echo.bind(-1));
  must(echo.step_row());
  EXPECT_EQ(must_fail(echo.column_int<std::uint32_t>(0)).kind, SqlErrorKind::OutOfRange);
}

TEST_F(StatementTest, TextMustBeUtf8BothWays) {
  Statement echo = must(db_.prepare("SELECT ?1"));
  EXPECT_EQ(must_fail(echo.bind("\xD0")).kind, SqlErrorKind::NotUtf8);
  Statement raw = must(db_.prepare("SELECT CAST(x'D0' AS TEXT)"));
  must(raw.step_row());
  EXPECT_EQ(must_fail(raw.column_text(0)).kind, SqlErrorKind::NotUtf8);
}

// The check reads a text in blocks, its first and last bytes apart when it
// is short: a byte past ASCII is found at every length and place, on a
// connection with SQLite's own lock as on one without, and a text read back
// is the stored bytes. base::utf8::is_valid is the measure.
TEST_F(StatementTest, TextIsCheckedAtEveryLengthAndPlace) {
  const std::string_view inserts[] = {
      "\xD0\xB6", "\x80", "\xFF", "\xE2\x82", "\xED\xA0\x80", "\xC0\xAF", "\xF0\x9F\x98\x80"};
  Connection locked = must(Connection::open(
      dir_.file("s.sqlite3"),
      OpenOptions{.access = Access::ReadWriteCreate, .uri = false, .full_mutex = true, .vfs = {}}));
  for (Connection* db : {&db_, &locked}) {
    Statement read = must(db->prepare("SELECT CAST(?1 AS TEXT)"));
    Statement echo = must(db->prepare("SELECT ?1"));
    for (const std::size_t size :
         {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 80, 130}) {
      std::vector<std::string> texts{std::string(size, 'a')};
      for (const std::size_t at :
           {std::size_t{0}, size / 2, size - 1, std::size_t{3}, std::size_t{8}, std::size_t{15},
            std::size_t{16}, std::size_t{63}, std::size_t{64}, size - 9, size - 16, size - 17}) {
        if (at >= size) continue;
        for (const std::string_view insert : inserts) {
          std::string text(size, 'a');
          text.replace(at, std::min(insert.size(), size - at), insert.substr(0, size - at));
          texts.push_back(text);
        }
      }
      for (const std::string& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const bool valid = base::utf8::is_valid(text);
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        must(read.bind(bytes));
        must(read.step_row());
        const auto view = read.column_text_view(0);
        ASSERT_EQ(view.has_value(), valid);
        if (valid) {
          EXPECT_EQ(*view, text);
        } else {
          EXPECT_EQ(view.error().kind, SqlErrorKind::NotUtf8);
        }
        const auto bound = echo.bind(text);
        ASSERT_EQ(bound.has_value(), valid);
        if (!valid) {
          EXPECT_EQ(bound.error().kind, SqlErrorKind::NotUtf8);
        }
      }
    }
    // A blob reads back through the same lock.
    Statement blob = must(db->prepare("SELECT x'00FF07'"));
    must(blob.step_row());
    EXPECT_EQ(must(blob.column_blob(0)), (std::vector<std::uint8_t>{0, 0xFF, 7}));
  }
}

// The columns of a statement prepared again for a changed schema are those
// of the new one.
TEST_F(StatementTest, ColumnsFollowTheSchemaTheStepRanOn) {
  exec(db_, "CREATE TABLE w (a TEXT); INSERT INTO w VALUES ('x')");
  Statement all = must(db_.prepare("SELECT * FROM w"));
  must(all.step_row());
  EXPECT_EQ(must_fail(all.column_text(1)).kind, SqlErrorKind::ColumnIndex);
  all.reset();
  exec(db_, "ALTER TABLE w ADD COLUMN b TEXT DEFAULT 'y'");
  must(all.step_row());
  EXPECT_EQ(must(all.column_text(0)), "x");
  EXPECT_EQ(must(all.column_text(1)), "y");
}

// Binding checks the count against the statement's parameters, including
// numbered ones used twice.
TEST_F(StatementTest, ParameterCountIsExact) {
  struct Case {
    const char* sql;
    int values;
    bool ok;
  };
  const Case cases[] = {
      {"SELECT ?1, ?2", 2, true}, {"SELECT ?1, ?2", 1, false}, {"SELECT ?1, ?2", 3, false},
      {"SELECT ?1, ?1", 1, true}, {"SELECT ?2", 1, false},     {"SELECT 1", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Statement s = must(db_.prepare(c.sql));
    const std::vector<std::int64_t> values(static_cast<std::size_t>(c.values), 1);
    auto bound = s.bind_all(values);
    EXPECT_EQ(bound.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(bound.error().kind, SqlErrorKind::ParameterCount);
    }
  }
}

TEST_F(StatementTest, PrepareTakesExactlyOneStatement) {
  struct Case {
    std::string sql;
    std::optional<SqlErrorKind> failure;
  };
  const Case cases[] = {
      {"SELECT 1", std::nullopt},
      {"SELECT 1;  \n", std::nullopt},
      {"SELECT 1; -- a note", std::nullopt},
      {"SELECT 1; SELECT 2", SqlErrorKind::MultipleStatements},
      {"SELECT 1; DROP TABLE v", SqlErrorKind::MultipleStatements},
      {"", SqlErrorKind::NoStatement},
      {"-- only a note", SqlErrorKind::NoStatement},
      {std::string("SELECT 1\0; DROP TABLE v", 23), SqlErrorKind::InvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto prepared = db_.prepare(c.sql);
    EXPECT_EQ(prepared.has_value(), !c.failure.has_value());
    if (c.failure && !prepared) {
      EXPECT_EQ(prepared.error().kind, *c.failure);
    }
  }
  EXPECT_EQ(testing::query_int(db_, "SELECT count(*) FROM sqlite_schema WHERE name = 'v'"), 1);
}

TEST_F(StatementTest, ExecuteRefusesRowsAndCountsChanges) {
  exec(db_, "INSERT INTO v (i) VALUES (1), (2), (3)");
  EXPECT_EQ(must(must(db_.prepare("UPDATE v SET n = 1 WHERE i > 1")).execute()), 2);
  EXPECT_EQ(must_fail(must(db_.prepare("SELECT i FROM v")).execute()).kind, SqlErrorKind::ExtraRow);
}

// A cached statement is prepared once per connection, lent out reset, and a
// nested use of the same text gets one of its own.
TEST_F(StatementTest, CachedStatementsArePreparedOnceAndLentReset) {
  exec(db_, "INSERT INTO v (i) VALUES (1), (2), (3)");
  constexpr std::string_view kSelect = "SELECT i FROM v ORDER BY i";
  sqlite3_stmt* first = nullptr;
  {
    StatementLease s = must(db_.prepare_cached(kSelect));
    first = s->raw();
    ASSERT_TRUE(must(s->step()));
    EXPECT_EQ(must(s->column_int64(0)), 1);
    // Nested: the lent statement is not handed out twice.
    StatementLease nested = must(db_.prepare_cached(kSelect));
    EXPECT_NE(nested->raw(), first);
    ASSERT_TRUE(must(nested->step()));
    EXPECT_EQ(must(nested->column_int64(0)), 1);
  }
  // The same statement again, from its first row: the lease reset it, so
  // no read stayed open and a write from here goes through.
  exec(db_, "INSERT INTO v (i) VALUES (0)");
  Connection moved = std::move(db_);
  StatementLease again = must(moved.prepare_cached(kSelect));
  EXPECT_EQ(again->raw(), first);
  ASSERT_TRUE(must(again->step()));
  EXPECT_EQ(must(again->column_int64(0)), 0);
  EXPECT_EQ(must_fail(moved.prepare_cached("SELECT FROM")).kind, SqlErrorKind::SqlInput);
}

// A statement prepared ahead is the one the text's first use is lent, and
// answers as a statement prepared at that use; a schema changed after it
// was prepared is the one it reads, and a text SQLite refuses is kept out.
TEST_F(StatementTest, StatementsPreparedAheadAreTheCachedOnes) {
  exec(db_, "CREATE TABLE w (a TEXT); INSERT INTO w VALUES ('x')");
  constexpr std::string_view kAll = "SELECT * FROM w";
  constexpr std::string_view kCount = "SELECT count(*) FROM w WHERE a = ?1";
  must(db_.prepare_ahead(kAll));
  must(db_.prepare_ahead(kCount));
  must(db_.prepare_ahead(kCount));  // once only
  EXPECT_EQ(db_.cached_statements(), 2U);
  sqlite3_stmt* ahead = nullptr;
  {
    StatementLease count = must(db_.prepare_cached(kCount));
    ahead = count->raw();
    must(count->bind("x"));
    must(count->step_row());
    EXPECT_EQ(must(count->column_int64(0)), 1);
    // Asked ahead while lent: the lent one stays as it is.
    must(db_.prepare_ahead(kCount));
    EXPECT_EQ(must(count->column_int64(0)), 1);
  }
  EXPECT_EQ(must(db_.prepare_cached(kCount))->raw(), ahead);

  exec(db_, "ALTER TABLE w ADD COLUMN b TEXT DEFAULT 'y'");
  StatementLease all = must(db_.prepare_cached(kAll));
  must(all->step_row());
  EXPECT_EQ(must(all->column_text(0)), "x");
  EXPECT_EQ(must(all->column_text(1)), "y");

  struct Case {
    std::string_view sql;
    SqlErrorKind failure;
  };
  const Case cases[] = {
      {"SELECT FROM w", SqlErrorKind::SqlInput},
      {"SELECT 1; SELECT 2", SqlErrorKind::MultipleStatements},
      {"", SqlErrorKind::NoStatement},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(must_fail(db_.prepare_ahead(c.sql)).kind, c.failure);
  }
  EXPECT_EQ(db_.cached_statements(), 2U);
}

}  // namespace
}  // namespace kova::sql
