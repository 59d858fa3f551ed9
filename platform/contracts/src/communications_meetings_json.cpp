// The JSON declarations of the people, communication and meeting contracts.
#include <algorithm>
#include <optional>
#include <vector>

#include "kova/contracts/json/capability.h"
#include "kova/contracts/json/communications_meetings.h"
#include "kova/json/declare.h"
#include "record_headers_json.h"

namespace cm = kova::contracts::communications_meetings;
namespace cc = kova::contracts::codec;

namespace kova::json {

namespace {

// The rules BoundedList applies while it reads a people list from JSON. They refuse excess and
// repeated ids during reading, with the people error codes, whereas PersonIdList::try_new reports
// the same two conditions with the content codes.
struct PeopleRules {
  // This is the same constant that try_new checks, so a list that passes here cannot be refused
  // there for its size.
  static constexpr std::size_t limit = cm::kMaxPersonIds;
  static constexpr std::string_view expected =
      "a bounded non-empty list of unique canonical person IDs";
  // More than the limit is refused before any element where the count is
  // known; from text, once the first element past it has been read, so an
  // unreadable element there is refused for itself.
  static constexpr bool refuse_by_size = true;
  static constexpr bool read_past_limit = true;
  static Error too_many() {
    return Error::custom(std::string(validation_code(cm::Error::PeopleTooMany)));
  }
  // Called with the ids accepted so far and the next one; nullopt lets it in. Reading A, B, A, the
  // third call finds A in [A, B] and refuses it. The linear search stays cheap because the list is
  // bounded by limit.
  static std::optional<Error> check_element(const std::vector<contracts::PersonId>& before,
                                            const contracts::PersonId& id) {
    if (std::find(before.begin(), before.end(), id) == before.end()) return std::nullopt;
    return Error::custom(std::string(validation_code(cm::Error::PeopleDuplicate)));
  }
};

}  // namespace

// Reading takes two steps. BoundedList enforces the count and uniqueness, then try_new adds the
// checks that PeopleRules lacks: the list must not be empty and no id may be nil.
cm::PersonIdList Codec<cm::PersonIdList>::read(Source& source) {
  auto ids = BoundedList<contracts::PersonId, PeopleRules>::read(source);
  auto list = cm::PersonIdList::try_new(std::move(ids));
  // The result is dereferenced on the next line, so this relies on raise not returning.
  if (!list) raise(Error::custom(std::string(validation_code(list.error()))));
  return std::move(*list);
}

// Writes a plain array of ids and repeats no checks, since a PersonIdList made by try_new already
// satisfies them.
void Codec<cm::PersonIdList>::write(JsonWriter& writer, const cm::PersonIdList& value) {
  ListCodec<contracts::PersonId>::write(writer, value.ids());
}

// The array names no enumerators, so a string is tied to its value by position alone and the order
// must follow the enum. The strings are also those that text() returns for the request binding;
// keep both places in step.
template <>
struct Describe<cm::MeetingConsentScope> {
  static constexpr std::string_view name = "MeetingConsentScope";
  static constexpr auto names =
      std::to_array<std::string_view>({"audio_capture", "transcription", "automated_notes"});
};

// Position ties each name to its channel here too. The names equal the results of text() for a
// channel, which the binding of a draft creation plan includes.
template <>
struct Describe<cm::CommunicationChannel> {
  static constexpr std::string_view name = "CommunicationChannel";
  static constexpr auto names = std::to_array<std::string_view>({"email", "sms", "chat"});
};

// The order granted, declined, revoked must follow the enum, and the strings must stay equal to
// what text() returns for a decision.
template <>
struct Describe<cm::MeetingConsentDecision> {
  static constexpr std::string_view name = "MeetingConsentDecision";
  static constexpr auto names = std::to_array<std::string_view>({"granted", "declined", "revoked"});
};

// The JSON form of a person record, used on its own, in import payloads and in evidence. Person
// import plans put this JSON into their request binding, so renaming a key or moving a field here
// changes the wire format and those bindings together.
template <>
struct Describe<cm::PersonRecordProjection> {
  using T = cm::PersonRecordProjection;
  static constexpr std::string_view name = "PersonRecordProjection";
  static constexpr auto fields =
      json::fields(req<&T::person_id>("personId"), req<&T::display_name>("displayName"),
                   req<&T::created_at>("createdAt"));
};

// As with the person record, this text is digested when a draft import plan is bound, so its keys
// and their order matter beyond the wire. The recipients go through the PersonIdList codec above,
// so an empty or repeating list is refused while the draft is read.
template <>
struct Describe<cm::CommunicationDraftProjection> {
  using T = cm::CommunicationDraftProjection;
  static constexpr std::string_view name = "CommunicationDraftProjection";
  static constexpr auto fields =
      json::fields(req<&T::draft_id>("draftId"), req<&T::channel>("channel"),
                   req<&T::recipient_person_ids>("recipientPersonIds"), req<&T::subject>("subject"),
                   req<&T::body>("body"), req<&T::created_at>("createdAt"));
};

template <>
struct Describe<cm::MeetingSessionProjection> {
  using T = cm::MeetingSessionProjection;
  static constexpr std::string_view name = "MeetingSessionProjection";
  // The project is the only field that may be missing. A missing projectId reads as the default
  // value, and an absent project is left out when written, so a session without a project has no
  // such key in its JSON.
  static constexpr auto fields = json::fields(
      req<&T::session_id>("sessionId"), req<&T::title>("title"),
      req<&T::participant_person_ids>("participantPersonIds"),
      req<&T::scheduled_start>("scheduledStart"), req<&T::scheduled_end>("scheduledEnd"),
      req<&T::prepared_at>("preparedAt"), dflt<&T::project_id>("projectId", skip_if_none));
};

template <>
struct Describe<cm::MeetingConsentProjection> {
  using T = cm::MeetingConsentProjection;
  static constexpr std::string_view name = "MeetingConsentProjection";
  // The sequence goes through the ConsentSequence codec, while intents, effects and plans read
  // their expected sequence through value_expected_sequence. The two are separate rules, so a
  // change to one does not carry over to the other.
  static constexpr auto fields = json::fields(
      req<&T::attestation_id>("attestationId"), req<&T::session_id>("sessionId"),
      req<&T::participant_person_id>("participantPersonId"), req<&T::scope>("scope"),
      req<&T::decision>("decision"), req<&T::sequence, cc::ConsentSequence>("sequence"),
      req<&T::attested_at>("attestedAt"));
};

// Written as an object with two keys, such as {"kind":"personRecord","payload":{...}}. The number
// in each newtype is the position in the variant v, the same position that matches_projection and
// contains_observed_entity use, so reordering the variant means changing all of them.
template <>
struct Describe<cm::Projection> {
  static constexpr std::string_view name = "Projection";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  static constexpr auto variants =
      json::variants<&cm::Projection::v>(newtype<0>("personRecord", "PersonRecord"),
                                         newtype<1>("communicationDraft", "CommunicationDraft"),
                                         newtype<2>("meetingSession", "MeetingSession"),
                                         newtype<3>("meetingConsent", "MeetingConsent"));
};

// Holds just an id beside its kind, so the second key is "id" instead of "payload". The positions
// run parallel to Projection, but the first kind is spelled "person" here and "personRecord"
// there, so the strings of the two cannot be interchanged.
template <>
struct Describe<cm::ObservedEntity> {
  static constexpr std::string_view name = "ObservedEntity";
  static constexpr Tagging tagging = adjacently_tagged("kind", "id");
  static constexpr auto variants = json::variants<&cm::ObservedEntity::v>(
      newtype<0>("person", "Person"), newtype<1>("communicationDraft", "CommunicationDraft"),
      newtype<2>("meetingSession", "MeetingSession"),
      newtype<3>("meetingConsent", "MeetingConsent"));
};

// ---------------------------------------------------------------- intents

template <>
struct Describe<cm::ImportCommunicationDraftIntent> {
  using T = cm::ImportCommunicationDraftIntent;
  static constexpr std::string_view name = "ImportCommunicationDraftIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   opt<&T::expected_operation_id, cc::Optional<cc::deserialize_canonical_identity>>(
                       "expectedOperationId"),
                   req<&T::draft>("draft"));
};

