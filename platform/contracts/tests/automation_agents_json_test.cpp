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

}  // namespace
}  // namespace kova::contracts::automation_agents
