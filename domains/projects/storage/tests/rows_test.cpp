// Project rows read back: the column time form, rows whose columns and
// projection disagree, the portfolio row's rules and the JSON text rule;
// the journal rows the lifecycle check reads.
#include "kova/project_storage/rows.h"

#include <gtest/gtest.h>

#include <string>

#include "kova/project_storage/schema.h"
#include "kova/project_storage/verify.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::project_storage {
namespace rows_test {

namespace c = kova::contracts;

// The ids contain lower-case letters, which matters below: upper() has to change the text for the
// capitals case to test anything. The two differ in the last digit alone.
const std::string kProject = "7d3e8f10-0000-4000-8000-000000000001";
const std::string kRecord = "7d3e8f10-0000-4000-8000-000000000002";

// Checks both directions of the time rule: an accepted text must format back to itself, and a
// refused one must report Invalid.
TEST(ProjectRows, TimeColumnsAreExactlyTheOffsetForm) {
  struct Case {
    const char* text;
    bool accepted;
  };
  // Fractions of three, six and nine digits are accepted. The refused .000 and .1200 name the same
  // instants as no fraction and .120, but they do not survive the round trip. The Z and +03:00
  // cases are likewise valid times in the wrong spelling, and the lower-case t differs from the
  // form too.
  const Case cases[] = {
      {"2025-03-01T10:00:00+00:00", true},
      {"2025-03-01T10:00:00.120+00:00", true},
      {"2025-03-01T10:00:00.000001+00:00", true},
      {"2025-03-01T10:00:00.000000001+00:00", true},
      {"2025-03-01T10:00:00Z", false},
      {"2025-03-01T13:00:00+03:00", false},
      {"2025-03-01T10:00:00.000+00:00", false},
      {"2025-03-01T10:00:00.1200+00:00", false},
      {"2025-03-01t10:00:00+00:00", false},
  };
  for (const Case& test : cases) {
    const auto parsed = parse_timestamp(test.text);
    EXPECT_EQ(parsed.has_value(), test.accepted) << test.text;
    if (parsed) {
      EXPECT_EQ(column_time(*parsed), test.text);
    } else {
      EXPECT_EQ(parsed.error(), StoreFailure::Invalid) << test.text;
    }
  }
}

TEST(ProjectRows, ARowWhoseColumnsDisagreeWithItsProjectionIsRefused) {
  // The JSON writes its time with Z while the column uses +00:00. The row is still accepted,
  // because the JSON time is parsed and then formatted into the column form before the comparison.
  const std::string summary = "{\"projectId\":\"" + kProject +
                              "\",\"name\":\"Ремонт\",\"createdAt\":\"2025-03-01T10:00:00Z\","
                              "\"archived\":false}";
  const std::string created = "2025-03-01T10:00:00+00:00";
  EXPECT_TRUE(decode_project_row(kProject, created, std::nullopt, summary).has_value());
  // A newline after the value is plain JSON whitespace and is accepted, unlike the trailing comma
  // and the second value below.
  EXPECT_TRUE(decode_project_row(kProject, created, std::nullopt, summary + "\n").has_value());
  struct Case {
    const char* name;
    std::string id, at;
    std::optional<std::string> archived_at;
    std::string json;
  };
  // Each case departs from the accepted row in one argument, so a refusal can be traced to that
  // argument. In the first, the archive time is well formed and it is the summary's false flag
  // that contradicts it.
  const Case cases[] = {
      {"archived column while the summary is not", kProject, created, created, summary},
      {"another creation time", kProject, "2025-03-01T10:00:01+00:00", std::nullopt, summary},
      {"creation time with Z", kProject, "2025-03-01T10:00:00Z", std::nullopt, summary},
      {"another project", kRecord, created, std::nullopt, summary},
      {"a trailing comma", kProject, created, std::nullopt, summary + ","},
      {"a second value", kProject, created, std::nullopt, summary + " {}"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(decode_project_row(test.id, test.at, test.archived_at, test.json),
              std::unexpected(StoreFailure::Invalid))
        << test.name;
  }

  // Kind and state are placed inside quotes, but resolved is pasted as raw JSON, so a caller
  // passes either null or a string with its own quotes.
  const auto record = [&](const char* kind, const char* state, const char* resolved) {
    return "{\"recordId\":\"" + kRecord + "\",\"projectId\":\"" + kProject + "\",\"kind\":\"" +
           kind + "\",\"title\":\"Смета\",\"dueAt\":null,\"state\":\"" + state +
           "\",\"createdAt\":\"2025-03-01T10:00:00Z\",\"resolvedAt\":" + resolved + "}";
  };
  const std::string resolved_at = "2025-03-02T10:00:00+00:00";
  EXPECT_TRUE(decode_record_row(kRecord, kProject, "milestone", created, std::nullopt,
                                record("milestone", "open", "null"))
                  .has_value());
  // Column and JSON spell the resolution time differently, with +00:00 and Z, yet name one
  // instant; the two are compared as parsed times.
  EXPECT_TRUE(decode_record_row(kRecord, kProject, "risk", created, resolved_at,
                                record("risk", "resolved", "\"2025-03-02T10:00:00Z\""))
                  .has_value());
  // The column says risk and the JSON says milestone; everything else agrees.
  EXPECT_FALSE(decode_record_row(kRecord, kProject, "risk", created, std::nullopt,
                                 record("milestone", "open", "null")));
  // The column carries a resolution time while the JSON is open with null, so both the time and
  // the state contradict it.
  EXPECT_FALSE(decode_record_row(kRecord, kProject, "milestone", created, resolved_at,
                                 record("milestone", "open", "null")));
}

TEST(ProjectRows, ThePortfolioRowKeepsItsRules) {
  auto db = sql::Connection::open_in_memory();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute_batch(std::string(kProjectsPortfolioSql)));
  // The script itself leaves the single row in place, at version 0 with no selection, so no insert
  // is needed first.
  EXPECT_EQ(read_portfolio_state(*db), (PortfolioState{0, std::nullopt}));
  // The table's own checks keep the selection and the version together;
  // without them a row may still say what the reader refuses.
  ASSERT_TRUE(db->execute_batch(
      "PRAGMA ignore_check_constraints = ON;"
      "UPDATE project_portfolio SET version = 9007199254740991, selected_project_id = '" +
      kProject + "', selected_at = '2025-03-01T10:00:00+00:00';"));
  // This is the largest version the reader takes; the first case below adds one and is refused.
  EXPECT_EQ(read_portfolio_state(*db)->version, 9007199254740991ULL);
  struct Case {
    const char* name;
    std::string sql;
  };
  // Each statement starts from the valid row set above and breaks one rule. The deletion shows
  // that a missing row is a failure here and not an empty state.
  const Case cases[] = {
      {"a version beyond the safe integers",
       "UPDATE project_portfolio SET version = "
       "9007199254740992"},
      {"a selection without its time", "UPDATE project_portfolio SET selected_at = NULL"},
      {"a selection time with Z",
       "UPDATE project_portfolio SET selected_at = '2025-03-01T10:00:00Z'"},
      {"a project in capitals",
       "UPDATE project_portfolio SET selected_project_id = upper("
       "selected_project_id)"},
      {"no row", "DELETE FROM project_portfolio"},
  };
  for (const Case& test : cases) {
    ASSERT_TRUE(db->execute_batch("SAVEPOINT s; " + test.sql));
    EXPECT_EQ(read_portfolio_state(*db), std::unexpected(StoreFailure::Invalid)) << test.name;
    // ROLLBACK TO undoes the change but leaves the savepoint open, so RELEASE has to end it.
    // Without the rollback, a later case could fail because of an earlier case's damage and not
    // its own.
    ASSERT_TRUE(db->execute_batch("ROLLBACK TO s; RELEASE s;"));
  }
}

}  // namespace rows_test
}  // namespace kova::project_storage

