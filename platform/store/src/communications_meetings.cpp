/*
 * Carries out the communications and meetings effects against the database and checks that their
 * evidence still agrees with the stored rows. `route` hands out the first two steps as a pair:
 * `materialize_communications_effect` sends an effect to the storage function for its kind, and
 * `verify_communications_effect` reads the row back and demands that this operation wrote it
 * exactly as reported. `verify_materialized` makes the same comparison for a journal record, but
 * also accepts a person or draft that a later import has rewritten. Both checks rest on
 * `stored_record` for the row and its writer, and on `evidence_record` for the reported side.
 */
#include "kova/store/communications_meetings.h"

#include <utility>
#include <variant>

#include "kova/base/try.h"
#include "kova/contracts/communications_meetings.h"
#include "kova/mail_storage/drafts.h"
#include "kova/meeting_storage/meetings.h"
#include "kova/people_storage/people.h"
#include "kova/store/journal_record.h"

namespace kova::store::communications_meetings {
namespace {

namespace c = kova::contracts;
namespace cm = kova::contracts::communications_meetings;

std::unexpected<StoreFailure> invalid() {
  return std::unexpected(StoreFailure::Invalid);
}

// Brings the result of each storage function to the one type the route returns. It takes an rvalue
// because the evidence is moved out of `written`, which the caller must not use afterwards.
template <class Evidence>
std::expected<c::Evidence, MaterialiseRefusal> evidence_of(
    std::expected<Evidence, people_storage::Refusal>&& written) {
  if (!written) {
    // The refusal's alternatives differ in type, but each is wrapped in a `MaterialiseRefusal`, so
    // every branch of the visit has the same return type, as `std::visit` requires.
    return std::visit([](auto why) { return std::unexpected(MaterialiseRefusal{why}); },
                      written.error().v);
  }
  return c::Evidence{cm::Evidence{std::move(*written)}};
}

// The stored record the evidence names, as the projection it is: none when
// there is no such record or it does not read as its own projection.
std::expected<std::optional<cm::Projection>, StoreFailure> stored_record(
    Connection& db, const cm::Evidence& evidence, std::optional<c::Uuid>& written_by) {
  // The row is looked up by identifier alone; comparing its other fields is left to the callers.
  // `written_by` is set only when a row is found, so it stays empty beside an empty result.
  const auto person = [&](const cm::PersonRecordProjection& named)
      -> std::expected<std::optional<cm::Projection>, StoreFailure> {
    auto record = TRY(people_storage::read::read(db, named.person_id));
    if (!record) return std::optional<cm::Projection>();
    written_by = record->operation_id;
    return std::optional<cm::Projection>(cm::Projection{std::move(record->person)});
  };
  const auto draft = [&](const cm::CommunicationDraftProjection& named)
      -> std::expected<std::optional<cm::Projection>, StoreFailure> {
    auto stored = TRY(mail_storage::read::read(db, named.draft_id));
    if (!stored) return std::optional<cm::Projection>();
    written_by = stored->operation_id;
    return std::optional<cm::Projection>(cm::Projection{std::move(stored->projection)});
  };
  // The case numbers are positions in the evidence variant, so its order is part of this code.
  // Reordering the alternatives would make `std::get` ask for one that is not held, and it would
  // throw `std::bad_variant_access`. Created drafts have no case of their own and arrive through
  // `default`, as a newly added alternative would until it gets a case.
  switch (evidence.v.index()) {
    case 1:
      return person(std::get<cm::PersonRecordImportedEvidence>(evidence.v).person);
    case 2:
      return person(std::get<cm::PersonRecordCreatedEvidence>(evidence.v).person);
    case 4: {
      const auto& session = std::get<cm::MeetingSessionPreparedEvidence>(evidence.v).session;
      auto stored = TRY(meeting_storage::read_meeting_session(db, session.session_id));
      if (!stored) return std::optional<cm::Projection>();
      written_by = stored->operation_id;
      return std::optional<cm::Projection>(cm::Projection{std::move(stored->session)});
    }
    case 5: {
      const auto& attestation =
          std::get<cm::MeetingConsentAttestedEvidence>(evidence.v).attestation;
      auto stored = TRY(meeting_storage::read_attestation(db, attestation.attestation_id));
      if (!stored) return std::optional<cm::Projection>();
      written_by = stored->operation_id;
      return std::optional<cm::Projection>(cm::Projection{std::move(stored->attestation)});
    }
    case 0:
      return draft(std::get<cm::CommunicationDraftImportedEvidence>(evidence.v).draft);
    default:
      return draft(std::get<cm::CommunicationDraftCreatedEvidence>(evidence.v).draft);
  }
}

// The record the evidence reports, as a projection.
cm::Projection evidence_record(const cm::Evidence& evidence) {
  return std::visit(
      [](const auto& e) -> cm::Projection {
        // The branch is picked at compile time by which member the evidence has, so imported and
        // created evidence of the same kind share one. An evidence type with none of the four
        // members fails the `static_assert` instead of reaching a wrong projection.
        if constexpr (requires { e.person; }) {
          return cm::Projection{e.person};
        } else if constexpr (requires { e.session; }) {
          return cm::Projection{e.session};
        } else if constexpr (requires { e.attestation; }) {
          return cm::Projection{e.attestation};
        } else {
          static_assert(
              requires { e.draft; }, "every evidence reports a record");
          return cm::Projection{e.draft};
        }
      },
      evidence.v);
}

bool is_person(const cm::Evidence& evidence) {
  return std::holds_alternative<cm::PersonRecordImportedEvidence>(evidence.v) ||
         std::holds_alternative<cm::PersonRecordCreatedEvidence>(evidence.v);
}

bool is_draft(const cm::Evidence& evidence) {
  return std::holds_alternative<cm::CommunicationDraftImportedEvidence>(evidence.v) ||
         std::holds_alternative<cm::CommunicationDraftCreatedEvidence>(evidence.v);
}

// The record rewritten since: the same person or draft, created at the same
// time as the evidence says.
bool same_record_since(const cm::Projection& stored, const cm::Projection& reported) {
  // Equal indexes mean both sides hold the same alternative, which makes the `std::get` on
  // `reported` in the person branch certain to succeed.
  if (stored.v.index() != reported.v.index()) return false;
  if (const auto* person = std::get_if<cm::PersonRecordProjection>(&stored.v)) {
    const auto& named = std::get<cm::PersonRecordProjection>(reported.v);
    return person->person_id == named.person_id && person->created_at == named.created_at;
  }
  const auto* draft = std::get_if<cm::CommunicationDraftProjection>(&stored.v);
  // This `std::get` throws if `reported` holds a session or an attestation. Callers must therefore
  // have established that the evidence is about a person or a draft, as `verify_materialized` does
  // before it calls.
  const auto& named = std::get<cm::CommunicationDraftProjection>(reported.v);
  return draft != nullptr && draft->draft_id == named.draft_id &&
         draft->created_at == named.created_at;
}

// Whether the later operation's evidence is an import that holds `stored`.
bool imported_as_stored(const cm::Evidence& later, const cm::Projection& stored) {
  if (const auto* person = std::get_if<cm::PersonRecordImportedEvidence>(&later.v)) {
    // The whole projection is compared, not just the identifier, so the import must account for
    // every field now in the row.
    return cm::Projection{person->person} == stored;
  }
  if (const auto* draft = std::get_if<cm::CommunicationDraftImportedEvidence>(&later.v)) {
    return cm::Projection{draft->draft} == stored;
  }
  return false;
}

}  // namespace

std::expected<c::Evidence, MaterialiseRefusal> materialize_communications_effect(
    Connection& db, const c::PreparedEffect& prepared, const c::EvidenceId& evidence_id,
    c::Timestamp now) {
  const auto* effect = prepared.effect.as<cm::Effect>();
  // A payload from another domain gives null here and is refused before any storage function runs.
  if (effect == nullptr) {
    return std::unexpected(
        MaterialiseRefusal{c::OperationError{c::OperationErrorCode::EffectMismatch, false}});
  }
  if (const auto* create = std::get_if<cm::CreatePersonRecordEffect>(&effect->v)) {
    return evidence_of(
        people_storage::materialize::create(db, prepared, *create, evidence_id, now));
  }
  if (const auto* import = std::get_if<cm::ImportPersonRecordEffect>(&effect->v)) {
    return evidence_of(people_storage::import::import(db, prepared, *import, evidence_id, now));
  }
  if (const auto* session = std::get_if<cm::PrepareMeetingSessionEffect>(&effect->v)) {
    return evidence_of(meeting_storage::prepare(db, prepared, *session, evidence_id, now));
  }
  if (const auto* consent = std::get_if<cm::AttestMeetingConsentEffect>(&effect->v)) {
    return evidence_of(meeting_storage::attest(db, prepared, *consent, evidence_id, now));
  }
  if (const auto* draft = std::get_if<cm::CreateCommunicationDraftEffect>(&effect->v)) {
    return evidence_of(mail_storage::materialize::create(db, prepared, *draft, evidence_id, now));
  }
  // The import of a draft is the one kind left, so it is taken without a test. A new effect kind
  // needs its own branch above this line, otherwise `std::get` throws for it.
  return evidence_of(mail_storage::import::import(
      db, prepared, std::get<cm::ImportCommunicationDraftEffect>(effect->v), evidence_id, now));
}

std::expected<engine::VerifiedEffect, StoreFailure> verify_communications_effect(
    Connection& db, const c::PreparedEffect& prepared, const c::Evidence& evidence) {
  // The identifiers and the effect's own rule are checked before the database is read, so evidence
  // of another operation or another domain is refused whatever the row holds.
  const auto* family = evidence.as<cm::Evidence>();
  if (family == nullptr || evidence.operation_id() != prepared.operation_id ||
      evidence.effect_id() != prepared.effect_id || !prepared.effect.matches_evidence(evidence)) {
    return invalid();
  }
  std::optional<c::Uuid> written_by;
  const auto stored = TRY(stored_record(db, *family, written_by));
  cm::Projection reported = evidence_record(*family);
  // The row must exist, name this operation as its writer and equal the reported record in full.
  // An empty `written_by` compares unequal to any identifier, so a row without a known writer
  // fails as well.
  if (!stored || written_by != prepared.operation_id || *stored != reported) return invalid();
  return engine::VerifiedEffect{c::Projection{std::move(reported)},
                                c::ObservedEntity{family->observed_entity()},
                                c::ReceiptVerification::TransactionalProjection};
}

const EffectRoute& route() noexcept {
  // The static is built on the first call and lives until the program ends, so callers may keep
  // the reference.
  static const EffectRoute kRoute{&materialize_communications_effect,
                                  &verify_communications_effect};
  return kRoute;
}

std::expected<void, StoreFailure> verify_materialized(Connection& db,
                                                      const engine::JournalRecord& record) {
  // A record without evidence reports no row, so there is nothing to compare and it passes.
  if (!record.evidence) return {};
  const auto* evidence = record.evidence->as<cm::Evidence>();
  if (evidence == nullptr || record.evidence->operation_id() != record.prepared.operation_id ||
      record.evidence->effect_id() != record.prepared.effect_id) {
    return invalid();
  }
  std::optional<c::Uuid> written_by;
  const auto stored = TRY(stored_record(db, *evidence, written_by));
  if (!stored) return invalid();
  const cm::Projection reported = evidence_record(*evidence);
  // While the row still names this operation as its writer, nothing has replaced it, and any
  // difference from the evidence is refused.
  if (written_by == record.prepared.operation_id) {
    if (*stored != reported) return invalid();
  } else {
    // Only a person or a draft is rewritten, and only by a later import of
    // the same record, created at the same time, whose evidence holds the row.
    if (!(is_person(*evidence) || is_draft(*evidence)) || !written_by ||
        !same_record_since(*stored, reported)) {
      return invalid();
    }
    // Only the row's present writer is read, not the chain between. If A creates a person and B
    // and then C import it, the row names C; checking A or B reads C's record and asks whether C's
    // evidence equals the row. `later` is a named object because `later_evidence` points into it.
    const engine::JournalRecord later =
        TRY(journal::read_record(db, *written_by, journal::system_core()));
    const auto* later_evidence = later.evidence ? later.evidence->as<cm::Evidence>() : nullptr;
    if (later_evidence == nullptr || !imported_as_stored(*later_evidence, *stored)) {
      return invalid();
    }
  }
  if (record.state == c::OperationState::Succeeded) {
    // A succeeded record must carry a projection equal to its own evidence, not to the row. A
    // later import changes the row but not this pair, so the older record still passes.
    if (!record.projection) return invalid();
    const auto* projection = record.projection->as<cm::Projection>();
    if (projection == nullptr || *projection != reported) return invalid();
  }
  return {};
}

}  // namespace kova::store::communications_meetings
