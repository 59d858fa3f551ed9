// Automation drafts: a skill, a routine or an agent run saved into a project
// without being run. One set of types serves the three capabilities
// ("skill.draft.create", "routine.draft.create", "agent.run.draft.create");
// the draft's kind is carried both by the envelope variant (skill, routine,
// agent run, in that order) and by the draft payload.
//
//   auto name = automation_agents::DraftName::try_new("Утренняя сводка");
//   DraftId id = DraftId::from_intent_id(DraftKind::Skill, intent_id);
//
// A draft's identifier is derived from its intent, so a resent intent names
// the same draft.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "kova/contracts/capability.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/record_shapes.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/validated_text.h"

namespace kova::contracts::automation_agents {

inline constexpr std::uint32_t kMaxDraftNameChars = 120;
inline constexpr std::uint32_t kMaxDraftBodyBytes = 32768;

// Skill, routine, agent run: the order of every variant of this domain.
enum class DraftKind : std::uint8_t { Skill, Routine, AgentRun };

// "skill", "routine" or "agentRun".
[[nodiscard]] std::string_view kind_word(DraftKind kind) noexcept;
// The capability that creates a draft of this kind.
[[nodiscard]] Capability capability_of(DraftKind kind) noexcept;

// A refused draft name or body.
struct DraftFieldError {
  // In this order; each has one code.
  enum class Kind : std::uint8_t { Empty, NotCanonical, TooLong, ControlCharacter };
  enum class Field : std::uint8_t { Name, Body };
  enum class Unit : std::uint8_t { Characters, Bytes };

  Kind kind = Kind::Empty;
  Field field = Field::Name;
  // TooLong only: the unit, the limit and the count (capped at 2^32-1).
  Unit unit = Unit::Characters;
  std::uint32_t max = 0;
  std::uint32_t actual = 0;
  friend bool operator==(const DraftFieldError&, const DraftFieldError&) = default;
};

// "automation_agents.draft.field_empty", "..._not_canonical",
// "..._too_long" or "..._control_character".
[[nodiscard]] std::string_view validation_code(const DraftFieldError& error) noexcept;

// Not blank, trimmed, no control character at all, at most 120 characters;
// checked in that order.
KOVA_VALIDATED_TEXT(DraftName, DraftFieldError);

// Instructions, a definition or an objective: not blank, trimmed, no control
// character but tab and line feed, at most 32768 bytes; in that order.
KOVA_VALIDATED_TEXT(DraftBody, DraftFieldError);

struct SkillDraftPayload {
  DraftName name;
  DraftBody instructions;
  friend bool operator==(const SkillDraftPayload&, const SkillDraftPayload&) = default;
};

struct RoutineDraftPayload {
  DraftName name;
  DraftBody definition;
  friend bool operator==(const RoutineDraftPayload&, const RoutineDraftPayload&) = default;
};

struct AgentRunDraftPayload {
  DraftName name;
  DraftBody objective;
  friend bool operator==(const AgentRunDraftPayload&, const AgentRunDraftPayload&) = default;
};

struct DraftPayload {
  std::variant<SkillDraftPayload, RoutineDraftPayload, AgentRunDraftPayload> v;

