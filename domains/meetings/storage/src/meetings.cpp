/*
 * Turns meeting and consent effects into rows plus evidence, and hands rows back only after
 * comparing them with the JSON projection stored beside them. The writers finish their refusal
 * checks before the first insert; a failure after that leaves the rows already written to the
 * caller's transaction, as nothing here rolls back. The list functions gather ids first and then
 * send each through the single-row readers, so listed rows pass the same comparison. The
 * granted-consent test and the chain check work on the attestation columns instead and do not
 * parse the JSON.
 */
#include "kova/meeting_storage/meetings.h"

#include <array>
#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/json/communications_meetings.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::meeting_storage {
namespace {

namespace c = kova::contracts;
using sql::mapped;
using sql::Statement;

std::unexpected<Refusal> refusal(c::OperationErrorCode code) {
  return std::unexpected(Refusal(c::OperationError{code, false}));
}

std::unexpected<StoreFailure> invalid() {
  return std::unexpected(StoreFailure::Invalid);
}

// Whether `query` with `value` bound gives a row.
std::expected<bool, StoreFailure> exists(Connection& db, std::string_view query,
                                         const auto&... values) {
  auto lease = TRY(mapped(db.prepare_cached(query)));
  Statement& statement = *lease;
  TRY(mapped(statement.bind(values...)));
  // The step itself answers the question: true for a row, false for none. The selected value is
  // not read, so callers can select a plain 1.
  return mapped(statement.step());
}

// session_has_granted_consent asks for exactly these scopes. A scope added to the enum but not
// here would not be required for consent.
constexpr std::array<cm::MeetingConsentScope, 3> kScopes = {
    cm::MeetingConsentScope::AudioCapture, cm::MeetingConsentScope::Transcription,
    cm::MeetingConsentScope::AutomatedNotes};

}  // namespace

// Writers store this text and the readers compare it with ==, so both sides must use this
// function. The same instant spelled another way would count as a mismatch, and recent_sessions
// sorts on the text as stored.
std::string column_time(c::Timestamp at) {
  return c::format_timestamp(at, c::TimestampForm::Offset);
}

// The checks run in the order time range, session id, people, so an effect that breaks several
// rules gets the refusal of the first one.
std::expected<cm::MeetingSessionPreparedEvidence, Refusal> prepare(
    Connection& db, const c::PreparedEffect& prepared,
    const cm::PrepareMeetingSessionEffect& effect, const c::EvidenceId& evidence_id,
    c::Timestamp now) {
  // Negating "before" also refuses an empty meeting: a start of 10:00 with an end of 10:00 is not
  // less, so it is an invalid intent.
  if (!(effect.scheduled_start < effect.scheduled_end)) {
    return refusal(c::OperationErrorCode::InvalidIntent);
  }
  const std::string session_id = effect.session_id.to_string();
  if (TRY(exists(db, "SELECT 1 FROM meeting_sessions WHERE session_id = ?1", session_id))) {
    return refusal(c::OperationErrorCode::EntityAlreadyExists);
  }
  // A missing person is refused here, before the session row exists, instead of surfacing later as
  // a foreign key failure on a participant row.
  TRY(people_storage::read::require_people(db, effect.participant_person_ids.ids()));
  cm::MeetingSessionProjection session{.session_id = effect.session_id,
                                       .title = effect.title,
                                       .participant_person_ids = effect.participant_person_ids,
                                       .scheduled_start = effect.scheduled_start,
                                       .scheduled_end = effect.scheduled_end,
                                       .prepared_at = now,
                                       .project_id = effect.project_id};
  // The session row goes in before its participants because their session_id refers to it by
  // foreign key.
  Statement row = TRY(mapped(db.prepare(
      "INSERT INTO meeting_sessions (session_id, operation_id, prepared_at, projection_json) "
      "VALUES (?1, ?2, ?3, ?4)")));
  // The prepared_at column and the projection's prepared_at both come from the same `now`;
  // read_meeting_session later requires the two to match.
  TRY(mapped(row.bind(session_id, prepared.operation_id.to_string(), column_time(now),
                      json::to_json(session))));
  TRY(mapped(row.step_done()));
  Statement participant = TRY(mapped(db.prepare(
      "INSERT INTO meeting_session_participants (session_id, ordinal, person_id) VALUES (?1, ?2, "
      "?3)")));
  // Ordinals follow list order from zero, so three people get 0, 1 and 2. read_meeting_session
  // depends on this gapless numbering to rebuild the list.
  std::int64_t ordinal = 0;
  for (const c::PersonId& person : effect.participant_person_ids.ids()) {
    TRY(mapped(participant.bind(session_id, ordinal++, person.to_string())));
    TRY(mapped(participant.step_done()));
  }
  // The session is moved out only now, after to_json has used it for the row, so the evidence and
  // the stored projection hold the same values.
  return cm::MeetingSessionPreparedEvidence{.evidence_id = evidence_id,
                                            .operation_id = prepared.operation_id,
                                            .effect_id = prepared.effect_id,
                                            .observed_at = now,
                                            .session = std::move(session)};
}

