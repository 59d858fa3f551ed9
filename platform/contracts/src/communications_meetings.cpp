/*
 * Validates the text and people lists of person, message-draft and meeting records, and ties each
 * plan to its effect, its digest and the evidence of its outcome. Raw strings and id lists pass
 * through the try_new functions, which return either a checked value or an error that
 * validation_code turns into a stable string. A plan gives an effect through effect_for_plan and a
 * digest through request_binding. Evidence is then compared with the effect and with a projection,
 * and names the entity to look for in that projection. Nearly all of this switches on variant
 * positions, so the order of alternatives in the variants is a contract here.
 */
#include "kova/contracts/communications_meetings.h"

#include <set>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/json/communications_meetings.h"
#include "kova/json/api.h"
#include "record_access.h"

namespace kova::contracts::communications_meetings {

// The last enumerator breaks out to the final return, so every path returns a string without a
// default label. A new enumerator needs its own case, since otherwise it would be reported as the
// people duplicate code.
std::string_view validation_code(CommunicationsMeetingsError error) noexcept {
  switch (error) {
    case Error::ContentDuplicate:
      return "communications_meetings.content.duplicate";
    case Error::ContentEmpty:
      return "communications_meetings.content.empty";
    case Error::ContentNotCanonical:
      return "communications_meetings.content.not_canonical";
    case Error::ContentTooMany:
      return "communications_meetings.content.too_many";
    case Error::ContentTooLong:
      return "communications_meetings.content.too_long";
    case Error::PeopleTooMany:
      return "communications_meetings.people.too_many";
    case Error::PeopleDuplicate:
      break;
  }
  return "communications_meetings.people.duplicate";
}

namespace {

bool too_long(std::string_view text, std::uint32_t max) {
  // Counting up to max + 1 is enough to decide: with max 5, a text of 1000 characters need only be
  // counted to 6, and 6 > 5. The sum is done in 64 bits so that the largest 32-bit max does not
  // wrap to 0.
  return base::utf8::count_up_to(text, std::uint64_t{max} + 1) > max;
}

// Blank first, then the count, then the trimmed form: a name of three
// spaces is empty, not untrimmed.
std::optional<Error> check_required(std::string_view text, std::uint32_t max) {
  if (base::unicode::is_blank(text)) return Error::ContentEmpty;
  if (too_long(text, max)) return Error::ContentTooLong;
  // Untrimmed text is refused rather than trimmed, so an accepted value is stored exactly as the
  // caller passed it.
  if (!base::unicode::is_trimmed(text)) return Error::ContentNotCanonical;
  return std::nullopt;
}

}  // namespace

std::expected<DisplayName, Error> DisplayName::try_new(std::string text) {
  if (auto error = check_required(text, kMaxPersonDisplayNameChars)) return std::unexpected(*error);
  return DisplayName(std::move(text));
}

std::expected<MeetingTitle, Error> MeetingTitle::try_new(std::string text) {
  if (auto error = check_required(text, kMaxMeetingTitleChars)) return std::unexpected(*error);
  return MeetingTitle(std::move(text));
}

// Unlike the other texts, a subject may be empty, so check_required is not used. A subject of
// three spaces is not empty, reaches the trim check and is refused as not canonical, where a title
// of three spaces would be reported as empty.
std::expected<DraftSubject, Error> DraftSubject::try_new(std::string text) {
  if (too_long(text, kMaxSubjectChars)) return std::unexpected(Error::ContentTooLong);
  if (!text.empty() && !base::unicode::is_trimmed(text)) {
    return std::unexpected(Error::ContentNotCanonical);
  }
  return DraftSubject(std::move(text));
}

std::expected<DraftBody, Error> DraftBody::try_new(std::string text) {
  if (auto error = check_required(text, kMaxBodyChars)) return std::unexpected(*error);
  return DraftBody(std::move(text));
}

// The checks run in a fixed order, which decides the error when several apply: two nil ids give
// ContentNotCanonical, not ContentDuplicate. The size check comes before both loops, so their work
// is bounded by kMaxPersonIds.
std::expected<PersonIdList, Error> PersonIdList::try_new(std::vector<PersonId> ids) {
  if (ids.empty()) return std::unexpected(Error::ContentEmpty);
  if (ids.size() > kMaxPersonIds) return std::unexpected(Error::ContentTooMany);
  for (const auto& id : ids) {
    if (id.uuid().is_nil()) return std::unexpected(Error::ContentNotCanonical);
  }
  // The set serves only to detect repeats. The list that is kept is the caller's vector, in the
  // caller's order.
  std::set<PersonId> seen;
  for (const auto& id : ids) {
    if (!seen.insert(id).second) return std::unexpected(Error::ContentDuplicate);
  }
  return PersonIdList(std::move(ids));
}

// These strings feed the digest in request_binding and match the JSON names of the same enum, so
// changing one changes the bindings of consent plans.
std::string_view text(MeetingConsentScope scope) noexcept {
  switch (scope) {
    case MeetingConsentScope::AudioCapture:
      return "audio_capture";
    case MeetingConsentScope::Transcription:
      return "transcription";
    case MeetingConsentScope::AutomatedNotes:
      break;
  }
  return "automated_notes";
}

std::string_view text(CommunicationChannel channel) noexcept {
  switch (channel) {
    case CommunicationChannel::Email:
      return "email";
    case CommunicationChannel::Sms:
      return "sms";
    case CommunicationChannel::Chat:
      break;
  }
  return "chat";
}

std::string_view text(MeetingConsentDecision decision) noexcept {
  switch (decision) {
    case MeetingConsentDecision::Granted:
      return "granted";
    case MeetingConsentDecision::Declined:
      return "declined";
    case MeetingConsentDecision::Revoked:
      break;
  }
  return "revoked";
}

KOVA_INTENT_ACCESSORS(Intent, record_access::on_record);

// ---------------------------------------------------------------- plans

Effect effect_for_plan(const Plan& plan) {
  switch (plan.v.index()) {
    case 0: {
      const auto& p = std::get<0>(plan.v);
      return {ImportCommunicationDraftEffect{p.expected_operation_id, p.draft}};
    }
    case 1: {
      const auto& p = std::get<1>(plan.v);
      return {ImportPersonRecordEffect{p.expected_operation_id, p.person}};
    }
    case 2: {
      const auto& p = std::get<2>(plan.v);
      return {CreatePersonRecordEffect{p.person_id, p.display_name}};
    }
    case 3: {
      const auto& p = std::get<3>(plan.v);
      return {CreateCommunicationDraftEffect{p.draft_id, p.channel, p.recipient_person_ids,
                                             p.subject, p.body}};
    }
    case 4: {
      const auto& p = std::get<4>(plan.v);
      return {PrepareMeetingSessionEffect{p.session_id, p.title, p.participant_person_ids,
                                          p.scheduled_start, p.scheduled_end, p.project_id}};
    }
    // Position 5, the consent attestation, is handled as the default so that the function returns
    // on every path. A seventh alternative would land here and std::get<5> would throw, so it
    // needs its own case.
    default: {
      const auto& p = std::get<5>(plan.v);
      return {AttestMeetingConsentEffect{p.attestation_id, p.session_id, p.participant_person_id,
                                         p.scope, p.decision, p.expected_sequence}};
    }
  }
}

namespace {

// Opens every binding with the same prefix: a versioned label, the capability, the intent id and
// the planning time. Plans of different kinds therefore differ from the capability entry on, even
// if their remaining fields were alike.
FieldDigest start(Capability capability, const Uuid& intent_id, Timestamp planned_at) {
  FieldDigest d("kova.communications-meetings.request-binding.v1",
                FieldBound::CommunicationsMeetings);
  d.add_text(id(capability));
  d.add_uuid(intent_id);
  // The planning time goes in as Millis, while the meeting times further down go in as Nanos.
  // Swapping either form would alter the digest input.
  d.add_time(planned_at, TimestampForm::Millis);
  return d;
}

// Unwraps each PersonId to its Uuid, because the digest takes a list of plain Uuids. They are
// handed over in list order.
void add_people(FieldDigest& d, const PersonIdList& people) {
  std::vector<Uuid> ids;
  ids.reserve(people.ids().size());
  for (const auto& person : people.ids()) ids.push_back(person.uuid());
  d.add_uuid_list(ids);
}

// Both branches add one entry, so an absent id still takes its place in the sequence of fields.
void add_expected(FieldDigest& d, const std::optional<Uuid>& expected) {
  if (expected) {
    d.add_uuid(*expected);
  } else {
    d.add_text("");
  }
}

}  // namespace

// The digest is fed in a fixed order for each kind, so adding, dropping or reordering an entry
// gives the same plan a different binding. The import kinds feed their record as JSON text, which
// makes the key names and field order of that JSON part of the binding too.
RequestBinding Plan::request_binding() const {
  // The capability comes from the plan's kind, not its stored member, so
  // two kinds never share a binding.
  switch (v.index()) {
    case 0: {
      const auto& p = std::get<0>(v);
      auto d = start(Capability::CommunicationDraftImport, p.intent_id, p.planned_at);
      // Closed writer over validated members: it cannot fail.
      d.add_text(json::to_json(p.draft));
      add_expected(d, p.expected_operation_id);
      // The digest is moved into finish, which uses it up, so every field must be added before
      // this call.
      return std::move(d).finish();
    }
    case 1: {
      const auto& p = std::get<1>(v);
      auto d = start(Capability::PersonRecordImport, p.intent_id, p.planned_at);
      d.add_text(json::to_json(p.person));
      add_expected(d, p.expected_operation_id);
      return std::move(d).finish();
    }
    case 2: {
      const auto& p = std::get<2>(v);
      auto d = start(Capability::PersonRecordCreate, p.intent_id, p.planned_at);
      d.add_uuid(p.person_id.uuid());
      d.add_text(p.display_name.str());
      return std::move(d).finish();
    }
    case 3: {
      const auto& p = std::get<3>(v);
      auto d = start(Capability::CommunicationDraftCreate, p.intent_id, p.planned_at);
      d.add_uuid(p.draft_id.uuid());
      d.add_text(text(p.channel));
      add_people(d, p.recipient_person_ids);
      d.add_text(p.subject.str());
      d.add_text(p.body.str());
      return std::move(d).finish();
    }
    case 4: {
      const auto& p = std::get<4>(v);
      auto d = start(Capability::MeetingSessionPrepare, p.intent_id, p.planned_at);
      d.add_uuid(p.session_id.uuid());
      d.add_text(p.title.str());
      add_people(d, p.participant_person_ids);
      d.add_time(p.scheduled_start, TimestampForm::Nanos);
      d.add_time(p.scheduled_end, TimestampForm::Nanos);
      return std::move(d).finish();
    }
    default: {
      const auto& p = std::get<5>(v);
      auto d = start(Capability::MeetingConsentAttest, p.intent_id, p.planned_at);
      d.add_uuid(p.attestation_id.uuid());
      d.add_uuid(p.session_id.uuid());
      d.add_uuid(p.participant_person_id.uuid());
      d.add_text(text(p.scope));
      d.add_text(text(p.decision));
      // The expected sequence is part of the binding, so the same consent decision planned at
      // sequence 3 and at sequence 4 feeds different input to the digest.
      d.add_unsigned(p.expected_sequence);
      return std::move(d).finish();
    }
  }
}

// ---------------------------------------------------------------- matching

bool Effect::matches_evidence(const Evidence& evidence) const noexcept {
  // Once the positions are equal, the same std::get index is valid on both sides in each case
  // below.
  if (v.index() != evidence.v.index()) return false;
  switch (v.index()) {
    case 0:
      // An import effect already holds the complete record, its creation time included, so whole
      // records are compared and observed_at plays no part.
      return std::get<0>(evidence.v).draft == std::get<0>(v).draft;
    case 1:
      return std::get<1>(evidence.v).person == std::get<1>(v).person;
    case 2: {
      const auto& f = std::get<2>(v);
      const auto& e = std::get<2>(evidence.v);
      // A create effect holds no creation time. The record's own time is instead required to equal
      // the moment the evidence was observed.
      return e.person.person_id == f.person_id && e.person.display_name == f.display_name &&
             e.person.created_at == e.observed_at;
    }
    case 3: {
      const auto& f = std::get<3>(v);
      const auto& e = std::get<3>(evidence.v);
      const auto& d = e.draft;
      return d.draft_id == f.draft_id && d.channel == f.channel &&
             d.recipient_person_ids == f.recipient_person_ids && d.subject == f.subject &&
             d.body == f.body && d.created_at == e.observed_at;
    }
    case 4: {
      const auto& f = std::get<4>(v);
      const auto& e = std::get<4>(evidence.v);
      const auto& s = e.session;
      return s.session_id == f.session_id && s.title == f.title &&
             s.participant_person_ids == f.participant_person_ids &&
             s.scheduled_start == f.scheduled_start && s.scheduled_end == f.scheduled_end &&
             s.project_id == f.project_id && s.prepared_at == e.observed_at;
    }
    default: {
      const auto& f = std::get<5>(v);
      const auto& e = std::get<5>(evidence.v);
      const auto& a = e.attestation;
      // The recorded sequence must be exactly the expected one: with expected_sequence 3, an
      // attestation numbered 4 does not match, even if all else agrees.
      return a.attestation_id == f.attestation_id && a.session_id == f.session_id &&
             a.participant_person_id == f.participant_person_id && a.scope == f.scope &&
             a.decision == f.decision && a.sequence == f.expected_sequence &&
             a.attested_at == e.observed_at;
    }
  }
}

// Evidence has six kinds and projections four, so the positions cross over: evidence 0 and 3 look
// for a draft at projection 1, evidence 1 and 2 for a person at 0, 4 for a session at 2, and 5 for
// a consent at 3. For a projection of another kind get_if gives null and the result is false.
bool Evidence::matches_projection(const Projection& projection) const noexcept {
  switch (v.index()) {
    case 0: {
      const auto* p = std::get_if<1>(&projection.v);
      return p && *p == std::get<0>(v).draft;
    }
    case 1: {
      const auto* p = std::get_if<0>(&projection.v);
      return p && *p == std::get<1>(v).person;
    }
    case 2: {
      const auto* p = std::get_if<0>(&projection.v);
      return p && *p == std::get<2>(v).person;
    }
    case 3: {
      const auto* p = std::get_if<1>(&projection.v);
      return p && *p == std::get<3>(v).draft;
    }
    case 4: {
      const auto* p = std::get_if<2>(&projection.v);
      return p && *p == std::get<4>(v).session;
    }
    default: {
      const auto* p = std::get_if<3>(&projection.v);
      return p && *p == std::get<5>(v).attestation;
    }
  }
}

// The type of the returned id selects the alternative of ObservedEntity, so an imported draft at
// evidence position 0 becomes a draft entity at position 1, the position that drafts have in
// Projection.
ObservedEntity Evidence::observed_entity() const {
  switch (v.index()) {
    case 0:
      return {std::get<0>(v).draft.draft_id};
    case 1:
      return {std::get<1>(v).person.person_id};
    case 2:
      return {std::get<2>(v).person.person_id};
    case 3:
      return {std::get<3>(v).draft.draft_id};
    case 4:
      return {std::get<4>(v).session.session_id};
    default:
      return {std::get<5>(v).attestation.attestation_id};
  }
}

// Compares identity only, not content; matches_projection is the one that compares whole records.
// It needs Projection and ObservedEntity to list person, draft, session and consent in the same
// order.
bool Projection::contains_observed_entity(ObservedEntity entity) const noexcept {
  if (v.index() != entity.v.index()) return false;
  switch (v.index()) {
    case 0:
      return std::get<0>(v).person_id == std::get<0>(entity.v);
    case 1:
      return std::get<1>(v).draft_id == std::get<1>(entity.v);
    case 2:
      return std::get<2>(v).session_id == std::get<2>(entity.v);
    default:
      return std::get<3>(v).attestation_id == std::get<3>(entity.v);
  }
}

}  // namespace kova::contracts::communications_meetings
