// Automation drafts: field rules, derived draft identifiers, matching rules,
// entity rules and the golden request bindings.
#include "kova/contracts/automation_agents.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/validation.h"

namespace kova::contracts::automation_agents {
namespace {

// Compares the draft contracts with values written into tables: field errors, identifiers derived
// from an intent, evidence and projection matching, and request digests. Small builders turn
// literals into contract values; skill() and routine() payloads pass through projection() into
// evidence(), or into effect(). The builders' defaults agree with each other (expected 41,
// committed 42, observed time equal to created time), so a matching row that expects false has to
// depart from that baseline on purpose. The literal builders dereference their results unchecked
// and must be given valid input.
Uuid id(std::string_view text) {
  return *Uuid::parse_canonical(text);
}
Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return *Timestamp::from_parts(seconds, nanos);
}
// The count is in pieces, not bytes: repeat("ж", 16384) gives 32768 bytes, because that letter
// takes two bytes in UTF-8.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}
// The text must already satisfy the name rules, since the result is dereferenced unchecked. Input
// meant to be rejected goes straight to DraftName::try_new in FieldRules.
DraftName name(std::string text) {
  return *DraftName::try_new(std::move(text));
}
DraftBody body(std::string text) {
  return *DraftBody::try_new(std::move(text));
}

// The pinned draft identifiers and the golden digests were computed from this value, so changing
// it means recomputing them.
const Uuid kIntent = id("01234567-89ab-cdef-0123-456789abcdef");
const Uuid kProject = id("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
const Uuid kOperation = id("33333333-4444-4555-8666-777777777777");
// Differs from kProject and from the derived draft ids, so it can act as the wrong project and the
// wrong draft id in the negative rows.
const Uuid kOther = id("44444444-5555-4666-8777-888888888888");
const Timestamp kPlanned = at(1'740'821'400, 123'456'789);
const Timestamp kObserved = at(1'740'821'400);

TEST(AutomationAgentsTest, FieldRules) {
  using K = DraftFieldError::Kind;
  using F = DraftFieldError::Field;
  using U = DraftFieldError::Unit;
  // An expected value of nullopt means the input is accepted; code is then left empty and is not
  // compared.
  struct Case {
    std::string name;
    bool is_name;
    std::string input;
    std::optional<DraftFieldError> expected;
    std::string_view code;
  };
  // Names are limited by characters and bodies by bytes: 120 four-byte emoji (480 bytes) pass as a
  // name, while 16384 two-byte letters exactly fill a body's 32768 bytes and one more "x" makes
  // 32769. The rows also fix which fault wins. A blank " \t " is reported as empty although it
  // holds a tab, and names beyond 120 characters that end in a space or hold a control character
  // report that fault instead of their length.
  const Case cases[] = {
      {"name", true, "Утренняя сводка", std::nullopt, ""},
      {"name 120 four-byte characters", true, repeat("😀", 120), std::nullopt, ""},
      {"name 121", true, repeat("x", 121),
       DraftFieldError{K::TooLong, F::Name, U::Characters, 120, 121},
       "automation_agents.draft.field_too_long"},
      {"name only white space", true, " \t ", DraftFieldError{K::Empty, F::Name},
       "automation_agents.draft.field_empty"},
      {"name leading space", true, " a", DraftFieldError{K::NotCanonical, F::Name},
       "automation_agents.draft.field_not_canonical"},
      {"name with tab", true, "a\tb", DraftFieldError{K::ControlCharacter, F::Name},
       "automation_agents.draft.field_control_character"},
      {"name untrimmed before too long", true, repeat("x", 200) + " ",
       DraftFieldError{K::NotCanonical, F::Name}, "automation_agents.draft.field_not_canonical"},
      {"name control before too long", true, repeat("x", 200) + "\x7f" + "x",
       DraftFieldError{K::ControlCharacter, F::Name},
       "automation_agents.draft.field_control_character"},
      {"body tab and line feeds", false, "шаг 1\tготово\nшаг 2\n\nконец", std::nullopt, ""},
      {"body carriage return", false, "a\r\nb", DraftFieldError{K::ControlCharacter, F::Body},
       "automation_agents.draft.field_control_character"},
      {"body 32768 bytes", false, repeat("ж", 16384), std::nullopt, ""},
      {"body 32769 bytes", false, repeat("ж", 16384) + "x",
       DraftFieldError{K::TooLong, F::Body, U::Bytes, 32768, 32769},
       "automation_agents.draft.field_too_long"},
      {"body blank", false, "\n", DraftFieldError{K::Empty, F::Body},
       "automation_agents.draft.field_empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays empty when construction succeeds, so a single comparison covers accepted and rejected
    // rows, with the error's details included.
    std::optional<DraftFieldError> got;
    if (c.is_name) {
      if (auto made = DraftName::try_new(c.input); !made) got = made.error();
    } else {
      if (auto made = DraftBody::try_new(c.input); !made) got = made.error();
    }
    EXPECT_EQ(got, c.expected);
    if (got) {
      EXPECT_EQ(display(*got), c.code);
    }
  }
}

// Pinned values from tools/c1b_bindings.py.
TEST(AutomationAgentsTest, DraftIdFromIntentId) {
  struct Case {
    DraftKind kind;
    Uuid intent;
    std::string_view expected;
  };
  // One intent under three kinds gives three identifiers, so the kind takes part in the
  // derivation. The last row shows that a default-constructed intent is derived from as well.
  const Case cases[] = {
      {DraftKind::Skill, kIntent, "f7e5673d-cddf-8bf8-beb3-8adaf4a735e8"},
      {DraftKind::Routine, kIntent, "6f9545f0-d3bd-8d8e-b2e8-541d442e711e"},
      {DraftKind::AgentRun, kIntent, "62a90b45-2fa7-81b1-b92f-8821232db8b5"},
      {DraftKind::Skill, Uuid(), "9f03f5b1-2260-8c9d-aeba-5744f4014197"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const DraftId draft = DraftId::from_intent_id(c.kind, c.intent);
    EXPECT_EQ(draft.to_string(), c.expected);
    // UUID version 8 is reserved for application-defined layouts. It shows as the first digit of
    // the third group, such as 8bf8 in the first row.
    EXPECT_EQ(draft.uuid().version(), 8u);
    // The top two bits of byte 8 hold the variant and must be 10. In the first row that byte is
    // 0xbe, and 0xbe & 0xC0 is 0x80.
    EXPECT_EQ(draft.uuid().bytes()[8] & 0xC0, 0x80);
  }
}

DraftPayload skill() {
  return {SkillDraftPayload{name("Сводка"), body("Собери новости")}};
}
// Uses the same name and body as skill(), so only the payload type tells the two apart.
DraftPayload routine() {
  return {RoutineDraftPayload{name("Сводка"), body("Собери новости")}};
}

DraftProjection projection(DraftPayload draft, std::uint64_t portfolio = 42,
                           std::uint64_t draft_version = 1, Timestamp created = kObserved) {
  // A braced list is evaluated left to right, so draft.kind() is read before draft is moved from.
  // Reordering these members would need care.
  return {kProject,         DraftId::from_intent_id(draft.kind(), kIntent),
          portfolio,        draft_version,
          std::move(draft), created};
}
CreateDraftEffect effect(DraftPayload draft, std::uint64_t expected = 41,
                         std::uint64_t committed = 42) {
  return {kProject,        DraftId::from_intent_id(draft.kind(), kIntent), expected, committed, 1,
          std::move(draft)};
}
// The kind is passed separately from the payload, which lets a row wrap a skill projection in
// routine evidence.
Evidence evidence(DraftKind kind, DraftProjection p, Timestamp observed = kObserved) {
  return of_kind<Evidence>(
      kind, DraftCreatedEvidence{kOther, kOperation, kOther, observed, std::move(p)});
}

TEST(AutomationAgentsTest, EffectMatchesEvidence) {
  const auto skill_effect = of_kind<Effect>(DraftKind::Skill, effect(skill()));
  auto other_project = projection(skill());
  other_project.project_id = kOther;
  auto other_name = skill();
  // The draft id depends on the kind and kIntent, not on the name, so it stays equal here and only
  // the payload differs.
  std::get<0>(other_name.v).name = name("Другое");
  struct Case {
    std::string name;
    Effect effect;
    Evidence evidence;
    bool expected;
  };
  // Several false rows have both sides agreeing with each other, which shows that agreement is not
  // enough. A routine payload under skill kinds fails on its type; expected 41 with committed 43
  // fails although the evidence also says 43; and a step up from kMaxSafeInteger fails although it
  // is exactly one.
  const Case cases[] = {
      {"skill", skill_effect, evidence(DraftKind::Skill, projection(skill())), true},
      {"routine kind of evidence", skill_effect, evidence(DraftKind::Routine, projection(skill())),
       false},
      {"routine payload under skill kinds", of_kind<Effect>(DraftKind::Skill, effect(routine())),
       evidence(DraftKind::Skill, projection(routine())), false},
      {"draft version 2", skill_effect, evidence(DraftKind::Skill, projection(skill(), 42, 2)),
       false},
      {"portfolio version not one more", skill_effect,
       evidence(DraftKind::Skill, projection(skill(), 41)), false},
      {"committed not expected plus one",
       of_kind<Effect>(DraftKind::Skill, effect(skill(), 41, 43)),
       evidence(DraftKind::Skill, projection(skill(), 43)), false},
      {"expected at the safe limit",
       of_kind<Effect>(DraftKind::Skill, effect(skill(), kMaxSafeInteger, kMaxSafeInteger + 1)),
       evidence(DraftKind::Skill, projection(skill(), kMaxSafeInteger + 1)), false},
      {"createdAt not observedAt", skill_effect,
       evidence(DraftKind::Skill, projection(skill()), at(1'740'821'401)), false},
      {"other project", skill_effect, evidence(DraftKind::Skill, other_project), false},
      {"other name", skill_effect, evidence(DraftKind::Skill, projection(other_name)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.effect.matches_evidence(c.evidence), c.expected);
  }
}

TEST(AutomationAgentsTest, ProjectionsAndEntities) {
  const auto skill_evidence = evidence(DraftKind::Skill, projection(skill()));
  const DraftId skill_id = DraftId::from_intent_id(DraftKind::Skill, kIntent);
  EXPECT_EQ(skill_evidence.observed_entity(),
            of_kind<ObservedEntity>(DraftKind::Skill, DraftEntity{skill_id}));

  struct Match {
    std::string name;
    Projection projection;
    bool expected;
  };
  auto later = projection(skill());
  // Moves the creation time by 100 seconds and leaves everything else equal.
  later.created_at = at(1'740'821'500);
  const Match matches[] = {
      {"same", of_kind<Projection>(DraftKind::Skill, projection(skill())), true},
      {"routine kind", of_kind<Projection>(DraftKind::Routine, projection(skill())), false},
      {"other createdAt", of_kind<Projection>(DraftKind::Skill, later), false},
  };
  for (const auto& c : matches) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(skill_evidence.matches_projection(c.projection), c.expected);
  }

  auto routine_with_skill_id = projection(routine());
  // A routine would normally derive a different id. Forcing the skill's id leaves only the kind to
  // separate this projection from the skill entity.
  routine_with_skill_id.draft_id = skill_id;
  auto routine_holding_skill = projection(skill());
  routine_holding_skill.draft_id = skill_id;
  struct Contains {
    std::string name;
    Projection projection;
    ObservedEntity entity;
    bool expected;
  };
  // Containment needs the kind, the payload type and the id to agree. In the third row the wrapper
  // and the entity are both routine with the same id, and the skill payload alone makes it false.
  const Contains contains[] = {
      {"skill", of_kind<Projection>(DraftKind::Skill, projection(skill())),
       skill_evidence.observed_entity(), true},
      {"routine projection with that id",
       of_kind<Projection>(DraftKind::Routine, routine_with_skill_id),
       skill_evidence.observed_entity(), false},
      {"routine projection with a skill payload",
       of_kind<Projection>(DraftKind::Routine, routine_holding_skill),
       of_kind<ObservedEntity>(DraftKind::Routine, DraftEntity{skill_id}), false},
      {"other id", of_kind<Projection>(DraftKind::Skill, projection(skill())),
       of_kind<ObservedEntity>(DraftKind::Skill, DraftEntity{DraftId(kOther)}), false},
  };
  for (const auto& c : contains) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.projection.contains_observed_entity(c.entity), c.expected);
  }
}

// Golden values from tools/c1b_bindings.py.
TEST(AutomationAgentsTest, RequestBindings) {
  // Derives the capability, draft id and committed version from the arguments, so a plan is
  // consistent with itself as long as the caller passes a draft of the same kind.
  const auto plan = [](DraftKind kind, std::uint64_t expected, DraftPayload draft) {
    return of_kind<Plan>(
        kind, CreateDraftPlan{kOperation, kOther, kIntent, capability_of(kind), kProject,
                              DraftId::from_intent_id(kind, kIntent), expected, expected + 1, 1,
                              std::move(draft), RiskClass{}, ConfirmationRequirement{}, kPlanned});
  };
  struct Case {
    std::string name;
    Plan plan;
    std::string_view expected;
  };
  // The expected versions cover both ends: 0, and 9007199254740990, whose successor
  // 9007199254740991 is 2^53 - 1, the largest value below which doubles represent every integer
  // exactly.
  const Case cases[] = {
      {"skill",
       plan(DraftKind::Skill, 41,
            {SkillDraftPayload{name("Утренняя сводка"), body("Собери\tновости\nи погоду")}}),
       "e31ddc242368cf909ede0362dbbff18d79fe64dd98e637a287f24b480984e6d9"},
      {"routine",
       plan(DraftKind::Routine, 0, {RoutineDraftPayload{name("Вечер"), body("steps: 3")}}),
       "02236cd9db5103a3dc6ce03fe086b1955e39c4ee8b650e1422fe88ba66215269"},
      {"agent run",
       plan(DraftKind::AgentRun, 9007199254740990,
            {AgentRunDraftPayload{name("Отчёт"), body("Собрать отчёт")}}),
       "b399f6821f5108b78fcff547530008adc3b9897205d81b3b5519d33aa54d617c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.plan.request_binding().to_hex(), c.expected);
  }
}

}  // namespace
}  // namespace kova::contracts::automation_agents
