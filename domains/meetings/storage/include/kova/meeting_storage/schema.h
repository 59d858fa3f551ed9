// The people, communication draft and meeting tables' migration (7), its
// presence check, and the start-up check of these tables.
//
// The start-up check proves the tables as far as they stand alone; the
// journal's check of each operation of the family (run in the same pass)
// proves that its rows equal its evidence.
#pragma once

#include <expected>
#include <string_view>

#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::meeting_storage {

using sql::Connection;
using sql::StoreFailure;

// Migration 7 "communications_meetings_local_records". Frozen: stores record
// its checksum. Ordinary rowid tables, as the first records of these kinds
// were written before the store's tables became STRICT.
inline constexpr std::string_view kCommunicationsMeetingsSql =
    "CREATE TABLE person_records (\n"
    "  person_id TEXT PRIMARY KEY NOT NULL,\n"
    "  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),\n"
    "  created_at TEXT NOT NULL,\n"
    "  projection_json TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE communication_drafts (\n"
    "  draft_id TEXT PRIMARY KEY NOT NULL,\n"
    "  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),\n"
    "  created_at TEXT NOT NULL,\n"
    "  projection_json TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE communication_draft_recipients (\n"
    "  draft_id TEXT NOT NULL REFERENCES communication_drafts(draft_id),\n"
    "  ordinal INTEGER NOT NULL CHECK (ordinal >= 0),\n"
    "  person_id TEXT NOT NULL REFERENCES person_records(person_id),\n"
    "  PRIMARY KEY (draft_id, ordinal),\n"
    "  UNIQUE (draft_id, person_id)\n"
    ");\n"
    "CREATE TABLE meeting_sessions (\n"
    "  session_id TEXT PRIMARY KEY NOT NULL,\n"
    "  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),\n"
    "  prepared_at TEXT NOT NULL,\n"
    "  projection_json TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE meeting_session_participants (\n"
    "  session_id TEXT NOT NULL REFERENCES meeting_sessions(session_id),\n"
    "  ordinal INTEGER NOT NULL CHECK (ordinal >= 0),\n"
    "  person_id TEXT NOT NULL REFERENCES person_records(person_id),\n"
    "  PRIMARY KEY (session_id, ordinal),\n"
    "  UNIQUE (session_id, person_id)\n"
    ");\n"
    "CREATE TABLE meeting_consent_attestations (\n"
    "  attestation_id TEXT PRIMARY KEY NOT NULL,\n"
    "  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),\n"
    "  session_id TEXT NOT NULL,\n"
    "  person_id TEXT NOT NULL,\n"
    "  scope TEXT NOT NULL CHECK (scope IN ('audio_capture', 'transcription', "
    "'automated_notes')),\n"
    "  decision TEXT NOT NULL CHECK (decision IN ('granted', 'declined', 'revoked')),\n"
    "  sequence INTEGER NOT NULL CHECK (sequence > 0 AND sequence <= 9007199254740991),\n"
    "  attested_at TEXT NOT NULL,\n"
    "  projection_json TEXT NOT NULL,\n"
    "  UNIQUE (session_id, person_id, scope, sequence),\n"
    "  FOREIGN KEY (session_id, person_id) REFERENCES meeting_session_participants(session_id, "
    "person_id)\n"
    ");\n"
    "CREATE INDEX communication_drafts_by_created ON communication_drafts(created_at, "
    "draft_id);\n"
    "CREATE INDEX meeting_sessions_by_prepared ON meeting_sessions(prepared_at, session_id);\n"
    "CREATE INDEX meeting_consent_by_subject ON meeting_consent_attestations(session_id, "
    "person_id, scope, sequence, attestation_id);\n"
    "CREATE TRIGGER meeting_consent_attestations_immutable_update BEFORE UPDATE ON "
    "meeting_consent_attestations\n"
    "BEGIN SELECT RAISE(ABORT, 'meeting consent attestations are immutable'); END;\n"
    "CREATE TRIGGER meeting_consent_attestations_immutable_delete BEFORE DELETE ON "
    "meeting_consent_attestations\n"
    "BEGIN SELECT RAISE(ABORT, 'meeting consent attestations are immutable'); END;\n";

// Schema hook of migration 7: the six tables exist; each of the four
// operation-writing tables has exactly one UNIQUE constraint (not a separate
// unique index) on `operation_id`; both immutability triggers exist.
[[nodiscard]] std::expected<void, StoreFailure> verify_presence(Connection& db);

// Start-up check of people, drafts and meetings: none of the six tables or
// all of them; no operation writing two rows; every person, draft, session
// and attestation written by an operation whose evidence names it, and
// reading back as its projection (recipient and participant ordinals 0, 1,
// 2, ..., time columns in their one form); every consent chain whole.
[[nodiscard]] std::expected<void, StoreFailure> verify_semantic(Connection& db);

}  // namespace kova::meeting_storage
