// The JSON declarations of the automation draft contracts.
#include "kova/contracts/json/automation_agents.h"
#include "kova/contracts/json/capability.h"
#include "kova/json/declare.h"
#include "record_headers_json.h"

namespace aa = kova::contracts::automation_agents;
namespace cc = kova::contracts::codec;

namespace kova::json {

// The JSON names are given as strings beside the member pointers, so renaming a C++ member does
// not by itself change the JSON.
template <>
struct Describe<aa::SkillDraftPayload> {
  using T = aa::SkillDraftPayload;
  static constexpr std::string_view name = "SkillDraftPayload";
  static constexpr auto fields =
      json::fields(req<&T::name>("name"), req<&T::instructions>("instructions"));
};

// Differs from the skill payload in the name of its text member: {"name": ..., "definition": ...}.
template <>
struct Describe<aa::RoutineDraftPayload> {
  using T = aa::RoutineDraftPayload;
  static constexpr std::string_view name = "RoutineDraftPayload";
  static constexpr auto fields =
      json::fields(req<&T::name>("name"), req<&T::definition>("definition"));
};

// The text travels as "objective", the member that DraftPayload::body returns for the third
// alternative.
template <>
struct Describe<aa::AgentRunDraftPayload> {
  using T = aa::AgentRunDraftPayload;
  static constexpr std::string_view name = "AgentRunDraftPayload";
  static constexpr auto fields =
      json::fields(req<&T::name>("name"), req<&T::objective>("objective"));
};

// The kind sits beside the content, as in {"kind": "skill", "payload": {"name": ...,
// "instructions": ...}}.
template <>
struct Describe<aa::DraftPayload> {
  static constexpr std::string_view name = "DraftPayload";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  // The indices follow the alternatives of the variant, and the tags must stay equal to the
  // results of kind_word, since the request binding hashes that word as the draft's own kind.
  static constexpr auto variants = json::variants<&aa::DraftPayload::v>(
      newtype<0>("skill", "Skill"), newtype<1>("routine", "Routine"),
      newtype<2>("agentRun", "AgentRun"));
};

// Evidence carries this record whole, and Evidence::matches_projection compares it for equality,
// so it holds the state of the draft together with the portfolio version that the creation led to.
template <>
struct Describe<aa::DraftProjection> {
  using T = aa::DraftProjection;
  static constexpr std::string_view name = "DraftProjection";
  // The two versions name their codecs explicitly. The plan and the effect use the same ones, so a
  // version is read under one rule in all of these records.
  static constexpr auto fields =
      json::fields(req<&T::project_id>("projectId"), req<&T::draft_id>("draftId"),
                   req<&T::portfolio_version, cc::PortfolioVersion>("portfolioVersion"),
                   req<&T::draft_version, cc::DraftVersion>("draftVersion"),
                   req<&T::draft>("draft"), req<&T::created_at>("createdAt"));
};

template <>
struct Describe<aa::CreateDraftIntent> {
  using T = aa::CreateDraftIntent;
  static constexpr std::string_view name = "CreateDraftIntent";
  // "intentId" goes through a codec of its own, while "projectId" uses the default for its type.
  // No draft identifier or committed version appears here; they enter with the plan.
  static constexpr auto fields = json::fields(
      req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
      req<&T::project_id>("projectId"),
      req<&T::expected_portfolio_version, cc::PortfolioVersion>("expectedPortfolioVersion"),
      req<&T::draft>("draft"));
};

template <>
struct Describe<aa::CreateDraftPlan> {
  using T = aa::CreateDraftPlan;
  static constexpr std::string_view name = "CreateDraftPlan";
  // plan_fields takes only the members particular to draft creation. The intent identifier and
  // planning time, which Plan::request_binding also reads, are not listed here because they are
  // not particular to it.
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::project_id>("projectId"), req<&T::draft_id>("draftId"),
      req<&T::expected_portfolio_version, cc::PortfolioVersion>("expectedPortfolioVersion"),
      req<&T::committed_portfolio_version, cc::PortfolioVersion>("committedPortfolioVersion"),
      req<&T::draft_version, cc::DraftVersion>("draftVersion"), req<&T::draft>("draft"));
};

// Repeats the plan's six own members in the same order, without the plan header. This is also the
// order in which effect_for_plan fills the effect, so a new member has to be added in each of
// these places.
template <>
struct Describe<aa::CreateDraftEffect> {
  using T = aa::CreateDraftEffect;
  static constexpr std::string_view name = "CreateDraftEffect";
  static constexpr auto fields = json::fields(
      req<&T::project_id>("projectId"), req<&T::draft_id>("draftId"),
      req<&T::expected_portfolio_version, cc::PortfolioVersion>("expectedPortfolioVersion"),
      req<&T::committed_portfolio_version, cc::PortfolioVersion>("committedPortfolioVersion"),
      req<&T::draft_version, cc::DraftVersion>("draftVersion"), req<&T::draft>("draft"));
};

template <>
struct Describe<aa::DraftCreatedEvidence> {
  using T = aa::DraftCreatedEvidence;
  static constexpr std::string_view name = "DraftCreatedEvidence";
  // This "draft" is a whole DraftProjection, which has a "draft" of its own, so the payload lies
  // two levels down: {"draft": {"projectId": ..., "draft": {"kind": "skill", "payload": ...}}}.
  static constexpr auto fields =
      contracts::record_headers::evidence_fields<T>(req<&T::draft>("draft"));
};