// Appends to a chain and leaves its earlier rows untouched. The new number is derived from the
// highest stored one and then compared with what the caller expected, so the caller's number is a
// check and not the source of the value.
std::expected<cm::MeetingConsentAttestedEvidence, Refusal> attest(
    Connection& db, const c::PreparedEffect& prepared, const cm::AttestMeetingConsentEffect& effect,
    const c::EvidenceId& evidence_id, c::Timestamp now) {
  const std::string session_id = effect.session_id.to_string();
  const std::string person_id = effect.participant_person_id.to_string();
  if (TRY(exists(db, "SELECT 1 FROM meeting_consent_attestations WHERE attestation_id = ?1",
                 effect.attestation_id.to_string()))) {
    return refusal(c::OperationErrorCode::EntityAlreadyExists);
  }
  // One query covers two cases: an unknown session and a known session without this person both
  // give no row, and so the same refusal.
  if (!TRY(exists(db,
                  "SELECT 1 FROM meeting_session_participants WHERE session_id = ?1 AND "
                  "person_id = ?2",
                  session_id, person_id))) {
    return refusal(c::OperationErrorCode::EntityNotFound);
  }
  Statement latest = TRY(mapped(db.prepare(
      "SELECT decision, sequence FROM meeting_consent_attestations WHERE session_id = ?1 AND "
      "person_id = ?2 AND scope = ?3 ORDER BY sequence DESC LIMIT 1")));
  TRY(mapped(latest.bind(session_id, person_id, cm::text(effect.scope))));
  // Empty means the subject has no attestation yet. The tests below use it to tell a new chain
  // from an existing one, since the sequence alone starts at 0 either way.
  std::optional<std::string> latest_decision;
  std::int64_t latest_sequence = 0;
  if (TRY(mapped(latest.step()))) {
    latest_decision = TRY(mapped(latest.column_text(0)));
    latest_sequence = TRY(mapped(latest.column_int64(1)));
  }
  // An empty optional is unequal to any text, so a revocation that would open the chain is refused
  // here as well, as is one after "declined" or "revoked". Granting and declining have no such
  // condition.
  if (effect.decision == cm::MeetingConsentDecision::Revoked &&
      latest_decision != cm::text(cm::MeetingConsentDecision::Granted)) {
    return refusal(c::OperationErrorCode::VersionConflict);
  }
  // Must come before the cast: -1 would turn into a huge unsigned number and be reported as an
  // exhausted chain instead of a broken row.
  if (latest_sequence < 0) return std::unexpected(Refusal(StoreFailure::Invalid));
  const auto previous = static_cast<std::uint64_t>(latest_sequence);
  // Tested before adding one, so `next` cannot pass the limit that the table's CHECK on sequence
  // also sets.
  if (latest_decision && previous >= kMaxConsentSequence) {
    return refusal(c::OperationErrorCode::VersionExhausted);
  }
  // With a latest sequence of 2 the next is 3; with no attestation it is 1.
  const std::uint64_t next = latest_decision ? previous + 1 : 1;
  // Guards against a stale view of the chain. If two callers both saw sequence 2 and expect 3, the
  // first is written; the second then computes 4 and is refused.
  if (next != effect.expected_sequence) return refusal(c::OperationErrorCode::VersionConflict);
  cm::MeetingConsentProjection attestation{.attestation_id = effect.attestation_id,
                                           .session_id = effect.session_id,
                                           .participant_person_id = effect.participant_person_id,
                                           .scope = effect.scope,
                                           .decision = effect.decision,
                                           .sequence = next,
                                           .attested_at = now};
  Statement row = TRY(mapped(db.prepare(
      "INSERT INTO meeting_consent_attestations (attestation_id, operation_id, session_id, "
      "person_id, scope, decision, sequence, attested_at, projection_json) VALUES (?1, ?2, ?3, "
      "?4, ?5, ?6, ?7, ?8, ?9)")));
  // The cast keeps the value, as `next` is at most kMaxConsentSequence, which fits a signed 64-bit
  // integer. The columns repeat fields of the projection, and read_attestation compares them one
  // by one.
  TRY(mapped(row.bind(effect.attestation_id.to_string(), prepared.operation_id.to_string(),
                      session_id, person_id, cm::text(effect.scope), cm::text(effect.decision),
                      static_cast<std::int64_t>(next), column_time(now),
                      json::to_json(attestation))));
  TRY(mapped(row.step_done()));
  return cm::MeetingConsentAttestedEvidence{.evidence_id = evidence_id,
                                            .operation_id = prepared.operation_id,
                                            .effect_id = prepared.effect_id,
                                            .observed_at = now,
                                            .attestation = std::move(attestation)};
}

