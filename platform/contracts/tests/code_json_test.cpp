// Code values as JSON: exact texts both ways, and refusals.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json_paths.h"
#include "kova/contracts/json/code.h"
#include "record_json_checks.h"

namespace kova::contracts::coding {
namespace {

using json_test::kPaths;
using json_test::Path;

constexpr std::string_view kIds =
    R"("evidenceId":"aaaaaaaa-0000-4000-8000-000000000001","operationId":"aaaaaaaa-0000-4000-8000-000000000002","effectId":"aaaaaaaa-0000-4000-8000-000000000003","observedAt":"2025-03-01T09:30:00.000001Z")";
constexpr std::string_view kIntent = R"("intentId":"11111111-2222-4333-8444-555555555555")";
constexpr std::string_view kRepo = R"("repo":"C:\\src\\kova","name":"fix-login")";
constexpr std::string_view kSession = R"("sessionId":"00000000-0000-0000-0000-000000000000")";

std::string tagged(std::string_view kind, const std::string& rest) {
  return R"({"kind":")" + std::string(kind) + "\"," + rest + "}";
}

std::string candidate() {
  return R"("candidate":{"base":"x","tree":"y","head":"z","targetHead":"w","targetRef":"refs/tags/t"})";
}

template <class T>
void expect_round_trips(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    for (const Path path : kPaths) {
      EXPECT_EQ(json_test::read_declared<T>(path, text), "= " + text)
          << json_test::path_name(path) << ": " << text;
    }
  }
}

TEST(CodeJsonTest, IntentsPlansAndEffectsRoundTrip) {
  const std::string intent = std::string(kIntent) + ",";
  const std::string repo = std::string(kRepo);
  const std::string owned =
      R"("owned":{"endpoint":"https://a","model":"m","steps":1,"verify":"make","resume":true,"atlas":")" +
      std::string(64, 'f') + R"("})";
  expect_round_trips<Intent>({
      tagged("codeTerminalOpen", intent + R"("root":"/home/user/src")"),
      tagged("codeTerminalClose", intent + std::string(kSession)),
      tagged("codeWorktreeCreate", intent + repo),
      tagged("codeWorktreeCreate",
             intent + repo + R"(,"projectId":"00000000-0000-0000-0000-000000000000")"),
      tagged("codeWorktreeRemove", intent + repo),
      tagged("codeAgentRun", intent + repo + R"(,"goal":"Почини","provider":"kovaRuvov")"),
      tagged("codeAgentRun", intent + repo + R"(,"goal":"g","provider":"codex",)" + owned),
      tagged("codeAgentVerify", intent + repo + R"(,"command":"make test")"),
      tagged("codeAgentVerify", intent + repo + R"(,"command":"make",)" + candidate()),
      tagged("codeAgentAccept", intent + repo),
      tagged("codeAgentAccept", intent + repo + "," + candidate() +
                                    R"(,"verification":"44444444-5555-4666-8777-888888888888")"),
  });
  const std::string head =
      R"("operationId":"aaaaaaaa-0000-4000-8000-000000000002","planId":"00000000-0000-0000-0000-000000000000",)" +
      std::string(kIntent);
  const std::string tail =
      R"(,"risk":"localIrreversible","confirmation":"required","plannedAt":"2025-03-01T09:30:00Z")";
  expect_round_trips<Plan>({
      tagged("codeTerminalOpen", head + R"(,"capability":"code.terminal.open",)" +
                                     std::string(kSession) + R"(,"root":"/r")" + tail),
      tagged("codeTerminalClose",
             head + R"(,"capability":"code.terminal.close",)" + std::string(kSession) + tail),
      tagged("codeWorktreeCreate", head + R"(,"capability":"code.worktree.create",)" + repo + tail),
      tagged("codeWorktreeRemove", head + R"(,"capability":"code.worktree.remove",)" + repo + tail),
      tagged(
          "codeAgentRun",
          head +
              R"(,"capability":"code.agent.run","runId":"55555555-0000-4000-8000-000000000000",)" +
              repo + R"(,"goal":"g","provider":"openCode")" + tail),
      tagged("codeAgentVerify", head + R"(,"capability":"code.agent.verify",)" + repo +
                                    R"(,"command":"make",)" + candidate() + tail),
      tagged("codeAgentAccept", head + R"(,"capability":"code.agent.accept",)" + repo + tail),
  });
  expect_round_trips<Effect>({
      tagged("codeTerminalOpen", std::string(kSession) + R"(,"root":"\\\\srv\\share")"),
      tagged("codeTerminalClose", std::string(kSession)),
      tagged("codeWorktreeCreate", repo),
      tagged("codeWorktreeRemove", repo),
      tagged("codeAgentRun", R"("runId":"55555555-0000-4000-8000-000000000000",)" + repo +
                                 R"(,"goal":"g","provider":"claudeCode")"),
      tagged("codeAgentVerify", repo + R"(,"command":"make")"),
      tagged("codeAgentAccept", repo + R"(,"verification":"44444444-5555-4666-8777-888888888888")"),
  });
}