// Has the same shape as the draft import, with a person record as its content. The expected
// operation id is optional, and request_binding later records its absence as well as its value.
template <>
struct Describe<cm::ImportPersonRecordIntent> {
  using T = cm::ImportPersonRecordIntent;
  static constexpr std::string_view name = "ImportPersonRecordIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   opt<&T::expected_operation_id, cc::Optional<cc::deserialize_canonical_identity>>(
                       "expectedOperationId"),
                   req<&T::person>("person"));
};

// No person id appears in the request. It first shows up in CreatePersonRecordPlan, and from there
// passes to the effect and has to be found again in the evidence.
template <>
struct Describe<cm::CreatePersonRecordIntent> {
  using T = cm::CreatePersonRecordIntent;
  static constexpr std::string_view name = "CreatePersonRecordIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::display_name>("displayName"));
};

// Asks for a draft without giving an id for it; draftId is added at the plan. The subject key must
// be present although its text may be empty, while the body has to hold text.
template <>
struct Describe<cm::CreateCommunicationDraftIntent> {
  using T = cm::CreateCommunicationDraftIntent;
  static constexpr std::string_view name = "CreateCommunicationDraftIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::channel>("channel"), req<&T::recipient_person_ids>("recipientPersonIds"),
                   req<&T::subject>("subject"), req<&T::body>("body"));
};

