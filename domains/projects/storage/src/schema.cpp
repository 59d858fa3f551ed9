/*
 * Checks that the project tables match their reference SQL at schema versions 6, 18 and 19. The
 * verify functions for 6 and 18 accept a database where their tables are absent, and the preflight
 * functions close that gap by demanding the exact table count before calling them. Version 19
 * demands all four tables outright.
 */
#include "kova/project_storage/schema.h"

#include <array>

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/schema.h"
#include "kova/sql/statement.h"

namespace kova::project_storage {
namespace {

using sql::mapped;

constexpr std::array<std::string_view, 3> kPortfolioTables = {"projects", "project_selections",
                                                              "project_portfolio"};
constexpr std::array<std::string_view, 1> kRecordTables = {"project_records"};

std::expected<void, StoreFailure> require_count(Connection& db,
                                                std::span<const std::string_view> names,
                                                std::int64_t count) {
  if (TRY(sql::count_named_objects(db, names)) != count) {
    return std::unexpected(StoreFailure::Invalid);
  }
  return {};
}

}  // namespace

// None of the three tables is accepted and one or two are Invalid, since a partial set cannot be a
// finished schema; three go on to the structural comparison.
std::expected<void, StoreFailure> verify_v6(Connection& db) {
  const std::int64_t count = TRY(sql::count_named_objects(db, kPortfolioTables));
  if (count == 0) return {};
  if (count != 3) return std::unexpected(StoreFailure::Invalid);
  const std::string_view reference[] = {kProjectsPortfolioSql};
  // The tables' structure only: the portfolio's one row is the start-up
  // check's to hold (verify_portfolio_state).
  return sql::matches_reference(db, reference, kPortfolioTables);
}

// The count must come first: verify_v6 alone would pass a database with no portfolio tables.
std::expected<void, StoreFailure> preflight_v18(Connection& db) {
  TRY(require_count(db, kPortfolioTables, 3));
  return verify_v6(db);
}

std::expected<void, StoreFailure> verify_v18(Connection& db) {
  if (TRY(sql::count_named_objects(db, kRecordTables)) == 0) return {};
  const std::string_view reference[] = {kProjectRecordsSql};
  return sql::matches_reference(db, reference, kRecordTables);
}

// Both earlier schemas must be present and unchanged, compared without kProjectLifecycleSql.
std::expected<void, StoreFailure> preflight_v19(Connection& db) {
  TRY(require_count(db, kRecordTables, 1));
  TRY(verify_v6(db));
  return verify_v18(db);
}

// Here absence is a failure. The three scripts together form the reference for all four tables in
// one comparison.
std::expected<void, StoreFailure> verify_v19(Connection& db) {
  constexpr std::array<std::string_view, 4> kTables = {"projects", "project_selections",
                                                       "project_portfolio", "project_records"};
  if (TRY(sql::tables_present(db, kTables)) != sql::TablePresence::All) {
    return std::unexpected(StoreFailure::Invalid);
  }
  const std::string_view reference[] = {kProjectsPortfolioSql, kProjectRecordsSql,
                                        kProjectLifecycleSql};
  return sql::matches_reference(db, reference, kTables);
}

}  // namespace kova::project_storage
