// Code values as JSON: exact texts both ways, and refusals.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json_paths.h"
#include "kova/contracts/json/code.h"
#include "kova/contracts/json/envelope.h"
#include "record_json_checks.h"

namespace kova::contracts::coding {
namespace {

using json_test::kPaths;
using json_test::Path;

// The four members that open every evidence record, without braces and without a comma at the end,
// so each user adds its own. The time has microseconds to show that they survive being read and
// written.
constexpr std::string_view kIds =
    R"("evidenceId":"aaaaaaaa-0000-4000-8000-000000000001","operationId":"aaaaaaaa-0000-4000-8000-000000000002","effectId":"aaaaaaaa-0000-4000-8000-000000000003","observedAt":"2025-03-01T09:30:00.000001Z")";
constexpr std::string_view kIntent = R"("intentId":"11111111-2222-4333-8444-555555555555")";
// Inside a raw string the doubled backslashes reach the JSON reader as they stand, and there they
// are escapes: the path read is C:\src\kova. The writer has to escape them again for the text to
// match.
constexpr std::string_view kRepo = R"("repo":"C:\\src\\kova","name":"fix-login")";
// A session may have the all-zero identifier; an intent may not and is refused as "nil identity".
// Fixtures can therefore use it here but not in the constant for the intent.
constexpr std::string_view kSession = R"("sessionId":"00000000-0000-0000-0000-000000000000")";

// Puts the kind first, because that is where the writer puts it and results are compared as whole
// texts. A comma always follows the kind, so the rest must hold at least one member; with an empty
// rest the JSON would be broken.
std::string tagged(std::string_view kind, const std::string& rest) {
  return R"({"kind":")" + std::string(kind) + "\"," + rest + "}";
}

// Gives the member with its key, ready to be joined by a comma. The short values show that the
// reader does not hold these fields to the shape of a commit hash.
std::string candidate() {
  return R"("candidate":{"base":"x","tree":"y","head":"z","targetHead":"w","targetRef":"refs/tags/t"})";
}

// Demands the same text back, so each input must already be in the form the writer gives: members
// in declaration order, no blanks between them, and optional members that the writer omits left
// out. An input that is valid but ordered differently would fail here; such cases belong in the
// tables that state their expected text.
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
  // Carries its own trailing comma, since each intent has more members after the identifier. The
  // repository fragment has none, as it may be the last thing in the record.
  const std::string intent = std::string(kIntent) + ",";
  const std::string repo = std::string(kRepo);
  // Lists all six policy members in the order they are written. The atlas is 64 characters long
  // here, though the policy reader puts no such demand on it.
  const std::string owned =
      R"("owned":{"endpoint":"https://a","model":"m","steps":1,"verify":"make","resume":true,"atlas":")" +
      std::string(64, 'f') + R"("})";
  // Each intent appears with its smallest set of members, and those with optional ones appear
  // again with them filled in. The goal in Cyrillic has to come back as the same characters and
  // not as escapes.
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
  // A plan is put together from a head, the members of its kind, and a tail, because the shared
  // members stand at both ends: identifiers first, then risk, confirmation and time. The head ends
  // without a comma, so whatever follows must start with one. The plan's own identifier may be all
  // zeros.
  const std::string head =
      R"("operationId":"aaaaaaaa-0000-4000-8000-000000000002","planId":"00000000-0000-0000-0000-000000000000",)" +
      std::string(kIntent);
  // One risk serves all kinds here. The catalogue gives code.agent.run a local reversible risk,
  // yet its plan is read back with localIrreversible, so reading keeps the risk stated in the plan
  // and does not compare it with the catalogue.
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
  // An effect has neither intent identifier nor plan members, so the repository or session comes
  // straight after the kind. The share path is written with four and two backslashes in JSON,
  // which stand for \\srv\share.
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
  // Two kinds of absence meet here. A head, exit code or last message without a value is written
  // as null, while a project without a value is left out altogether. The numbers sit at the limits
  // of their types: -2147483648 is the lowest 32-bit signed exit code and 4294967295 the highest
  // 32-bit unsigned byte count.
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
  // A projection has no evidence identifiers, only the state to show. The kind codeAgentRun is
  // also used by intents, plans and effects, so a text is told apart by the type it is read as and
  // not by its kind alone.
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
  // Observed entities have kinds of their own and spell the session key session_id, where the
  // other records spell it sessionId. The difference is part of the stored form: renaming the key
  // would stop stored entities from being read.
  expect_round_trips<ObservedEntity>({
      tagged("terminalSession",
             R"("session_id":"33333333-4444-4555-8666-777777777777","running":false)"),
      tagged("worktree", R"("name":"a","present":true)"),
      tagged("agentRun", R"("name":"a","finished":true)"),
      tagged("agentCheck", R"("name":"a","passed":true)"),
      tagged("agentMerge", R"("name":"a","merged":false)"),
  });
}

// Reads bad intents on every path and expects the rule's own code as the start of the message,
// whichever record the value sits in.
TEST(CodeJsonTest, RefusalsCarryTheirCodes) {
  const std::string intent = std::string(kIntent) + ",";
  struct Case {
    std::string input;
    std::string_view message;
  };
  // The codes separate what is wrong with a path: a blank in front makes it not absolute, a blank
  // or slash behind it makes it not canonical, and a part of two dots escapes the root. Lengths
  // are one past the limit: a slash and 1024 letters make 1025, a name has 65, a command 513. The
  // command from a to q is 17 words of one letter, one more than allowed.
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
      // Compares only the beginning, because the text path may add a position after the message. A
      // shorter result is cut at its own end and so still differs, and an accepted value begins
      // with "= " and cannot match a code.
      EXPECT_EQ(got.substr(0, c.message.size()), c.message)
          << json_test::path_name(path) << ": " << c.input << " -> " << got;
    }
  }
}

