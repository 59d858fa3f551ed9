/*
 * Prepares a query over a half-open key range, from <= key < to, in key order, with either bound
 * optional. Only the bounds are bound as values; the other pieces become SQL text as they stand,
 * so they must be valid SQL without parameters of their own.
 */
#include "kova/sql/key_range.h"

#include <utility>

namespace kova::sql {

std::expected<Statement, SqlError> prepare_key_range(Connection& db, std::string_view select_from,
                                                     std::string_view condition,
                                                     std::string_view key,
                                                     const std::optional<std::string>& from,
                                                     const std::optional<std::string>& to) {
  std::string query(select_from);
  std::string_view joiner = " WHERE ";
  const auto narrow = [&](std::string_view test) {
    query.append(joiner).append(test);
    joiner = " AND ";
  };
  if (!condition.empty()) narrow(condition);
  if (from) narrow(std::string(key) + " >= ?1");
  // The upper bound takes ?1 when it stands alone, because the number of bound values must equal
  // the statement's parameter count.
  if (to) narrow(std::string(key) + (from ? " < ?2" : " < ?1"));
  query.append(" ORDER BY ").append(key);
  auto rows = db.prepare(query);
  if (!rows) return rows;
  if (from && to) {
    if (auto bound = rows->bind(*from, *to); !bound) return std::unexpected(bound.error());
  } else if (from || to) {
    if (auto bound = rows->bind(from ? *from : *to); !bound) return std::unexpected(bound.error());
  }
  return rows;
}

}  // namespace kova::sql