TEST(CodeJsonTest, EvidenceProjectionsAndEntitiesRoundTrip) {
  const std::string ids = std::string(kIds) + ",";
  const std::string repo = std::string(kRepo);
  expect_round_trips<Evidence>({
      tagged("codeTerminalOpened",
             ids + std::string(kSession) + R"(,"root":"/r","shell":"powershell","alive":true)"),
      tagged("codeTerminalClosed", ids + std::string(kSession)),
      tagged("codeWorktreeCreated", ids + repo + R"(,"path":"/w","head":null)"),
      tagged("codeWorktreeCreated",
             ids + repo +
                 R"(,"path":"/w","head":"abc","projectId":"77777777-0000-4000-8000-000000000000")"),
      tagged("codeWorktreeRemoved", ids + repo + R"(,"path":"/w")"),
      tagged("codeAgentRan",
             ids + R"("runId":"55555555-0000-4000-8000-000000000000",)" + repo +
                 R"(,"provider":"codex","exitCode":null,"turnCompleted":false,"lastMessage":null)"),
      tagged(
          "codeAgentRan",
          ids + R"("runId":"55555555-0000-4000-8000-000000000000",)" + repo +
              R"(,"provider":"codex","exitCode":-2147483648,"turnCompleted":true,"lastMessage":"Готово")"),
      tagged("codeAgentVerified",
             ids + repo + R"(,"command":"make",)" + candidate() +
                 R"(,"exitCode":1,"passed":false,"outputBytes":4294967295,"outputTruncated":true)"),
      tagged("codeAgentAccepted",
             ids + repo + R"(,"headBefore":null,"headAfter":"def","merged":true)"),
  });
  expect_round_trips<Projection>({
      tagged("codeTerminalSession", std::string(kSession) + R"(,"running":true)"),
      tagged("codeWorktree", R"("name":"a","path":"/w","present":false)"),
      tagged(
          "codeWorktree",
          R"("name":"a","path":"/w","present":true,"projectId":"77777777-0000-4000-8000-000000000000")"),
      tagged("codeAgentRun", R"("name":"a","finished":true)"),
      tagged("codeAgentCheck", R"("name":"a","passed":false)"),
      tagged("codeAgentMerge", R"("name":"a","merged":true)"),
  });
  expect_round_trips<ObservedEntity>({
      tagged("terminalSession",
             R"("session_id":"33333333-4444-4555-8666-777777777777","running":false)"),
      tagged("worktree", R"("name":"a","present":true)"),
      tagged("agentRun", R"("name":"a","finished":true)"),
      tagged("agentCheck", R"("name":"a","passed":true)"),
      tagged("agentMerge", R"("name":"a","merged":false)"),
  });
}

