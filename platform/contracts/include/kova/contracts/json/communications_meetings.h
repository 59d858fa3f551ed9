// JSON forms of the people, communication and meeting contracts.
//
// Intents, plans, effects, evidence and projections are written in the
// payload form {"kind": <tag>, "payload": {...}}; observed entities in the
// identifier form {"kind": <tag>, "id": <identifier>}. Texts refuse with the
// domain's content codes; a person list with its 101st entry or a repeated
// entry with "communications_meetings.people.too_many" or
// "communications_meetings.people.duplicate", and an empty list or a nil
// entry with the content codes. The expected operation of an import is
// written null when absent; a meeting's "projectId" is left out.
#pragma once

#include "kova/contracts/communications_meetings.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/json/api.h"

namespace kova::json {

template <>
struct Codec<contracts::communications_meetings::DisplayName>
    : contracts::codec::ValidatedText<contracts::communications_meetings::DisplayName> {};
template <>
struct Codec<contracts::communications_meetings::MeetingTitle>
    : contracts::codec::ValidatedText<contracts::communications_meetings::MeetingTitle> {};
template <>
struct Codec<contracts::communications_meetings::DraftSubject>
    : contracts::codec::ValidatedText<contracts::communications_meetings::DraftSubject> {};
template <>
struct Codec<contracts::communications_meetings::DraftBody>
    : contracts::codec::ValidatedText<contracts::communications_meetings::DraftBody> {};

template <>
struct Codec<contracts::communications_meetings::PersonIdList> {
  static contracts::communications_meetings::PersonIdList read(Source& source);
  static void write(JsonWriter& writer,
                    const contracts::communications_meetings::PersonIdList& value);
};

}  // namespace kova::json

KOVA_JSON_EXTERN(kova::contracts::communications_meetings::MeetingConsentScope);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::CommunicationChannel);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::MeetingConsentDecision);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::PersonRecordProjection);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::CommunicationDraftProjection);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::MeetingSessionProjection);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::MeetingConsentProjection);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::Projection);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::ObservedEntity);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::Intent);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::Plan);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::Effect);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::Evidence);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::ImportCommunicationDraftIntent);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::ImportPersonRecordIntent);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::CreatePersonRecordIntent);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::CreateCommunicationDraftIntent);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::PrepareMeetingSessionIntent);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::AttestMeetingConsentIntent);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::ImportCommunicationDraftEffect);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::ImportPersonRecordEffect);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::CreatePersonRecordEffect);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::CreateCommunicationDraftEffect);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::PrepareMeetingSessionEffect);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::AttestMeetingConsentEffect);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::ImportCommunicationDraftPlan);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::ImportPersonRecordPlan);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::CreatePersonRecordPlan);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::CreateCommunicationDraftPlan);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::PrepareMeetingSessionPlan);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::AttestMeetingConsentPlan);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::CommunicationDraftImportedEvidence);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::PersonRecordImportedEvidence);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::PersonRecordCreatedEvidence);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::CommunicationDraftCreatedEvidence);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::MeetingSessionPreparedEvidence);
KOVA_JSON_EXTERN(kova::contracts::communications_meetings::MeetingConsentAttestedEvidence);
