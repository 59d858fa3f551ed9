// The written form of the code intents, compact and indented: the keys in
// order, absent options left out, the built-in agent's "verify" as null,
// and the acceptance the changes screen offers.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "kova/contracts/json/code.h"
#include "kova/json/api.h"
#include "kova/json/writer.h"
#include "kova/session/code_screens.h"

namespace kova::place_code {
namespace code_intent_forms_test {

namespace coding = contracts::coding;

// The expected strings below spell this id out again, so a change here must be made there as well.
// The parse result is dereferenced unchecked, which the literal must justify by being canonical.
const contracts::Uuid kIntent =
    *contracts::Uuid::parse_canonical("11111111-2222-4333-8444-555555555555");
// Differs from kIntent in every group, so a close that wrote one id in the other's place would
// fail the comparison.
const contracts::Uuid kSession =
    *contracts::Uuid::parse_canonical("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
// Each hash is forty copies of its own letter, in the order base, tree, head, target head. Two
// swapped fields would therefore show up in the written text.
const coding::CodeCandidate kCandidate{std::string(40, 'a'), std::string(40, 'b'),
                                       std::string(40, 'c'), std::string(40, 'd'),
                                       "refs/heads/main"};

// The acceptance the changes screen offers for `kCandidate`, under kIntent.
coding::Intent offered_acceptance() {
  // Keeps what the screen offers, because the view itself carries only the ids and not the intents
  // behind them.
  std::vector<session::SessionAction> offered;
  const session::OfferAction offer = [&](session::SessionAction a) {
    offered.push_back(std::move(a));
    // The action is stored before the id is made, so the count starts at 1 and the first offer is
    // "code.a1".
    return *types::ActionId::try_from("code.a" + std::to_string(offered.size()));
  };
  const wire::NodeView view =
      session::changes_screen("/src/proj", "fix-login", "diff", false, kCandidate, kIntent, offer);
  // These are EXPECT and not ASSERT because a fatal gtest assertion cannot be used in a function
  // that returns a value.
  EXPECT_EQ(view.actions.size(), 1U);
  EXPECT_EQ(offered.size(), 1U);
  // `at` and both `std::get` calls throw when nothing was offered or the action is of another
  // kind, which fails the test instead of reading a wrong intent.
  const auto& code = std::get<session::action::Code>(offered.at(0));
  return std::get<session::code_action::Run>(code.action).intent;
}

// Compares whole strings, so a reordered key, an extra field or a changed space fails. Every case
// goes through both layouts.
TEST(CodeIntentForms, CompactAndIndentedLayoutsHoldTheSameKeysInOrder) {
  // Only the compact texts share this fragment; the indented ones spell the id out in full.
  const std::string id = R"("intentId":"11111111-2222-4333-8444-555555555555")";
  const std::string candidate = R"({"base":")" + std::string(40, 'a') + R"(","tree":")" +
                                std::string(40, 'b') + R"(","head":")" + std::string(40, 'c') +
                                R"(","targetHead":")" + std::string(40, 'd') +
                                R"(","targetRef":"refs/heads/main"})";
  // Written for one depth only: as the value of a top-level key, its own keys stand four spaces in
  // and its closing brace two.
  const std::string indented_candidate = "{\n    \"base\": \"" + std::string(40, 'a') +
                                         "\",\n    \"tree\": \"" + std::string(40, 'b') +
                                         "\",\n    \"head\": \"" + std::string(40, 'c') +
                                         "\",\n    \"targetHead\": \"" + std::string(40, 'd') +
                                         "\",\n    \"targetRef\": \"refs/heads/main\"\n  }";
  // Two options are empty here and are written differently: `verify` must appear as null, while
  // `atlas` must not appear at all.
  const coding::Policy settings{.endpoint = "https://llm.example",
                                .model = "m",
                                .steps = 8,
                                .verify = std::nullopt,
                                .resume = false,
                                .atlas = std::nullopt};
  const coding::WorkspacePath repo = *coding::WorkspacePath::try_new("/src/proj");
  const coding::CodingName name = *coding::CodingName::try_new("fix-login");
  const coding::AgentGoal goal = *coding::AgentGoal::try_new("Почини вход");
  // `what` only names the row in a failure message; the two strings are the full expected texts.
  struct Case {
    const char* what;
    coding::Intent intent;
    std::string compact;
    std::string indented;
  };
  // The first row has no project and the second no settings, so neither "project" nor "owned"
  // style keys may appear in their texts; the third row has settings and must show "owned".
  const Case cases[] = {
      {"a worktree without a project",
       {coding::CreateWorktreeIntent{kIntent, repo, name, std::nullopt}},
       R"({"kind":"codeWorktreeCreate",)" + id + R"(,"repo":"/src/proj","name":"fix-login"})",
       "{\n  \"kind\": \"codeWorktreeCreate\",\n  \"intentId\": "
       "\"11111111-2222-4333-8444-555555555555\",\n  \"repo\": \"/src/proj\",\n  \"name\": "
       "\"fix-login\"\n}"},
      {"a codex run without settings",
       {coding::RunAgentIntent{kIntent, repo, name, goal, coding::AgentProvider::Codex,
                               std::nullopt}},
       R"({"kind":"codeAgentRun",)" + id +
           R"(,"repo":"/src/proj","name":"fix-login","goal":"Почини вход","provider":"codex"})",
       "{\n  \"kind\": \"codeAgentRun\",\n  \"intentId\": "
       "\"11111111-2222-4333-8444-555555555555\",\n  \"repo\": \"/src/proj\",\n  \"name\": "
       "\"fix-login\",\n  \"goal\": \"Почини вход\",\n  \"provider\": \"codex\"\n}"},
      {"a built-in run whose settings have no verification",
       {coding::RunAgentIntent{kIntent, repo, name, goal, coding::AgentProvider::KovaRuvov,
                               settings}},
       R"({"kind":"codeAgentRun",)" + id +
           R"(,"repo":"/src/proj","name":"fix-login","goal":"Почини вход","provider":"kovaRuvov",)"
           R"("owned":{"endpoint":"https://llm.example","model":"m","steps":8,"verify":null,"resume":false}})",
       "{\n  \"kind\": \"codeAgentRun\",\n  \"intentId\": "
       "\"11111111-2222-4333-8444-555555555555\",\n  \"repo\": \"/src/proj\",\n  \"name\": "
       "\"fix-login\",\n  \"goal\": \"Почини вход\",\n  \"provider\": \"kovaRuvov\",\n  "
       "\"owned\": {\n    \"endpoint\": \"https://llm.example\",\n    \"model\": \"m\",\n    "
       "\"steps\": 8,\n    \"verify\": null,\n    \"resume\": false\n  }\n}"},
      {"the acceptance the changes screen offers", offered_acceptance(),
       R"({"kind":"codeAgentAccept",)" + id +
           R"(,"repo":"/src/proj","name":"fix-login","candidate":)" + candidate + "}",
       "{\n  \"kind\": \"codeAgentAccept\",\n  \"intentId\": "
       "\"11111111-2222-4333-8444-555555555555\",\n  \"repo\": \"/src/proj\",\n  \"name\": "
       "\"fix-login\",\n  \"candidate\": " +
           indented_candidate + "\n}"},
      {"a close",
       {coding::CloseTerminalIntent{kIntent, contracts::TerminalSessionId{kSession}}},
       R"({"kind":"codeTerminalClose",)" + id +
           R"(,"sessionId":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"})",
       "{\n  \"kind\": \"codeTerminalClose\",\n  \"intentId\": "
       "\"11111111-2222-4333-8444-555555555555\",\n  \"sessionId\": "
       "\"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\"\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The indented form is made from this compact text and not from the intent, so a wrong compact
    // text usually fails both checks.
    const std::string compact = json::to_json(c.intent);
    EXPECT_EQ(compact, c.compact);
    EXPECT_EQ(json::indented(compact), c.indented);
  }
}

}  // namespace code_intent_forms_test
}  // namespace kova::place_code
