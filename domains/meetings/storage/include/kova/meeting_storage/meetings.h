// Meeting sessions, their participants and the participants' consent
// attestations, as the store writes and reads them.
//
//   auto evidence = meeting_storage::prepare(db, prepared, effect, evidence_id, now);
//   auto stored = TRY(meeting_storage::read_meeting_session(db, session_id));   // none: mismatch
//   bool granted = TRY(meeting_storage::session_has_granted_consent(db, session_id));
//
// A consent subject is (session, participant, scope); its attestations are
// numbered 1, 2, 3, ... without gaps, "revoked" only after "granted", and
// are never changed. Every function runs on the store's connection under
// the store's lock and opens no transaction; the materialisers run inside
// the executor's.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kova/contracts/communications_meetings.h"
#include "kova/contracts/operation.h"
#include "kova/people_storage/people.h"
#include "kova/sql/error.h"

namespace kova::meeting_storage {

namespace cm = contracts::communications_meetings;
using people_storage::Refusal;
using sql::Connection;
using sql::StoreFailure;

// The highest sequence of a consent chain.
inline constexpr std::uint64_t kMaxConsentSequence = 9'007'199'254'740'991ULL;
inline constexpr std::size_t kRecentSessions = 64;
inline constexpr std::size_t kCurrentConsents = 192;

struct StoredSession {
  contracts::Uuid operation_id;
  cm::MeetingSessionProjection session;
  friend bool operator==(const StoredSession&, const StoredSession&) = default;
};

struct StoredAttestation {
  contracts::Uuid operation_id;
  cm::MeetingConsentProjection attestation;
  friend bool operator==(const StoredAttestation&, const StoredAttestation&) = default;
};

// The column form of an instant: as the "Z" form, ending in "+00:00".
[[nodiscard]] std::string column_time(contracts::Timestamp at);

// Writes the session, prepared at `now`, and its participants with
// ordinals 0, 1, 2, ... in list order. "invalidIntent" when the start is
// not before the end or the list is not a people list,
// "entityAlreadyExists" for a stored session, "entityNotFound" for a
// participant without a person record.
[[nodiscard]] std::expected<cm::MeetingSessionPreparedEvidence, Refusal> prepare(
    Connection& db, const contracts::PreparedEffect& prepared,
    const cm::PrepareMeetingSessionEffect& effect, const contracts::EvidenceId& evidence_id,
    contracts::Timestamp now);

// Writes the next attestation of the subject, attested at `now`:
// "entityAlreadyExists" for a stored attestation id, "entityNotFound" for a
// person who is not a participant of the session, "versionConflict" for a
// revocation without a current grant or an expected sequence that is not
// the next, "versionExhausted" past the highest sequence.
[[nodiscard]] std::expected<cm::MeetingConsentAttestedEvidence, Refusal> attest(
    Connection& db, const contracts::PreparedEffect& prepared,
    const cm::AttestMeetingConsentEffect& effect, const contracts::EvidenceId& evidence_id,
    contracts::Timestamp now);

// The session with its participants; none (mismatch) when there is no row
// or the rows disagree with the projection; `Invalid` when the projection
// does not read or the operation is not a canonical id.
[[nodiscard]] std::expected<std::optional<StoredSession>, StoreFailure> read_meeting_session(
    Connection& db, const contracts::MeetingSessionId& session_id);

// The attestation; none (mismatch) when there is no row or a column
// disagrees with the projection; `Invalid` as for sessions.
[[nodiscard]] std::expected<std::optional<StoredAttestation>, StoreFailure> read_attestation(
    Connection& db, const contracts::ConsentAttestationId& attestation_id);

// Whether the session has participants and each one's current decision is
// "granted" for each of the three scopes. An unknown session has none.
[[nodiscard]] std::expected<bool, StoreFailure> session_has_granted_consent(
    Connection& db, const contracts::MeetingSessionId& session_id);

// Every chain numbered 1, 2, 3, ... and every "revoked" right after a
// "granted"; `Invalid` at the first row that is not.
[[nodiscard]] std::expected<void, StoreFailure> verify_consent_chains(Connection& db);

// The 64 most recently prepared sessions, ties by the larger id first; a
// session that does not read fails the list with `Invalid`.
[[nodiscard]] std::expected<std::vector<cm::MeetingSessionProjection>, StoreFailure>
recent_sessions(Connection& db);

// The latest attestation of each subject of the session, at most 192, in
// no particular order; one that does not read fails the list with `Invalid`.
[[nodiscard]] std::expected<std::vector<cm::MeetingConsentProjection>, StoreFailure>
current_consents(Connection& db, const contracts::MeetingSessionId& session_id);

}  // namespace kova::meeting_storage
