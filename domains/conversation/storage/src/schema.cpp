/*
 * Checks migration 17's table with a query that names its three columns; LIMIT 0 yields no rows.
 */
#include "kova/conversation_storage/schema.h"

#include "kova/sql/schema.h"

namespace kova::conversation_storage {

std::expected<void, StoreFailure> verify_v17_schema(Connection& db) {
  return sql::prepares(db, "SELECT slot,history,updated_at_ms FROM conversation_context LIMIT 0");
}

}  // namespace kova::conversation_storage
