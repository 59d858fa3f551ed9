// The JSON declarations of the knowledge and memory contracts.
#include "kova/contracts/json/capability.h"
#include "kova/contracts/json/knowledge_memory.h"
#include "kova/json/declare.h"
#include "record_headers_json.h"

namespace km = kova::contracts::knowledge_memory;
namespace cc = kova::contracts::codec;

namespace kova::json {

// The single name listed is the only text this enum has in JSON; a further enumerator needs its
// text here as well.
template <>
struct Describe<km::MemorySource> {
  static constexpr std::string_view name = "MemorySource";
  static constexpr auto names = std::to_array<std::string_view>({"explicitUser"});
};

// Version goes through the NoteVersion codec, as do expectedVersion and previousVersion further
// down, so the numbers that note_change_matches compares are all read by one rule.
template <>
struct Describe<km::NoteProjection> {
  using T = km::NoteProjection;
  static constexpr std::string_view name = "NoteProjection";
  // removedAt is declared with skip_if_none, so a note that has not been removed is written
  // without that key.
  static constexpr auto fields = json::fields(
      req<&T::note_id>("noteId"), req<&T::version, cc::NoteVersion>("version"),
      req<&T::title>("title"), req<&T::body>("body"), req<&T::created_at>("createdAt"),
      req<&T::updated_at>("updatedAt"), dflt<&T::removed_at>("removedAt", skip_if_none));
};

// Plan::request_binding digests this JSON for imports. A renamed, added or reordered key here
// therefore alters the bindings of import plans that carry an episode.
template <>
struct Describe<km::EpisodeProjection> {
  using T = km::EpisodeProjection;
  static constexpr std::string_view name = "EpisodeProjection";
  static constexpr auto fields =
      json::fields(req<&T::episode_id>("episodeId"), req<&T::content>("content"),
                   req<&T::occurred_at>("occurredAt"), req<&T::remembered_at>("rememberedAt"),
                   req<&T::source>("source"), dflt<&T::project_id>("projectId", skip_if_none));
};

// Holds the id alone, which is all that Evidence::matches_projection compares for a deleted
// episode.
template <>
struct Describe<km::EpisodeDeletedProjection> {
  using T = km::EpisodeDeletedProjection;
  static constexpr std::string_view name = "EpisodeDeletedProjection";
  static constexpr auto fields = json::fields(req<&T::episode_id>("episodeId"));
};

template <>
struct Describe<km::Projection> {
  static constexpr std::string_view name = "Projection";
  // The tag and the content sit side by side in one object, as in
  // {"kind":"knowledgeNote","payload":{...}}.
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  // Each number is the index of the alternative in the variant, the same index that
  // knowledge_memory.cpp passes to std::get_if. The camel-case tags are also rows of
  // kProjectionKinds, so a new tag needs a row there.
  static constexpr auto variants = json::variants<&km::Projection::v>(
      newtype<0>("knowledgeNote", "KnowledgeNote"), newtype<1>("memoryEpisode", "MemoryEpisode"),
      newtype<2>("memoryEpisodeDeleted", "MemoryEpisodeDeleted"));
};

template <>
struct Describe<km::ObservedEntity> {
  static constexpr std::string_view name = "ObservedEntity";
  // The content key is id and not payload, as in {"kind":"note","id":"..."}.
  static constexpr Tagging tagging = adjacently_tagged("kind", "id");
  // Here the tags are the short names note and episode from kObservedEntityKinds, not the
  // projection tags.
  static constexpr auto variants = json::variants<&km::ObservedEntity::v>(
      newtype<0>("note", "Note"), newtype<1>("episode", "Episode"));
};

// ---------------------------------------------------------------- intents

template <>
struct Describe<km::CreateNoteIntent> {
  using T = km::CreateNoteIntent;
  static constexpr std::string_view name = "CreateNoteIntent";
  // There is no noteId in this intent; the id first appears in the plan for creating the note. The
  // intent id has a codec of its own, while the ids of notes and episodes are declared without
  // one.
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::title>("title"), req<&T::body>("body"));
};

// Carries the version the sender last saw, which lets the plan and effect refuse a note that has
// since moved on.
template <>
struct Describe<km::UpdateNoteIntent> {
  using T = km::UpdateNoteIntent;
  static constexpr std::string_view name = "UpdateNoteIntent";
  // Title and body are both required: an update gives the whole new note, not just the part that
  // changed.
  static constexpr auto fields = json::fields(
      req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
      req<&T::note_id>("noteId"), req<&T::expected_version, cc::NoteVersion>("expectedVersion"),
      req<&T::title>("title"), req<&T::body>("body"));
};