// The session id is likewise left to the plan. Start and end are both required, and the project
// follows the same rule as in the session projection: it may be missing and is not written when
// absent.
template <>
struct Describe<cm::PrepareMeetingSessionIntent> {
  using T = cm::PrepareMeetingSessionIntent;
  static constexpr std::string_view name = "PrepareMeetingSessionIntent";
  static constexpr auto fields = json::fields(
      req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"), req<&T::title>("title"),
      req<&T::participant_person_ids>("participantPersonIds"),
      req<&T::scheduled_start>("scheduledStart"), req<&T::scheduled_end>("scheduledEnd"),
      dflt<&T::project_id>("projectId", skip_if_none));
};

// The caller names the session, the participant and the sequence it expects the attestation to
// take, but not the attestation id, which the plan adds.
template <>
struct Describe<cm::AttestMeetingConsentIntent> {
  using T = cm::AttestMeetingConsentIntent;
  static constexpr std::string_view name = "AttestMeetingConsentIntent";
  static constexpr auto fields = json::fields(
      req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
      req<&T::session_id>("sessionId"), req<&T::participant_person_id>("participantPersonId"),
      req<&T::scope>("scope"), req<&T::decision>("decision"),
      req<&T::expected_sequence, cc::value_expected_sequence>("expectedSequence"));
};

// Intent, Effect and Plan use the same six kind strings at the same positions, so one request
// keeps its kind from intent to effect. A new kind has to be added to all three lists, to
// Evidence, and to the switches on these positions.
template <>
struct Describe<cm::Intent> {
  static constexpr std::string_view name = "Intent";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  static constexpr auto variants = json::variants<&cm::Intent::v>(
      newtype<0>("communicationDraftImport", "CommunicationDraftImport"),
      newtype<1>("personRecordImport", "PersonRecordImport"),
      newtype<2>("personRecordCreate", "PersonRecordCreate"),
      newtype<3>("communicationDraftCreate", "CommunicationDraftCreate"),
      newtype<4>("meetingSessionPrepare", "MeetingSessionPrepare"),
      newtype<5>("meetingConsentAttest", "MeetingConsentAttest"));
};

// ---------------------------------------------------------------- effects

template <>
struct Describe<cm::ImportCommunicationDraftEffect> {
  using T = cm::ImportCommunicationDraftEffect;
  static constexpr std::string_view name = "ImportCommunicationDraftEffect";
  static constexpr auto fields =
      json::fields(opt<&T::expected_operation_id, cc::Optional<cc::deserialize_canonical_identity>>(
                       "expectedOperationId"),
                   req<&T::draft>("draft"));
};

// The person counterpart of the draft import effect. The record is passed on whole, which lets
// matches_evidence compare it with a single equality.
template <>
struct Describe<cm::ImportPersonRecordEffect> {
  using T = cm::ImportPersonRecordEffect;
  static constexpr std::string_view name = "ImportPersonRecordEffect";
  static constexpr auto fields =
      json::fields(opt<&T::expected_operation_id, cc::Optional<cc::deserialize_canonical_identity>>(
                       "expectedOperationId"),
                   req<&T::person>("person"));
};

// Holds the id chosen in the plan and the name, but no creation time. That time exists only once
// the evidence reports it.
template <>
struct Describe<cm::CreatePersonRecordEffect> {
  using T = cm::CreatePersonRecordEffect;
  static constexpr std::string_view name = "CreatePersonRecordEffect";
  static constexpr auto fields =
      json::fields(req<&T::person_id>("personId"), req<&T::display_name>("displayName"));
};