TEST(CodeJsonTest, RefusalsCarryTheirCodes) {
  const std::string intent = std::string(kIntent) + ",";
  struct Case {
    std::string input;
    std::string_view message;
  };
  const Case cases[] = {
      {tagged("codeTerminalOpen", intent + R"("root":"/home/user/")"),
       "code.workspace.not_canonical"},
      {tagged("codeTerminalOpen", intent + R"("root":"home")"), "code.workspace.not_absolute"},
      {tagged("codeTerminalOpen", intent + R"("root":"/a/../b")"), "code.workspace.escapes_root"},
      {tagged("codeTerminalOpen", intent + R"("root":"")"), "code.workspace.empty"},
      {tagged("codeWorktreeRemove", intent + R"("repo":"/r","name":"-a")"),
       "code.worktree.not_canonical"},
      {tagged("codeAgentRun",
              intent + R"("repo":"/r","name":"a","goal":"a\nb","provider":"codex")"),
       "code.agent.goal.not_canonical"},
      {tagged("codeAgentVerify", intent + R"("repo":"/r","name":"a","command":" ")"),
       "code.agent.verify_command.empty"},
      {tagged("codeWorktreeCreate", intent + R"("repo":"/Users/me/","name":"a")"),
       "code.workspace.not_canonical"},
      {tagged("codeWorktreeCreate", intent + R"("repo":" /Users/me","name":"a")"),
       "code.workspace.not_absolute"},
      {tagged("codeWorktreeCreate", intent + R"("repo":"/Users/me ","name":"a")"),
       "code.workspace.not_canonical"},
      {tagged("codeTerminalOpen", intent + R"("root":"/)" + std::string(1024, 'r') + "\""),
       "code.workspace.too_long"},
      {tagged("codeWorktreeCreate", intent + R"("repo":"/r","name":"Fix-login")"),
       "code.worktree.not_canonical"},
      {tagged("codeWorktreeCreate", intent + R"("repo":"/r","name":"fix-")"),
       "code.worktree.not_canonical"},
      {tagged("codeWorktreeCreate", intent + R"("repo":"/r","name":"   ")"),
       "code.worktree.not_canonical"},
      {tagged("codeWorktreeCreate", intent + R"("repo":"/r","name":"fix_login")"),
       "code.worktree.not_canonical"},
      {tagged("codeWorktreeCreate",
              intent + R"("repo":"/r","name":")" + std::string(65, 'a') + "\""),
       "code.worktree.too_long"},
      {tagged("codeAgentVerify", intent + R"("repo":"/r","name":"a",)" + candidate()),
       "missing field `command`"},
      {tagged("codeAgentVerify",
              intent + R"("repo":"/r","name":"a","command":"a b c d e f g h i j k l m n o p q")"),
       "code.agent.verify_command.not_canonical"},
      {tagged("codeAgentRun", intent + R"("repo":"/r","name":"a","goal":"   ","provider":"codex")"),
       "code.agent.goal.empty"},
      {tagged("codeAgentRun", intent + R"("repo":"/r","name":"a","goal":"g","provider":"Codex")"),
       "unknown variant `Codex`, expected one of `codex`, `claudeCode`, `openCode`, `kovaRuvov`"},
      {tagged("codeAgentVerify",
              intent + R"("repo":"/r","name":"a","command":")" + std::string(513, 'm') + "\""),
       "code.agent.verify_command.too_long"},
      {tagged("codeTerminalOpen", std::string(kIntent)), "missing field `root`"},
      {tagged("codeTerminalOpen", intent + R"("root":"/r","cwd":"/")"),
       "unknown field `cwd`, expected `intentId` or `root`"},
      {tagged(
           "codeAgentAccept",
           intent +
               R"("repo":"/r","name":"a","verification":"00000000-0000-0000-0000-000000000000")"),
       "nil identity"},
  };
  for (const Case& c : cases) {
    for (const Path path : kPaths) {
      const std::string got = json_test::read_declared<Intent>(path, c.input);
      EXPECT_EQ(got.substr(0, c.message.size()), c.message)
          << json_test::path_name(path) << ": " << c.input << " -> " << got;
    }
  }
}