std::expected<std::optional<StoredSession>, StoreFailure> read_meeting_session(
    Connection& db, const c::MeetingSessionId& session_id) {
  const std::string id = session_id.to_string();
  std::string operation_text;
  std::string prepared_at;
  std::string projection_json;
  {
    // The three texts are copied out so that the lease can end with this block, before the
    // participants are queried.
    auto lease = TRY(mapped(db.prepare_cached(
        "SELECT operation_id, prepared_at, projection_json FROM meeting_sessions WHERE "
        "session_id = ?1")));
    Statement& row = *lease;
    TRY(mapped(row.bind(id)));
    if (!TRY(mapped(row.step()))) return std::optional<StoredSession>();
    operation_text = TRY(mapped(row.column_text(0)));
    prepared_at = TRY(mapped(row.column_text(1)));
    projection_json = TRY(mapped(row.column_text(2)));
  }
  auto session = json::from_text<cm::MeetingSessionProjection>(projection_json);
  // JSON that does not parse into a session is a failure, whereas a session that parses but
  // differs from its rows gives none further down.
  if (!session) return invalid();
  std::vector<c::PersonId> participants;
  {
    auto lease = TRY(mapped(db.prepare_cached(
        "SELECT ordinal, person_id FROM meeting_session_participants WHERE session_id = ?1 ORDER "
        "BY ordinal")));
    Statement& rows = *lease;
    TRY(mapped(rows.bind(id)));
    while (TRY(mapped(rows.step()))) {
      const auto person = c::Uuid::parse_canonical(TRY(mapped(rows.column_text(1))));
      // The ordinal must equal the number of participants read so far. Rows 0, 1, 3 stop at the
      // third, because 3 is not 2. A person id that is not canonical is treated as a mismatch too.
      if (TRY(mapped(rows.column_int64(0))) != static_cast<std::int64_t>(participants.size()) ||
          !person) {
        return std::optional<StoredSession>();
      }
      participants.emplace_back(*person);
    }
  }
  // The rows have to form a list that try_new accepts before they can be compared with the
  // projection's list; a set it rejects counts as a mismatch.
  const auto list = cm::PersonIdList::try_new(std::move(participants));
  if (!list || session->session_id != session_id ||
      column_time(session->prepared_at) != prepared_at ||
      *list != session->participant_person_ids) {
    return std::optional<StoredSession>();
  }
  // Checked after the comparison, so a row that both disagrees with its projection and has a bad
  // operation id gives none, not `Invalid`.
  const auto operation_id = c::de_canonical_uuid(operation_text);
  if (!operation_id) return invalid();
  return std::optional<StoredSession>(
      StoredSession{.operation_id = *operation_id, .session = std::move(*session)});
}

