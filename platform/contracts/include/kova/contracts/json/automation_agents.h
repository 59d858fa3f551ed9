// JSON forms of the automation draft contracts.
//
// Every type is written {"kind": <tag>, "payload": {...}} (the draft payload
// with "skill", "routine" or "agentRun"); observed entities are
// {"kind": "skillDraft" | "routineDraft" | "agentRunDraft", "id": <draft id>}.
// Names and bodies refuse with "automation_agents.draft.field_*"; versions
// with "portfolio version is not a safe integer" and "draft version must be
// a nonzero safe integer".
#pragma once

#include "kova/contracts/automation_agents.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/json/api.h"

namespace kova::json {

template <>
struct Codec<contracts::automation_agents::DraftName>
    : contracts::codec::ValidatedText<contracts::automation_agents::DraftName> {};
template <>
struct Codec<contracts::automation_agents::DraftBody>
    : contracts::codec::ValidatedText<contracts::automation_agents::DraftBody> {};

}  // namespace kova::json

KOVA_JSON_EXTERN(kova::contracts::automation_agents::DraftPayload);
KOVA_JSON_EXTERN(kova::contracts::automation_agents::DraftProjection);
KOVA_JSON_EXTERN(kova::contracts::automation_agents::CreateDraftIntent);
KOVA_JSON_EXTERN(kova::contracts::automation_agents::Intent);
KOVA_JSON_EXTERN(kova::contracts::automation_agents::Plan);
KOVA_JSON_EXTERN(kova::contracts::automation_agents::Effect);
KOVA_JSON_EXTERN(kova::contracts::automation_agents::Evidence);
KOVA_JSON_EXTERN(kova::contracts::automation_agents::Projection);
KOVA_JSON_EXTERN(kova::contracts::automation_agents::ObservedEntity);