TEST(CodeJsonTest, NameAndWorkspaceRulesOnEveryPath) {
  // The reader is held as a function pointer so that a table can mix rows for different types;
  // each row carries the reader to use.
  const auto intent_read = &json_test::read<Intent>;
  const std::string intent = std::string(kIntent) + ",";
  // Pastes the name between quotes without escaping it, so a caller has to pass JSON text: a tab
  // is given as a backslash and t, and a Windows separator as two backslashes. The same holds for
  // the root below.
  const auto named = [&](std::string_view name) {
    return tagged("codeWorktreeCreate",
                  intent + R"("repo":"/r","name":")" + std::string(name) + "\"");
  };
  const auto rooted = [&](std::string_view root) {
    return tagged("codeTerminalOpen", intent + R"("root":")" + std::string(root) + "\"");
  };
  // Far over the limit of 1024 and with a tab in the middle. The answer is the code for a form
  // that is not canonical, so a control character is noticed ahead of the length.
  const std::string long_with_tab = "/" + std::string(1000, 'r') + R"(\t)" + std::string(999, 'r');
  // A row gives a label, the reader, the input and the whole expected result, which begins with "=
  // " when the input is accepted. Paths are checked but not tidied: /a/.//b comes back unchanged.
  // The root alone fails because it ends in a slash. For names, 65 letters are too long, yet 65
  // blanks are not canonical, so a blank at the edge is noticed before the length.
  json_test::expect_refusals({
      {"letters, digits and inner hyphens", intent_read, named("fix-login-2"),
       "= " + named("fix-login-2")},
      {"a name of 64", intent_read, named(std::string(64, 'a')),
       "= " + named(std::string(64, 'a'))},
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
  const auto policy = &json_test::read<Policy>;
  const auto intent_read = &json_test::read<Intent>;
  // Takes the command as a JSON value with its quotes, which allows null to be passed as well as a
  // string. The steps are 0 here, so a count of zero is accepted, and the atlas is absent and
  // stays out of the written text.
  const auto with_verify = [](std::string_view verify) {
    return R"({"endpoint":"https://a","model":"m","steps":0,"verify":)" + std::string(verify) +
           R"(,"resume":false})";
  };
  // Sixteen words with single blanks between them, the most a command may have. The rows add " w"
  // to get the seventeenth.
  std::string words_16;
  for (int i = 0; i < 16; ++i) words_16 += i == 0 ? "w" : " w";
  // 500 letters, a blank and 11 letters make exactly 512 characters in two words, so only the
  // length can decide. One more letter gives 513 and the refusal.
  const std::string long_512 = std::string(500, 'c') + " " + std::string(11, 'd');
  // A complete run intent. Rows that need a policy cut off its last character, the closing brace,
  // and append the member and a new brace.
  const std::string run =
      tagged("codeAgentRun",
             std::string(kIntent) + R"(,"repo":"/r","name":"a","goal":"g","provider":"kovaRuvov")");
  // The verify member is written as null when it has no value, while an absent atlas is left out.
  // Array values go by place: in ["e","m",12,true] the fourth is the command, so the boolean is
  // refused as a string, and null has to hold that place to make five values work. Steps span 0 to
  // 4294967295; one more, or -1, is outside u32. A policy given as null inside a run counts as
  // none and is not written.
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
      {"a policy key cut short", policy,
       R"({"endpoint":"e","mode":"m","steps":1,"resume":true})",
       "unknown field `mode`, expected one of `endpoint`, `model`, `steps`, `verify`, `resume`, "
       "`atlas`"},
      {"a policy with an atlas", policy,
       R"({"atlas":"not checked here","endpoint":"e","model":"m","steps":1,"resume":true})",
       R"(= {"endpoint":"e","model":"m","steps":1,"verify":null,"resume":true,"atlas":"not checked here"})"},
      {"a policy as four values", policy, R"(["e","m",12,true])",
       "invalid type: boolean `true`, expected a string"},
      {"a policy as five values", policy, R"(["e","m",12,null,true])",
       R"(= {"endpoint":"e","model":"m","steps":12,"verify":null,"resume":true})"},
      {"a policy of three words to verify", policy, with_verify(R"("make check all")"),
       "= " + with_verify(R"("make check all")")},
      {"an empty command", policy, with_verify(R"("")"), "code.agent.verify_command.empty"},
      {"steps of -1", policy, R"({"endpoint":"e","model":"m","steps":-1,"resume":true})",
       "invalid value: integer `-1`, expected u32"},
      {"resume as a text", policy, R"({"endpoint":"e","model":"m","steps":1,"resume":"true"})",
       R"(invalid type: string "true", expected a boolean)"},
      {"a policy as six values", policy, R"(["e","m",1,"make",true,"x"])",
       R"(= {"endpoint":"e","model":"m","steps":1,"verify":"make","resume":true,"atlas":"x"})"},
      {"a run owned by nothing", intent_read, run.substr(0, run.size() - 1) + R"(,"owned":null})",
       "= " + run},
      {"a run owned by a bad policy", intent_read,
       run.substr(0, run.size() - 1) +
           R"(,"owned":{"endpoint":"e","model":"m","steps":-1,"resume":true}})",
       "invalid value: integer `-1`, expected u32"},
  });
  // The paths are named here, unlike in the table above, because the refusal of a repeated key is
  // expected on the text and buffered paths alone.
  json_test::expect_refusals(
      {{"steps twice", policy, R"({"endpoint":"e","model":"m","steps":1,"steps":2,"resume":true})",
        "duplicate field `steps`"}},
      {Path::Text, Path::Buffered});
}

TEST(CodeJsonTest, WorktreeAndTerminalRecordEdgesOnEveryPath) {
  const auto effect = &json_test::read<Effect>;
  const auto evidence = &json_test::read<Evidence>;
  // Builds an effect, which holds no intent identifier. The path rules must give the same codes as
  // they do for an intent, so a stored effect cannot bring in a root that an intent would have
  // been refused for.
  const auto rooted = [](std::string_view root) {
    return tagged("codeTerminalOpen",
                  R"("sessionId":"00000000-0000-0000-0000-000000000000","root":")" +
                      std::string(root) + "\"");
  };
  const auto removal = [](std::string_view name) {
    return tagged("codeWorktreeRemove", R"("repo":"/r","name":")" + std::string(name) + "\"");
  };
  // The same four members as in the array form below, first by name and then by place; the two
  // must hold equal values, since the array rows expect the object's text. The evidence identifier
  // is all zeros, which is accepted, while the operation and effect need real ones.
  const std::string ids = R"("evidenceId":"00000000-0000-0000-0000-000000000000",)"
                          R"("operationId":"aaaaaaaa-0000-4000-8000-000000000002",)"
                          R"("effectId":"aaaaaaaa-0000-4000-8000-000000000003",)"
                          R"("observedAt":"2025-03-01T09:30:00Z")";
  const std::string ids_array = R"("00000000-0000-0000-0000-000000000000",)"
                                R"("aaaaaaaa-0000-4000-8000-000000000002",)"
                                R"("aaaaaaaa-0000-4000-8000-000000000003","2025-03-01T09:30:00Z")";
  // Leaves the shell and the alive flag to the caller, so rows can drop either or give it a wrong
  // type.
  const auto opened = [&](std::string_view rest) {
    return tagged("codeTerminalOpened",
                  ids + R"(,"sessionId":"00000000-0000-0000-0000-000000000000","root":"/w",)" +
                      std::string(rest));
  };
  // What the array of eight values is expected to become: head is null and written, the project is
  // absent and not written.
  const std::string created =
      tagged("codeWorktreeCreated", ids + R"(,"repo":"/r","name":"a","path":"/r/a","head":null)");
  // Array lengths count the values after the kind. A created worktree has nine members; eight are
  // enough as the project may be left off, but seven fail, because head needs its null even though
  // an object may omit it. Some rows give only part of a record: a bad value is reported as it is
  // read, before absent members are looked for, so a lone nil effect gives "nil identity" and not
  // a word about the others. A root of 1024 that ends in a slash shows that its length is still
  // allowed.
  json_test::expect_refusals({
      {"a root of /Users/u/app", effect, rooted("/Users/u/app"), "= " + rooted("/Users/u/app")},
      {"the root with a trailing slash", effect, rooted("/Users/u/app/"),
       "code.workspace.not_canonical"},
      {"a relative root", effect, rooted("Users/u/app"), "code.workspace.not_absolute"},
      {"a root with a parent", effect, rooted("/Users/u/../app"), "code.workspace.escapes_root"},
      {"a lone slash", effect, rooted("/"), "code.workspace.not_canonical"},
      {"a root on a drive with slashes", effect, rooted("C:/src/app"), "= " + rooted("C:/src/app")},
      {"a root on a drive with backslashes", effect, rooted(R"(C:\\src\\app)"),
       "= " + rooted(R"(C:\\src\\app)")},
      {"a root behind two backslashes", effect, rooted(R"(\\\\host\\app)"),
       "= " + rooted(R"(\\\\host\\app)")},
      {"a root before a space", effect, rooted("/Users/u/app "), "code.workspace.not_canonical"},
      {"a root after a space", effect, rooted(" /Users/u/app"), "code.workspace.not_absolute"},
      {"a root of 1025", effect, rooted("/" + std::string(1024, 'r')), "code.workspace.too_long"},
      {"a root of 1024 ending in a slash", effect, rooted("/" + std::string(1022, 'r') + "/"),
       "code.workspace.not_canonical"},
      {"an empty root", effect, rooted(""), "code.workspace.empty"},
      {"a removal of fix-login", effect, removal("fix-login"), "= " + removal("fix-login")},
      {"a removal of Fix-login", effect, removal("Fix-login"), "code.worktree.not_canonical"},
      {"a removal of fix_login", effect, removal("fix_login"), "code.worktree.not_canonical"},
      {"a removal of -fix", effect, removal("-fix"), "code.worktree.not_canonical"},
      {"a removal of a name after a blank", effect, removal(" fix"), "code.worktree.not_canonical"},
      {"a removal of 64", effect, removal(std::string(64, 'f')),
       "= " + removal(std::string(64, 'f'))},
      {"a removal of 65", effect, removal(std::string(65, 'f')), "code.worktree.too_long"},
      {"a removal of nothing", effect, removal(""), "code.worktree.empty"},
      {"a creation without project", effect,
       tagged("codeWorktreeCreate", R"("repo":"/r","name":"a")"),
       "= " + tagged("codeWorktreeCreate", R"("repo":"/r","name":"a")")},
      {"a creation in a null project", effect,
       tagged("codeWorktreeCreate", R"("repo":"/r","name":"a","projectId":null)"),
       "= " + tagged("codeWorktreeCreate", R"("repo":"/r","name":"a")")},
      {"a creation of two values", effect, R"(["codeWorktreeCreate","/r","a"])",
       "= " + tagged("codeWorktreeCreate", R"("repo":"/r","name":"a")")},
      {"a close with a root", effect,
       tagged("codeTerminalClose",
              R"("sessionId":"00000000-0000-0000-0000-000000000000","root":"/w")"),
       "unknown field `root`, expected `sessionId`"},
      {"a created worktree of eight values", evidence,
       R"(["codeWorktreeCreated",)" + ids_array + R"(,"/r","a","/r/a",null])", "= " + created},
      {"a created worktree of seven values", evidence,
       R"(["codeWorktreeCreated",)" + ids_array + R"(,"/r","a","/r/a"])",
       "invalid length 7, expected struct WorktreeCreatedEvidence with 9 elements"},
      {"a removed worktree of six values", evidence,
       R"(["codeWorktreeRemoved",)" + ids_array + R"(,"/r","a"])",
       "invalid length 6, expected struct WorktreeRemovedEvidence with 7 elements"},
      {"a nil operation", evidence,
       tagged(
           "codeWorktreeRemoved",
           R"("evidenceId":"00000000-0000-0000-0000-000000000000","operationId":"00000000-0000-0000-0000-000000000000")"),
       "nil identity"},
      {"a nil effect", evidence,
       tagged("codeWorktreeRemoved", R"("effectId":"00000000-0000-0000-0000-000000000000")"),
       "nil identity"},
      {"an evidence id in capitals", evidence,
       tagged("codeWorktreeRemoved", R"("evidenceId":"AAAAAAAA-0000-4000-8000-000000000001")"),
       "invalid canonical UUID"},
      {"an evidence without operation", evidence, tagged("codeWorktreeRemoved", R"("repo":"/r")"),
       "missing field `evidenceId`"},
      {"a bash shell", evidence, opened(R"("shell":"bash","alive":true)"),
       "unknown variant `bash`, expected `powershell` or `zsh`"},
      {"alive as a text", evidence, opened(R"("shell":"zsh","alive":"true")"),
       R"(invalid type: string "true", expected a boolean)"},
      {"an open shell", evidence, opened(R"("shell":"powershell","alive":false)"),
       "= " + opened(R"("shell":"powershell","alive":false)")},
      {"an opening without shell", evidence, opened(R"("alive":false)"),
       "missing field `shell`"},
  });
  // A member named by its place: the record reads the buffered entries the
  // kind left over, keys that only a value built in memory can hold.
  using json::BufferedValue;
  // Builds the entries by hand, since a JSON object can hold only strings as keys. The last key is
  // a number that stands for a member's place in the record.
  const auto removal_by_place = [](std::uint64_t place) {
    return BufferedValue::mapping(
        {{BufferedValue::string_value("kind"), BufferedValue::string_value("codeWorktreeRemove")},
         {BufferedValue::string_value("repo"), BufferedValue::string_value("/r")},
         {BufferedValue::unsigned_value(place), BufferedValue::string_value("a")}});
  };
  // The kind is taken out before places are counted, so repo is 0 and name is 1. Writing the value
  // back gives the key as a name, which proves that the place led to the right member.
  const auto by_one = json::from_buffered<Effect>(removal_by_place(1));
  // Has to stop the test on failure, because the next line dereferences the result.
  ASSERT_TRUE(by_one) << by_one.error().text();
  EXPECT_EQ(json::to_json(*by_one), removal("a"));
  // The record has two members besides the kind, so 2 is one past the end. The message gives the
  // range as 0 <= i < 2, which would read 3 if the kind were counted.
  const auto by_two = json::from_buffered<Effect>(removal_by_place(2));
  ASSERT_FALSE(by_two);
  EXPECT_EQ(by_two.error().message(),
            "invalid value: integer `2`, expected field index 0 <= i < 2");
}