// Needs the expected version just as an update does, because a deletion also moves the note on by
// one version.
template <>
struct Describe<km::DeleteNoteIntent> {
  using T = km::DeleteNoteIntent;
  static constexpr std::string_view name = "DeleteNoteIntent";
  static constexpr auto fields = json::fields(
      req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
      req<&T::note_id>("noteId"), req<&T::expected_version, cc::NoteVersion>("expectedVersion"));
};

// Has no episodeId, in the same way that a new note's intent has no noteId; the plan supplies it.
template <>
struct Describe<km::RememberEpisodeIntent> {
  using T = km::RememberEpisodeIntent;
  static constexpr std::string_view name = "RememberEpisodeIntent";
  // projectId may be absent and is then left out when written, so an episode outside any project
  // has no such key.
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::content>("content"), req<&T::occurred_at>("occurredAt"),
                   dflt<&T::project_id>("projectId", skip_if_none));
};

// The guard against a stale change is an optional operation id, not a version number.
template <>
struct Describe<km::UpdateEpisodeIntent> {
  using T = km::UpdateEpisodeIntent;
  static constexpr std::string_view name = "UpdateEpisodeIntent";
  // cc::Optional wraps the codec used for intentId, so the operation id follows the same identity
  // rule when it is present.
  static constexpr auto fields = json::fields(
      req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
      req<&T::episode_id>("episodeId"),
      dflt<&T::expected_operation_id, cc::Optional<cc::deserialize_canonical_identity>>(
          "expectedOperationId", skip_if_none),
      req<&T::content>("content"));
};

// Names the episode and nothing more; neither a version nor an expected operation is asked for.
template <>
struct Describe<km::DeleteEpisodeIntent> {
  using T = km::DeleteEpisodeIntent;
  static constexpr std::string_view name = "DeleteEpisodeIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::episode_id>("episodeId"));
};

// Both expectedOperationId and episode may be empty. An empty episode means that the imported
// state is a deletion, as Evidence::matches_projection reads it.
template <>
struct Describe<km::ImportEpisodeIntent> {
  using T = km::ImportEpisodeIntent;
  static constexpr std::string_view name = "ImportEpisodeIntent";
  // The optional fields use opt without skip_if_none, unlike those of the update intent, so the
  // two forms should not be exchanged for each other.
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::episode_id>("episodeId"),
                   opt<&T::expected_operation_id, cc::Optional<cc::deserialize_canonical_identity>>(
                       "expectedOperationId"),
                   opt<&T::episode>("episode"));
};

// The tags here must be rows of kIntentKinds, where they give the KnowledgeMemory domain.
template <>
struct Describe<km::Intent> {
  static constexpr std::string_view name = "Intent";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  // The numbers run in the order that Plan, Effect and Evidence also use, so a new operation takes
  // the same index in all of them.
  static constexpr auto variants =
      json::variants<&km::Intent::v>(newtype<0>("knowledgeNoteCreate", "KnowledgeNoteCreate"),
                                     newtype<1>("knowledgeNoteUpdate", "KnowledgeNoteUpdate"),
                                     newtype<2>("knowledgeNoteDelete", "KnowledgeNoteDelete"),
                                     newtype<3>("memoryEpisodeRemember", "MemoryEpisodeRemember"),
                                     newtype<4>("memoryEpisodeUpdate", "MemoryEpisodeUpdate"),
                                     newtype<5>("memoryEpisodeDelete", "MemoryEpisodeDelete"),
                                     newtype<6>("memoryEpisodeImport", "MemoryEpisodeImport"));
};

// ---------------------------------------------------------------- effects

template <>
struct Describe<km::CreateNoteEffect> {
  using T = km::CreateNoteEffect;
  static constexpr std::string_view name = "CreateNoteEffect";
  // Effects leave out the intent id and the planning time: they tell what is to change, not who
  // asked or when.
  static constexpr auto fields =
      json::fields(req<&T::note_id>("noteId"), req<&T::title>("title"), req<&T::body>("body"));
};

// Matches the fields that effect_for_plan copies from the plan, in the same order.
template <>
struct Describe<km::UpdateNoteEffect> {
  using T = km::UpdateNoteEffect;
  static constexpr std::string_view name = "UpdateNoteEffect";
  static constexpr auto fields = json::fields(
      req<&T::note_id>("noteId"), req<&T::expected_version, cc::NoteVersion>("expectedVersion"),
      req<&T::title>("title"), req<&T::body>("body"));
};

