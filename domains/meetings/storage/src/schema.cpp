/*
 * Checks the people, draft and meeting tables at two depths: verify_presence looks at the schema
 * catalogue, verify_semantic at the stored rows. Both only read, and both stop at the first broken
 * condition. verify_semantic moves from the tables as a whole to operation ids, then to evidence
 * in the journal, then to single rows and consent chains. The single rows go through the people,
 * draft and meeting readers, so their rules for agreement are not repeated here.
 */
#include "kova/meeting_storage/schema.h"

#include <array>
#include <vector>

#include "kova/base/try.h"
#include "kova/mail_storage/drafts.h"
#include "kova/meeting_storage/meetings.h"
#include "kova/sql/connection.h"
#include "kova/sql/schema.h"
#include "kova/sql/statement.h"

namespace kova::meeting_storage {
namespace {

using sql::mapped;
using sql::Statement;

// Both checks take their table names from this list, so a table left out would escape both
// presence tests.
constexpr std::array<std::string_view, 6> kTables = {
    "person_records",   "communication_drafts",         "communication_draft_recipients",
    "meeting_sessions", "meeting_session_participants", "meeting_consent_attestations"};

// Meant for queries that give a row even when nothing matches; SELECT EXISTS does so, with 0 or 1.
std::expected<std::int64_t, StoreFailure> single_int(Connection& db, std::string_view sql,
                                                     std::string_view parameter) {
  Statement statement = TRY(mapped(db.prepare(sql)));
  TRY(mapped(statement.bind(parameter)));
  TRY(mapped(statement.step_row()));
  return mapped(statement.column_int64(0));
}

// Every person, draft, session and attestation reads and agrees with its
// own projection.
std::expected<void, StoreFailure> verify_rows(Connection& db) {
  // Collects all ids before returning, so the listing statement is finished by the time the
  // readers run their own queries. One id that is not canonical fails the whole check.
  const auto ids =
      [&](std::string_view query) -> std::expected<std::vector<contracts::Uuid>, StoreFailure> {
    Statement rows = TRY(mapped(db.prepare(query)));
    std::vector<contracts::Uuid> out;
    while (TRY(mapped(rows.step()))) {
      const auto id = contracts::Uuid::parse_canonical(TRY(mapped(rows.column_text(0))));
      if (!id) return std::unexpected(StoreFailure::Invalid);
      out.push_back(*id);
    }
    return out;
  };
  for (const contracts::Uuid& id : TRY(ids("SELECT person_id FROM person_records"))) {
    if (!TRY(people_storage::read::read(db, contracts::PersonId(id)))) {
      return std::unexpected(StoreFailure::Invalid);
    }
  }
  for (const contracts::Uuid& id : TRY(ids("SELECT draft_id FROM communication_drafts"))) {
    if (!TRY(mail_storage::read::read(db, contracts::CommunicationDraftId(id)))) {
      return std::unexpected(StoreFailure::Invalid);
    }
  }
  for (const contracts::Uuid& id : TRY(ids("SELECT session_id FROM meeting_sessions"))) {
    // TRY passes on a failure of the reader unchanged. None, for an id that was just listed, means
    // the row or its participants disagree with the projection, which becomes `Invalid` here.
    if (!TRY(read_meeting_session(db, contracts::MeetingSessionId(id)))) {
      return std::unexpected(StoreFailure::Invalid);
    }
  }
  for (const contracts::Uuid& id :
       TRY(ids("SELECT attestation_id FROM meeting_consent_attestations"))) {
    if (!TRY(read_attestation(db, contracts::ConsentAttestationId(id)))) {
      return std::unexpected(StoreFailure::Invalid);
    }
  }
  // A participant or recipient row of no session or draft is left to the
  // foreign key check.
  return {};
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
  // Looks the triggers up by name; their bodies are not compared.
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
  // A store with none of the tables has no rows to check and passes. The queries below name the
  // tables directly and would fail to prepare without them.
  if (TRY(sql::tables_present(db, kTables)) == sql::TablePresence::None) return {};
  // The UNIQUE constraints hold within one table each, so an operation with a row in
  // person_records and another in meeting_sessions would satisfy both. Grouping the combined ids
  // finds it with a count of 2. UNION ALL matters here, as a plain UNION would merge the
  // duplicates and hide them.
  Statement shared = TRY(mapped(db.prepare(
      "SELECT EXISTS (SELECT 1 FROM (SELECT operation_id FROM person_records UNION ALL SELECT "
      "operation_id FROM communication_drafts UNION ALL SELECT operation_id FROM meeting_sessions "
      "UNION ALL SELECT operation_id FROM meeting_consent_attestations) GROUP BY operation_id "
      "HAVING count(*) <> 1)")));
  TRY(mapped(shared.step_row()));
  if (TRY(mapped(shared.column_int64(0))) != 0) return std::unexpected(StoreFailure::Invalid);
  // In operation order, each row's operation must be a canonical identifier,
  // be in the journal, and have evidence that names the row; the journal's
  // check of that operation proves the row equals the evidence.
  Statement rows = TRY(mapped(db.prepare(
      "SELECT op, journaled, proved FROM (SELECT r.operation_id AS op, EXISTS (SELECT 1 FROM "
      "operation_journal AS j WHERE j.operation_id = r.operation_id) AS journaled, EXISTS "
      "(SELECT 1 FROM operation_journal AS j WHERE j.operation_id = r.operation_id AND "
      "json_valid(j.evidence_json) AND json_extract(j.evidence_json, '$.kind') IN "
      "('personRecordCreated', 'personRecordImported') AND json_extract(j.evidence_json, "
      "'$.payload.person.personId') = r.person_id) AS proved FROM person_records AS r UNION ALL "
      "SELECT r.operation_id, EXISTS (SELECT 1 FROM operation_journal AS j WHERE j.operation_id "
      "= r.operation_id), EXISTS (SELECT 1 FROM operation_journal AS j WHERE j.operation_id = "
      "r.operation_id AND json_valid(j.evidence_json) AND json_extract(j.evidence_json, "
      "'$.kind') IN ('communicationDraftCreated', 'communicationDraftImported') AND "
      "json_extract(j.evidence_json, '$.payload.draft.draftId') = r.draft_id) FROM "
      "communication_drafts AS r UNION ALL SELECT r.operation_id, EXISTS (SELECT 1 FROM "
      "operation_journal AS j WHERE j.operation_id = r.operation_id), EXISTS (SELECT 1 FROM "
      "operation_journal AS j WHERE j.operation_id = r.operation_id AND "
      "json_valid(j.evidence_json) AND json_extract(j.evidence_json, '$.kind') = "
      "'meetingSessionPrepared' AND json_extract(j.evidence_json, "
      "'$.payload.session.sessionId') = r.session_id) FROM meeting_sessions AS r UNION ALL "
      "SELECT r.operation_id, EXISTS (SELECT 1 FROM operation_journal AS j WHERE j.operation_id "
      "= r.operation_id), EXISTS (SELECT 1 FROM operation_journal AS j WHERE j.operation_id = "
      "r.operation_id AND json_valid(j.evidence_json) AND json_extract(j.evidence_json, "
      "'$.kind') = 'meetingConsentAttested' AND json_extract(j.evidence_json, "
      "'$.payload.attestation.attestationId') = r.attestation_id) FROM "
      "meeting_consent_attestations AS r) ORDER BY op")));
  while (TRY(mapped(rows.step()))) {
    if (!contracts::Uuid::parse_canonical(TRY(mapped(rows.column_text(0))))) {
      return std::unexpected(StoreFailure::Invalid);
    }
    // Tested before `proved`, since a row whose operation is not in the journal has 0 in both
    // columns; the order keeps NotFound distinct from evidence that does not name the row.
    if (TRY(mapped(rows.column_int64(1))) == 0) return std::unexpected(StoreFailure::NotFound);
    if (TRY(mapped(rows.column_int64(2))) == 0) return std::unexpected(StoreFailure::Invalid);
  }
  // Rows are read one by one only after the set-wide queries have passed, and the chains come
  // last, once each attestation's columns are known to match its projection.
  TRY(verify_rows(db));
  return verify_consent_chains(db);
}

}  // namespace kova::meeting_storage