TEST(CodeJsonTest, AgentRecordEdgesOnEveryPath) {
  const auto effect = &json_test::read<Effect>;
  const auto evidence = &json_test::read<Evidence>;
  const std::string run_id = R"("runId":"00000000-0000-0000-0000-000000000000")";
  // Takes the goal as JSON text without quotes and the rest as further members, starting with a
  // comma. The run identifier is all zeros, which is accepted for a run.
  const auto run = [&](std::string_view goal, std::string_view rest) {
    return tagged("codeAgentRun", run_id + R"(,"repo":"/r","name":"a","goal":")" +
                                      std::string(goal) + "\"" + std::string(rest));
  };
  const std::string plain_run = run("g", R"(,"provider":"kovaRuvov")");
  const std::string ids = std::string(kIds);
  // Repeats the shared evidence identifiers as bare values in declaration order. They must agree
  // with the object form, because array rows are compared with texts built from it.
  const std::string ids_array = R"("aaaaaaaa-0000-4000-8000-000000000001",)"
                                R"("aaaaaaaa-0000-4000-8000-000000000002",)"
                                R"("aaaaaaaa-0000-4000-8000-000000000003",)"
                                R"("2025-03-01T09:30:00.000001Z")";
  // Both parameters are pasted as JSON values, so a message needs its own quotes and null can be
  // given for either.
  const auto ran = [&](std::string_view exit_code, std::string_view last) {
    return tagged("codeAgentRan",
                  ids + "," + run_id + R"(,"repo":"/r","name":"a","provider":"codex","exitCode":)" +
                      std::string(exit_code) + R"(,"turnCompleted":true,"lastMessage":)" +
                      std::string(last));
  };
  // The byte count is pasted as it stands, which lets rows pass numbers outside the type's range.
  // There is no candidate, and the written text leaves it out too.
  const auto verified = [&](std::string_view bytes) {
    return tagged("codeAgentVerified",
                  ids +
                      R"(,"repo":"/r","name":"a","command":"make check","exitCode":null,)"
                      R"("passed":false,"outputBytes":)" +
                      std::string(bytes) + R"(,"outputTruncated":false)");
  };
  // Plain words in place of hashes and a reference, read and written unchanged: the candidate's
  // fields are texts whose content is not checked at this point.
  const std::string candidate_abc =
      R"("candidate":{"base":"abc","tree":"t","head":"h","targetHead":"th","targetRef":"r"})";
  std::string words_16;
  for (int i = 0; i < 16; ++i) words_16 += i == 0 ? "w" : " w";
  const auto verify = [](std::string_view command) {
    return tagged("codeAgentVerify",
                  R"("repo":"/r","name":"a","command":")" + std::string(command) + "\"");
  };
  // Starts with a comma, as it is appended to the provider. It leaves out verify, so the expected
  // text cannot be the input: the writer adds "verify":null between the steps and the resume flag.
  const std::string policy_12 =
      R"(,"owned":{"endpoint":"https://models.local","model":"m","steps":12,"resume":false})";
  // A reported length can be larger than the number of values given. A verified evidence of seven
  // values lacks the candidate, which may be left off and is passed over as place 7; the exit code
  // at place 8 is then needed, hence "invalid length 8". An acceptance of six values reports 7 in
  // the same way. The run evidence of ten values reports 10, since the last message is not a
  // member an array may leave off. The exit code is a signed 32-bit integer, so 2147483648 and 1.5
  // are both refused.
  json_test::expect_refusals({
      {"a run without owned", effect, plain_run, "= " + plain_run},
      {"a run owned by null", effect, run("g", R"(,"provider":"kovaRuvov","owned":null)"),
       "= " + plain_run},
      {"a run of five values", effect,
       R"(["codeAgentRun","00000000-0000-0000-0000-000000000000","/r","a","g","kovaRuvov"])",
       "= " + plain_run},
      {"a run owned by a policy", effect, run("g", R"(,"provider":"codex")" + policy_12),
       "= " +
           run("g",
               R"(,"provider":"codex","owned":{"endpoint":"https://models.local","model":"m","steps":12,"verify":null,"resume":false})")},
      {"a run by Codex", effect, run("g", R"(,"provider":"Codex")"),
       "unknown variant `Codex`, expected one of `codex`, `claudeCode`, `openCode`, `kovaRuvov`"},
      {"a goal of 4096", effect, run(std::string(4096, 'g'), R"(,"provider":"codex")"),
       "= " + run(std::string(4096, 'g'), R"(,"provider":"codex")")},
      {"a goal of 4097", effect, run(std::string(4097, 'g'), R"(,"provider":"codex")"),
       "code.agent.goal.too_long"},
      {"a goal with a line break", effect, run(R"(a\nb)", R"(,"provider":"codex")"),
       "code.agent.goal.not_canonical"},
      {"a goal of three spaces", effect, run("   ", R"(,"provider":"codex")"),
       "code.agent.goal.empty"},
      {"a goal after a blank", effect, run(" g", R"(,"provider":"codex")"),
       "code.agent.goal.not_canonical"},
      {"a check of two words", effect, verify("make check"), "= " + verify("make check")},
      {"a check of 16 words", effect, verify(words_16), "= " + verify(words_16)},
      {"a check of 17 words", effect, verify(words_16 + " w"),
       "code.agent.verify_command.not_canonical"},
      {"a check of 513", effect, verify(std::string(513, 'm')),
       "code.agent.verify_command.too_long"},
      {"a check of three values", effect, R"(["codeAgentVerify","/r","a","make"])",
       "= " + verify("make")},
      {"a check against a candidate named abc", effect,
       tagged("codeAgentVerify", R"("repo":"/r","name":"a","command":"make",)" + candidate_abc),
       "= " + tagged("codeAgentVerify",
                     R"("repo":"/r","name":"a","command":"make",)" + candidate_abc)},
      {"a candidate on a branch", effect,
       tagged("codeAgentVerify",
              R"("repo":"/r","name":"a","command":"make","candidate":{"branch":"main"})"),
       "unknown field `branch`, expected one of `base`, `tree`, `head`, `targetHead`, `targetRef`"},
      {"an acceptance of two values", effect, R"(["codeAgentAccept","/r","a"])",
       "= " + tagged("codeAgentAccept", R"("repo":"/r","name":"a")")},
      {"an acceptance of a null candidate and verification", effect,
       R"(["codeAgentAccept","/r","a",null,"aaaaaaaa-0000-4000-8000-000000000009"])",
       "= " +
           tagged(
               "codeAgentAccept",
               R"("repo":"/r","name":"a","verification":"aaaaaaaa-0000-4000-8000-000000000009")")},
      {"an acceptance of a nil verification", effect,
       tagged("codeAgentAccept",
              R"("repo":"/r","name":"a","verification":"00000000-0000-0000-0000-000000000000")"),
       "nil identity"},
      {"an exit code of -1", evidence, ran("-1", "null"), "= " + ran("-1", "null")},
      {"an exit code of 2147483647", evidence, ran("2147483647", R"("ok")"),
       "= " + ran("2147483647", R"("ok")")},
      {"an exit code of 2147483648", evidence, ran("2147483648", "null"),
       "invalid value: integer `2147483648`, expected i32"},
      {"an exit code of 1.5", evidence, ran("1.5", "null"),
       "invalid type: floating point `1.5`, expected i32"},
      {"a run seen in ten values", evidence,
       R"(["codeAgentRan",)" + ids_array +
           R"(,"00000000-0000-0000-0000-000000000000","/r","a","codex",null,true])",
       "invalid length 10, expected struct AgentRanEvidence with 11 elements"},
      {"a run seen in eleven values", evidence,
       R"(["codeAgentRan",)" + ids_array +
           R"(,"00000000-0000-0000-0000-000000000000","/r","a","codex",null,true,null])",
       "= " + ran("null", "null")},
      {"output of 0 bytes", evidence, verified("0"), "= " + verified("0")},
      {"output of 4294967295 bytes", evidence, verified("4294967295"),
       "= " + verified("4294967295")},
      {"output of -1 bytes", evidence, verified("-1"), "invalid value: integer `-1`, expected u32"},
      {"output of 4294967296 bytes", evidence, verified("4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {"a check seen in seven values", evidence,
       R"(["codeAgentVerified",)" + ids_array + R"(,"/r","a","make"])",
       "invalid length 8, expected struct AgentVerifiedEvidence with 12 elements"},
      {"an acceptance seen in six values", evidence,
       R"(["codeAgentAccepted",)" + ids_array + R"(,"/r","a"])",
       "invalid length 7, expected struct AgentAcceptedEvidence with 10 elements"},
  });
}

// In the array form a record may leave off its trailing defaulted members
// ("projectId", "candidate", "verification", a policy's "atlas"); a record
// names itself when a required member is missing.
TEST(CodeJsonTest, ArrayFormsLeaveOffDefaultedTails) {
  // Holds its JSON quotes, because it is pasted straight into arrays. It must be the same
  // identifier as in the constant for the intent, which the expected object texts use.
  const std::string id = R"("11111111-2222-4333-8444-555555555555")";
  const std::string intent = std::string(kIntent) + ",";
  // The error gives the place of the first required member that is absent, not counting the kind:
  // an identifier and a repository without a name give 2. With only the kind the length is 0.
  // Members may be left off only at the end, so a policy still needs null for verify in front of
  // the resume flag, while the atlas after it can go. Given as null, such members end up as if
  // they were absent. The words from a to p are sixteen and just pass.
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
       "= " + tagged("codeAgentRun",
                     intent + R"("repo":"/r","name":"a","goal":"g","provider":"codex")")},
      {"a run of four members", &json_test::read<Intent>,
       R"(["codeAgentRun",)" + id + R"(,"/r","a","g"])",
       "invalid length 4, expected struct RunAgentIntent with 6 elements"},
      {"a run by a provider of claude", &json_test::read<Intent>,
       R"(["codeAgentRun",)" + id + R"(,"/r","a","g","claude"])",
       "unknown variant `claude`, expected one of `codex`, `claudeCode`, `openCode`, `kovaRuvov`"},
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

TEST(CodeJsonTest, KindsProvidersPoliciesAndWrittenFormsOnEveryPath) {
  const auto effect = &json_test::read<Effect>;
  const auto policy = &json_test::read<Policy>;
  const auto evidence = &json_test::read<Evidence>;
  // Takes the provider as a JSON value with its quotes, so that an object or a number can stand in
  // its place.
  const auto provided = [](std::string_view provider) {
    return tagged("codeAgentRun",
                  R"("runId":"00000000-0000-0000-0000-000000000000","repo":"/r","name":"a",)"
                  R"("goal":"g","provider":)" +
                      std::string(provider));
  };
  const std::string ids = std::string(kIds);
  // Leaves out the exit code and the last message to show what an object may omit. In the array
  // form the last message has to be present, if only as null.
  const std::string ran_plain =
      tagged("codeAgentRan", ids + R"(,"runId":"00000000-0000-0000-0000-000000000000",)"
                                   R"("repo":"/r","name":"a","provider":"codex",)"
                                   R"("turnCompleted":false)");
  // The expected result for the text above: both members appear as null in their declared places.
  // The writer thus gives one fixed set of keys for them, whether they were absent or null on
  // reading.
  const std::string ran_written =
      tagged("codeAgentRan", ids + R"(,"runId":"00000000-0000-0000-0000-000000000000",)"
                                   R"("repo":"/r","name":"a","provider":"codex","exitCode":null,)"
                                   R"("turnCompleted":false,"lastMessage":null)");
  const std::string removal = tagged("codeWorktreeRemove", R"("repo":"/r","name":"fix-login")");
  // The drive letter is lower case and the separator a slash. Both are accepted and kept, so two
  // spellings of one folder remain two different texts.
  const std::string opened_on = tagged(
      "codeTerminalOpen", R"("sessionId":"00000000-0000-0000-0000-000000000000","root":"c:/src")");
  // Kinds belong to their type: one that names an evidence is unknown to an effect, and the
  // message lists the effect's seven. An empty array lacks its first value and is reported as a
  // missing kind, while a text or a number is not a tagged record at all. Three blanks inside a
  // command are kept as they are, so blanks are not collapsed when the words are counted. A single
  // word of 512 letters shows that the length limit applies to the whole command and not to its
  // words.
  json_test::expect_refusals({
      {"a provider as a one-key object", effect, provided(R"({"openCode":null})"),
       "= " + provided(R"("openCode")")},
      {"the system's own provider", effect, provided(R"("kovaRuvov")"),
       "= " + provided(R"("kovaRuvov")")},
      {"an unlisted provider", effect, provided(R"("copilot")"),
       "unknown variant `copilot`, expected one of `codex`, `claudeCode`, `openCode`, "
       "`kovaRuvov`"},
      {"a run seen without exit code or message", evidence, ran_plain, "= " + ran_written},
      {"a worktree seen without head or project", evidence,
       tagged("codeWorktreeCreated", ids + R"(,"repo":"/r","name":"a","path":"/r/a")"),
       "= " + tagged("codeWorktreeCreated",
                     ids + R"(,"repo":"/r","name":"a","path":"/r/a","head":null)")},
      {"a removal as an array", effect, R"(["codeWorktreeRemove","/r","fix-login"])",
       "= " + removal},
      {"a root on a lower-case drive", effect, opened_on, "= " + opened_on},
      {"an acceptance without candidate or verification", effect,
       tagged("codeAgentAccept", R"("repo":"/r","name":"a","candidate":null)"),
       "= " + tagged("codeAgentAccept", R"("repo":"/r","name":"a")")},
      {"an evidence kind as an effect", effect, R"({"kind":"codeAgentRan"})",
       "unknown variant `codeAgentRan`, expected one of `codeTerminalOpen`, `codeTerminalClose`, "
       "`codeWorktreeCreate`, `codeWorktreeRemove`, `codeAgentRun`, `codeAgentVerify`, "
       "`codeAgentAccept`"},
      {"an effect as text", effect, R"("codeTerminalClose")",
       R"(invalid type: string "codeTerminalClose", expected internally tagged enum Effect)"},
      {"evidence as a number", evidence, "7",
       "invalid type: integer `7`, expected internally tagged enum Evidence"},
      {"an empty array", effect, "[]", "missing field `kind`"},
      {"a policy of the largest step count", policy,
       R"({"endpoint":"e","model":"m","steps":4294967295,"resume":true})",
       R"(= {"endpoint":"e","model":"m","steps":4294967295,"verify":null,"resume":true})"},
      {"a policy without steps", policy, R"({"endpoint":"e","model":"m","resume":true})",
       "missing field `steps`"},
      {"two words three spaces apart", policy,
       R"({"endpoint":"e","model":"m","steps":1,"verify":"make   check","resume":true})",
       R"(= {"endpoint":"e","model":"m","steps":1,"verify":"make   check","resume":true})"},
      {"a command of 512 in one word", policy,
       R"({"endpoint":"e","model":"m","steps":1,"verify":")" + std::string(512, 'm') +
           R"(","resume":true})",
       R"(= {"endpoint":"e","model":"m","steps":1,"verify":")" + std::string(512, 'm') +
           R"(","resume":true})"},
  });
  // The record beside the kind is read from a buffered copy on every path,
  // so a provider by place is a type refusal, never a syntax fault.
  json_test::expect_refusals({{"a provider by place", effect, provided("1"),
                               "invalid type: integer `1`, expected string or map"}});
  // The record beside the kind is read from a buffered copy once the text
  // reader is done, so its faults carry no position.
  json_test::expect_text_error<Effect>(provided(R"("copilot")"), "",
                                       "unknown variant `copilot`, expected one of `codex`, "
                                       "`claudeCode`, `openCode`, `kovaRuvov`");
}