// Has no title or body, so matches_evidence can check only the identity, the version step and the
// times of a deletion.
template <>
struct Describe<km::DeleteNoteEffect> {
  using T = km::DeleteNoteEffect;
  static constexpr std::string_view name = "DeleteNoteEffect";
  static constexpr auto fields = json::fields(
      req<&T::note_id>("noteId"), req<&T::expected_version, cc::NoteVersion>("expectedVersion"));
};

// Keeps occurredAt, since the evidence must show the same time of the event and not only the same
// text.
template <>
struct Describe<km::RememberEpisodeEffect> {
  using T = km::RememberEpisodeEffect;
  static constexpr std::string_view name = "RememberEpisodeEffect";
  static constexpr auto fields = json::fields(
      req<&T::episode_id>("episodeId"), req<&T::content>("content"),
      req<&T::occurred_at>("occurredAt"), dflt<&T::project_id>("projectId", skip_if_none));
};

// Declares expectedOperationId as the intent does, so an absent id is left out of the effect's
// JSON too.
template <>
struct Describe<km::UpdateEpisodeEffect> {
  using T = km::UpdateEpisodeEffect;
  static constexpr std::string_view name = "UpdateEpisodeEffect";
  static constexpr auto fields = json::fields(
      req<&T::episode_id>("episodeId"),
      dflt<&T::expected_operation_id, cc::Optional<cc::deserialize_canonical_identity>>(
          "expectedOperationId", skip_if_none),
      req<&T::content>("content"));
};

// One required id is the whole effect.
template <>
struct Describe<km::DeleteEpisodeEffect> {
  using T = km::DeleteEpisodeEffect;
  static constexpr std::string_view name = "DeleteEpisodeEffect";
  static constexpr auto fields = json::fields(req<&T::episode_id>("episodeId"));
};

// Repeats the opt form of the import intent for both optional fields.
template <>
struct Describe<km::ImportEpisodeEffect> {
  using T = km::ImportEpisodeEffect;
  static constexpr std::string_view name = "ImportEpisodeEffect";
  static constexpr auto fields =
      json::fields(req<&T::episode_id>("episodeId"),
                   opt<&T::expected_operation_id, cc::Optional<cc::deserialize_canonical_identity>>(
                       "expectedOperationId"),
                   opt<&T::episode>("episode"));
};

// Uses the tags of Intent unchanged, which is why effect_domain_for_kind can search the intent
// table.
template <>
struct Describe<km::Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  static constexpr auto variants =
      json::variants<&km::Effect::v>(newtype<0>("knowledgeNoteCreate", "KnowledgeNoteCreate"),
                                     newtype<1>("knowledgeNoteUpdate", "KnowledgeNoteUpdate"),
                                     newtype<2>("knowledgeNoteDelete", "KnowledgeNoteDelete"),
                                     newtype<3>("memoryEpisodeRemember", "MemoryEpisodeRemember"),
                                     newtype<4>("memoryEpisodeUpdate", "MemoryEpisodeUpdate"),
                                     newtype<5>("memoryEpisodeDelete", "MemoryEpisodeDelete"),
                                     newtype<6>("memoryEpisodeImport", "MemoryEpisodeImport"));
};

// ---------------------------------------------------------------- plans

template <>
struct Describe<km::CreateNotePlan> {
  using T = km::CreateNotePlan;
  static constexpr std::string_view name = "CreateNotePlan";
  // plan_fields takes only the fields peculiar to this plan. Plans also have intent_id and
  // planned_at, which request_binding reads; those are not listed per plan, so do not repeat them
  // here.
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::note_id>("noteId"), req<&T::title>("title"), req<&T::body>("body"));
};

// A field added here should be considered in request_binding and effect_for_plan as well, since
// neither follows from this list.
template <>
struct Describe<km::UpdateNotePlan> {
  using T = km::UpdateNotePlan;
  static constexpr std::string_view name = "UpdateNotePlan";
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::note_id>("noteId"), req<&T::expected_version, cc::NoteVersion>("expectedVersion"),
      req<&T::title>("title"), req<&T::body>("body"));
};

// The two fields listed are the ones effect_for_plan passes on; the rest of the plan belongs to
// the request.
template <>
struct Describe<km::DeleteNotePlan> {
  using T = km::DeleteNotePlan;
  static constexpr std::string_view name = "DeleteNotePlan";
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::note_id>("noteId"), req<&T::expected_version, cc::NoteVersion>("expectedVersion"));
};

// Adds the episodeId that the intent does not have.
template <>
struct Describe<km::RememberEpisodePlan> {
  using T = km::RememberEpisodePlan;
  static constexpr std::string_view name = "RememberEpisodePlan";
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::episode_id>("episodeId"), req<&T::content>("content"),
      req<&T::occurred_at>("occurredAt"), dflt<&T::project_id>("projectId", skip_if_none));
};