std::expected<std::optional<StoredAttestation>, StoreFailure> read_attestation(
    Connection& db, const c::ConsentAttestationId& attestation_id) {
  auto lease = TRY(mapped(db.prepare_cached(
      "SELECT operation_id, session_id, person_id, scope, decision, sequence, attested_at, "
      "projection_json FROM meeting_consent_attestations WHERE attestation_id = ?1")));
  Statement& row = *lease;
  TRY(mapped(row.bind(attestation_id.to_string())));
  if (!TRY(mapped(row.step()))) return std::optional<StoredAttestation>();
  // The projection is parsed first because each column check below compares against its fields.
  auto attestation =
      json::from_text<cm::MeetingConsentProjection>(TRY(mapped(row.column_text_view(7))));
  if (!attestation) return invalid();
  const std::int64_t sequence = TRY(mapped(row.column_int64(5)));
  // Comparison stops at the first difference, but a column that cannot be read leaves the function
  // through TRY as a failure, not as a mismatch. The sign test stands before the cast so that a
  // negative sequence cannot wrap into a large unsigned value.
  const bool agrees =
      attestation->attestation_id == attestation_id &&
      TRY(mapped(row.column_text_view(1))) == attestation->session_id.to_string() &&
      TRY(mapped(row.column_text_view(2))) == attestation->participant_person_id.to_string() &&
      TRY(mapped(row.column_text_view(3))) == cm::text(attestation->scope) &&
      TRY(mapped(row.column_text_view(4))) == cm::text(attestation->decision) && sequence >= 0 &&
      static_cast<std::uint64_t>(sequence) == attestation->sequence &&
      TRY(mapped(row.column_text_view(6))) == column_time(attestation->attested_at);
  if (!agrees) return std::optional<StoredAttestation>();
  const auto operation_id = c::de_canonical_uuid(TRY(mapped(row.column_text_view(0))));
  if (!operation_id) return invalid();
  return std::optional<StoredAttestation>(
      StoredAttestation{.operation_id = *operation_id, .attestation = std::move(*attestation)});
}

std::expected<bool, StoreFailure> session_has_granted_consent(
    Connection& db, const c::MeetingSessionId& session_id) {
  const std::string id = session_id.to_string();
  // For each scope, counts the participants whose latest decision is anything but "granted"; a
  // single one settles the answer. If one of two people granted and then revoked audio capture,
  // the count is 1 and the result is false.
  for (const cm::MeetingConsentScope scope : kScopes) {
    // The coalesce is needed for people without an attestation: their subquery gives NULL, and
    // NULL <> 'granted' is not true in SQL, so they would drop out of the count and pass as
    // granted.
    auto lease = TRY(mapped(db.prepare_cached(
        "SELECT count(*) FROM meeting_session_participants AS p WHERE p.session_id = ?1 AND "
        "coalesce((SELECT a.decision FROM meeting_consent_attestations AS a WHERE a.session_id = "
        "p.session_id AND a.person_id = p.person_id AND a.scope = ?2 ORDER BY a.sequence DESC "
        "LIMIT 1), 'none') <> 'granted'")));
    Statement& count = *lease;
    TRY(mapped(count.bind(id, cm::text(scope))));
    TRY(mapped(count.step_row()));
    if (TRY(mapped(count.column_int64(0))) != 0) return false;
  }
  // A session without participants counts 0 in each scope and gets through the loop, so this last
  // count is what makes its answer false.
  auto lease = TRY(mapped(db.prepare_cached(
      "SELECT count(*) FROM meeting_session_participants WHERE session_id = ?1")));
  Statement& participants = *lease;
  TRY(mapped(participants.bind(id)));
  TRY(mapped(participants.step_row()));
  return TRY(mapped(participants.column_int64(0))) > 0;
}

