// JSON forms of the day-task contracts.
//
// The domain enums are tagged {"kind": <kind>, "payload": {...}}; the
// observed entity is {"kind": "task", "id": <task id>}. Records are closed
// and also read in array form. Members are written in declaration order;
// an absent optional member is written null or left out as each record
// says:
//
//   auto task = kova::json::from_text<kova::contracts::day::TaskProjection>(text);
//   std::string written = kova::json::to_json(*task);
//
// "intentId" of every intent, "operationId" and "intentId" of every plan and
// "operationId" and "effectId" of every evidence refuse the nil UUID ("nil
// identity"); other identifiers accept it. A title refused by its rule gives
// its dotted code; a revision above 2^53 - 1 "task revision is not a safe
// integer", a day revision "projection revision is not a safe integer".
// Readers of day::Projection know only "dayTask"; of day::Evidence,
// "dayTaskCreated" reads the current creation form.
#pragma once

#include "kova/contracts/day.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/json/api.h"

template <>
struct kova::json::Codec<kova::contracts::day::TaskTitle>
    : kova::contracts::codec::ValidatedText<kova::contracts::day::TaskTitle> {};

KOVA_JSON_EXTERN(kova::contracts::day::TaskState);
KOVA_JSON_EXTERN(kova::contracts::day::TaskRecurrence);
KOVA_JSON_EXTERN(kova::contracts::day::TaskProjection);
KOVA_JSON_EXTERN(kova::contracts::day::DayProjection);
KOVA_JSON_EXTERN(kova::contracts::day::TaskProofProjection);
KOVA_JSON_EXTERN(kova::contracts::day::ObservedEntity);
KOVA_JSON_EXTERN(kova::contracts::day::Projection);
KOVA_JSON_EXTERN(kova::contracts::day::CreateTaskIntent);
KOVA_JSON_EXTERN(kova::contracts::day::SetTaskStateIntent);
KOVA_JSON_EXTERN(kova::contracts::day::SetTaskDueIntent);
KOVA_JSON_EXTERN(kova::contracts::day::DeleteTaskIntent);
KOVA_JSON_EXTERN(kova::contracts::day::EditTaskIntent);
KOVA_JSON_EXTERN(kova::contracts::day::FireTaskDueIntent);
KOVA_JSON_EXTERN(kova::contracts::day::Intent);
KOVA_JSON_EXTERN(kova::contracts::day::CreateTaskPlan);
KOVA_JSON_EXTERN(kova::contracts::day::SetTaskStatePlan);
KOVA_JSON_EXTERN(kova::contracts::day::SetTaskDuePlan);
KOVA_JSON_EXTERN(kova::contracts::day::DeleteTaskPlan);
KOVA_JSON_EXTERN(kova::contracts::day::EditTaskPlan);
KOVA_JSON_EXTERN(kova::contracts::day::FireTaskDuePlan);
KOVA_JSON_EXTERN(kova::contracts::day::Plan);
KOVA_JSON_EXTERN(kova::contracts::day::CreateTaskEffect);
KOVA_JSON_EXTERN(kova::contracts::day::SetTaskStateEffect);
KOVA_JSON_EXTERN(kova::contracts::day::SetTaskDueEffect);
KOVA_JSON_EXTERN(kova::contracts::day::DeleteTaskEffect);
KOVA_JSON_EXTERN(kova::contracts::day::EditTaskEffect);
KOVA_JSON_EXTERN(kova::contracts::day::FireTaskDueEffect);
KOVA_JSON_EXTERN(kova::contracts::day::Effect);
KOVA_JSON_EXTERN(kova::contracts::day::LegacyTaskCreatedEvidence);
KOVA_JSON_EXTERN(kova::contracts::day::TaskCreatedV4Evidence);
KOVA_JSON_EXTERN(kova::contracts::day::TaskMutationEvidence);
KOVA_JSON_EXTERN(kova::contracts::day::Evidence);