// Observed entities of the code domain as the store reads them back through
// the domain envelope: open variants, canonical identifiers and worktree names.
TEST(CodeJsonTest, ObservedEntitiesReadThroughTheEnvelope) {
  // The qualified name matters: inside this namespace the plain name would mean the code domain's
  // own entity, and the test is about reading through the outer type.
  const auto read = &json_test::read<contracts::ObservedEntity>;
  const auto entity = [](std::string_view kind, const std::string& members) {
    return R"({"kind":")" + std::string(kind) + "\"," + members + "}";
  };
  // Joins the name in unescaped, which is enough for the names used here, as none holds a quote or
  // a backslash.
  const auto worktree = [&](const std::string& name) {
    return entity("worktree", R"("name":")" + name + R"(","present":true)");
  };
  // The key is session_id with an underscore; sessionId, as used by the projections, would be just
  // an unknown key here.
  const auto session = [&](const std::string& id) {
    return entity("terminalSession", R"("session_id":")" + id + R"(","running":true)");
  };
  // The longest name allowed. One row adds a capital Q, which breaks two rules at once: the answer
  // is "too_long", so the length is checked before the letters.
  const std::string letters(64, 'q');
  const std::string check = entity("agentCheck", R"("name":"feature","passed":false)");
  const std::string nil = "00000000-0000-0000-0000-000000000000";
  // Contains letters on purpose, so that its upper-case form is a different text and can show that
  // only lower case is accepted.
  const std::string canonical = "7d3e8f10-2b4c-4d6e-8f10-2b4c6d8e0f12";
  constexpr std::string_view kNotCanonical = "code.worktree.not_canonical";
  // These entities are open: an unknown key such as note is skipped and does not appear in the
  // written text, where a projection would refuse it. With both members absent the name is
  // reported, being declared first. A session identifier has to be the 36 characters in lower case
  // with hyphens; capitals, bare digits, braces and a URN prefix are refused although each spells
  // the same value.
  json_test::expect_refusals({
      {"worktree name", read, worktree("feat-2--x9"), "= " + worktree("feat-2--x9")},
      {"64 letters", read, worktree(letters), "= " + worktree(letters)},
      {"65 characters", read, worktree(letters + "Q"), "code.worktree.too_long"},
      {"empty name", read, worktree(""), "code.worktree.empty"},
      {"leading space", read, worktree(" feat"), std::string(kNotCanonical)},
      {"trailing space", read, worktree("feat "), std::string(kNotCanonical)},
      {"leading hyphen", read, worktree("-feat"), std::string(kNotCanonical)},
      {"trailing hyphen", read, worktree("feat-"), std::string(kNotCanonical)},
      {"upper-case letter", read, worktree("Feat"), std::string(kNotCanonical)},
      {"underscore", read, worktree("feat_x"), std::string(kNotCanonical)},
      {"full stop", read, worktree("feat.x"), std::string(kNotCanonical)},
      {"failed check", read, check, "= " + check},
      {"unknown key skipped", read,
       entity("agentCheck", R"("name":"feature","note":1,"passed":false)"), "= " + check},
      {"no verdict", read, entity("agentCheck", R"("name":"feature")"), "missing field `passed`"},
      {"no name, no verdict", read, entity("agentMerge", R"("other":true)"),
       "missing field `name`"},
      {"nil session", read, session(nil), "= " + session(nil)},
      {"upper-case session", read, session("7D3E8F10-2B4C-4D6E-8F10-2B4C6D8E0F12"),
       "invalid canonical UUID"},
      {"session without hyphens", read, session("7d3e8f102b4c4d6e8f102b4c6d8e0f12"),
       "invalid canonical UUID"},
      {"braced session", read, session("{" + canonical + "}"), "invalid canonical UUID"},
      {"URN session", read, session("urn:uuid:" + canonical), "invalid canonical UUID"},
      {"numeric session", read, entity("terminalSession", R"("session_id":5,"running":true)"),
       "invalid type: integer `5`, expected a string"},
  });
}