// Lists the fields in the order in which effect_for_plan fills them: id, channel, recipients,
// subject, body. Evidence must later show the same value for each of these five.
template <>
struct Describe<cm::CreateCommunicationDraftEffect> {
  using T = cm::CreateCommunicationDraftEffect;
  static constexpr std::string_view name = "CreateCommunicationDraftEffect";
  static constexpr auto fields =
      json::fields(req<&T::draft_id>("draftId"), req<&T::channel>("channel"),
                   req<&T::recipient_person_ids>("recipientPersonIds"), req<&T::subject>("subject"),
                   req<&T::body>("body"));
};

// Keeps the optional project, and matches_evidence compares it too: an effect without a project
// does not match a session that has one.
template <>
struct Describe<cm::PrepareMeetingSessionEffect> {
  using T = cm::PrepareMeetingSessionEffect;
  static constexpr std::string_view name = "PrepareMeetingSessionEffect";
  static constexpr auto fields = json::fields(
      req<&T::session_id>("sessionId"), req<&T::title>("title"),
      req<&T::participant_person_ids>("participantPersonIds"),
      req<&T::scheduled_start>("scheduledStart"), req<&T::scheduled_end>("scheduledEnd"),
      dflt<&T::project_id>("projectId", skip_if_none));
};

// Both ids, the participant, the scope, the decision and the expected sequence all have to
// reappear in the attestation, so each is written out here as a required field.
template <>
struct Describe<cm::AttestMeetingConsentEffect> {
  using T = cm::AttestMeetingConsentEffect;
  static constexpr std::string_view name = "AttestMeetingConsentEffect";
  static constexpr auto fields =
      json::fields(req<&T::attestation_id>("attestationId"), req<&T::session_id>("sessionId"),
                   req<&T::participant_person_id>("participantPersonId"), req<&T::scope>("scope"),
                   req<&T::decision>("decision"),
                   req<&T::expected_sequence, cc::value_expected_sequence>("expectedSequence"));
};

// The kinds are the same strings as in Intent and Plan, so the kind alone does not tell which of
// the three a JSON object is. The reader has to know the type it expects.
template <>
struct Describe<cm::Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  static constexpr auto variants = json::variants<&cm::Effect::v>(
      newtype<0>("communicationDraftImport", "CommunicationDraftImport"),
      newtype<1>("personRecordImport", "PersonRecordImport"),
      newtype<2>("personRecordCreate", "PersonRecordCreate"),
      newtype<3>("communicationDraftCreate", "CommunicationDraftCreate"),
      newtype<4>("meetingSessionPrepare", "MeetingSessionPrepare"),
      newtype<5>("meetingConsentAttest", "MeetingConsentAttest"));
};

// ---------------------------------------------------------------- plans

template <>
struct Describe<cm::ImportCommunicationDraftPlan> {
  using T = cm::ImportCommunicationDraftPlan;
  static constexpr std::string_view name = "ImportCommunicationDraftPlan";
  // Lists just the fields particular to this plan. Those common to plan records, such as the
  // intent id and planning time that request_binding reads, are left to plan_fields, so a change
  // to the common part reaches all six plans at once.
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      opt<&T::expected_operation_id, cc::Optional<cc::deserialize_canonical_identity>>(
          "expectedOperationId"),
      req<&T::draft>("draft"));
};

// Position 1 in Plan. Its person record is turned into JSON for the binding, so two imports that
// differ only in the record's createdAt are bound to different input.
template <>
struct Describe<cm::ImportPersonRecordPlan> {
  using T = cm::ImportPersonRecordPlan;
  static constexpr std::string_view name = "ImportPersonRecordPlan";
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      opt<&T::expected_operation_id, cc::Optional<cc::deserialize_canonical_identity>>(
          "expectedOperationId"),
      req<&T::person>("person"));
};

// The first stage at which the new person has an id. The binding covers that id and the display
// name along with the common prefix.
template <>
struct Describe<cm::CreatePersonRecordPlan> {
  using T = cm::CreatePersonRecordPlan;
  static constexpr std::string_view name = "CreatePersonRecordPlan";
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::person_id>("personId"), req<&T::display_name>("displayName"));
};