  [[nodiscard]] DraftKind kind() const noexcept { return static_cast<DraftKind>(v.index()); }
  [[nodiscard]] const DraftName& name() const noexcept;
  // Instructions, definition or objective.
  [[nodiscard]] const DraftBody& body() const noexcept;
  friend bool operator==(const DraftPayload&, const DraftPayload&) = default;
};

// Versions: portfolio versions 0..2^53-1, draft versions 1..2^53-1 (the
// readers refuse others).
struct DraftProjection {
  Uuid project_id;
  DraftId draft_id;
  std::uint64_t portfolio_version = 0;
  std::uint64_t draft_version = 1;
  DraftPayload draft;
  Timestamp created_at;
  friend bool operator==(const DraftProjection&, const DraftProjection&) = default;
};

struct CreateDraftIntent {
  Uuid intent_id;
  Uuid project_id;
  std::uint64_t expected_portfolio_version = 0;
  DraftPayload draft;
  friend bool operator==(const CreateDraftIntent&, const CreateDraftIntent&) = default;
};

KOVA_CONTRACT_PLAN_OF(CreateDraftPlan, Capability::SkillDraftCreate, RiskClass{},
                      ConfirmationRequirement{}, Uuid project_id;
                      DraftId draft_id; std::uint64_t expected_portfolio_version = 0;
                      std::uint64_t committed_portfolio_version = 1;
                      std::uint64_t draft_version = 1; DraftPayload draft;);

struct CreateDraftEffect {
  Uuid project_id;
  DraftId draft_id;
  std::uint64_t expected_portfolio_version = 0;
  std::uint64_t committed_portfolio_version = 1;
  std::uint64_t draft_version = 1;
  DraftPayload draft;
  friend bool operator==(const CreateDraftEffect&, const CreateDraftEffect&) = default;
};

KOVA_CONTRACT_EVIDENCE(DraftCreatedEvidence, DraftProjection draft;);

// The envelopes of the domain: skill, routine, agent run.
struct Intent {
  std::variant<CreateDraftIntent, CreateDraftIntent, CreateDraftIntent> v;
  [[nodiscard]] DraftKind kind() const noexcept { return static_cast<DraftKind>(v.index()); }
  friend bool operator==(const Intent&, const Intent&) = default;
};

struct Plan {
  std::variant<CreateDraftPlan, CreateDraftPlan, CreateDraftPlan> v;
  [[nodiscard]] DraftKind kind() const noexcept { return static_cast<DraftKind>(v.index()); }
  // The request binding of the plan (the committed portfolio version is not
  // bound; the planned time enters in the millisecond form).
  [[nodiscard]] RequestBinding request_binding() const;
  friend bool operator==(const Plan&, const Plan&) = default;
};

struct Evidence;
struct Effect {
  std::variant<CreateDraftEffect, CreateDraftEffect, CreateDraftEffect> v;
  [[nodiscard]] DraftKind kind() const noexcept { return static_cast<DraftKind>(v.index()); }
  [[nodiscard]] bool matches_evidence(const Evidence& evidence) const noexcept;
  friend bool operator==(const Effect&, const Effect&) = default;
};

struct Projection;
struct ObservedEntity;
struct Evidence {
  std::variant<DraftCreatedEvidence, DraftCreatedEvidence, DraftCreatedEvidence> v;
  [[nodiscard]] DraftKind kind() const noexcept { return static_cast<DraftKind>(v.index()); }
  [[nodiscard]] bool matches_projection(const Projection& projection) const noexcept;
  [[nodiscard]] ObservedEntity observed_entity() const;
  friend bool operator==(const Evidence&, const Evidence&) = default;
};

struct Projection {
  std::variant<DraftProjection, DraftProjection, DraftProjection> v;
  [[nodiscard]] DraftKind kind() const noexcept { return static_cast<DraftKind>(v.index()); }
  [[nodiscard]] bool contains_observed_entity(ObservedEntity entity) const noexcept;
  friend bool operator==(const Projection&, const Projection&) = default;
};

// The draft an entity names.
struct DraftEntity {
  DraftId id;
  friend bool operator==(const DraftEntity&, const DraftEntity&) = default;
};

struct ObservedEntity {
  std::variant<DraftEntity, DraftEntity, DraftEntity> v;
  [[nodiscard]] DraftKind kind() const noexcept { return static_cast<DraftKind>(v.index()); }
  friend bool operator==(const ObservedEntity&, const ObservedEntity&) = default;
};

// Builds a value of `kind` in any of the envelopes above.
template <class Envelope, class Value>
[[nodiscard]] Envelope of_kind(DraftKind kind, Value value) {
  using V = decltype(Envelope::v);
  switch (kind) {
    case DraftKind::Skill:
      return Envelope{V(std::in_place_index<0>, std::move(value))};
    case DraftKind::Routine:
      return Envelope{V(std::in_place_index<1>, std::move(value))};
    case DraftKind::AgentRun:
      break;
  }
  return Envelope{V(std::in_place_index<2>, std::move(value))};
}

// The effect the plan asks for.
[[nodiscard]] Effect effect_for_plan(const Plan& plan);

}  // namespace kova::contracts::automation_agents