// An agent run's projection is a closed record read beside "kind".
TEST(CodeJsonTest, AgentRunProjectionForms) {
  const auto read = &json_test::read<Projection>;
  // Serves as the expected text for the array form too, which shows that both forms are written as
  // the same object.
  const std::string run = R"({"kind":"codeAgentRun","name":"feature","finished":true})";
  // The kind is the first array value and is not counted, so a kind and a name make a length of 1
  // against the two members of the record.
  json_test::expect_refusals({
      {"run", read, run, "= " + run},
      {"array", read, R"(["codeAgentRun","feature",true])", "= " + run},
      {"upper-case name", read, R"({"kind":"codeAgentRun","name":"Feature","finished":true})",
       "code.worktree.not_canonical"},
      {"further key", read, R"({"kind":"codeAgentRun","name":"feature","finished":true,"x":1})",
       "unknown field `x`, expected `name` or `finished`"},
      {"short array", read, R"(["codeAgentRun","feature"])",
       "invalid length 1, expected struct AgentRunProjection with 2 elements"},
  });
}

// The worktree and terminal session projections read as records of their
// own: an array of three values is a worktree of no project, and its name and
// path follow the worktree and workspace rules.
TEST(CodeJsonTest, WorktreeAndTerminalSessionProjectionForms) {
  const auto read = &json_test::read<Projection>;
  // Always sets present to true and gives no project, so that rows about a name or a path differ
  // in nothing else. Backslashes in the path must come doubled, as JSON needs them.
  const auto worktree = [](std::string_view name, std::string_view path) {
    return tagged("codeWorktree", R"("name":")" + std::string(name) + R"(","path":")" +
                                      std::string(path) + R"(","present":true)");
  };
  const std::string bare = worktree("a", "/w");
  // Includes the quotes, which lets the same text be used as an array value and after a key.
  const std::string project = R"("77777777-0000-4000-8000-000000000000")";
  // The project may be absent or null and is then left out of the written text, but the array has
  // an upper end too: a fifth value is refused with the count of four. In the row with a repo key
  // the present flag is absent as well, and the unknown key is what gets reported, since it is met
  // while reading. The two flags take true or false only; 1 and "true" are both wrong types.
  json_test::expect_refusals({
      {"array of three", read, R"(["codeWorktree","a","/w",true])", "= " + bare},
      {"array of four", read, R"(["codeWorktree","a","/w",true,)" + project + "]",
       "= " + tagged("codeWorktree",
                     R"("name":"a","path":"/w","present":true,"projectId":)" + project)},
      {"array with a null project", read, R"(["codeWorktree","a","/w",true,null])", "= " + bare},
      {"array of two", read, R"(["codeWorktree","a","/w"])",
       "invalid length 2, expected struct WorktreeProjection with 4 elements"},
      {"array of five", read, R"(["codeWorktree","a","/w",true,null,1])",
       "invalid length 5, expected 4 elements in sequence"},
      {"null project", read,
       tagged("codeWorktree", R"("name":"a","path":"/w","present":true,"projectId":null)"),
       "= " + bare},
      {"project in capitals", read,
       tagged(
           "codeWorktree",
           R"("name":"a","path":"/w","present":true,"projectId":"77777777-0000-4000-8000-00000000000A")"),
       "invalid canonical UUID"},
      {"name in capitals", read, worktree("Fix", "/w"), "code.worktree.not_canonical"},
      {"name after a hyphen", read, worktree("-a", "/w"), "code.worktree.not_canonical"},
      {"name of 65", read, worktree(std::string(65, 'a'), "/w"), "code.worktree.too_long"},
      {"relative path", read, worktree("a", "w"), "code.workspace.not_absolute"},
      {"path through two dots", read, worktree("a", "/w/../x"), "code.workspace.escapes_root"},
      {"path before a slash", read, worktree("a", "/w/"), "code.workspace.not_canonical"},
      {"drive path with a backslash", read, worktree("a", R"(C:\\w)"),
       "= " + worktree("a", R"(C:\\w)")},
      {"share path", read, worktree("a", R"(\\\\host\\w)"), "= " + worktree("a", R"(\\\\host\\w)")},
      {"present as a number", read, tagged("codeWorktree", R"("name":"a","path":"/w","present":1)"),
       "invalid type: integer `1`, expected a boolean"},
      {"no present", read, tagged("codeWorktree", R"("name":"a","path":"/w")"),
       "missing field `present`"},
      {"further key", read, tagged("codeWorktree", R"("name":"a","path":"/w","repo":"/r")"),
       "unknown field `repo`, expected one of `name`, `path`, `present`, `projectId`"},
      {"check as an array", read, R"(["codeAgentCheck","a",false])",
       "= " + tagged("codeAgentCheck", R"("name":"a","passed":false)")},
      {"check as an array of one", read, R"(["codeAgentCheck","a"])",
       "invalid length 1, expected struct AgentCheckProjection with 2 elements"},
      {"check of a name in capitals", read, tagged("codeAgentCheck", R"("name":"A","passed":true)"),
       "code.worktree.not_canonical"},
      {"check passed as a number", read, tagged("codeAgentCheck", R"("name":"a","passed":1)"),
       "invalid type: integer `1`, expected a boolean"},
      {"merge as an empty array", read, R"(["codeAgentMerge"])",
       "invalid length 0, expected struct AgentMergeProjection with 2 elements"},
      {"merge with a further key", read,
       tagged("codeAgentMerge", R"("name":"a","merged":true,"passed":true)"),
       "unknown field `passed`, expected `name` or `merged`"},
      {"session as an array", read,
       R"(["codeTerminalSession","00000000-0000-0000-0000-000000000000",false])",
       "= " + tagged("codeTerminalSession", std::string(kSession) + R"(,"running":false)")},
      {"session as an array of one", read,
       R"(["codeTerminalSession","00000000-0000-0000-0000-000000000000"])",
       "invalid length 1, expected struct TerminalSessionProjection with 2 elements"},
      {"session in capitals", read,
       tagged("codeTerminalSession",
              R"("sessionId":"AAAAAAAA-0000-4000-8000-000000000000","running":true)"),
       "invalid canonical UUID"},
      {"running as text", read,
       tagged("codeTerminalSession", std::string(kSession) + R"(,"running":"true")"),
       "invalid type: string \"true\", expected a boolean"},
      {"session with a root", read,
       tagged("codeTerminalSession", std::string(kSession) + R"(,"running":true,"root":"/r")"),
       "unknown field `root`, expected `sessionId` or `running`"},
  });
}

