// People, communication drafts and meetings: person records, drafts of a
// message to some of those people on one channel, prepared meeting sessions
// and a participant's recorded consent decision, with the intents, plans,
// effects, evidence, projections and observed entities of their six
// capabilities and the rules that tie them together.
//
//   auto name = communications_meetings::DisplayName::try_new("Анна Петрова");
//   if (!name) return display(name.error());  // "communications_meetings.content.empty", ...
//
// Texts are checked blank first, then counted, then required to be trimmed.
// Person lists keep their order: two drafts whose recipients differ only in
// order are different drafts.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/capability.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/record_shapes.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/validated_text.h"

namespace kova::contracts::communications_meetings {

inline constexpr std::uint32_t kMaxPersonDisplayNameChars = 200;
inline constexpr std::uint32_t kMaxMeetingTitleChars = 300;
inline constexpr std::uint32_t kMaxSubjectChars = 300;
inline constexpr std::uint32_t kMaxBodyChars = 20000;
inline constexpr std::size_t kMaxPersonIds = 100;

// The first five are the rule violations of values; the last two are met
// only while a person list is read from JSON.
enum class CommunicationsMeetingsError : std::uint8_t {
  ContentDuplicate,     // "communications_meetings.content.duplicate"
  ContentEmpty,         // "communications_meetings.content.empty"
  ContentNotCanonical,  // "communications_meetings.content.not_canonical"
  ContentTooMany,       // "communications_meetings.content.too_many"
  ContentTooLong,       // "communications_meetings.content.too_long"
  PeopleTooMany,        // "communications_meetings.people.too_many"
  PeopleDuplicate,      // "communications_meetings.people.duplicate"
};

[[nodiscard]] std::string_view validation_code(CommunicationsMeetingsError error) noexcept;

using Error = CommunicationsMeetingsError;

// A person's display name: not blank, at most 200 characters, trimmed.
KOVA_VALIDATED_TEXT(DisplayName, Error);

// A meeting title: not blank, at most 300 characters, trimmed.
KOVA_VALIDATED_TEXT(MeetingTitle, Error);

// A draft subject: at most 300 characters (counted first); empty allowed,
// otherwise trimmed, so a subject of only spaces is not canonical.
KOVA_VALIDATED_TEXT(DraftSubject, Error);

// A draft body: not blank, at most 20000 characters, trimmed.
KOVA_VALIDATED_TEXT(DraftBody, Error);

// 1 to 100 people, none nil, no two equal, in the order given.
class PersonIdList {
 public:
  // Empty or too many first, then a nil entry, then a repeated one.
  [[nodiscard]] static std::expected<PersonIdList, Error> try_new(std::vector<PersonId> ids);
  [[nodiscard]] const std::vector<PersonId>& ids() const noexcept { return ids_; }
  friend bool operator==(const PersonIdList&, const PersonIdList&) = default;