// One pass is enough because the ordering puts each subject's rows together with rising sequences;
// the loop needs to remember just the subject, the count and the previous decision.
std::expected<void, StoreFailure> verify_consent_chains(Connection& db) {
  Statement rows = TRY(mapped(db.prepare(
      "SELECT session_id, person_id, scope, decision, sequence FROM meeting_consent_attestations "
      "ORDER BY session_id, person_id, scope, sequence")));
  std::string subject;
  std::string previous;
  std::int64_t counter = 0;
  while (TRY(mapped(rows.step()))) {
    // The three columns are joined into one key, with a newline between them so that neighbouring
    // values cannot run together: "a" and "bc" differ from "ab" and "c".
    std::string current = TRY(mapped(rows.column_text(0)));
    current += '\n';
    current += TRY(mapped(rows.column_text(1)));
    current += '\n';
    current += TRY(mapped(rows.column_text(2)));
    // A new subject restarts the count and clears the previous decision. Otherwise a "revoked"
    // that opens a chain could pass on the strength of a "granted" that closed the chain before
    // it.
    if (current != subject || counter == 0) {
      subject = std::move(current);
      counter = 1;
      previous.clear();
    } else {
      ++counter;
    }
    std::string decision = TRY(mapped(rows.column_text(3)));
    // Sequences 1, 2, 4 fail at the third row, where the counter is 3. Granted, revoked, revoked
    // fails at the third row as well, since the decision before it is no longer "granted".
    if (TRY(mapped(rows.column_int64(4))) != counter ||
        (decision == "revoked" && previous != "granted")) {
      return invalid();
    }
    previous = std::move(decision);
  }
  return {};
}

std::expected<std::vector<cm::MeetingSessionProjection>, StoreFailure> recent_sessions(
    Connection& db) {
  std::vector<std::string> ids;
  {
    // Finishes the listing before any session is read. The limit is spelled out in the SQL and
    // does not follow kRecentSessions, so a change has to be made in both places.
    Statement rows = TRY(mapped(db.prepare(
        "SELECT session_id FROM meeting_sessions ORDER BY prepared_at DESC, session_id DESC "
        "LIMIT 64")));
    while (TRY(mapped(rows.step()))) ids.push_back(TRY(mapped(rows.column_text(0))));
  }
  std::vector<cm::MeetingSessionProjection> sessions;
  for (const std::string& text : ids) {
    const auto id = c::Uuid::parse_canonical(text);
    if (!id) return invalid();
    // A read that fails keeps its own failure; a listed row gone is broken.
    auto stored = read_meeting_session(db, c::MeetingSessionId(*id));
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return invalid();
    sessions.push_back(std::move((*stored)->session));
  }
  return sessions;
}

std::expected<std::vector<cm::MeetingConsentProjection>, StoreFailure> current_consents(
    Connection& db, const c::MeetingSessionId& session_id) {
  std::vector<std::string> ids;
  {
    // A row stays if no row of the same person and scope has a higher sequence: of 1, 2, 3 only 3
    // is left. Without an ORDER BY, which subjects fall past the limit is not defined.
    Statement rows = TRY(mapped(db.prepare(
        "SELECT a.attestation_id FROM meeting_consent_attestations a WHERE a.session_id=?1 AND "
        "NOT EXISTS (SELECT 1 FROM meeting_consent_attestations b WHERE "
        "b.session_id=a.session_id AND b.person_id=a.person_id AND b.scope=a.scope AND "
        "b.sequence>a.sequence) LIMIT 192")));
    TRY(mapped(rows.bind(session_id.to_string())));
    while (TRY(mapped(rows.step()))) ids.push_back(TRY(mapped(rows.column_text(0))));
  }
  std::vector<cm::MeetingConsentProjection> consents;
  for (const std::string& text : ids) {
    const auto id = c::Uuid::parse_canonical(text);
    if (!id) return invalid();
    auto stored = read_attestation(db, c::ConsentAttestationId(*id));
    if (!stored) return std::unexpected(stored.error());
    // The id was listed just above, so none means that the columns and the projection disagree,
    // and the whole list fails instead of leaving out one consent.
    if (!*stored) return invalid();
    consents.push_back(std::move((*stored)->attestation));
  }
  return consents;
}

}  // namespace kova::meeting_storage