// The worktree, agent run, verification and acceptance plans as the store
// reads them back: the project, policy, candidate and verification may be
// absent, null or past the array's end, which then fails at the risk that
// follows them.
TEST(CodeJsonTest, WorktreeAndAgentPlanForms) {
  const auto read = &json_test::read<Plan>;
  // Three identifiers in the order operation, plan, intent, as bare array values. They have to
  // match those in the object head below, as array rows expect the object's text.
  const std::string ids =
      R"("aaaaaaaa-0000-4000-8000-000000000002","00000000-0000-0000-0000-000000000000","11111111-2222-4333-8444-555555555555")";
  const std::string head =
      R"("operationId":"aaaaaaaa-0000-4000-8000-000000000002","planId":"00000000-0000-0000-0000-000000000000",)" +
      std::string(kIntent);
  const std::string tail =
      R"(,"risk":"localReversible","confirmation":"required","plannedAt":"2025-03-01T09:30:00Z")";
  // Ends with the closing bracket, so it can only come last. Its three values match the members of
  // the object tail.
  const std::string tail_array = R"(,"localReversible","required","2025-03-01T09:30:00Z"])";
  // The last parameter adds members between the command and the risk, the place of the candidate,
  // and has to start with a comma. By default nothing is added, which is the form the writer gives
  // when there is no candidate.
  const auto verify = [&](std::string_view repo, std::string_view name, std::string_view command,
                          std::string_view rest = "") {
    return tagged("codeAgentVerify", head + R"(,"capability":"code.agent.verify","repo":")" +
                                         std::string(repo) + R"(","name":")" + std::string(name) +
                                         R"(","command":")" + std::string(command) + "\"" +
                                         std::string(rest) + tail);
  };
  // Puts the optional members between the name and the risk, where the record declares them. With
  // an empty text it gives the plan without candidate and verification, the expected result of two
  // rows.
  const auto accept = [&](std::string_view rest) {
    return tagged("codeAgentAccept",
                  head + R"(,"capability":"code.agent.accept","repo":"/r","name":"a")" +
                      std::string(rest) + tail);
  };
  const std::string bare = verify("/r", "a", "make");
  const std::string words_17 = "a b c d e f g h i j k l m n o p q";
  // Required members follow the optional ones, so an array that stops early is reported at the
  // risk. A verification of seven values passes over the candidate and fails at 8; one of six
  // lacks the command itself and fails at 6. An acceptance fails at 8 with six values and with
  // seven, as candidate and verification are both passed over. A run of nine values and one with a
  // null policy as the tenth fail at 10 alike. A complete array must therefore hold null for the
  // absent members, unlike an intent, where they come last.
  json_test::expect_refusals({
      {"verify as an array", read,
       R"(["codeAgentVerify",)" + ids + R"(,"code.agent.verify","/r","a","make",null)" + tail_array,
       "= " + bare},
      {"verify with a null candidate", read, verify("/r", "a", "make", R"(,"candidate":null)"),
       "= " + bare},
      {"verify of seven values", read,
       R"(["codeAgentVerify",)" + ids + R"(,"code.agent.verify","/r","a","make"])",
       "invalid length 8, expected struct VerifyAgentPlan with 11 elements"},
      {"verify of six values", read,
       R"(["codeAgentVerify",)" + ids + R"(,"code.agent.verify","/r","a"])",
       "invalid length 6, expected struct VerifyAgentPlan with 11 elements"},
      {"verify in a relative repository", read, verify("r", "a", "make"),
       "code.workspace.not_absolute"},
      {"verify through two dots", read, verify("/r/..", "a", "make"),
       "code.workspace.escapes_root"},
      {"verify in a repository before a slash", read, verify("/r/", "a", "make"),
       "code.workspace.not_canonical"},
      {"verify a name in capitals", read, verify("/r", "A", "make"), "code.worktree.not_canonical"},
      {"verify a name after a hyphen", read, verify("/r", "-a", "make"),
       "code.worktree.not_canonical"},
      {"verify a name of 65", read, verify("/r", std::string(65, 'a'), "make"),
       "code.worktree.too_long"},
      {"verify seventeen words", read, verify("/r", "a", words_17),
       "code.agent.verify_command.not_canonical"},
      {"verify a command of 513", read, verify("/r", "a", std::string(513, 'm')),
       "code.agent.verify_command.too_long"},
      {"accept without candidate or verification", read, accept(""), "= " + accept("")},
      {"accept with both null", read, accept(R"(,"candidate":null,"verification":null)"),
       "= " + accept("")},
      {"accept a nil verification", read,
       accept(R"(,"verification":"00000000-0000-0000-0000-000000000000")"), "nil identity"},
      {"accept of six values", read,
       R"(["codeAgentAccept",)" + ids + R"(,"code.agent.accept","/r","a"])",
       "invalid length 8, expected struct AcceptAgentPlan with 11 elements"},
      {"accept of seven values", read,
       R"(["codeAgentAccept",)" + ids + R"(,"code.agent.accept","/r","a",null])",
       "invalid length 8, expected struct AcceptAgentPlan with 11 elements"},
      {"worktree plan without a project", read,
       R"(["codeWorktreeCreate",)" + ids + R"(,"code.worktree.create","/r","a",null)" + tail_array,
       "= " +
           tagged("codeWorktreeCreate",
                  head + R"(,"capability":"code.worktree.create","repo":"/r","name":"a")" + tail)},
      {"worktree plan of six values", read,
       R"(["codeWorktreeCreate",)" + ids + R"(,"code.worktree.create","/r","a"])",
       "invalid length 7, expected struct CreateWorktreePlan with 10 elements"},
      {"run of nine values, ending at its provider", read,
       R"(["codeAgentRun",)" + ids +
           R"(,"code.agent.run","55555555-0000-4000-8000-000000000000","/r","a","g","codex"])",
       "invalid length 10, expected struct RunAgentPlan with 13 elements"},
      {"run of ten values, ending at its policy", read,
       R"(["codeAgentRun",)" + ids +
           R"(,"code.agent.run","55555555-0000-4000-8000-000000000000","/r","a","g","codex",null])",
       "invalid length 10, expected struct RunAgentPlan with 13 elements"},
      {"accept with a command", read, accept(R"(,"command":"make")"),
       "unknown field `command`, expected one of `operationId`, `planId`, `intentId`, "
       "`capability`, `repo`, `name`, `candidate`, `verification`, `risk`, `confirmation`, "
       "`plannedAt`"},
  });
}

