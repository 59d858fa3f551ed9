#include "sync_backfill.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kova/base/hex.h"
#include "kova/base/random.h"
#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/json/day.h"
#include "kova/contracts/json/envelope.h"
#include "kova/contracts/json/knowledge_memory.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/sync.h"

namespace kova::store {
namespace {

using sql::mapped;
using sql::StoreFailure;

// One current version of a record: the operation that wrote it and its
// projection text.
struct CurrentVersion {
  std::string operation_id;
  std::string projection_json;
};

// The current version after row `after` of the walk `query` (whose ?1 is
// the last row key seen and whose first column is the row's key), or none
// at the end. One row per step: nothing is held per row while the changes
// are recorded, whatever the size of the store.
std::expected<std::optional<std::pair<std::int64_t, CurrentVersion>>, StoreFailure> next_version(
    sql::Connection& db, std::string_view query, std::int64_t after) {
  sql::StatementLease select = TRY(mapped(db.prepare_cached(query)));
  TRY(mapped(select->bind(after)));
  if (!TRY(mapped(select->step()))) return std::nullopt;
  const std::int64_t row = TRY(mapped(select->column_int64(0)));
  CurrentVersion version;
  version.operation_id = TRY(mapped(select->column_text(1)));
  version.projection_json = TRY(mapped(select->column_text(2)));
  return std::pair{row, std::move(version)};
}

// The projection text again as its type's writer writes it; `Invalid` when
// it does not read as that type.
template <class Projection>
std::expected<std::string, StoreFailure> rewritten(std::string_view text) {
  auto projection = json::from_text<Projection>(text);
  if (!projection) return std::unexpected(StoreFailure::Invalid);
  return json::to_json(*projection);
}

// Whether the operation's recorded evidence removes its record; false while
// it records none.
std::expected<bool, StoreFailure> removed_by(sql::Connection& db, std::string_view operation_id) {
  sql::Statement select = TRY(
      mapped(db.prepare("SELECT evidence_json FROM operation_journal WHERE operation_id = ?1")));
  TRY(mapped(select.bind(operation_id)));
  if (!TRY(mapped(select.step()))) return false;
  const std::optional<std::string> text = TRY(mapped(select.column_optional_text(0)));
  if (!text) return false;
  auto evidence = json::from_text<contracts::Evidence>(*text);
  if (!evidence) return std::unexpected(StoreFailure::Invalid);
  return sync::evidence_is_deletion(*evidence);
}

// Records the current version as the first change of its record, made by
// the device `device`.
std::expected<void, StoreFailure> record_first_change(sql::Connection& db, const sync::Uuid& device,
                                                      sync::SyncEntityKind kind,
                                                      const CurrentVersion& version) {
  const std::string projection =
      kind == sync::SyncEntityKind::Task
          ? TRY(rewritten<contracts::day::TaskProjection>(version.projection_json))
          : TRY(rewritten<contracts::knowledge_memory::NoteProjection>(version.projection_json));
  sync::SyncedRecord record = TRY(sync::sync_value_from_projection(kind, projection));
  const auto operation = contracts::Uuid::parse_canonical(version.operation_id);
  if (!operation) return std::unexpected(StoreFailure::Invalid);
  const auto& bytes = operation->bytes();
  const std::string_view name(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const sync::Change change{
      .change_id = sync::Uuid::new_v5(device, name),
      .entity = record.entity,
      .author = device,
      .bases = {},
      .schema = 1,
      .deleted = TRY(removed_by(db, version.operation_id)),
      .value = std::move(record.value),
  };
  return sync::record_change(db, change, version.operation_id, sync::ChangeOrigin::Local);
}

}  // namespace

std::expected<std::string, StoreFailure> random_uuid_v4(EntropySource entropy) {
  std::array<std::uint8_t, 16> bytes{};
  if (!entropy(bytes)) return std::unexpected(StoreFailure::Unavailable);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  const std::string hex = base::hex_encode(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

std::expected<void, sql::StoreFailure> backfill_sync_log(sql::Connection& db,
                                                         EntropySource entropy) {
  const std::string identity = TRY(random_uuid_v4(entropy));
  sql::Statement insert =
      TRY(mapped(db.prepare("INSERT INTO sync_identity (singleton, device_id) VALUES (1, ?1)")));
  TRY(mapped(insert.bind(identity)));
  TRY(mapped(insert.execute()));
  const sync::Uuid device = *contracts::Uuid::parse_canonical(identity);

  // Tasks first, then notes, each in row order.
  constexpr std::array<std::pair<sync::SyncEntityKind, std::string_view>, 2> kWalks{{
      {sync::SyncEntityKind::Task,
       "SELECT c.rowid, v.operation_id, v.projection_json FROM task_current c JOIN task_versions v "
       "ON v.task_id = c.task_id AND v.task_revision = c.task_revision "
       "WHERE c.rowid > ?1 ORDER BY c.rowid LIMIT 1"},
      {sync::SyncEntityKind::Note,
       "SELECT rowid, operation_id, projection_json FROM knowledge_notes "
       "WHERE rowid > ?1 ORDER BY rowid LIMIT 1"},
  }};
  for (const auto& [kind, query] : kWalks) {
    std::int64_t after = std::numeric_limits<std::int64_t>::min();
    while (auto version = TRY(next_version(db, query, after))) {
      after = version->first;
      TRY(record_first_change(db, device, kind, version->second));
    }
  }
  return {};
}

}  // namespace kova::store