// The operation id read here is the one that request_binding adds last, and only when it is
// present.
template <>
struct Describe<km::UpdateEpisodePlan> {
  using T = km::UpdateEpisodePlan;
  static constexpr std::string_view name = "UpdateEpisodePlan";
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::episode_id>("episodeId"),
      dflt<&T::expected_operation_id, cc::Optional<cc::deserialize_canonical_identity>>(
          "expectedOperationId", skip_if_none),
      req<&T::content>("content"));
};

// A deletion by id alone, so its effect and evidence can be compared by id alone.
template <>
struct Describe<km::DeleteEpisodePlan> {
  using T = km::DeleteEpisodePlan;
  static constexpr std::string_view name = "DeleteEpisodePlan";
  static constexpr auto fields =
      contracts::record_headers::plan_fields<T>(req<&T::episode_id>("episodeId"));
};

// Either optional field may be empty independently of the other; request_binding digests a field
// for each of them in both cases.
template <>
struct Describe<km::ImportEpisodePlan> {
  using T = km::ImportEpisodePlan;
  static constexpr std::string_view name = "ImportEpisodePlan";
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::episode_id>("episodeId"),
      opt<&T::expected_operation_id, cc::Optional<cc::deserialize_canonical_identity>>(
          "expectedOperationId"),
      opt<&T::episode>("episode"));
};

// Plans have the intent tags too, and persisted_plan_domain_for_kind falls back on the intent
// table to resolve them.
template <>
struct Describe<km::Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  static constexpr auto variants =
      json::variants<&km::Plan::v>(newtype<0>("knowledgeNoteCreate", "KnowledgeNoteCreate"),
                                   newtype<1>("knowledgeNoteUpdate", "KnowledgeNoteUpdate"),
                                   newtype<2>("knowledgeNoteDelete", "KnowledgeNoteDelete"),
                                   newtype<3>("memoryEpisodeRemember", "MemoryEpisodeRemember"),
                                   newtype<4>("memoryEpisodeUpdate", "MemoryEpisodeUpdate"),
                                   newtype<5>("memoryEpisodeDelete", "MemoryEpisodeDelete"),
                                   newtype<6>("memoryEpisodeImport", "MemoryEpisodeImport"));
};

// ---------------------------------------------------------------- evidence

template <>
struct Describe<km::NoteCreatedEvidence> {
  using T = km::NoteCreatedEvidence;
  static constexpr std::string_view name = "NoteCreatedEvidence";
  // evidence_fields wraps the evidence's own fields as plan_fields does for plans. The observed_at
  // that matches_evidence reads is not listed here.
  static constexpr auto fields =
      contracts::record_headers::evidence_fields<T>(req<&T::note>("note"));
};

// Serves both update and delete. The two have the same fields, and only the variant index, or the
// tag in JSON, tells them apart.
template <>
struct Describe<km::NoteUpdatedEvidence> {
  using T = km::NoteUpdatedEvidence;
  static constexpr std::string_view name = "NoteUpdatedEvidence";
  // previousVersion is stored beside the note, so the step can be checked from the evidence: 4
  // before and 5 in the note.
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::previous_version, cc::NoteVersion>("previousVersion"), req<&T::note>("note"));
};

// Carries the whole episode, including rememberedAt, which must equal the time of observation.
template <>
struct Describe<km::EpisodeRememberedEvidence> {
  using T = km::EpisodeRememberedEvidence;
  static constexpr std::string_view name = "EpisodeRememberedEvidence";
  static constexpr auto fields =
      contracts::record_headers::evidence_fields<T>(req<&T::episode>("episode"));
};

// Has the same single field as the evidence above but is a separate type, as its own check
// compares less.
template <>
struct Describe<km::EpisodeUpdatedEvidence> {
  using T = km::EpisodeUpdatedEvidence;
  static constexpr std::string_view name = "EpisodeUpdatedEvidence";
  static constexpr auto fields =
      contracts::record_headers::evidence_fields<T>(req<&T::episode>("episode"));
};

// Nothing is left of the episode to show, so the id stands alone.
template <>
struct Describe<km::EpisodeDeletedEvidence> {
  using T = km::EpisodeDeletedEvidence;
  static constexpr std::string_view name = "EpisodeDeletedEvidence";
  static constexpr auto fields =
      contracts::record_headers::evidence_fields<T>(req<&T::episode_id>("episodeId"));
};