// Worktree names and repository paths at the edges of their rules, where the
// order of the checks decides the code.
TEST(CodeJsonTest, NameAndRepositoryCheckOrder) {
  const auto intent_read = &json_test::read<Intent>;
  const std::string intent = std::string(kIntent) + ",";
  const auto named = [&](std::string_view name) {
    return tagged("codeWorktreeCreate",
                  intent + R"("repo":"/r","name":")" + std::string(name) + "\"");
  };
  // Varies the repository with a fixed valid name, the counterpart of the helper above, so a
  // refusal can come only from the part a row changes.
  const auto repo = [&](std::string_view path) {
    return tagged("codeWorktreeCreate",
                  intent + R"("repo":")" + std::string(path) + R"(","name":"a")");
  };
  // Puts quotes around the goal and escapes nothing; a line feed is passed as a backslash and n,
  // which the JSON reader turns into one character.
  const auto goal = [&](std::string_view text) {
    return tagged("codeAgentRun", intent + R"("repo":"/r","name":"a","goal":")" +
                                      std::string(text) + R"(","provider":"codex")");
  };
  const std::string accepted = "= ";
  // Where a value breaks two rules, the code shows which is checked first. A name with a blank in
  // front and 65 letters is not canonical rather than too long. A relative repository of 1025
  // characters is too long rather than not absolute. A goal of 2500 + 1 + 2499 = 5000 characters
  // with a line feed is too long, although a workspace with a tab is refused for the tab. Only a
  // piece of exactly two dots counts as a way up, so /a/... and /a/..b are accepted.
  json_test::expect_refusals({
      {"a name after a blank", intent_read, named(" a"), "code.worktree.not_canonical"},
      {"a name before a hyphen", intent_read, named("a-"), "code.worktree.not_canonical"},
      {"a name with an underscore", intent_read, named("a_b"), "code.worktree.not_canonical"},
      {"65 letters after a blank", intent_read, named(" " + std::string(65, 'a')),
       "code.worktree.not_canonical"},
      {"a repository ending in a slash", intent_read, repo("/a/"), "code.workspace.not_canonical"},
      {"a repository before a blank", intent_read, repo("/a "), "code.workspace.not_canonical"},
      {"a relative repository", intent_read, repo("a/b"), "code.workspace.not_absolute"},
      {"a drive alone", intent_read, repo("C:"), "code.workspace.not_absolute"},
      {"a drive with a slash", intent_read, repo("C:/src"), accepted + repo("C:/src")},
      {"a piece of three dots", intent_read, repo("/a/..."), accepted + repo("/a/...")},
      {"a piece of two dots and letters", intent_read, repo("/a/..b"), accepted + repo("/a/..b")},
      {"a repository of 1025", intent_read, repo("/" + std::string(1024, 'r')),
       "code.workspace.too_long"},
      {"a goal with a line feed", intent_read, goal(R"(a\nb)"), "code.agent.goal.not_canonical"},
      {"a goal of blanks", intent_read, goal("   "), "code.agent.goal.empty"},
      {"a repository under the home sign", intent_read, repo("~/src"),
       "code.workspace.not_absolute"},
      {"a bare folder", intent_read, repo("src"), "code.workspace.not_absolute"},
      {"a relative repository of 1025", intent_read, repo(std::string(1025, 'r')),
       "code.workspace.too_long"},
      {"a name of three blanks", intent_read, named("   "), "code.worktree.not_canonical"},
      {"a goal after a blank", intent_read, goal(" g"), "code.agent.goal.not_canonical"},
      {"a goal of 5000 with a line feed", intent_read,
       goal(std::string(2500, 'g') + R"(\n)" + std::string(2499, 'g')), "code.agent.goal.too_long"},
      {"a provider in capitals", intent_read,
       tagged("codeAgentRun", intent + R"("repo":"/r","name":"a","goal":"g","provider":"Codex")"),
       "unknown variant `Codex`, expected one of `codex`, `claudeCode`, `openCode`, `kovaRuvov`"},
  });
}

// An acceptance stored as the array of its leading values: no candidate and
// no verification.
TEST(CodeJsonTest, AcceptIntentOfThreeValues) {
  // The record has five members after the kind and the array gives three. The last two may be left
  // off, and neither shows up in the written object, not even as null.
  json_test::expect_refusals({
      {"an acceptance of three values", &json_test::read<Intent>,
       R"(["codeAgentAccept","11111111-2222-4333-8444-555555555555","/r","a"])",
       "= " + tagged("codeAgentAccept", std::string(kIntent) + R"(,"repo":"/r","name":"a")")},
  });
}