TEST(CodeJsonTest, NameAndWorkspaceRulesOnEveryPath) {
  const auto intent_read = [](Path path, std::string_view text) {
    return json_test::read<Intent>(path, text);
  };
  const std::string intent = std::string(kIntent) + ",";
  const auto named = [&](std::string_view name) {
    return tagged("codeWorktreeCreate", intent + R"("repo":"/r","name":")" + std::string(name) + "\"");
  };
  const auto rooted = [&](std::string_view root) {
    return tagged("codeTerminalOpen", intent + R"("root":")" + std::string(root) + "\"");
  };
  const std::string long_with_tab = "/" + std::string(1000, 'r') + R"(\t)" + std::string(999, 'r');
  json_test::expect_refusals({
      {"letters, digits and inner hyphens", intent_read, named("fix-login-2"),
       "= " + named("fix-login-2")},
      {"a name of 64", intent_read, named(std::string(64, 'a')), "= " + named(std::string(64, 'a'))},
      {"a name of 65", intent_read, named(std::string(65, 'a')), "code.worktree.too_long"},
      {"an empty name", intent_read, named(""), "code.worktree.empty"},
      {"a name with a space inside", intent_read, named("fix login"),
       "code.worktree.not_canonical"},
      {"a name with a capital", intent_read, named("fixLogin"), "code.worktree.not_canonical"},
      {"a name after a hyphen", intent_read, named("-fix"), "code.worktree.not_canonical"},
      {"a name of 65 spaces", intent_read, named(std::string(65, ' ')),
       "code.worktree.not_canonical"},
      {"a Cyrillic name", intent_read, named("исправить"), "code.worktree.not_canonical"},
      {"a root on a drive", intent_read, rooted(R"(D:\\work\\kova)"),
       "= " + rooted(R"(D:\\work\\kova)")},
      {"a root on a share", intent_read, rooted(R"(\\\\server\\share)"),
       "= " + rooted(R"(\\\\server\\share)")},
      {"a root with a dot part and a doubled slash", intent_read, rooted("/a/.//b"),
       "= " + rooted("/a/.//b")},
      {"the root alone", intent_read, rooted("/"), "code.workspace.not_canonical"},
      {"a root ending in a backslash", intent_read, rooted(R"(C:\\src\\)"),
       "code.workspace.not_canonical"},
      {"a root with a tab inside", intent_read, rooted(R"(/a\tb)"), "code.workspace.not_canonical"},
      {"a root after a space", intent_read, rooted(" /a"), "code.workspace.not_absolute"},
      {"a drive without its separator", intent_read, rooted("C:src"),
       "code.workspace.not_absolute"},
      {"a parent behind a backslash", intent_read, rooted(R"(C:\\src\\..\\x)"),
       "code.workspace.escapes_root"},
      {"a root of 1024", intent_read, rooted("/" + std::string(1023, 'r')),
       "= " + rooted("/" + std::string(1023, 'r'))},
      {"a root of 2000 with a tab", intent_read, rooted(long_with_tab),
       "code.workspace.not_canonical"},
  });
}

