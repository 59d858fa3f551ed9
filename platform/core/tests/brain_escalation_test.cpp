/*
 * Checks how a request is handed to the model and how the model's tool call is turned into a
 * command. The first tests look at the text that is sent: the tool list, the local time and the
 * user's words embedded as a JSON string, which are shortened when the whole grows too long. The
 * others run brain_escalate against a scripted planner and compare the outcome with a described
 * command, an error number or the result of plan_command. The clock is fixed, so the texts and
 * plans are repeatable.
 */
#include "kova/core/brain_escalation.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "command_test_support.h"
#include "golden_request.h"
#include "kova/base/utf8.h"
#include "kova/core/testing/scripted_brain.h"

namespace kova::core {
namespace {

using testing::describe;
using testing::ScriptedBrainPlanner;

// 2026-09-03 23:30 UTC.
LocalNow late_evening(std::int32_t offset) {
  // The instant stays the same and only the offset varies, so the local date can roll over: at +3
  // hours it is already 02:30 on 4 September.
  return testing::fixed_now(1788478200, offset);
}

// The input is spliced in unquoted, so it has to be JSON text already, and the tool name is not
// escaped.
std::string call(std::string_view tool, std::string_view input) {
  return R"({"schemaVersion":1,"tool":{"name":")" + std::string(tool) + R"(","input":)" +
         std::string(input) + "}}";
}

// The request as it stands in the user text: the JSON string after the
// fixed words, decoded.
std::string embedded_request(const std::string& user) {
  const std::string_view marker = "Реплика пользователя: ";
  const std::size_t start = user.find(marker) + marker.size();
  // Searching from the end means that the same closing words inside the user's request would not
  // end it early.
  const std::size_t end = user.rfind(". Выбери инструмент для этой реплики.");
  const auto value = json::parse_json(std::string_view(user).substr(start, end - start));
  // The placeholder matches no expected request, so a string that fails to decode fails the test.
  return value ? value->as_string() : std::string("<unreadable>");
}

// The quotes and the line feed in the request show that it is escaped when embedded.
TEST(BrainEscalationTest, SendsTheCatalogueRequest) {
  ScriptedBrainPlanner brain;
  brain.then_text(call("clarify", R"({"kind":"unknown"})"));
  const auto command =
      brain_escalate("напомни \"купить\" хлеб\nзавтра", late_evening(3 * 3600), brain);
  ASSERT_TRUE(command.has_value());
  ASSERT_EQ(brain.requests().size(), 1U);
  testing::expect_golden(brain.requests()[0], "escalation");
  // size() counts UTF-8 bytes, so 108 is not a number of characters.
  EXPECT_EQ(brain.requests()[0].system.size(), 108U);
}

TEST(BrainEscalationTest, FormatsTheLocalTimeAndOffset) {
  struct Case {
    std::int32_t offset;
    std::string_view shown;
  };
  // The offset is shown as a sign, two digits of hours and two of minutes: 5 * 3600 + 1800 seconds
  // become +0530, and 23:30 moves to 05:00 on the next day.
  const Case cases[] = {
      {3 * 3600, "2026-09-04 02:30 (UTC+0300)"},
      {0, "2026-09-03 23:30 (UTC+0000)"},
      {-5 * 3600, "2026-09-03 18:30 (UTC-0500)"},
      {5 * 3600 + 1800, "2026-09-04 05:00 (UTC+0530)"},
  };
  for (const Case& c : cases) {
    const BrainRequest request = build_escalation_request("x", late_evening(c.offset), "- t");
    EXPECT_NE(request.user.find("Текущее локальное время: " + std::string(c.shown) +
                                ". Реплика пользователя: \"x\"."),
              std::string::npos)
        << c.shown;
  }
  // An empty extra block leaves one empty line after the first block.
  const BrainRequest empty = build_escalation_request("x", late_evening(0), " \n ");
  EXPECT_NE(empty.user.find("\n\n- create_project:"), std::string::npos);
  EXPECT_EQ(empty.max_tokens, 256);
  // Unlike the request made by short_answer, this one carries no answer limit.
  EXPECT_EQ(empty.answer_limit, std::nullopt);
}

TEST(BrainEscalationTest, CutsAnOverLongRequestToAPrefix) {
  std::string long_request;
  // Every seventh letter takes two bytes, so the text has 20000 characters but 22858 bytes, and
  // the two ways of counting cannot be confused.
  for (int i = 0; i < 20000; ++i) long_request += (i % 7 == 0) ? "ж" : "x";
  const BrainRequest request = build_escalation_request(long_request, late_evening(0), "- t");
  EXPECT_LE(base::utf8::count(request.user), kEscalationUserMaxChars);
  const std::string embedded = embedded_request(request.user);
  // An empty string is a prefix of anything, so the next check would prove nothing without this
  // one.
  EXPECT_GT(embedded.size(), 0U);
  EXPECT_TRUE(std::string_view(long_request).starts_with(embedded));

  // A request of 16 characters is never cut, even when the text stays long.
  const std::string sixteen(16, '"');  // each escaped as two characters
  const std::string tools(13000, 't');
  // The threshold looks at the request before escaping: the 16 quotes take 32 characters in the
  // JSON string and are still left alone.
  const BrainRequest uncut = build_escalation_request(sixteen, late_evening(0), tools);
  EXPECT_GT(base::utf8::count(uncut.user), kEscalationUserMaxChars);
  EXPECT_EQ(embedded_request(uncut.user), sixteen);
  // Seventeen characters are cut to ⌊17 × 11 / 12⌋ = 15 and then stop.
  const BrainRequest cut = build_escalation_request(std::string(17, 'q'), late_evening(0), tools);
  EXPECT_EQ(embedded_request(cut.user), std::string(15, 'q'));
}

TEST(BrainEscalationTest, AnswersBecomeCommandsOrFailures) {
  const std::string request = "напомни мне про встречу";
  const LocalNow now = testing::fixed_now();
  struct Case {
    std::string name;
    std::string completion;  // empty: the lane fails with `lane`
    // Read only when the completion is empty. The {} in the cases overrides this default with the
    // enumeration's zero value, which those cases never use.
    BrainError lane = BrainError::Unavailable;
    std::string expected;  // a described command, or "error N"
  };
  // For an unsupported reminder or knowledge_search the outcome must equal what plan_command makes
  // of the same words, so the expectation is computed and not written out.
  const std::string plan_result = describe(plan_command(request, now));
  // A note without a body takes its title as the body. Schema version 7 leads to the same fallback
  // as version 1. A lane's own Rejected gives error 3, while a reply that is refused here gives
  // error 4, so the two can be told apart.
  const Case cases[] = {
      {"a valid call", call("navigate", R"({"target":"mail"})"), {}, "Navigate mail"},
      {"note by title alone",
       call("create_note", R"({"title":"идея"})"),
       {},
       "CreateNote «идея» «идея»"},
      {"unsupported reminder", call("unsupported", R"({"feature":"reminder"})"), {}, plan_result},
      {"unsupported knowledge_search, version 7",
       R"({"schemaVersion":7,"tool":{"name":"unsupported","input":{"feature":"knowledge_search"}}})",
       {},
       plan_result},
      {"unsupported other feature", call("unsupported", R"({"feature":"weather"})"), {}, "error 4"},
      {"tool outside the catalogue", call("create_reminder", R"({"title":"x"})"), {}, "error 4"},
      {"text around the object", "Вот: " + call("reply", R"({"kind":"thanks"})"), {}, "error 4"},
      {"lane timeout", "", BrainError::Timeout, "error 1"},
      {"lane overloaded", "", BrainError::Overloaded, "error 2"},
      {"lane rejected", "", BrainError::Rejected, "error 3"},
  };
  for (const Case& c : cases) {
    ScriptedBrainPlanner brain;
    if (c.completion.empty()) {
      brain.then_failure(c.lane);
    } else {
      brain.then_text(c.completion);
    }
    const auto got = brain_escalate(request, now, brain);
    const std::string shown =
        got ? describe(*got) : "error " + std::to_string(static_cast<int>(got.error()));
    EXPECT_EQ(shown, c.expected) << c.name;
    // Each case has its own planner, so a count of one shows that neither a failure nor a refused
    // reply leads to a second call.
    EXPECT_EQ(brain.requests().size(), 1U) << c.name;
  }
  // The fallback plans the whole request, not the cut one.
  std::string long_request = "напомни завтра в 9 позвонить маме ";
  while (base::utf8::count(long_request) < 13000) long_request += "и ещё ";
  ScriptedBrainPlanner brain;
  brain.then_text(call("unsupported", R"({"feature":"reminder"})"));
  EXPECT_EQ(brain_escalate(long_request, now, brain), plan_command(long_request, now));
}

}  // namespace
}  // namespace kova::core
