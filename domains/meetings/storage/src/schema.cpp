#include "kova/meeting_storage/schema.h"

#include <array>

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/schema.h"
#include "kova/sql/statement.h"

namespace kova::meeting_storage {
namespace {

using sql::mapped;
using sql::Statement;

constexpr std::array<std::string_view, 6> kTables = {
    "person_records",   "communication_drafts",         "communication_draft_recipients",
    "meeting_sessions", "meeting_session_participants", "meeting_consent_attestations"};

std::expected<std::int64_t, StoreFailure> single_int(Connection& db, std::string_view sql,
                                                     std::string_view parameter) {
  Statement statement = TRY(mapped(db.prepare(sql)));
  TRY(mapped(statement.bind(parameter)));
  TRY(mapped(statement.step_row()));
  return mapped(statement.column_int64(0));
}

}  // namespace

std::expected<void, StoreFailure> verify_presence(Connection& db) {
  for (const std::string_view table : kTables) {
    if (TRY(single_int(db,
                       "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'table' AND "
                       "name = ?1)",
                       table)) == 0) {
      return std::unexpected(StoreFailure::Invalid);
    }
  }
  Statement unique = TRY(mapped(db.prepare(
      "SELECT count(*) FROM (SELECT t.name AS tbl, (SELECT count(*) FROM pragma_index_list(t.name) "
      "AS l WHERE l.\"unique\" = 1 AND l.origin = 'u' AND EXISTS (SELECT 1 FROM "
      "pragma_index_info(l.name) AS i WHERE i.name = 'operation_id')) AS matches FROM (SELECT "
      "'person_records' AS name UNION ALL SELECT 'communication_drafts' UNION ALL SELECT "
      "'meeting_sessions' UNION ALL SELECT 'meeting_consent_attestations') AS t) WHERE matches = "
      "1")));
  TRY(mapped(unique.step_row()));
  if (TRY(mapped(unique.column_int64(0))) != 4) return std::unexpected(StoreFailure::Invalid);
  for (const std::string_view trigger : {"meeting_consent_attestations_immutable_update",
                                         "meeting_consent_attestations_immutable_delete"}) {
    if (TRY(single_int(db,
                       "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'trigger' AND "
                       "name = ?1)",
                       trigger)) == 0) {
      return std::unexpected(StoreFailure::Invalid);
    }
  }
  return {};
}

std::expected<void, StoreFailure> verify_semantic(Connection& db) {
  if (TRY(sql::tables_present(db, kTables)) == sql::TablePresence::None) return {};
  Statement shared = TRY(mapped(db.prepare(
      "SELECT EXISTS (SELECT 1 FROM (SELECT operation_id FROM person_records UNION ALL SELECT "
      "operation_id FROM communication_drafts UNION ALL SELECT operation_id FROM meeting_sessions "
      "UNION ALL SELECT operation_id FROM meeting_consent_attestations) GROUP BY operation_id "
      "HAVING count(*) <> 1)")));
  TRY(mapped(shared.step_row()));
  if (TRY(mapped(shared.column_int64(0))) != 0) return std::unexpected(StoreFailure::Invalid);
  return sql::require_empty_tables(db, kTables);
}

}  // namespace kova::meeting_storage