// Every coding intent and projection refuses a key outside its list beside
// its tag, and names its keys in declaration order; so do the candidate and
// the run policy.
TEST(CodeJsonTest, IntentAndPlanEdgesOnEveryPath) {
  const auto intent = &json_test::read<Intent>;
  const auto plan = &json_test::read<Plan>;
  const std::string intent_id = std::string(kIntent);
  // Expected both for itself and for the same creation with a null project, since null is read as
  // no project and not written.
  const std::string creation = tagged("codeWorktreeCreate", intent_id + R"(,"repo":"/r","name":"a")");
  // Takes the intent and plan identifiers as parameters because they follow different rules: all
  // zeros is accepted for a plan and refused for an intent. The intent comes first here although
  // the plan stands first in the text, and two views of the same type would be swapped without a
  // compiler error.
  const auto close_plan = [](std::string_view intent_id_text, std::string_view plan_id) {
    return tagged("codeTerminalClose",
                  R"("operationId":"aaaaaaaa-0000-4000-8000-000000000002","planId":")" +
                      std::string(plan_id) + R"(","intentId":")" + std::string(intent_id_text) +
                      R"(","capability":"code.terminal.close",)" + std::string(kSession) +
                      R"(,"risk":"localReversible","confirmation":"notRequired",)"
                      R"("plannedAt":"2025-03-01T09:30:00Z")");
  };
  const std::string nil = "00000000-0000-0000-0000-000000000000";
  const std::string some = "11111111-2222-4333-8444-555555555555";
  // The record's keys are listed without the kind in "expected `intentId` or `root`", as the kind
  // has been taken out by then. Without a kind nothing else is looked at, so the message names
  // that field even though the other members are fine. The accepted plan also has an all-zero
  // session, which leaves the intent as the identifier that decides the last row.
  json_test::expect_refusals({
      {"a creation without project", intent, creation, "= " + creation},
      {"a creation in a null project", intent,
       tagged("codeWorktreeCreate", intent_id + R"(,"repo":"/r","name":"a","projectId":null)"),
       "= " + creation},
      {"an opening with a shell", intent,
       tagged("codeTerminalOpen", intent_id + R"(,"root":"/r","shell":"zsh")"),
       "unknown field `shell`, expected `intentId` or `root`"},
      {"an intent without kind", intent, "{" + intent_id + R"(,"root":"/r"})",
       "missing field `kind`"},
      {"an evidence kind as an intent", intent,
       tagged("codeTerminalOpened", intent_id + R"(,"root":"/r")"),
       "unknown variant `codeTerminalOpened`, expected one of `codeTerminalOpen`, "
       "`codeTerminalClose`, `codeWorktreeCreate`, `codeWorktreeRemove`, `codeAgentRun`, "
       "`codeAgentVerify`, `codeAgentAccept`"},
      {"an intent of a nil identity", intent,
       tagged("codeTerminalOpen", R"("intentId":")" + nil + R"(","root":"/r")"), "nil identity"},
      {"a plan of nil plan and session", plan, close_plan(some, nil),
       "= " + close_plan(some, nil)},
      {"a plan of a nil intent", plan, close_plan(nil, some), "nil identity"},
  });
}

TEST(CodeJsonTest, RecordKeyLists) {
  // Each row gives a record's name, its reader, its keys in declaration order and the kind that
  // selects it. The order matters beyond the messages: it is also the order of values in the array
  // form, so moving a key changes how stored arrays are read. The number of keys agrees with the
  // counts in the length errors, such as 13 for RunAgentPlan and 9 members less one for a terminal
  // plan without a root. The candidate and the policy have no kind, as they are read on their own
  // and not chosen by a tag.
  json_test::expect_key_lists({
      {"OpenTerminalIntent", &json_test::read<Intent>, {"intentId", "root"}, "codeTerminalOpen"},
      {"CloseTerminalIntent",
       &json_test::read<Intent>,
       {"intentId", "sessionId"},
       "codeTerminalClose"},
      {"CreateWorktreeIntent",
       &json_test::read<Intent>,
       {"intentId", "repo", "name", "projectId"},
       "codeWorktreeCreate"},
      {"RemoveWorktreeIntent",
       &json_test::read<Intent>,
       {"intentId", "repo", "name"},
       "codeWorktreeRemove"},
      {"RunAgentIntent",
       &json_test::read<Intent>,
       {"intentId", "repo", "name", "goal", "provider", "owned"},
       "codeAgentRun"},
      {"VerifyAgentIntent",
       &json_test::read<Intent>,
       {"intentId", "repo", "name", "command", "candidate"},
       "codeAgentVerify"},
      {"AcceptAgentIntent",
       &json_test::read<Intent>,
       {"intentId", "repo", "name", "candidate", "verification"},
       "codeAgentAccept"},
      {"TerminalSessionProjection",
       &json_test::read<Projection>,
       {"sessionId", "running"},
       "codeTerminalSession"},
      {"WorktreeProjection",
       &json_test::read<Projection>,
       {"name", "path", "present", "projectId"},
       "codeWorktree"},
      {"AgentRunProjection", &json_test::read<Projection>, {"name", "finished"}, "codeAgentRun"},
      {"AgentCheckProjection", &json_test::read<Projection>, {"name", "passed"}, "codeAgentCheck"},
      {"AgentMergeProjection", &json_test::read<Projection>, {"name", "merged"}, "codeAgentMerge"},
      {"OpenTerminalPlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "sessionId", "root", "risk",
        "confirmation", "plannedAt"},
       "codeTerminalOpen"},
      {"CloseTerminalPlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "sessionId", "risk", "confirmation",
        "plannedAt"},
       "codeTerminalClose"},
      {"CreateWorktreePlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "repo", "name", "projectId", "risk",
        "confirmation", "plannedAt"},
       "codeWorktreeCreate"},
      {"RemoveWorktreePlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "repo", "name", "risk", "confirmation",
        "plannedAt"},
       "codeWorktreeRemove"},
      {"RunAgentPlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "runId", "repo", "name", "goal",
        "provider", "owned", "risk", "confirmation", "plannedAt"},
       "codeAgentRun"},
      {"VerifyAgentPlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "repo", "name", "command", "candidate",
        "risk", "confirmation", "plannedAt"},
       "codeAgentVerify"},
      {"AcceptAgentPlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "repo", "name", "candidate",
        "verification", "risk", "confirmation", "plannedAt"},
       "codeAgentAccept"},
      {"OpenTerminalEffect", &json_test::read<Effect>, {"sessionId", "root"}, "codeTerminalOpen"},
      {"CloseTerminalEffect", &json_test::read<Effect>, {"sessionId"}, "codeTerminalClose"},
      {"CreateWorktreeEffect",
       &json_test::read<Effect>,
       {"repo", "name", "projectId"},
       "codeWorktreeCreate"},
      {"RemoveWorktreeEffect", &json_test::read<Effect>, {"repo", "name"}, "codeWorktreeRemove"},
      {"RunAgentEffect",
       &json_test::read<Effect>,
       {"runId", "repo", "name", "goal", "provider", "owned"},
       "codeAgentRun"},
      {"VerifyAgentEffect",
       &json_test::read<Effect>,
       {"repo", "name", "command", "candidate"},
       "codeAgentVerify"},
      {"AcceptAgentEffect",
       &json_test::read<Effect>,
       {"repo", "name", "candidate", "verification"},
       "codeAgentAccept"},
      {"TerminalOpenedEvidence",
       &json_test::read<Evidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "sessionId", "root", "shell",
        "alive"},
       "codeTerminalOpened"},
      {"TerminalClosedEvidence",
       &json_test::read<Evidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "sessionId"},
       "codeTerminalClosed"},
      {"CodeCandidate",
       &json_test::read<CodeCandidate>,
       {"base", "tree", "head", "targetHead", "targetRef"}},
      {"Policy",
       &json_test::read<Policy>,
       {"endpoint", "model", "steps", "verify", "resume", "atlas"}},
  });
}

}  // namespace
}  // namespace kova::contracts::coding