TEST(CodeJsonTest, RunPolicyEdgesOnEveryPath) {
  const auto policy = [](Path path, std::string_view text) {
    return json_test::read<Policy>(path, text);
  };
  const auto intent_read = [](Path path, std::string_view text) {
    return json_test::read<Intent>(path, text);
  };
  const auto with_verify = [](std::string_view verify) {
    return R"({"endpoint":"https://a","model":"m","steps":0,"verify":)" + std::string(verify) +
           R"(,"resume":false})";
  };
  std::string words_16;
  for (int i = 0; i < 16; ++i) words_16 += i == 0 ? "w" : " w";
  const std::string long_512 = std::string(500, 'c') + " " + std::string(11, 'd');
  const std::string run = tagged(
      "codeAgentRun",
      std::string(kIntent) + R"(,"repo":"/r","name":"a","goal":"g","provider":"kovaRuvov")");
  json_test::expect_refusals({
      {"a command of 16 words", policy, with_verify("\"" + words_16 + "\""),
       "= " + with_verify("\"" + words_16 + "\"")},
      {"a command of 17 words", policy, with_verify("\"" + words_16 + " w\""),
       "code.agent.verify_command.not_canonical"},
      {"a command of 512 characters", policy, with_verify("\"" + long_512 + "\""),
       "= " + with_verify("\"" + long_512 + "\"")},
      {"a command of 513 characters", policy, with_verify("\"" + long_512 + "d\""),
       "code.agent.verify_command.too_long"},
      {"a command after a space", policy, with_verify(R"(" make")"),
       "code.agent.verify_command.not_canonical"},
      {"a blank command", policy, with_verify(R"("  ")"), "code.agent.verify_command.empty"},
      {"a command with a tab inside", policy, with_verify(R"("make\ttest")"),
       "code.agent.verify_command.not_canonical"},
      {"no command", policy, with_verify("null"), "= " + with_verify("null")},
      {"steps beyond u32", policy,
       R"({"endpoint":"e","model":"m","steps":4294967296,"resume":true})",
       "invalid value: integer `4294967296`, expected u32"},
      {"a policy with a limit", policy,
       R"({"endpoint":"e","model":"m","steps":1,"resume":true,"limit":1})",
       "unknown field `limit`, expected one of `endpoint`, `model`, `steps`, `verify`, `resume`, "
       "`atlas`"},
      {"a policy without endpoint", policy, R"({"model":"m","steps":1,"resume":true})",
       "missing field `endpoint`"},
      {"a policy with an atlas", policy,
       R"({"atlas":"not checked here","endpoint":"e","model":"m","steps":1,"resume":true})",
       R"(= {"endpoint":"e","model":"m","steps":1,"verify":null,"resume":true,"atlas":"not checked here"})"},
      {"a policy as six values", policy, R"(["e","m",1,"make",true,"x"])",
       R"(= {"endpoint":"e","model":"m","steps":1,"verify":"make","resume":true,"atlas":"x"})"},
      {"a run owned by nothing", intent_read,
       run.substr(0, run.size() - 1) + R"(,"owned":null})", "= " + run},
      {"a run owned by a bad policy", intent_read,
       run.substr(0, run.size() - 1) + R"(,"owned":{"endpoint":"e","model":"m","steps":-1,"resume":true}})",
       "invalid value: integer `-1`, expected u32"},
  });
  json_test::expect_refusals(
      {{"steps twice", policy, R"({"endpoint":"e","model":"m","steps":1,"steps":2,"resume":true})",
        "duplicate field `steps`"}},
      {Path::Text, Path::Buffered});
}

