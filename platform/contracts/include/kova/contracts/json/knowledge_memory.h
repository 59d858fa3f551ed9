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
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::CreateNoteIntent);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::UpdateNoteIntent);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::DeleteNoteIntent);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::RememberEpisodeIntent);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::UpdateEpisodeIntent);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::DeleteEpisodeIntent);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::ImportEpisodeIntent);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::CreateNoteEffect);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::UpdateNoteEffect);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::DeleteNoteEffect);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::RememberEpisodeEffect);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::UpdateEpisodeEffect);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::DeleteEpisodeEffect);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::ImportEpisodeEffect);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::CreateNotePlan);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::UpdateNotePlan);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::DeleteNotePlan);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::RememberEpisodePlan);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::UpdateEpisodePlan);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::DeleteEpisodePlan);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::ImportEpisodePlan);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::NoteCreatedEvidence);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::NoteUpdatedEvidence);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::EpisodeRememberedEvidence);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::EpisodeUpdatedEvidence);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::EpisodeDeletedEvidence);
KOVA_JSON_EXTERN(kova::contracts::knowledge_memory::EpisodeImportedEvidence);
