// JSON forms of the routing records. A request is written compactly with
// its members in declaration order, "previous_utterance" as null when
// absent; a candidate's source is an object tagged by its first member
// "kind" ("utterance_span", "previous_utterance_span", "host_object").
// A response is read strictly: exactly its thirteen members, none twice,
// only "action_id" and "confidence" may be null. A selection is an object
// with "slot_id" and "candidate_id" (other members skipped) or a
// two-element array. Decisions and reasons are their snake_case strings.
#pragma once

#include "kova/contracts/ryx.h"
#include "kova/json/api.h"

KOVA_JSON_EXTERN(kova::contracts::ryx::CandidateOrigin);
KOVA_JSON_EXTERN(kova::contracts::ryx::Candidate);
KOVA_JSON_EXTERN(kova::contracts::ryx::RouteRequest);
KOVA_JSON_EXTERN(kova::contracts::ryx::RouteDecision);
KOVA_JSON_EXTERN(kova::contracts::ryx::RouteReason);
KOVA_JSON_EXTERN(kova::contracts::ryx::Selection);
KOVA_JSON_EXTERN(kova::contracts::ryx::RouteResponse);