// The id is required even though the episode has one, because it is all that remains when the
// episode is empty.
template <>
struct Describe<km::EpisodeImportedEvidence> {
  using T = km::EpisodeImportedEvidence;
  static constexpr std::string_view name = "EpisodeImportedEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::episode_id>("episodeId"), opt<&T::episode>("episode"));
};

// Tags are the past forms from kEvidenceKinds, so evidence cannot be read with the tags of an
// intent or effect.
template <>
struct Describe<km::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  // Indexes 1 and 2 hold the same C++ type. Alternatives must therefore be picked by number, as
  // std::get by type would not compile for it.
  static constexpr auto variants = json::variants<&km::Evidence::v>(
      newtype<0>("knowledgeNoteCreated", "KnowledgeNoteCreated"),
      newtype<1>("knowledgeNoteUpdated", "KnowledgeNoteUpdated"),
      newtype<2>("knowledgeNoteDeleted", "KnowledgeNoteDeleted"),
      newtype<3>("memoryEpisodeRemembered", "MemoryEpisodeRemembered"),
      newtype<4>("memoryEpisodeUpdated", "MemoryEpisodeUpdated"),
      newtype<5>("memoryEpisodeDeleted", "MemoryEpisodeDeleted"),
      newtype<6>("memoryEpisodeImported", "MemoryEpisodeImported"));
};

}  // namespace kova::json

// One line for each type described above, in the same order. They come after the descriptions
// because an explicit specialization has to be declared before the first use that would
// instantiate it.
KOVA_JSON_DECLARE(km::MemorySource);
KOVA_JSON_DECLARE(km::NoteProjection);
KOVA_JSON_DECLARE(km::EpisodeProjection);
KOVA_JSON_DECLARE(km::EpisodeDeletedProjection);
KOVA_JSON_DECLARE(km::Projection);
KOVA_JSON_DECLARE(km::ObservedEntity);
// The single intents come first, then the Intent variant that holds them; effects, plans and
// evidence follow the same pattern.
KOVA_JSON_DECLARE(km::CreateNoteIntent);
KOVA_JSON_DECLARE(km::UpdateNoteIntent);
KOVA_JSON_DECLARE(km::DeleteNoteIntent);
KOVA_JSON_DECLARE(km::RememberEpisodeIntent);
KOVA_JSON_DECLARE(km::UpdateEpisodeIntent);
KOVA_JSON_DECLARE(km::DeleteEpisodeIntent);
KOVA_JSON_DECLARE(km::ImportEpisodeIntent);
KOVA_JSON_DECLARE(km::Intent);
KOVA_JSON_DECLARE(km::CreateNoteEffect);
KOVA_JSON_DECLARE(km::UpdateNoteEffect);
KOVA_JSON_DECLARE(km::DeleteNoteEffect);
KOVA_JSON_DECLARE(km::RememberEpisodeEffect);
KOVA_JSON_DECLARE(km::UpdateEpisodeEffect);
KOVA_JSON_DECLARE(km::DeleteEpisodeEffect);
KOVA_JSON_DECLARE(km::ImportEpisodeEffect);
KOVA_JSON_DECLARE(km::Effect);
KOVA_JSON_DECLARE(km::CreateNotePlan);
KOVA_JSON_DECLARE(km::UpdateNotePlan);
KOVA_JSON_DECLARE(km::DeleteNotePlan);
KOVA_JSON_DECLARE(km::RememberEpisodePlan);
KOVA_JSON_DECLARE(km::UpdateEpisodePlan);
KOVA_JSON_DECLARE(km::DeleteEpisodePlan);
KOVA_JSON_DECLARE(km::ImportEpisodePlan);
KOVA_JSON_DECLARE(km::Plan);
KOVA_JSON_DECLARE(km::NoteCreatedEvidence);
KOVA_JSON_DECLARE(km::NoteUpdatedEvidence);
KOVA_JSON_DECLARE(km::EpisodeRememberedEvidence);
KOVA_JSON_DECLARE(km::EpisodeUpdatedEvidence);
KOVA_JSON_DECLARE(km::EpisodeDeletedEvidence);
KOVA_JSON_DECLARE(km::EpisodeImportedEvidence);
// A newly described contract type needs its own line in this list.
KOVA_JSON_DECLARE(km::Evidence);

// The copies, moves, comparisons and construction from an alternative of
// these contracts' variants, compiled once here rather than in every file
// that copies one.
namespace kova::contracts::knowledge_memory {

// Four of the six variant types described above are named here; Evidence and ObservedEntity are
// not. The lines take no semicolon, unlike the JSON declarations.
KOVA_COMPILED_VARIANT_MEMBERS_IN(Projection, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Intent, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Effect, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Plan, Kind)

}  // namespace kova::contracts::knowledge_memory
