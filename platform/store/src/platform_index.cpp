#include "platform_index.h"

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/index.h"
#include "kova/sql/schema.h"

namespace kova::store {

std::expected<void, sql::StoreFailure> backfill_memory_index(sql::Connection& db) {
  const std::string_view episodes[] = {"memory_episodes"};
  TRY(sql::require_empty_tables(db, episodes));
  TRY(sql::index::rebuild(db, std::nullopt, {}));
  return {};
}

std::expected<void, sql::StoreFailure> verify_platform_index(sql::Connection& db) {
  TRY(sql::prepares(db, "SELECT source, entity, body FROM index_text LIMIT 0"));
  return sql::prepares(db, "SELECT source, entity, binding, dims, body FROM index_vectors LIMIT 0");
}

}  // namespace kova::store