// Adds draftId to the content of the intent. The recipients are validated again when a stored plan
// is read back, because they pass through the same list codec.
template <>
struct Describe<cm::CreateCommunicationDraftPlan> {
  using T = cm::CreateCommunicationDraftPlan;
  static constexpr std::string_view name = "CreateCommunicationDraftPlan";
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::draft_id>("draftId"), req<&T::channel>("channel"),
      req<&T::recipient_person_ids>("recipientPersonIds"), req<&T::subject>("subject"),
      req<&T::body>("body"));
};

// Takes the fields of the intent and adds the session id. The scheduled times also enter the
// request binding, in their Nanos form.
template <>
struct Describe<cm::PrepareMeetingSessionPlan> {
  using T = cm::PrepareMeetingSessionPlan;
  static constexpr std::string_view name = "PrepareMeetingSessionPlan";
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::session_id>("sessionId"), req<&T::title>("title"),
      req<&T::participant_person_ids>("participantPersonIds"),
      req<&T::scheduled_start>("scheduledStart"), req<&T::scheduled_end>("scheduledEnd"),
      dflt<&T::project_id>("projectId", skip_if_none));
};

// Adds the attestation id to what the intent asked for. The expected sequence uses the same reader
// as in the intent and the effect, so a value accepted at one stage is not refused at the next.
template <>
struct Describe<cm::AttestMeetingConsentPlan> {
  using T = cm::AttestMeetingConsentPlan;
  static constexpr std::string_view name = "AttestMeetingConsentPlan";
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::attestation_id>("attestationId"), req<&T::session_id>("sessionId"),
      req<&T::participant_person_id>("participantPersonId"), req<&T::scope>("scope"),
      req<&T::decision>("decision"),
      req<&T::expected_sequence, cc::value_expected_sequence>("expectedSequence"));
};

// These positions drive both effect_for_plan and request_binding, and the latter also derives the
// capability from them. Exchanging two entries here without changing the variant would read a
// payload as the wrong plan type.
template <>
struct Describe<cm::Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  static constexpr auto variants = json::variants<&cm::Plan::v>(
      newtype<0>("communicationDraftImport", "CommunicationDraftImport"),
      newtype<1>("personRecordImport", "PersonRecordImport"),
      newtype<2>("personRecordCreate", "PersonRecordCreate"),
      newtype<3>("communicationDraftCreate", "CommunicationDraftCreate"),
      newtype<4>("meetingSessionPrepare", "MeetingSessionPrepare"),
      newtype<5>("meetingConsentAttest", "MeetingConsentAttest"));
};

// ---------------------------------------------------------------- evidence

#define KOVA_CM_EVIDENCE(Type, record, key)                                  \
  template <>                                                                \
  struct Describe<cm::Type> {                                                \
    using T = cm::Type;                                                      \
    static constexpr std::string_view name = #Type;                          \
    static constexpr auto fields =                                           \
        contracts::record_headers::evidence_fields<T>(req<&T::record>(key)); \
  }

// Each use describes one evidence type whose own content is a single record, named by the member
// and by its JSON key. The macro turns the type name into the name string, while evidence_fields
// supplies what evidence records have in common. It must be used inside kova::json, because it
// specialises Describe there.
KOVA_CM_EVIDENCE(CommunicationDraftImportedEvidence, draft, "draft");
KOVA_CM_EVIDENCE(PersonRecordImportedEvidence, person, "person");
// Imported and created persons have the same member and key and differ only in type, so in JSON it
// is the kind in Evidence that tells them apart.
KOVA_CM_EVIDENCE(PersonRecordCreatedEvidence, person, "person");
KOVA_CM_EVIDENCE(CommunicationDraftCreatedEvidence, draft, "draft");
KOVA_CM_EVIDENCE(MeetingSessionPreparedEvidence, session, "session");
// The key is "attestation", although the same record is called "meetingConsent" as a projection
// kind.
KOVA_CM_EVIDENCE(MeetingConsentAttestedEvidence, attestation, "attestation");

#undef KOVA_CM_EVIDENCE