// In the array form a record may leave off its trailing defaulted members
// ("projectId", "candidate", "verification", a policy's "atlas"); a record
// names itself when a required member is missing.
TEST(CodeJsonTest, ArrayFormsLeaveOffDefaultedTails) {
  const std::string id = R"("11111111-2222-4333-8444-555555555555")";
  const std::string intent = std::string(kIntent) + ",";
  json_test::expect_refusals({
      {"a worktree of two values", &json_test::read<Intent>,
       R"(["codeWorktreeCreate",)" + id + R"(,"/r"])",
       "invalid length 2, expected struct CreateWorktreeIntent with 4 elements"},
      {"a worktree on a drive", &json_test::read<Intent>,
       R"(["codeWorktreeCreate",)" + id + R"(,"C:/work","a",null])",
       "= " + tagged("codeWorktreeCreate", intent + R"("repo":"C:/work","name":"a")")},
      {"a verification of sixteen words", &json_test::read<Intent>,
       R"(["codeAgentVerify",)" + id + R"(,"/r","fix-login-2","a b c d e f g h i j k l m n o p"])",
       "= " +
           tagged(
               "codeAgentVerify",
               intent +
                   R"("repo":"/r","name":"fix-login-2","command":"a b c d e f g h i j k l m n o p")")},
      {"a worktree without a project", &json_test::read<Intent>,
       R"(["codeWorktreeCreate",)" + id + R"(,"/r","a"])",
       "= " + tagged("codeWorktreeCreate", intent + R"("repo":"/r","name":"a")")},
      {"a verification without a candidate", &json_test::read<Intent>,
       R"(["codeAgentVerify",)" + id + R"(,"/r","a","make"])",
       "= " + tagged("codeAgentVerify", intent + R"("repo":"/r","name":"a","command":"make")")},
      {"an acceptance without candidate or verification", &json_test::read<Intent>,
       R"(["codeAgentAccept",)" + id + R"(,"/r","a"])",
       "= " + tagged("codeAgentAccept", intent + R"("repo":"/r","name":"a")")},
      {"an acceptance with both null", &json_test::read<Intent>,
       R"(["codeAgentAccept",)" + id + R"(,"/r","a",null,null])",
       "= " + tagged("codeAgentAccept", intent + R"("repo":"/r","name":"a")")},
      {"an acceptance of two members", &json_test::read<Intent>,
       R"(["codeAgentAccept",)" + id + R"(,"/r"])",
       "invalid length 2, expected struct AcceptAgentIntent with 5 elements"},
      {"a run without its policy member", &json_test::read<Intent>,
       R"(["codeAgentRun",)" + id + R"(,"/r","a","g","codex"])",
       "invalid length 5, expected struct RunAgentIntent with 6 elements"},
      {"a close plan without members", &json_test::read<Plan>, R"(["codeTerminalClose"])",
       "invalid length 0, expected struct CloseTerminalPlan with 8 elements"},
      {"a close effect without members", &json_test::read<Effect>, R"(["codeTerminalClose"])",
       "invalid length 0, expected struct CloseTerminalEffect with 1 element"},
      {"a closed evidence without members", &json_test::read<Evidence>, R"(["codeTerminalClosed"])",
       "invalid length 0, expected struct TerminalClosedEvidence with 5 elements"},
      {"a policy without atlas", &json_test::read<Policy>, R"(["https://a","m",7,null,true])",
       R"(= {"endpoint":"https://a","model":"m","steps":7,"verify":null,"resume":true})"},
      {"a policy with a null atlas", &json_test::read<Policy>,
       R"(["https://a","m",7,null,true,null])",
       R"(= {"endpoint":"https://a","model":"m","steps":7,"verify":null,"resume":true})"},
      {"a run with a null policy", &json_test::read<Intent>,
       tagged("codeAgentRun",
              intent + R"("repo":"/r","name":"a","goal":"g","provider":"codex","owned":null)"),
       "= " + tagged("codeAgentRun",
                     intent + R"("repo":"/r","name":"a","goal":"g","provider":"codex")")},
      {"a policy object without verify or atlas", &json_test::read<Policy>,
       R"({"endpoint":"https://a","model":"m","steps":7,"resume":false})",
       R"(= {"endpoint":"https://a","model":"m","steps":7,"verify":null,"resume":false})"},
      {"a policy resuming on a text", &json_test::read<Policy>,
       R"({"endpoint":"e","model":"m","steps":7,"resume":"yes"})",
       R"(invalid type: string "yes", expected a boolean)"},
      {"a policy object without resume", &json_test::read<Policy>,
       R"({"endpoint":"e","model":"m","steps":7})", "missing field `resume`"},
      {"a candidate with one more key", &json_test::read<CodeCandidate>,
       R"({"base":"","tree":"","head":"","targetHead":"","targetRef":"","x":""})",
       "unknown field `x`, expected one of `base`, `tree`, `head`, `targetHead`, `targetRef`"},
      {"a candidate of four texts", &json_test::read<CodeCandidate>, R"(["a","b","c","d"])",
       "invalid length 4, expected struct CodeCandidate with 5 elements"},
      {"a policy without resume", &json_test::read<Policy>, R"(["https://a","m",7,null])",
       "invalid length 4, expected struct Policy with 6 elements"},
  });
}

}  // namespace
}  // namespace kova::contracts::coding
