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