// Follows the positions of Effect, with the kinds in the past tense: "personRecordCreate" at 2
// becomes "personRecordCreated" at 2. matches_evidence compares the two positions before anything
// else, so the lists must stay aligned.
template <>
struct Describe<cm::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  static constexpr auto variants = json::variants<&cm::Evidence::v>(
      newtype<0>("communicationDraftImported", "CommunicationDraftImported"),
      newtype<1>("personRecordImported", "PersonRecordImported"),
      newtype<2>("personRecordCreated", "PersonRecordCreated"),
      newtype<3>("communicationDraftCreated", "CommunicationDraftCreated"),
      newtype<4>("meetingSessionPrepared", "MeetingSessionPrepared"),
      newtype<5>("meetingConsentAttested", "MeetingConsentAttested"));
};

}  // namespace kova::json

// One line for each type described above, placed after all the Describe specialisations because
// C++ requires a specialisation to be declared before its first use. PersonIdList is not listed,
// as it has a hand-written Codec instead of a description. The cm alias is declared at file scope,
// which is why it still works outside the namespace.
KOVA_JSON_DECLARE(cm::MeetingConsentScope);
KOVA_JSON_DECLARE(cm::CommunicationChannel);
KOVA_JSON_DECLARE(cm::MeetingConsentDecision);
KOVA_JSON_DECLARE(cm::PersonRecordProjection);
KOVA_JSON_DECLARE(cm::CommunicationDraftProjection);
KOVA_JSON_DECLARE(cm::MeetingSessionProjection);
KOVA_JSON_DECLARE(cm::MeetingConsentProjection);
// The tagged unions are declared the same way as the plain records they hold, so a new alternative
// needs a line for its own type as well as its entry in the union's variants.
KOVA_JSON_DECLARE(cm::Projection);
KOVA_JSON_DECLARE(cm::ObservedEntity);
KOVA_JSON_DECLARE(cm::ImportCommunicationDraftIntent);
KOVA_JSON_DECLARE(cm::ImportPersonRecordIntent);
KOVA_JSON_DECLARE(cm::CreatePersonRecordIntent);
KOVA_JSON_DECLARE(cm::CreateCommunicationDraftIntent);
KOVA_JSON_DECLARE(cm::PrepareMeetingSessionIntent);
KOVA_JSON_DECLARE(cm::AttestMeetingConsentIntent);
KOVA_JSON_DECLARE(cm::Intent);
KOVA_JSON_DECLARE(cm::ImportCommunicationDraftEffect);
KOVA_JSON_DECLARE(cm::ImportPersonRecordEffect);
KOVA_JSON_DECLARE(cm::CreatePersonRecordEffect);
KOVA_JSON_DECLARE(cm::CreateCommunicationDraftEffect);
KOVA_JSON_DECLARE(cm::PrepareMeetingSessionEffect);
KOVA_JSON_DECLARE(cm::AttestMeetingConsentEffect);
KOVA_JSON_DECLARE(cm::Effect);
KOVA_JSON_DECLARE(cm::ImportCommunicationDraftPlan);
KOVA_JSON_DECLARE(cm::ImportPersonRecordPlan);
KOVA_JSON_DECLARE(cm::CreatePersonRecordPlan);
KOVA_JSON_DECLARE(cm::CreateCommunicationDraftPlan);
KOVA_JSON_DECLARE(cm::PrepareMeetingSessionPlan);
KOVA_JSON_DECLARE(cm::AttestMeetingConsentPlan);
KOVA_JSON_DECLARE(cm::Plan);
// The evidence types produced by the macro need their lines here too, since the macro only defines
// their descriptions.
KOVA_JSON_DECLARE(cm::CommunicationDraftImportedEvidence);
KOVA_JSON_DECLARE(cm::PersonRecordImportedEvidence);
KOVA_JSON_DECLARE(cm::PersonRecordCreatedEvidence);
KOVA_JSON_DECLARE(cm::CommunicationDraftCreatedEvidence);
KOVA_JSON_DECLARE(cm::MeetingSessionPreparedEvidence);
KOVA_JSON_DECLARE(cm::MeetingConsentAttestedEvidence);
KOVA_JSON_DECLARE(cm::Evidence);

// The copies, moves, comparisons and construction from an alternative of
// these contracts' variants, compiled once here rather than in every file
// that copies one.
namespace kova::contracts::communications_meetings {

// Covers the six tagged unions; the enums and plain records need no entry. A new union in these
// contracts that declares its members the same way has to be added to this list.
KOVA_COMPILED_VARIANT_MEMBERS_IN(Projection, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(ObservedEntity, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Intent, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Effect, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Plan, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Evidence, Kind)

}  // namespace kova::contracts::communications_meetings
