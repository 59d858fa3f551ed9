#include "kova/code_storage/schema.h"

#include "kova/sql/schema.h"

namespace kova::code_storage {

std::expected<void, StoreFailure> verify_checkpoints_schema(Connection& db) {
  return sql::prepares(db, "SELECT key, revision, body FROM coding_checkpoints LIMIT 0");
}

std::expected<void, StoreFailure> verify_queue_schema(Connection& db) {
  return sql::prepares(db, "SELECT id, revision, age, body FROM coding_queue LIMIT 0");
}

}  // namespace kova::code_storage