// The tags name the action, "skillDraftCreate", whereas the draft inside is tagged "skill". The
// two are written and read independently of each other.
template <>
struct Describe<aa::Intent> {
  static constexpr std::string_view name = "Intent";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  static constexpr auto variants =
      json::variants<&aa::Intent::v>(newtype<0>("skillDraftCreate", "SkillDraftCreate"),
                                     newtype<1>("routineDraftCreate", "RoutineDraftCreate"),
                                     newtype<2>("agentRunDraftCreate", "AgentRunDraftCreate"));
};

// All three alternatives hold a CreateDraftPlan, so the tag alone tells them apart. Swapping two
// indices would still compile, yet turn a skill plan into a routine plan with another binding
// identifier.
template <>
struct Describe<aa::Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  static constexpr auto variants =
      json::variants<&aa::Plan::v>(newtype<0>("skillDraftCreate", "SkillDraftCreate"),
                                   newtype<1>("routineDraftCreate", "RoutineDraftCreate"),
                                   newtype<2>("agentRunDraftCreate", "AgentRunDraftCreate"));
};

// Uses the same tags as the plan, because effect_for_plan carries the plan's kind over unchanged.
template <>
struct Describe<aa::Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  static constexpr auto variants =
      json::variants<&aa::Effect::v>(newtype<0>("skillDraftCreate", "SkillDraftCreate"),
                                     newtype<1>("routineDraftCreate", "RoutineDraftCreate"),
                                     newtype<2>("agentRunDraftCreate", "AgentRunDraftCreate"));
};

// The tags end in "Created" where those of the effect end in "Create", so the two envelopes do not
// share a tag although their kinds must agree in Effect::matches_evidence.
template <>
struct Describe<aa::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  static constexpr auto variants =
      json::variants<&aa::Evidence::v>(newtype<0>("skillDraftCreated", "SkillDraftCreated"),
                                       newtype<1>("routineDraftCreated", "RoutineDraftCreated"),
                                       newtype<2>("agentRunDraftCreated", "AgentRunDraftCreated"));
};

// These tags are also those of ObservedEntity, whose kind Projection::contains_observed_entity
// compares with the projection's.
template <>
struct Describe<aa::Projection> {
  static constexpr std::string_view name = "Projection";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  static constexpr auto variants = json::variants<&aa::Projection::v>(
      newtype<0>("skillDraft", "SkillDraft"), newtype<1>("routineDraft", "RoutineDraft"),
      newtype<2>("agentRunDraft", "AgentRunDraft"));
};

// The draft an observed entity names travels as its identifier alone, the
// content of {"kind": ..., "id": ...}.
struct DraftEntityId {
  // Forwarded from the identifier's codec, since this adapter adds nothing to the JSON itself.
  static constexpr bool keeps_canonical = kKeepsCanonical<Codec<contracts::DraftId>>;
  // Reading wraps the bare identifier in a DraftEntity and writing unwraps it again, so the two
  // must change together. An object form here would nest the identifier as {"id": {"id": ...}}.
  static aa::DraftEntity read(Source& source) { return {Codec<contracts::DraftId>::read(source)}; }
  static void write(JsonWriter& writer, const aa::DraftEntity& entity) {
    Codec<contracts::DraftId>::write(writer, entity.id);
  }
};

template <>
struct Describe<aa::ObservedEntity> {
  static constexpr std::string_view name = "ObservedEntity";
  // The content member is "id", not "payload" as in the other envelopes here: {"kind":
  // "skillDraft", "id": ...}.
  static constexpr Tagging tagging = adjacently_tagged("kind", "id");
  // Each alternative names DraftEntityId because all three hold the same DraftEntity and need the
  // bare form.
  static constexpr auto variants = json::variants<&aa::ObservedEntity::v>(
      newtype<0, DraftEntityId>("skillDraft", "SkillDraft"),
      newtype<1, DraftEntityId>("routineDraft", "RoutineDraft"),
      newtype<2, DraftEntityId>("agentRunDraft", "AgentRunDraft"));
};

}  // namespace kova::json

// These lines stand after the Describe specialisations because C++ requires a specialisation to be
// declared before the first use that would instantiate it. Every type described above has one line
// here.
KOVA_JSON_DECLARE(aa::SkillDraftPayload);
KOVA_JSON_DECLARE(aa::RoutineDraftPayload);
KOVA_JSON_DECLARE(aa::AgentRunDraftPayload);
KOVA_JSON_DECLARE(aa::DraftPayload);
KOVA_JSON_DECLARE(aa::DraftProjection);
KOVA_JSON_DECLARE(aa::CreateDraftIntent);
KOVA_JSON_DECLARE(aa::CreateDraftPlan);
KOVA_JSON_DECLARE(aa::CreateDraftEffect);
KOVA_JSON_DECLARE(aa::DraftCreatedEvidence);
KOVA_JSON_DECLARE(aa::Intent);
KOVA_JSON_DECLARE(aa::Plan);
KOVA_JSON_DECLARE(aa::Effect);
KOVA_JSON_DECLARE(aa::Evidence);
KOVA_JSON_DECLARE(aa::Projection);
KOVA_JSON_DECLARE(aa::ObservedEntity);