namespace kova::project_storage {
namespace lifecycle_test {

// The rows the lifecycle's replay reads, told without SQLite, are the rows
// its LIKE patterns pick: both are asked about each text.
TEST(ProjectLifecycle, TheRowsToldWithoutSqliteAreThoseItsPatternsPick) {
  auto db = sql::Connection::open_in_memory();
  ASSERT_TRUE(db);
  // ?1 is the text under test, ?2 to ?5 are the four exact kinds, and ?6 is the shorter prefix
  // pattern that must match as well.
  auto like =
      db->prepare("SELECT ?1 LIKE ?6 AND (?1 LIKE ?2 OR ?1 LIKE ?3 OR ?1 LIKE ?4 OR ?1 LIKE ?5)");
  ASSERT_TRUE(like);
  // The texts probe where a hand-written matcher could part from LIKE: letter case, which LIKE
  // ignores for ASCII, look-alike letters outside ASCII, missing closing quotes, spaces around the
  // colon, escaped quotes, matches at either end of the text, embedded NUL bytes and empty input.
  // No expected answers are listed, because SQLite supplies them.
  const std::string texts[] = {
      R"({"effect":{"kind":"projectCreate","payload":{}}})",
      R"({"effect":{"kind":"projectRename"}})",
      R"({"kind":"projectArchive"})",
      R"({"kind":"projectRestore"})",
      R"({"KIND":"PROJECTCREATE"})",
      R"({"Kind":"ProjectRestore"})",
      R"({"kind":"projectCreated"})",
      R"({"kind":"projectCreate })",
      R"({"kind":"project"})",
      R"({"kind":"project)",
      R"("kind":"projectCreate")",
      R"({"kind" : "projectCreate"})",
      R"({"kind":"dayTaskCreate","title":"projectCreate"})",
      R"({"title":"\"kind\":\"projectCreate\""})",
      R"({"kind":"projeсtCreate"})",
      R"({"kind":"projectСreate"})",
      R"({"kind":"dayTaskCreate"}{"kind":"projectRename"})",
      R"(:::"kind":"projectArchive":)",
      R"("kind":"projectArchive)",
      std::string(R"({"kind":"project)") + '\0' + R"(Create"})",
      std::string(R"({"a":1})") + '\0' + R"({"kind":"projectCreate"})",
      "",
      ":",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // A statement that has been stepped must be reset before SQLite accepts new bindings, so this
    // comes before bind on each pass.
    like->reset();
    // The view is built from the std::string and so carries its length; a plain C string would end
    // at the NUL in two of the texts.
    ASSERT_TRUE(like->bind(std::string_view(text), std::string_view("%\"kind\":\"projectCreate\"%"),
                           std::string_view("%\"kind\":\"projectRename\"%"),
                           std::string_view("%\"kind\":\"projectArchive\"%"),
                           std::string_view("%\"kind\":\"projectRestore\"%"),
                           std::string_view("%\"kind\":\"project%")));
    ASSERT_TRUE(like->step_row());
    const auto picked = like->column_int64(0);
    ASSERT_TRUE(picked);
    // SQLite gives the condition as an integer, so it is turned into a bool before the two answers
    // are compared.
    EXPECT_EQ(lifecycle_candidate(text), *picked != 0);
  }
}

}  // namespace lifecycle_test
}  // namespace kova::project_storage