 private:
  explicit PersonIdList(std::vector<PersonId> ids) : ids_(std::move(ids)) {}
  std::vector<PersonId> ids_;
};

enum class MeetingConsentScope : std::uint8_t { AudioCapture, Transcription, AutomatedNotes };
enum class CommunicationChannel : std::uint8_t { Email, Sms, Chat };
enum class MeetingConsentDecision : std::uint8_t { Granted, Declined, Revoked };

// "audio_capture", "transcription", "automated_notes"
[[nodiscard]] std::string_view text(MeetingConsentScope scope) noexcept;
// "email", "sms", "chat"
[[nodiscard]] std::string_view text(CommunicationChannel channel) noexcept;
// "granted", "declined", "revoked"
[[nodiscard]] std::string_view text(MeetingConsentDecision decision) noexcept;

// ---------------------------------------------------------------- projections

struct PersonRecordProjection {
  PersonId person_id;
  DisplayName display_name;
  Timestamp created_at;
  friend bool operator==(const PersonRecordProjection&, const PersonRecordProjection&) = default;
};

struct CommunicationDraftProjection {
  CommunicationDraftId draft_id;
  CommunicationChannel channel = CommunicationChannel::Email;
  PersonIdList recipient_person_ids;
  DraftSubject subject;
  DraftBody body;
  Timestamp created_at;
  friend bool operator==(const CommunicationDraftProjection&,
                         const CommunicationDraftProjection&) = default;
};

struct MeetingSessionProjection {
  MeetingSessionId session_id;
  MeetingTitle title;
  PersonIdList participant_person_ids;
  Timestamp scheduled_start;
  Timestamp scheduled_end;
  Timestamp prepared_at;
  std::optional<Uuid> project_id;
  friend bool operator==(const MeetingSessionProjection&,
                         const MeetingSessionProjection&) = default;
};

// Sequences are 1..2^53-1 (the reader refuses others).
struct MeetingConsentProjection {
  ConsentAttestationId attestation_id;
  MeetingSessionId session_id;
  PersonId participant_person_id;
  MeetingConsentScope scope = MeetingConsentScope::AudioCapture;
  MeetingConsentDecision decision = MeetingConsentDecision::Granted;
  std::uint64_t sequence = 1;
  Timestamp attested_at;
  friend bool operator==(const MeetingConsentProjection&,
                         const MeetingConsentProjection&) = default;
};

struct ObservedEntity;
struct Projection {
  KOVA_COMPILED_VARIANT(Kind, PersonRecordProjection, CommunicationDraftProjection,
                        MeetingSessionProjection, MeetingConsentProjection);
  Kind v;
  // Whether the projection is the entity's record.
  [[nodiscard]] bool contains_observed_entity(ObservedEntity entity) const noexcept;
  friend bool operator==(const Projection&, const Projection&) = default;
};

// Entities in the order of the projections that hold them.
struct ObservedEntity {
  KOVA_COMPILED_VARIANT(Kind, PersonId, CommunicationDraftId, MeetingSessionId,
                        ConsentAttestationId);
  Kind v;
  friend bool operator==(const ObservedEntity&, const ObservedEntity&) = default;
};

// ---------------------------------------------------------------- intents

struct ImportCommunicationDraftIntent {
  Uuid intent_id;
  std::optional<Uuid> expected_operation_id;
  CommunicationDraftProjection draft;
  friend bool operator==(const ImportCommunicationDraftIntent&,
                         const ImportCommunicationDraftIntent&) = default;
};

struct ImportPersonRecordIntent {
  Uuid intent_id;
  std::optional<Uuid> expected_operation_id;
  PersonRecordProjection person;
  friend bool operator==(const ImportPersonRecordIntent&,
                         const ImportPersonRecordIntent&) = default;
};

struct CreatePersonRecordIntent {
  Uuid intent_id;
  DisplayName display_name;
  friend bool operator==(const CreatePersonRecordIntent&,
                         const CreatePersonRecordIntent&) = default;
};

struct CreateCommunicationDraftIntent {
  Uuid intent_id;
  CommunicationChannel channel = CommunicationChannel::Email;
  PersonIdList recipient_person_ids;
  DraftSubject subject;
  DraftBody body;
  friend bool operator==(const CreateCommunicationDraftIntent&,
                         const CreateCommunicationDraftIntent&) = default;
};

struct PrepareMeetingSessionIntent {
  Uuid intent_id;
  MeetingTitle title;
  PersonIdList participant_person_ids;
  Timestamp scheduled_start;
  Timestamp scheduled_end;
  std::optional<Uuid> project_id;
  friend bool operator==(const PrepareMeetingSessionIntent&,
                         const PrepareMeetingSessionIntent&) = default;
};

struct AttestMeetingConsentIntent {
  Uuid intent_id;
  MeetingSessionId session_id;
  PersonId participant_person_id;
  MeetingConsentScope scope = MeetingConsentScope::AudioCapture;
  MeetingConsentDecision decision = MeetingConsentDecision::Granted;
  std::uint64_t expected_sequence = 1;
  friend bool operator==(const AttestMeetingConsentIntent&,
                         const AttestMeetingConsentIntent&) = default;
};

struct Intent {
  KOVA_COMPILED_VARIANT(Kind, ImportCommunicationDraftIntent, ImportPersonRecordIntent,
                        CreatePersonRecordIntent, CreateCommunicationDraftIntent,
                        PrepareMeetingSessionIntent, AttestMeetingConsentIntent);
  Kind v;
  [[nodiscard]] const Uuid& intent_id() const noexcept;
  friend bool operator==(const Intent&, const Intent&) = default;
};

// ---------------------------------------------------------------- effects

struct ImportCommunicationDraftEffect {
  std::optional<Uuid> expected_operation_id;
  CommunicationDraftProjection draft;
  friend bool operator==(const ImportCommunicationDraftEffect&,
                         const ImportCommunicationDraftEffect&) = default;
};

struct ImportPersonRecordEffect {
  std::optional<Uuid> expected_operation_id;
  PersonRecordProjection person;
  friend bool operator==(const ImportPersonRecordEffect&,
                         const ImportPersonRecordEffect&) = default;
};

struct CreatePersonRecordEffect {
  PersonId person_id;
  DisplayName display_name;
  friend bool operator==(const CreatePersonRecordEffect&,
                         const CreatePersonRecordEffect&) = default;
};

struct CreateCommunicationDraftEffect {
  CommunicationDraftId draft_id;
  CommunicationChannel channel = CommunicationChannel::Email;
  PersonIdList recipient_person_ids;
  DraftSubject subject;
  DraftBody body;
  friend bool operator==(const CreateCommunicationDraftEffect&,
                         const CreateCommunicationDraftEffect&) = default;
};

struct PrepareMeetingSessionEffect {
  MeetingSessionId session_id;
  MeetingTitle title;
  PersonIdList participant_person_ids;
  Timestamp scheduled_start;
  Timestamp scheduled_end;
  std::optional<Uuid> project_id;
  friend bool operator==(const PrepareMeetingSessionEffect&,
                         const PrepareMeetingSessionEffect&) = default;
};

struct AttestMeetingConsentEffect {
  ConsentAttestationId attestation_id;
  MeetingSessionId session_id;
  PersonId participant_person_id;
  MeetingConsentScope scope = MeetingConsentScope::AudioCapture;
  MeetingConsentDecision decision = MeetingConsentDecision::Granted;
  std::uint64_t expected_sequence = 1;
  friend bool operator==(const AttestMeetingConsentEffect&,
                         const AttestMeetingConsentEffect&) = default;
};

struct Evidence;
struct Effect {
  KOVA_COMPILED_VARIANT(Kind, ImportCommunicationDraftEffect, ImportPersonRecordEffect,
                        CreatePersonRecordEffect, CreateCommunicationDraftEffect,
                        PrepareMeetingSessionEffect, AttestMeetingConsentEffect);
  Kind v;
  // Whether the evidence is the observation of this effect; the expected
  // operation of an import never takes part.
  [[nodiscard]] bool matches_evidence(const Evidence& evidence) const noexcept;
  friend bool operator==(const Effect&, const Effect&) = default;
};

// ---------------------------------------------------------------- plans

// Every plan: operationId, planId, intentId, capability, its effect's fields,
// risk, confirmation, plannedAt.
KOVA_CONTRACT_PLAN_OF(ImportCommunicationDraftPlan, Capability::CommunicationDraftImport,
                      RiskClass{}, ConfirmationRequirement{},
                      std::optional<Uuid> expected_operation_id;
                      CommunicationDraftProjection draft;);

KOVA_CONTRACT_PLAN_OF(ImportPersonRecordPlan, Capability::PersonRecordImport, RiskClass{},
                      ConfirmationRequirement{}, std::optional<Uuid> expected_operation_id;
                      PersonRecordProjection person;);

KOVA_CONTRACT_PLAN_OF(CreatePersonRecordPlan, Capability::PersonRecordCreate, RiskClass{},
                      ConfirmationRequirement{}, PersonId person_id;
                      DisplayName display_name;);

KOVA_CONTRACT_PLAN_OF(CreateCommunicationDraftPlan, Capability::CommunicationDraftCreate,
                      RiskClass{}, ConfirmationRequirement{}, CommunicationDraftId draft_id;
                      CommunicationChannel channel = CommunicationChannel::Email;
                      PersonIdList recipient_person_ids; DraftSubject subject; DraftBody body;);

KOVA_CONTRACT_PLAN_OF(PrepareMeetingSessionPlan, Capability::MeetingSessionPrepare, RiskClass{},
                      ConfirmationRequirement{}, MeetingSessionId session_id;
                      MeetingTitle title; PersonIdList participant_person_ids;
                      Timestamp scheduled_start; Timestamp scheduled_end;
                      std::optional<Uuid> project_id;);

KOVA_CONTRACT_PLAN_OF(AttestMeetingConsentPlan, Capability::MeetingConsentAttest, RiskClass{},
                      ConfirmationRequirement{}, ConsentAttestationId attestation_id;
                      MeetingSessionId session_id; PersonId participant_person_id;
                      MeetingConsentScope scope = MeetingConsentScope::AudioCapture;
                      MeetingConsentDecision decision = MeetingConsentDecision::Granted;
                      std::uint64_t expected_sequence = 1;);

struct Plan {
  KOVA_COMPILED_VARIANT(Kind, ImportCommunicationDraftPlan, ImportPersonRecordPlan,
                        CreatePersonRecordPlan, CreateCommunicationDraftPlan,
                        PrepareMeetingSessionPlan, AttestMeetingConsentPlan);
  Kind v;
  // The request binding: "kova.communications-meetings.request-binding.v1",
  // the capability's dotted identifier, the intent, the planned time in the
  // millisecond form, then the capability's own fields. Records of imports
  // enter as their own JSON text.
  [[nodiscard]] RequestBinding request_binding() const;
  friend bool operator==(const Plan&, const Plan&) = default;
};

// The effect the plan asks for: its domain fields, in its order.
[[nodiscard]] Effect effect_for_plan(const Plan& plan);

// ---------------------------------------------------------------- evidence

// Every evidence: evidenceId, operationId, effectId, observedAt, then its record.
KOVA_CONTRACT_EVIDENCE(CommunicationDraftImportedEvidence, CommunicationDraftProjection draft;);

KOVA_CONTRACT_EVIDENCE(PersonRecordImportedEvidence, PersonRecordProjection person;);

KOVA_CONTRACT_EVIDENCE(PersonRecordCreatedEvidence, PersonRecordProjection person;);

KOVA_CONTRACT_EVIDENCE(CommunicationDraftCreatedEvidence, CommunicationDraftProjection draft;);

KOVA_CONTRACT_EVIDENCE(MeetingSessionPreparedEvidence, MeetingSessionProjection session;);

KOVA_CONTRACT_EVIDENCE(MeetingConsentAttestedEvidence, MeetingConsentProjection attestation;);

struct Evidence {
  KOVA_COMPILED_VARIANT(Kind, CommunicationDraftImportedEvidence, PersonRecordImportedEvidence,
                        PersonRecordCreatedEvidence, CommunicationDraftCreatedEvidence,
                        MeetingSessionPreparedEvidence, MeetingConsentAttestedEvidence);
  Kind v;
  // Whether the projection holds the evidence's record, equal in every field.
  [[nodiscard]] bool matches_projection(const Projection& projection) const noexcept;
  // The record the evidence reports on.
  [[nodiscard]] ObservedEntity observed_entity() const;
  friend bool operator==(const Evidence&, const Evidence&) = default;
};

}  // namespace kova::contracts::communications_meetings
