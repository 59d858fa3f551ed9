/*
 * Follows one browser step from a page snapshot to a suggestion. candidates() turns page nodes
 * into a numbered list of operations, the model answers with a number from that list, and
 * validate() turns the answer back into an action on a node, a result backed by page text, or a
 * blocked notice. suggest() joins these around a planner, which a scripted one replaces here so
 * that the requests sent can be inspected. The tests share form_page(), whose node order decides
 * the candidate numbers they use.
 */
#include "kova/core/browser_step.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "golden_request.h"
#include "kova/core/testing/scripted_brain.h"
#include "kova/testkit/text.h"

namespace kova::core {
namespace browser_step_test {

using browser::BrowserCandidate;
using browser::BrowserSuggestion;
using browser::PageSnapshot;
using contracts::browser::Action;
using contracts::browser::PageNode;
using testing::ScriptedBrainPlanner;
using testkit::repeat;

// The nodes are picked to meet the listing rules: the two buttons named "Дубль" share role and
// name, "Отправить" occurs under two different roles, one name is blank, one begins with a space,
// and the heading and the option are roles that get no candidate. Changing a node shifts the
// numbers in the answer rows and alters the page behind the recorded request.
PageSnapshot form_page() {
  PageSnapshot page;
  page.session = *contracts::Uuid::parse_canonical("0b7c4f2e-9a51-4c3e-8f1d-2a6b5c7d8e9f");
  page.tab = "t1";
  page.document = repeat("ab", 32);
  page.url = "https://example.org/form";
  page.nodes = {
      {1, "button", "Отправить", ""},      {2, "searchbox", "Поиск", ""},
      {3, "link", "Отправить", ""},        {4, "button", "Дубль", ""},
      {5, "button", "Дубль", ""},          {6, "button", "   ", ""},
      {7, "button", " Далее", ""},         {8, "heading", "Заголовок", ""},
      {9, "textbox", "Имя", "Анна \"А\""}, {10, "combobox", "Город", "Москва"},
      {11, "option", "Казань", ""},
  };
  page.captured_at_ms = 1773213330123;
  return page;
}

// Node ids start at 1 and names at "кнопка 0". The names are all different, so no button is
// dropped as a duplicate; the other page fields stay those of form_page().
PageSnapshot buttons(std::size_t count) {
  PageSnapshot page = form_page();
  page.nodes.clear();
  for (std::size_t i = 0; i < count; ++i) {
    page.nodes.push_back(
        {static_cast<std::uint32_t>(i + 1), "button", "кнопка " + std::to_string(i), ""});
  }
  return page;
}

// Wraps one alternative in an Action, so that the expected values below stay short.
Action act(auto alternative) {
  return Action{std::move(alternative)};
}

Action back() {
  // The alternative is chosen by position, the sixth, not by type. Reordering the alternatives of
  // Action::v would make this build a different action.
  return Action{decltype(Action::v)(std::in_place_index<5>)};
}

// The result of try_new is dereferenced without a check, so the text must be one that it accepts.
contracts::machine::InsertTextValue field(std::string text) {
  return *contracts::machine::InsertTextValue::try_new(std::move(text));
}

TEST(BrowserStepTest, BuildsTheCandidateList) {
  // The first number is the position in this list, the second the id of the node, and they drift
  // apart as nodes are skipped: candidate 3 is node 7. Both "Дубль" buttons are left out, not just
  // the second. The operation follows the role: click for buttons and links, fill for text fields,
  // select for the combobox. Two scrolls and back close the list without a node.
  const std::vector<BrowserCandidate> expected = {
      {0, "click", 1, "Отправить"},
      {1, "fill", 2, "Поиск"},
      {2, "click", 3, "Отправить"},
      {3, "click", 7, " Далее"},
      {4, "fill", 9, "Имя"},
      {5, "select", 10, "Город"},
      {6, "scrollDown", std::nullopt, ""},
      {7, "scrollUp", std::nullopt, ""},
      {8, "back", std::nullopt, ""},
  };
  EXPECT_EQ(browser::candidates(form_page()), expected);

  // 130 buttons exceed the cap on node candidates: the first 120 are kept and the three page-wide
  // operations follow, 123 in all. The cap therefore can't push out scrolling or going back.
  const auto many = browser::candidates(buttons(130));
  ASSERT_EQ(many.size(), 123U);
  // Position 119 holds node 120, as positions count from 0 and ids from 1.
  EXPECT_EQ(many[119].node, 120U);
  EXPECT_EQ(many[120].operation, "scrollDown");
  EXPECT_EQ(many[122].operation, "back");
  EXPECT_EQ(many[122].index, 122U);

  // A page without nodes still offers the three page-wide operations, numbered from 0.
  const auto bare = browser::candidates(buttons(0));
  ASSERT_EQ(bare.size(), 3U);
  EXPECT_EQ(bare[0], (BrowserCandidate{0, "scrollDown", std::nullopt, ""}));
}

TEST(BrowserStepTest, ChecksEvidence) {
  const PageSnapshot page = form_page();
  struct Case {
    std::string evidence;
    bool found;
  };
  // Evidence must lie within a single name or value, in the same letter case, or equal the whole
  // url. A lone space is refused although " Далее" contains one.
  const Case cases[] = {
      {"https://example.org/form", true},
      {"Анна \"А", true},  // inside a value
      {"Далее", true},
      {" ", false},
      {"https://example.org", false},  // only the whole url counts
      {"ОтправитьПоиск", false},       // across two names
      {"Заполни форму", false},        // the goal is not searched
      {"отправить", false},
      {repeat("я", 501), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(browser::contains_evidence(page, c.evidence), c.found) << c.evidence;
  }
  // The 501-letter row above would fail on this page in any case, since the text isn't there. With
  // a name of 600 letters both texts are present, so the differing answers come from the limit of
  // 500 characters alone.
  PageSnapshot long_name = page;
  long_name.nodes[0].name = repeat("я", 600);
  EXPECT_TRUE(browser::contains_evidence(long_name, repeat("я", 500)));
  EXPECT_FALSE(browser::contains_evidence(long_name, repeat("я", 501)));
}

TEST(BrowserStepTest, ValidatesAnswers) {
  const PageSnapshot page = form_page();
  using Result = std::optional<BrowserSuggestion>;  // none: Rejected
  // Builds the expected action. The label is the candidate's name as it stands on the page, "
  // Далее" with its space, and is empty for scrolling and back.
  const auto step = [](std::string label, Action action) {
    return Result(
        BrowserSuggestion{BrowserSuggestion::Action{std::move(label), std::move(action)}});
  };
  struct Case {
    std::string completion;
    Result expected;
  };
  // Strictness depends on the kind. Action and result answers refuse unknown or repeated members,
  // while a blocked answer may carry extras as long as the whole text is valid JSON in UTF-8. Text
  // is required for fill and select, where fill accepts even an empty one, and refused for click
  // and scroll unless null. Form_page() has candidates 0 to 8, so 9 is out of range. Fill text may
  // hold tabs and line feeds but no carriage return or U+0085, up to 8192 characters, here 16384
  // bytes. Around the JSON only its own white space is allowed, so "\v" is refused.
  const Case cases[] = {
      {R"({"kind":"blocked"})"
       "\n",
       BrowserSuggestion{BrowserSuggestion::Blocked{}}},
      // Only "kind" of a blocked answer is read: its further members may
      // repeat keys, but "kind" itself must be one.
      {R"( {"kind":"blocked","why":"captcha","why":1})",
       BrowserSuggestion{BrowserSuggestion::Blocked{}}},
      {R"({"n":1,"kind":"blocked","n":{"a":[{"b":1,"b":2}],"a":0}})",
       BrowserSuggestion{BrowserSuggestion::Blocked{}}},
      {R"({"kind":"blocked","kind":"blocked"})", std::nullopt},
      {R"({"kind":"action","kind":"blocked"})", std::nullopt},
      {R"({"kind":"blocked","kind":"action","candidate":0})", std::nullopt},
      {R"({"kind":"blocked","why":)"
       "\"\xFF\"}",
       std::nullopt},
      {R"({"kind":"blocked","why":[1,]})", std::nullopt},
      {R"({"kind":"blocked")", std::nullopt},
      {R"({"kind":["blocked"]})", std::nullopt},
      {R"({"kind":"blocked","why":"captcha"})", BrowserSuggestion{BrowserSuggestion::Blocked{}}},
      {R"({"kind":"blocked"} x)", std::nullopt},
      {R"({"kind":"blocked"})"
       "\v",
       std::nullopt},
      {R"({"kind":"Blocked"})", std::nullopt},
      {R"({"candidate":0})", std::nullopt},
      {R"(["action",0])", std::nullopt},
      {R"({"kind":"action","candidate":0})", step("Отправить", act(Action::Click{1}))},
      {R"({"kind":"action","candidate":3,"text":null})", step(" Далее", act(Action::Click{7}))},
      {R"({"kind":"action","candidate":0,"text":"x"})", std::nullopt},
      {R"({"kind":"action","candidate":0,"note":"x"})", std::nullopt},
      {R"({"kind":"action","candidate":0,"candidate":1})", std::nullopt},
      {R"({"kind":"action","candidate":4,"text":"a","text":"b"})", std::nullopt},
      {R"({"kind":"action"})", std::nullopt},
      {R"({"kind":"action","candidate":-1})", std::nullopt},
      {R"({"kind":"action","candidate":1.0})", std::nullopt},
      {R"({"kind":"action","candidate":"1"})", std::nullopt},
      {R"({"kind":"action","candidate":8})", step("", back())},
      {R"({"kind":"action","candidate":9})", std::nullopt},
      {R"({"kind":"action","candidate":6})", step("", act(Action::Scroll{true}))},
      {R"({"kind":"action","candidate":7})", step("", act(Action::Scroll{false}))},
      {R"({"kind":"action","candidate":7,"text":""})", std::nullopt},
      {R"({"kind":"action","candidate":1,"text":"погода"})",
       step("Поиск", act(Action::Fill{2, field("погода")}))},
      {R"({"kind":"action","candidate":4,"text":""})",
       step("Имя", act(Action::Fill{9, field("")}))},
      {R"({"kind":"action","candidate":4,"text":"a\tb\nc"})",
       step("Имя", act(Action::Fill{9, field("a\tb\nc")}))},
      {R"({"kind":"action","candidate":4,"text":"a\rb"})", std::nullopt},
      {R"({"kind":"action","candidate":4,"text":"a\u0085b"})", std::nullopt},
      {R"({"kind":"action","candidate":4,"text":")" + repeat("я", 8192) + R"("})",
       step("Имя", act(Action::Fill{9, field(repeat("я", 8192))}))},
      {R"({"kind":"action","candidate":4,"text":")" + repeat("я", 8193) + R"("})", std::nullopt},
      {R"({"kind":"action","candidate":4,"text":null})", std::nullopt},
      {R"({"kind":"action","candidate":4})", std::nullopt},
      {R"({"kind":"action","candidate":4,"text":5})", std::nullopt},
      {R"({"kind":"action","candidate":5,"text":"Казань"})",
       step("Город", act(Action::Select{10, field("Казань")}))},
      {R"({"kind":"action","candidate":5})", std::nullopt},
      {R"({"kind":"result","evidence":"https://example.org/form"})",
       BrowserSuggestion{BrowserSuggestion::Result{"https://example.org/form"}}},
      {R"({"kind":"result","evidence":"Москва"})",
       BrowserSuggestion{BrowserSuggestion::Result{"Москва"}}},
      {R"({"kind":"result","evidence":"Заполни форму"})", std::nullopt},
      {R"({"kind":"result","evidence":"шаг 8"})", std::nullopt},
      {R"({"kind":"result","evidence":"  "})", std::nullopt},
      {R"({"kind":"result","evidence":"Москва","candidate":0})", std::nullopt},
      {R"({"kind":"result","evidence":"Москва","evidence":"Москва"})", std::nullopt},
      {R"({"kind":"result"})", std::nullopt},
      {"", std::nullopt},
      {" \t\r\n", std::nullopt},
      {" \t\r\n"
       R"({"kind":"blocked"})",
       BrowserSuggestion{BrowserSuggestion::Blocked{}}},
      {"\v"
       R"({"kind":"blocked"})",
       std::nullopt},
      {"\xEF\xBB\xBF"
       R"({"kind":"blocked"})",
       std::nullopt},
      {R"("{\"kind\":\"blocked\"}")", std::nullopt},
      {R"([{"kind":"blocked"}])", std::nullopt},
      {"5", std::nullopt},
      {"Заблокировано", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = browser::validate(page, c.completion);
    if (c.expected) {
      // The cut keeps failure messages short, as one row holds more than 16 KB.
      EXPECT_EQ(got, *c.expected) << c.completion.substr(0, 80);
    } else {
      EXPECT_EQ(got, std::unexpected(BrainError::Rejected)) << c.completion.substr(0, 80);
    }
  }
}

TEST(BrowserStepTest, SendsTheRecordedRequest) {
  // size() counts bytes, so an edit that changes the prompt's length fails here at once, apart
  // from the comparison with the recorded request.
  EXPECT_EQ(browser::step_system_prompt().size(), 1219U);
  std::vector<std::string> reviewed;
  for (int i = 1; i <= 8; ++i) reviewed.push_back("шаг " + std::to_string(i));
  ScriptedBrainPlanner brain;
  // Candidate 1 is the search box, node 2, so the answer must come back as a fill of that node
  // labelled "Поиск".
  brain.then_text(R"({"kind":"action","candidate":1,"text":"погода"})");
  const auto step = browser::suggest("Заполни форму и отправь", form_page(), reviewed, brain);
  ASSERT_TRUE(step.has_value());
  EXPECT_EQ(*step, (BrowserSuggestion{
                       BrowserSuggestion::Action{"Поиск", act(Action::Fill{2, field("погода")})}}));
  // Exactly one request is expected, and the assertion also guards the index on the next line.
  ASSERT_EQ(brain.requests().size(), 1U);
  testing::expect_golden(brain.requests()[0], "browser_step");
}

TEST(BrowserStepTest, RefusesInputBeforeAsking) {
  const std::vector<std::string> twenty_three(23, "шаг");
  const std::vector<std::string> twenty_four(24, "шаг");
  const std::vector<std::string> long_label = {repeat("a", 8193)};
  const std::vector<std::string> longest_label = {repeat("a", 8192)};
  // 200 nodes are within the node limit, as the row without values shows, so the refusal must come
  // from size. The values alone take 200 * 300 = 60000 bytes, and names, roles and the rest of the
  // message carry it past 65536.
  PageSnapshot heavy = buttons(200);
  for (PageNode& node : heavy.nodes) node.value = repeat("z", 300);
  struct Case {
    std::string_view name;
    std::string goal;
    PageSnapshot page;
    std::vector<std::string> reviewed;
    std::optional<BrainError> error;  // none: the model is asked
  };
  // The limits come in pairs, the largest accepted input and the next one up. The goal is counted
  // in characters, as 2000 letters of two bytes pass. Input over a limit gives Rejected, but a
  // goal that isn't valid UTF-8 gives Protocol.
  const std::vector<Case> cases = {
      {"goal 2000", repeat("я", 2000), form_page(), {}, std::nullopt},
      {"goal 2001", repeat("я", 2001), form_page(), {}, BrainError::Rejected},
      {"blank goal", " \n ", form_page(), {}, BrainError::Rejected},
      {"23 reviewed", "цель", form_page(), twenty_three, std::nullopt},
      {"24 reviewed", "цель", form_page(), twenty_four, BrainError::Rejected},
      {"label 8192 bytes", "цель", form_page(), longest_label, std::nullopt},
      {"label 8193 bytes", "цель", form_page(), long_label, BrainError::Rejected},
      {"200 nodes", "цель", buttons(200), {}, std::nullopt},
      {"201 nodes", "цель", buttons(201), {}, BrainError::Rejected},
      {"message over 65536 bytes", "цель", heavy, {}, BrainError::Rejected},
      {"goal not UTF-8", "цель\xFF", form_page(), {}, BrainError::Protocol},
  };
  for (const Case& c : cases) {
    ScriptedBrainPlanner brain;
    // An answer is queued for the refused rows too, so the planner can't be the source of their
    // error.
    brain.then_text(R"({"kind":"blocked"})");
    const auto step = browser::suggest(c.goal, c.page, c.reviewed, brain);
    if (c.error) {
      EXPECT_EQ(step, std::unexpected(*c.error)) << c.name;
      // The error alone wouldn't show when the refusal happened; an empty request log shows that
      // the planner was never asked.
      EXPECT_TRUE(brain.requests().empty()) << c.name;
    } else {
      EXPECT_EQ(step, (BrowserSuggestion{BrowserSuggestion::Blocked{}})) << c.name;
      // at(0) throws if nothing was sent, so an accepted row also proves that a request went out.
      EXPECT_LE(brain.requests().at(0).user.size(), 65536U) << c.name;
    }
  }
}

// The planner's own errors are flattened into Unavailable, Rejected and Protocol included. A
// caller that gets either of those two from suggest() can therefore tell that it concerns the
// input or the answer, not a failed call.
TEST(BrowserStepTest, AnyLaneFailureIsUnavailable) {
  for (const BrainError error :
       {BrainError::Unavailable, BrainError::Timeout, BrainError::Overloaded, BrainError::Protocol,
        BrainError::Rejected}) {
    ScriptedBrainPlanner brain;
    brain.then_failure(error);
    EXPECT_EQ(browser::suggest("цель", form_page(), {}, brain),
              std::unexpected(BrainError::Unavailable))
        << brain_error_name(error);
  }
}

}  // namespace browser_step_test
}  // namespace kova::core
