/*
 * Compares the two association tables as stored with the frozen migration text, counting their
 * objects before comparing any text.
 */
#include "kova/memory_storage/schema.h"

#include <array>

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/schema.h"

namespace kova::memory_storage {

std::expected<void, StoreFailure> verify_v14(Connection& db) {
  constexpr std::array<std::string_view, 2> kTables = {"memory_touches", "memory_links"};
  const std::size_t count = TRY(sql::table_schema_objects(db, kTables)).size();
  if (count == 0) return {};
  // An extra index would make four and is refused here.
  if (count != 3) return std::unexpected(StoreFailure::Invalid);
  const std::string_view reference[] = {kKnowledgeMemoryAssociationsSql};
  return sql::matches_reference(db, reference, kTables);
}

}  // namespace kova::memory_storage
