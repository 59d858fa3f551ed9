/*
 * Preparing a SELECT makes SQLite resolve each named column, so a missing one fails here, while
 * LIMIT 0 means no row would be read.
 */
#include "kova/files_storage/schema.h"

#include "kova/base/try.h"
#include "kova/sql/schema.h"

namespace kova::files_storage {

std::expected<void, StoreFailure> verify(Connection& db) {
  TRY(sql::prepares(db,
                    "SELECT path,content,revision,indexed_at_ms,entries,incomplete,skipped FROM "
                    "discovery_scopes LIMIT 0"));
  return sql::prepares(db,
                       "SELECT scope,path,name,kind,size,modified_ms,body,truncated FROM "
                       "discovery_entries LIMIT 0");
}

}  // namespace kova::files_storage
