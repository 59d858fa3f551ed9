#include "sync_backfill.h"

#include <array>
#include <cstdint>

#include "kova/base/hex.h"
#include "kova/base/random.h"
#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/schema.h"
#include "kova/sql/statement.h"

namespace kova::store {

std::string random_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  base::fill_random(bytes);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  const std::string hex = base::hex_encode(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

std::expected<void, sql::StoreFailure> backfill_sync_log(sql::Connection& db) {
  sql::Statement insert = TRY(
      sql::mapped(db.prepare("INSERT INTO sync_identity (singleton, device_id) VALUES (1, ?1)")));
  TRY(sql::mapped(insert.bind(random_uuid_v4())));
  TRY(sql::mapped(insert.execute()));
  const std::string_view sources[] = {"task_current", "knowledge_notes"};
  return sql::require_empty_tables(db, sources);
}

}  // namespace kova::store
