// Project rows read back: the column time form, rows whose columns and
// projection disagree, the portfolio row's rules and the JSON text rule.
#include "kova/project_storage/rows.h"

#include <gtest/gtest.h>

#include <string>

#include "kova/project_storage/schema.h"
#include "kova/sql/connection.h"

namespace kova::project_storage {
namespace rows_test {

namespace c = kova::contracts;

const std::string kProject = "7d3e8f10-0000-4000-8000-000000000001";
const std::string kRecord = "7d3e8f10-0000-4000-8000-000000000002";

TEST(ProjectRows, TimeColumnsAreExactlyTheOffsetForm) {
  struct Case {
    const char* text;
    bool accepted;
  };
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
  const std::string summary = "{\"projectId\":\"" + kProject +
                              "\",\"name\":\"Ремонт\",\"createdAt\":\"2025-03-01T10:00:00Z\","
                              "\"archived\":false}";
  const std::string created = "2025-03-01T10:00:00+00:00";
  EXPECT_TRUE(decode_project_row(kProject, created, std::nullopt, summary).has_value());
  EXPECT_TRUE(decode_project_row(kProject, created, std::nullopt, summary + "\n").has_value());
  struct Case {
    const char* name;
    std::string id, at;
    std::optional<std::string> archived_at;
    std::string json;
  };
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

  const auto record = [&](const char* kind, const char* state, const char* resolved) {
    return "{\"recordId\":\"" + kRecord + "\",\"projectId\":\"" + kProject + "\",\"kind\":\"" +
           kind + "\",\"title\":\"Смета\",\"dueAt\":null,\"state\":\"" + state +
           "\",\"createdAt\":\"2025-03-01T10:00:00Z\",\"resolvedAt\":" + resolved + "}";
  };
  const std::string resolved_at = "2025-03-02T10:00:00+00:00";
  EXPECT_TRUE(decode_record_row(kRecord, kProject, "milestone", created, std::nullopt,
                                record("milestone", "open", "null"))
                  .has_value());
  EXPECT_TRUE(decode_record_row(kRecord, kProject, "risk", created, resolved_at,
                                record("risk", "resolved", "\"2025-03-02T10:00:00Z\""))
                  .has_value());
  EXPECT_FALSE(decode_record_row(kRecord, kProject, "risk", created, std::nullopt,
                                 record("milestone", "open", "null")));
  EXPECT_FALSE(decode_record_row(kRecord, kProject, "milestone", created, resolved_at,
                                 record("milestone", "open", "null")));
}

TEST(ProjectRows, ThePortfolioRowKeepsItsRules) {
  auto db = sql::Connection::open_in_memory();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute_batch(std::string(kProjectsPortfolioSql)));
  EXPECT_EQ(read_portfolio_state(*db), (PortfolioState{0, std::nullopt}));
  // The table's own checks keep the selection and the version together;
  // without them a row may still say what the reader refuses.
  ASSERT_TRUE(db->execute_batch(
      "PRAGMA ignore_check_constraints = ON;"
      "UPDATE project_portfolio SET version = 9007199254740991, selected_project_id = '" +
      kProject + "', selected_at = '2025-03-01T10:00:00+00:00';"));
  EXPECT_EQ(read_portfolio_state(*db)->version, 9007199254740991ULL);
  struct Case {
    const char* name;
    std::string sql;
  };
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
    ASSERT_TRUE(db->execute_batch("ROLLBACK TO s; RELEASE s;"));
  }
}

}  // namespace rows_test
}  // namespace kova::project_storage
