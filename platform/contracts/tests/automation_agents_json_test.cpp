// JSON forms of the automation draft contracts: every kind written back byte
// for byte, and the refusals with their codes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kova/contracts/json/automation_agents.h"
#include "record_json_checks.h"

namespace kova::contracts::automation_agents {
namespace {

const std::string kI = R"("01234567-89ab-cdef-0123-456789abcdef")";
const std::string kP = R"("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee")";
const std::string kD = R"("f7e5673d-cddf-8bf8-beb3-8adaf4a735e8")";
const std::string kO = R"("33333333-4444-4555-8666-777777777777")";
const std::string kNil = R"("00000000-0000-0000-0000-000000000000")";

std::string wrap(std::string_view kind, const std::string& payload) {
  return R"({"kind":")" + std::string(kind) + R"(","payload":)" + payload + "}";
}
const std::string kSkill =
    wrap("skill", R"({"name":"Сводка","instructions":"Собери\tновости\nи погоду"})");
const std::string kRoutine = wrap("routine", R"({"name":"Вечер","definition":"steps: 3"})");
const std::string kRun = wrap("agentRun", R"({"name":"Отчёт","objective":"Собрать"})");

std::string cyrillic(int letters) {
  std::string out;
  for (int i = 0; i < letters; ++i) out += "ж";
  return out;
}

std::string projection_of(const std::string& draft) {
  return R"({"projectId":)" + kP + R"(,"draftId":)" + kD +
         R"(,"portfolioVersion":42,"draftVersion":1,"draft":)" + draft +
         R"(,"createdAt":"2025-03-01T09:30:00Z"})";
}

template <class T>
void expect_round_trip(const std::string& text) {
  SCOPED_TRACE(text);
  const auto read = json::from_text<T>(text);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(json::to_json(*read), text);
}

TEST(AutomationAgentsJsonTest, EveryKindRoundTrips) {
  const std::pair<std::string_view, const std::string&> kinds[] = {
      {"skill", kSkill}, {"routine", kRoutine}, {"agentRun", kRun}};
  const std::string_view capabilities[] = {"skill.draft.create", "routine.draft.create",
                                           "agent.run.draft.create"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string word(kinds[i].first);
    const std::string& draft = kinds[i].second;
    expect_round_trip<DraftPayload>(draft);
    expect_round_trip<Intent>(
        wrap(word + "DraftCreate", R"({"intentId":)" + kI + R"(,"projectId":)" + kP +
                                       R"(,"expectedPortfolioVersion":0,"draft":)" + draft + "}"));
    expect_round_trip<Plan>(wrap(
        word + "DraftCreate",
        R"({"operationId":)" + kO + R"(,"planId":)" + kNil + R"(,"intentId":)" + kI +
            R"(,"capability":")" + std::string(capabilities[i]) + R"(","projectId":)" + kP +
            R"(,"draftId":)" + kD +
            R"(,"expectedPortfolioVersion":41,"committedPortfolioVersion":42,"draftVersion":1,)"
            R"("draft":)" +
            draft +
            R"(,"risk":"localReversible","confirmation":"notRequired",)"
            R"("plannedAt":"2025-03-01T09:30:00.123Z"})"));
    expect_round_trip<Effect>(wrap(
        word + "DraftCreate", R"({"projectId":)" + kP + R"(,"draftId":)" + kD +
                                  R"(,"expectedPortfolioVersion":41,)"
                                  R"("committedPortfolioVersion":42,"draftVersion":1,"draft":)" +
                                  draft + "}"));
    expect_round_trip<Evidence>(
        wrap(word + "DraftCreated",
             R"({"evidenceId":)" + kNil + R"(,"operationId":)" + kO + R"(,"effectId":)" + kO +
                 R"(,"observedAt":"2025-03-01T09:30:00Z","draft":)" + projection_of(draft) + "}"));
    expect_round_trip<Projection>(wrap(word + "Draft", projection_of(draft)));
    expect_round_trip<ObservedEntity>(R"({"kind":")" + word + R"(Draft","id":)" + kD + "}");
  }
  const auto entity = json::from_text<ObservedEntity>(R"({"kind":"routineDraft","id":)" + kD + "}");
  ASSERT_TRUE(entity);
  EXPECT_EQ(entity->kind(), DraftKind::Routine);
}

// An observed draft is the kind beside its identifier under "id", as the
// other domains' observed entities are: either key order, the kind also as
// a one-key object, or the pair as an array; anything else is refused.
TEST(AutomationAgentsJsonTest, AnObservedDraftIsItsKindBesideItsId) {
  const auto entity = &json_test::read<ObservedEntity>;
  const std::string written = R"(= {"kind":"skillDraft","id":)" + kD + "}";
  json_test::expect_refusals({
      {"id first", entity, R"({"id":)" + kD + R"(,"kind":"skillDraft"})", written},
      {"the kind as a one-key object", entity, R"({"kind":{"skillDraft":null},"id":)" + kD + "}",
       written},
      {"the array form", entity, R"(["skillDraft",)" + kD + "]", written},
      {"the nil id", entity, R"({"kind":"agentRunDraft","id":)" + kNil + "}",
       R"(= {"kind":"agentRunDraft","id":)" + kNil + "}"},
      {"no id", entity, R"({"kind":"routineDraft"})", "missing field `id`"},
      {"a third key", entity, R"({"kind":"routineDraft","id":)" + kD + R"(,"payload":{}})",
       R"(invalid value: string "payload", expected "kind" or "id")"},
      {"the payload's kind", entity, R"({"kind":"skill","id":)" + kD + "}",
       "unknown variant `skill`, expected one of `skillDraft`, `routineDraft`, `agentRunDraft`"},
      {"an upper-case id", entity,
       R"({"kind":"skillDraft","id":"F7E5673D-CDDF-8BF8-BEB3-8ADAF4A735E8"})",
       "invalid canonical UUID"},
      {"a one-element array", entity, R"(["skillDraft"])",
       "invalid length 1, expected adjacently tagged enum ObservedEntity"},
  });
}

TEST(AutomationAgentsJsonTest, ReadersRefuseWithTheirCodes) {
  const auto intent = [](std::string_view version, const std::string& draft) {
    return wrap("skillDraftCreate", R"({"intentId":)" + kI + R"(,"projectId":)" + kP +
                                        R"(,"expectedPortfolioVersion":)" + std::string(version) +
                                        R"(,"draft":)" + draft + "}");
  };
  struct Case {
    std::string name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"portfolio above safe", intent("9007199254740992", kSkill),
       "portfolio version is not a safe integer"},
      {"name blank", intent("0", wrap("skill", R"({"name":"  ","instructions":"x"})")),
       "automation_agents.draft.field_empty"},
      {"name 121",
       intent("0",
              wrap("skill", R"({"name":")" + std::string(121, 'n') + R"(","instructions":"x"})")),
       "automation_agents.draft.field_too_long"},
      {"body carriage return", intent("0", wrap("routine", R"({"name":"n","definition":"a\rb"})")),
       "automation_agents.draft.field_control_character"},
      {"body untrimmed", intent("0", wrap("agentRun", R"({"name":"n","objective":"a "})")),
       "automation_agents.draft.field_not_canonical"},
      {"body ending in a line feed",
       intent("0", wrap("skill", R"({"name":"n","instructions":"a\nb\n"})")),
       "automation_agents.draft.field_not_canonical"},
      {"body with a carriage return before a line feed",
       intent("0", wrap("skill", R"({"name":"n","instructions":"a\r\nb"})")),
       "automation_agents.draft.field_control_character"},
      {"body of 32769 bytes",
       intent("0",
              wrap("skill", R"({"name":"n","instructions":")" + std::string(32769, 'b') + R"("})")),
       "automation_agents.draft.field_too_long"},
      {"name of 121 Cyrillic letters",
       intent("0", wrap("skill", R"({"name":")" + cyrillic(121) + R"(","instructions":"x"})")),
       "automation_agents.draft.field_too_long"},
      {"name with a tab", intent("0", wrap("skill", R"({"name":"a\tb","instructions":"x"})")),
       "automation_agents.draft.field_control_character"},
      {"nil intent",
       wrap("skillDraftCreate", R"({"intentId":)" + kNil + R"(,"projectId":)" + kP +
                                    R"(,"expectedPortfolioVersion":0,"draft":)" + kSkill + "}"),
       "nil identity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = json::from_text<Intent>(c.input);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), c.expected);
  }
  // The limits count bytes for a body and characters for a name.
  for (const std::string& accepted :
       {intent("0", wrap("skill",
                         R"({"name":"n","instructions":")" + std::string(32768, 'b') + R"("})")),
        intent("0", wrap("skill", R"({"name":")" + cyrillic(120) + R"(","instructions":"x"})"))}) {
    const auto read = json::from_text<Intent>(accepted);
    EXPECT_TRUE(read) << read.error().text();
  }
  const auto zero_draft_version = json::from_text<Projection>(
      wrap("skillDraft", R"({"projectId":)" + kP + R"(,"draftId":)" + kD +
                             R"(,"portfolioVersion":42,"draftVersion":0,"draft":)" + kSkill +
                             R"(,"createdAt":"2025-03-01T09:30:00Z"})"));
  ASSERT_FALSE(zero_draft_version);
  EXPECT_EQ(zero_draft_version.error().message(), "draft version must be a nonzero safe integer");
}

TEST(AutomationAgentsJsonTest, DraftPayloadForms) {
  const auto draft = [](json_test::Path path, std::string_view text) {
    return json_test::read<DraftPayload>(path, text);
  };
  const auto intent_read = [](json_test::Path path, std::string_view text) {
    return json_test::read<Intent>(path, text);
  };
  const std::string skill_under_routine =
      wrap("routineDraftCreate", R"({"intentId":)" + kI + R"(,"projectId":)" + kP +
                                     R"(,"expectedPortfolioVersion":3,"draft":)" + kSkill + "}");
  json_test::expect_refusals({
      {"a skill under a routine kind", intent_read, skill_under_routine,
       "= " + skill_under_routine},
      {"a creation with a fifth key", intent_read,
       wrap("routineDraftCreate", R"({"intentId":)" + kI + R"(,"extra":1})"),
       "unknown field `extra`, expected one of `intentId`, `projectId`, "
       "`expectedPortfolioVersion`, `draft`"},
  });
  json_test::expect_refusals({
      {"payload before kind", draft,
       R"({"payload":{"name":"Утро","definition":"a"},"kind":"routine"})",
       R"(= {"kind":"routine","payload":{"name":"Утро","definition":"a"}})"},
      {"a skill without payload", draft, R"({"kind":"skill"})", "missing field `payload`"},
      {"nothing", draft, "{}", "missing field `kind`"},
      {"a note beside", draft,
       R"({"kind":"skill","payload":{"name":"a","instructions":"b"},"note":1})",
       R"(invalid value: string "note", expected "kind" or "payload")"},
      {"a kind of no name", draft, R"({"kind":"macro","payload":7})",
       "unknown variant `macro`, expected one of `skill`, `routine`, `agentRun`"},
      {"an agent run as an array", draft, R"(["agentRun",{"name":"n","objective":"o"}])",
       R"(= {"kind":"agentRun","payload":{"name":"n","objective":"o"}})"},
      {"an agent run alone", draft, R"(["agentRun"])",
       "invalid length 1, expected adjacently tagged enum DraftPayload"},
      {"a name after a blank", draft,
       R"({"kind":"skill","payload":{"name":" n","instructions":"i"}})",
       "automation_agents.draft.field_not_canonical"},
      {"a skill with more", draft,
       R"({"kind":"skill","payload":{"name":"n","instructions":"i","extra":true}})",
       "unknown field `extra`, expected `name` or `instructions`"},
  });
}

TEST(AutomationAgentsJsonTest, CreationEdgesOnEveryPath) {
  const auto creation = [](json_test::Path path, std::string_view text) {
    return json_test::read<CreateDraftIntent>(path, text);
  };
  const auto intent_read = [](json_test::Path path, std::string_view text) {
    return json_test::read<Intent>(path, text);
  };
  const auto with = [](std::string_view intent_id, std::string_view version,
                       const std::string& draft) {
    return R"({"intentId":)" + std::string(intent_id) + R"(,"projectId":)" + kP +
           R"(,"expectedPortfolioVersion":)" + std::string(version) + R"(,"draft":)" + draft + "}";
  };
  const auto skill = [&](std::string_view name, std::string_view body) {
    return with(kI, "7",
                wrap("skill", R"({"name":")" + std::string(name) + R"(","instructions":")" +
                                  std::string(body) + R"("})"));
  };
  std::string emoji_120;
  for (int i = 0; i < 120; ++i) emoji_120 += "\xF0\x9F\x98\x80";
  const std::string body_32768(32768, 'b');
  const std::string nil_project = R"({"intentId":)" + kI + R"(,"projectId":)" + kNil +
                                  R"(,"expectedPortfolioVersion":0,"draft":)" + kRun + "}";
  json_test::expect_refusals({
      {"a name of 120 four-byte characters", creation, skill(emoji_120, "x"),
       "= " + skill(emoji_120, "x")},
      {"a name of 121 four-byte characters", creation, skill(emoji_120 + "\xF0\x9F\x98\x80", "x"),
       "automation_agents.draft.field_too_long"},
      {"a body of 32768 bytes", creation, skill("n", body_32768), "= " + skill("n", body_32768)},
      {"a body of 32769 bytes", creation, skill("n", body_32768 + "b"),
       "automation_agents.draft.field_too_long"},
      {"an empty name", creation, skill("", "x"), "automation_agents.draft.field_empty"},
      {"a body of white space only", creation, skill("n", R"( \t\n)"),
       "automation_agents.draft.field_empty"},
      {"a name after a space", creation, skill(" n", "x"),
       "automation_agents.draft.field_not_canonical"},
      {"a name after a tab", creation, skill(R"(\tn)", "x"),
       "automation_agents.draft.field_not_canonical"},
      {"a body ending in a line feed and a carriage return", creation, skill("n", R"(a\r\n)"),
       "automation_agents.draft.field_not_canonical"},
      {"a body with tabs and line feeds inside", creation, skill("n", R"(a\tb\nc)"),
       "= " + skill("n", R"(a\tb\nc)")},
      {"a body with a carriage return inside", creation, skill("n", R"(a\rb)"),
       "automation_agents.draft.field_control_character"},
      {"a name with a line feed inside", creation, skill(R"(a\nb)", "x"),
       "automation_agents.draft.field_control_character"},
      {"a name with a C1 control", creation, skill(R"(a\u0085b)", "x"),
       "automation_agents.draft.field_control_character"},
      {"the largest safe version", creation, with(kI, "9007199254740991", kSkill),
       "= " + with(kI, "9007199254740991", kSkill)},
      {"the version past it", creation, with(kI, "9007199254740992", kSkill),
       "portfolio version is not a safe integer"},
      {"a negative version", creation, with(kI, "-1", kSkill),
       "invalid value: integer `-1`, expected u64"},
      {"a fractional version", creation, with(kI, "1.5", kSkill),
       "invalid type: floating point `1.5`, expected u64"},
      {"a version as text", creation, with(kI, R"("7")", kSkill),
       R"(invalid type: string "7", expected u64)"},
      {"a nil intent", creation, with(kNil, "7", kSkill), "nil identity"},
      {"an intent in capitals", creation,
       with(R"("01234567-89AB-CDEF-0123-456789ABCDEF")", "7", kSkill), "invalid canonical UUID"},
      {"a nil project", creation, nil_project, "= " + nil_project},
      {"a creation as a short array", creation, "[" + kI + "," + kP + ",7]",
       "invalid length 3, expected struct CreateDraftIntent with 4 elements"},
      {"a creation as an array", creation, "[" + kI + "," + kP + ",7," + kRun + "]",
       "= " + with(kI, "7", kRun)},
      {"a creation without its draft", creation,
       R"({"intentId":)" + kI + R"(,"projectId":)" + kP + R"(,"expectedPortfolioVersion":7})",
       "missing field `draft`"},
      {"a creation as text", creation, R"("draft")",
       R"(invalid type: string "draft", expected struct CreateDraftIntent)"},
      {"an unknown creation kind", intent_read, wrap("noteDraftCreate", with(kI, "7", kSkill)),
       "unknown variant `noteDraftCreate`, expected one of `skillDraftCreate`, "
       "`routineDraftCreate`, `agentRunDraftCreate`"},
      {"a skill draft under an agent run kind", intent_read,
       wrap("agentRunDraftCreate", with(kI, "7", kSkill)),
       "= " + wrap("agentRunDraftCreate", with(kI, "7", kSkill))},
      {"a creation beside a third key", intent_read,
       R"({"kind":"skillDraftCreate","payload":)" + with(kI, "7", kSkill) + R"(,"at":1})",
       R"(invalid value: string "at", expected "kind" or "payload")"},
      {"a payload before its kind", intent_read,
       R"({"payload":)" + with(kI, "7", kSkill) + R"(,"kind":"skillDraftCreate"})",
       "= " + wrap("skillDraftCreate", with(kI, "7", kSkill))},
      {"a kind as a one-key object", intent_read,
       R"({"kind":{"skillDraftCreate":null},"payload":)" + with(kI, "7", kSkill) + "}",
       "= " + wrap("skillDraftCreate", with(kI, "7", kSkill))},
  });
  // Keys are met in document order from text and in key order from a value:
  // a nil intent before a bad draft, or the draft ("draft" < "intentId").
  const std::string both_bad = with(kNil, "7", wrap("skill", R"({"name":"","instructions":"x"})"));
  json_test::expect_refusals({{"two bad keys", creation, both_bad, "nil identity"}},
                             {json_test::Path::Text, json_test::Path::Buffered});
  json_test::expect_refusals(
      {{"two bad keys", creation, both_bad, "automation_agents.draft.field_empty"}},
      {json_test::Path::Value});
  // On text, the refusal says where the reader stood.
  EXPECT_EQ(json_test::read_text<CreateDraftIntent>(with(kNil, "7", kSkill)),
            "nil identity at line 1 column 50");
  EXPECT_EQ(json_test::read_text<CreateDraftIntent>(with(kI, "9007199254740992", kSkill)),
            "portfolio version is not a safe integer at line 1 column 145");
}

TEST(AutomationAgentsJsonTest, RecordEdgesOnEveryPath) {
  const auto effect = [](json_test::Path path, std::string_view text) {
    return json_test::read<Effect>(path, text);
  };
  const auto projection = [](json_test::Path path, std::string_view text) {
    return json_test::read<DraftProjection>(path, text);
  };
  const auto draft = [](json_test::Path path, std::string_view text) {
    return json_test::read<DraftPayload>(path, text);
  };
  const auto created = [](std::string_view version, const std::string& payload) {
    return wrap("routineDraftCreate", R"({"projectId":)" + kP + R"(,"draftId":)" + kD +
                                          R"(,"expectedPortfolioVersion":0,)"
                                          R"("committedPortfolioVersion":1,"draftVersion":)" +
                                          std::string(version) + R"(,"draft":)" + payload + "}");
  };
  const auto named = [](const std::string& name) {
    return wrap("skill", R"({"name":")" + name + R"(","instructions":"i"})");
  };
  json_test::expect_refusals({
      {"draft version 0", effect, created("0", kRoutine),
       "draft version must be a nonzero safe integer"},
      {"draft version 2^53", effect, created("9007199254740992", kRoutine),
       "draft version must be a nonzero safe integer"},
      {"draft version 1", effect, created("1", kRoutine), "= " + created("1", kRoutine)},
      {"the largest draft version", effect, created("9007199254740991", kRoutine),
       "= " + created("9007199254740991", kRoutine)},
      {"draft version -1", effect, created("-1", kRoutine),
       "invalid value: integer `-1`, expected u64"},
      {"a skill under a routine creation", effect, created("1", kSkill),
       "= " + created("1", kSkill)},
      {"a name of 120", effect, created("1", named(std::string(120, 'n'))),
       "= " + created("1", named(std::string(120, 'n')))},
      {"a name of 121", effect, created("1", named(std::string(121, 'n'))),
       "automation_agents.draft.field_too_long"},
      {"a name of 121 spaces", effect, created("1", named(std::string(121, ' '))),
       "automation_agents.draft.field_empty"},
      {"a projection at draft version 0", projection,
       R"({"projectId":)" + kP + R"(,"draftId":)" + kD +
           R"(,"portfolioVersion":0,"draftVersion":0,"draft":)" + kSkill +
           R"(,"createdAt":"2025-03-01T09:30:00Z"})",
       "draft version must be a nonzero safe integer"},
      {"a projection without creation", projection,
       R"({"projectId":)" + kP + R"(,"draftId":)" + kD +
           R"(,"portfolioVersion":0,"draftVersion":1,"draft":)" + kSkill + "}",
       "missing field `createdAt`"},
      {"a projection of five values", projection, "[" + kP + "," + kD + ",0,1," + kSkill + "]",
       "invalid length 5, expected struct DraftProjection with 6 elements"},
      {"a skill defined", draft, wrap("skill", R"({"name":"n","definition":"d"})"),
       "unknown field `definition`, expected `name` or `instructions`"},
      {"a routine without definition", draft, wrap("routine", R"({"name":"n"})"),
       "missing field `definition`"},
  });
  json_test::expect_refusals(
      {{"an agent run by position", draft, R"([2,{"name":"n","objective":"o"}])",
        R"(= {"kind":"agentRun","payload":{"name":"n","objective":"o"}})"},
       {"a draft as three values", draft, R"(["skill",{"name":"n","instructions":"i"},1])",
        "invalid length 3, expected 2 elements in sequence"},
       {"position 3", draft, R"([3,{}])",
        "invalid value: integer `3`, expected variant index 0 <= i < 3"},
       {"a kind as a number", draft, R"({"kind":2,"payload":{}})",
        "invalid type: integer `2`, expected string or map"}},
      {json_test::Path::Buffered});
}

TEST(AutomationAgentsJsonTest, EnvelopesVersionsAndNamesOnEveryPath) {
  using json_test::Path;
  const auto effect = &json_test::read<Effect>;
  const auto evidence = &json_test::read<Evidence>;
  const auto draft = &json_test::read<DraftPayload>;
  const auto record = [](std::string_view expected, const std::string& payload) {
    return R"({"projectId":)" + kP + R"(,"draftId":)" + kD + R"(,"expectedPortfolioVersion":)" +
           std::string(expected) + R"(,"committedPortfolioVersion":1,"draftVersion":1,"draft":)" +
           payload + "}";
  };
  const std::string run = wrap("agentRunDraftCreate", record("0", kRun));
  const auto named = [](const std::string& name) {
    return wrap("skill", R"({"name":")" + name + R"(","instructions":"i"})");
  };
  json_test::expect_refusals({
      {"a payload before its kind", effect,
       R"({"payload":)" + record("0", kRun) + R"(,"kind":"agentRunDraftCreate"})", "= " + run},
      {"a creation with a version beside", effect,
       R"({"kind":"agentRunDraftCreate","version":1,"payload":)" + record("0", kRun) + "}",
       R"(invalid value: string "version", expected "kind" or "payload")"},
      {"a creation without payload", effect, R"({"kind":"agentRunDraftCreate"})",
       "missing field `payload`"},
      {"an expected portfolio version of 0", effect, run, "= " + run},
      {"an expected portfolio version past the safe", effect,
       wrap("agentRunDraftCreate", record("9007199254740992", kRun)),
       "portfolio version is not a safe integer"},
      {"an evidence kind as an effect", effect, wrap("skillDraftCreated", "{}"),
       "unknown variant `skillDraftCreated`, expected one of `skillDraftCreate`, "
       "`routineDraftCreate`, `agentRunDraftCreate`"},
      {"a skill as two values", draft, R"(["skill",["Сводка","Собери"]])",
       R"(= {"kind":"skill","payload":{"name":"Сводка","instructions":"Собери"}})"},
      {"a routine with an objective", draft, wrap("routine", R"({"name":"n","objective":"o"})"),
       "unknown field `objective`, expected `name` or `definition`"},
      {"a routine with instructions", draft, wrap("routine", R"({"name":"n","instructions":"i"})"),
       "unknown field `instructions`, expected `name` or `definition`"},
      {"a name of 120 Cyrillic letters", draft, named(cyrillic(120)), "= " + named(cyrillic(120))},
      {"a name of 121 Cyrillic letters", draft, named(cyrillic(121)),
       "automation_agents.draft.field_too_long"},
      {"a name of spaces", draft, named("   "), "automation_agents.draft.field_empty"},
      {"a name before a space", draft, named("n "), "automation_agents.draft.field_not_canonical"},
      {"a body after a space", draft, wrap("agentRun", R"({"name":"n","objective":" o"})"),
       "automation_agents.draft.field_not_canonical"},
      {"a draft seen without its creation time", evidence,
       wrap("routineDraftCreated",
            R"({"evidenceId":)" + kNil + R"(,"operationId":)" + kO + R"(,"effectId":)" + kO +
                R"(,"observedAt":"2025-03-01T09:30:00Z","draft":{"projectId":)" + kP +
                R"(,"draftId":)" + kD + R"(,"portfolioVersion":0,"draftVersion":1,"draft":)" +
                kRoutine + "}}"),
       "missing field `createdAt`"},
      {"a draft seen by a nil operation", evidence,
       wrap("routineDraftCreated", R"({"evidenceId":)" + kNil + R"(,"operationId":)" + kNil + "}"),
       "nil identity"},
  });
  // In the array form the tag is a name, never a one-key object.
  json_test::expect_refusals({{"an array tagged by an object", draft,
                               R"([{"skill":null},{"name":"n","instructions":"i"}])",
                               "invalid type: map, expected variant identifier"}});
  // Read from JSON text, a payload after its kind is read where it stands.
  json_test::expect_text_error<DraftPayload>(named("n "), R"("n ")",
                                             "automation_agents.draft.field_not_canonical");
}

// The draft creation effect as the store reads it back: six values in order,
// the draft version from 1 and the portfolio versions from 0.
TEST(AutomationAgentsJsonTest, CreateDraftEffectArrayForms) {
  const auto read = &json_test::read<Effect>;
  const auto effect = [](std::string_view expected, std::string_view draft_version) {
    return wrap("skillDraftCreate", R"({"projectId":)" + kP + R"(,"draftId":)" + kD +
                                        R"(,"expectedPortfolioVersion":)" + std::string(expected) +
                                        R"(,"committedPortfolioVersion":1,"draftVersion":)" +
                                        std::string(draft_version) + R"(,"draft":)" + kSkill + "}");
  };
  const std::string five = "[" + kP + "," + kD + ",0,1,1]";
  const std::string six = "[" + kP + "," + kD + ",0,1,1," + kSkill + "]";
  json_test::expect_refusals({
      {"six values", read, wrap("skillDraftCreate", six), "= " + effect("0", "1")},
      {"five values", read, wrap("skillDraftCreate", five),
       "invalid length 5, expected struct CreateDraftEffect with 6 elements"},
      {"draft version 0", read, effect("0", "0"), "draft version must be a nonzero safe integer"},
      {"draft version past safe", read, effect("0", "9007199254740992"),
       "draft version must be a nonzero safe integer"},
      {"largest draft version", read, effect("0", "9007199254740991"),
       "= " + effect("0", "9007199254740991")},
      {"portfolio version past safe", read, effect("9007199254740992", "1"),
       "portfolio version is not a safe integer"},
  });
  json_test::expect_refusals(
      {{"seven values", read,
        wrap("skillDraftCreate", "[" + kP + "," + kD + ",0,1,1," + kSkill + ",1]"),
        "invalid length 7, expected 6 elements in sequence"}},
      {json_test::Path::Buffered});
}

// Envelope tags and record keys as the store reads a draft creation back.
TEST(AutomationAgentsJsonTest, StoredEnvelopeTagsAndKeys) {
  const auto effect = &json_test::read<Effect>;
  const auto evidence = &json_test::read<Evidence>;
  json_test::expect_refusals({
      {"a tag object holding a value", effect, R"({"kind":{"agentRunDraftCreate":1},"payload":{}})",
       "invalid type: integer `1`, expected unit"},
      {"a tag alone in an array", evidence, R"(["skillDraftCreated"])",
       "invalid length 1, expected adjacently tagged enum Evidence"},
      {"a draft key in other letter case", effect,
       wrap("skillDraftCreate", R"({"draftid":)" + kD + "}"),
       "unknown field `draftid`, expected one of `projectId`, `draftId`, "
       "`expectedPortfolioVersion`, `committedPortfolioVersion`, `draftVersion`, `draft`"},
  });
}

// Every draft record refuses a key outside its list, and names its keys in
// declaration order.
TEST(AutomationAgentsJsonTest, RecordKeyLists) {
  using json_test::unknown_key_refusal;
  const std::string unknown = R"({"~":1})";
  json_test::expect_refusals({
      {"CreateDraftPlan", &json_test::read<Plan>, wrap("routineDraftCreate", unknown),
       unknown_key_refusal({"operationId", "planId", "intentId", "capability", "projectId",
                            "draftId", "expectedPortfolioVersion", "committedPortfolioVersion",
                            "draftVersion", "draft", "risk", "confirmation", "plannedAt"})},
      {"CreateDraftIntent", &json_test::read<CreateDraftIntent>, unknown,
       unknown_key_refusal({"intentId", "projectId", "expectedPortfolioVersion", "draft"})},
      {"CreateDraftEffect", &json_test::read<Effect>, wrap("agentRunDraftCreate", unknown),
       unknown_key_refusal({"projectId", "draftId", "expectedPortfolioVersion",
                            "committedPortfolioVersion", "draftVersion", "draft"})},
      {"DraftCreatedEvidence", &json_test::read<Evidence>, wrap("skillDraftCreated", unknown),
       unknown_key_refusal({"evidenceId", "operationId", "effectId", "observedAt", "draft"})},
      {"DraftProjection", &json_test::read<DraftProjection>, unknown,
       unknown_key_refusal(
           {"projectId", "draftId", "portfolioVersion", "draftVersion", "draft", "createdAt"})},
  });
}

}  // namespace
}  // namespace kova::contracts::automation_agents
