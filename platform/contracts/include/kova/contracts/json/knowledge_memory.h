// JSON forms of the knowledge and memory contracts.
//
// Intents, plans, effects, evidence and projections are written in the
// payload form {"kind": <tag>, "payload": {...}}; observed entities in the
// identifier form {"kind": "note" | "episode", "id": <identifier>}. Note
// titles and memory texts refuse with their dotted codes; note versions with
// "note version must be a nonzero safe integer". Absent optional members are
// left out ("projectId", the expected operation of an update, "removedAt")
// except in imports, which write null.
//
//   auto plan = kova::json::from_text<knowledge_memory::Plan>(plan_json);
#pragma once

#include "kova/contracts/json/scalar_codecs.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/json/api.h"

namespace kova::json {

template <>
struct Codec<contracts::knowledge_memory::NoteTitle>
    : contracts::codec::ValidatedText<contracts::knowledge_memory::NoteTitle> {};
template <>
struct Codec<contracts::knowledge_memory::MemoryText>
    : contracts::codec::ValidatedText<contracts::knowledge_memory::MemoryText> {};

}  // namespace kova::json

KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::MemorySource);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::NoteProjection);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::EpisodeProjection);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::EpisodeDeletedProjection);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::Projection);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::ObservedEntity);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::Intent);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::Plan);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::Effect);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::Evidence);
