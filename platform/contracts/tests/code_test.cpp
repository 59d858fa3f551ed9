// Code values: text rules, candidate and policy checks, plan bindings and
// matching rules.
#include "kova/contracts/code.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kova/contracts/json/code.h"
#include "kova/contracts/validation.h"

namespace kova::contracts::coding {
namespace code_test {

// Checks the code contracts from tables: a row names an input and its exact outcome, and a loop
// compares the two and prints the row on failure. Text rows go through verdict, which flattens a
// construction into "ok" or one error code. Struct rows copy a valid sample and change one field,
// so a refusal comes from that change. Binding rows write a whole plan as JSON, read it back and
// compare its digest in hex. Matching rows pair effects, evidence, projections and entities built
// by small helpers, which share one identifier and need text that the rules accept.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Runs T::try_new and puts both outcomes into one string, so accepted and refused inputs fit the
// same expected column. The text is taken by value because it is moved into try_new; T's error
// type needs a display overload.
template <class T>
std::string verdict(std::string text) {
  auto made = T::try_new(std::move(text));
  return made ? std::string("ok") : display(made.error());
}

// The input owns its bytes because some rows are built by repeat at run time. The expected value
// is only a view, so it must point at a literal that outlives the table.
struct TextCase {
  std::string input;
  std::string_view expected;
};

// The rows also fix which fault wins when a text has several. The last one has no leading
// separator, yet it is reported as too long and not as relative, so length is judged before the
// absolute form.
TEST(CodeValuesTest, WorkspacePathRule) {
  // In the length rows "к" takes two bytes: a slash and 1023 letters are 1024 characters in 2047
  // bytes and pass, while one letter more gives 1025 characters in 2049 bytes and fails. A drive
  // needs a letter and a separator, so "C:kova" and "1:\kova" are not absolute. Only a segment
  // that is exactly ".." escapes; "..x" is an ordinary name.
  const TextCase cases[] = {
      {"/home/user/src/kova", "ok"},
      {"C:\\src\\kova", "ok"},
      {"c:/src/kova", "ok"},
      {"\\\\server\\share\\kova", "ok"},
      {"src/kova", "code.workspace.not_absolute"},
      {"C:kova", "code.workspace.not_absolute"},
      {"1:\\kova", "code.workspace.not_absolute"},
      {"", "code.workspace.empty"},
      {"/home/user/src/", "code.workspace.not_canonical"},
      {"C:\\src\\", "code.workspace.not_canonical"},
      {"/", "code.workspace.not_canonical"},
      {"/home/user/src ", "code.workspace.not_canonical"},
      {"/home/\tuser", "code.workspace.not_canonical"},
      {"/home/../etc", "code.workspace.escapes_root"},
      {"C:\\src\\..\\etc", "code.workspace.escapes_root"},
      {"/home/..", "code.workspace.escapes_root"},
      {"/home/..x/y", "ok"},
      // A leading blank is not a separator.
      {" /home", "code.workspace.not_absolute"},
      {"/" + repeat("к", 1023), "ok"},
      {"/" + repeat("к", 1024), "code.workspace.too_long"},
      {repeat("к", 1025), "code.workspace.too_long"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(verdict<WorkspacePath>(c.input), c.expected) << c.input;
  }
}

// Three text types are held to the same kinds of fault, but each reports them under its own code
// prefix. A rule moved into shared code must therefore keep the prefix of the type that was being
// built.
TEST(CodeValuesTest, NameGoalAndCommandRules) {
  // A name holds 1 to 64 characters. The rows refuse capitals, underscores, blanks and Cyrillic
  // letters, and they accept a hyphen between letters but not at either end.
  const TextCase names[] = {
      {"fix-login", "ok"},
      {repeat("a", 64), "ok"},
      {repeat("a", 65), "code.worktree.too_long"},
      {"", "code.worktree.empty"},
      {"-fix", "code.worktree.not_canonical"},
      {"fix-", "code.worktree.not_canonical"},
      {"Fix", "code.worktree.not_canonical"},
      {"fix_login", "code.worktree.not_canonical"},
      {" fix", "code.worktree.not_canonical"},
      {"фикс", "code.worktree.not_canonical"},
  };
  for (const TextCase& c : names) {
    EXPECT_EQ(verdict<CodingName>(c.input), c.expected) << c.input;
  }
  // Blanks alone count as empty, while a blank before real text is not canonical, so emptiness has
  // to be decided before the check of the edges. The bound is hit with two-byte letters: 4096 of
  // them pass and 4097 do not.
  const TextCase goals[] = {
      {"Почини вход", "ok"},
      {"   ", "code.agent.goal.empty"},
      {"", "code.agent.goal.empty"},
      {"fix\nlogin", "code.agent.goal.not_canonical"},
      {"fix\tlogin", "code.agent.goal.not_canonical"},
      {" fix", "code.agent.goal.not_canonical"},
      {repeat("я", 4096), "ok"},
      {repeat("я", 4097), "code.agent.goal.too_long"},
  };
  for (const TextCase& c : goals) {
    EXPECT_EQ(verdict<AgentGoal>(c.input), c.expected) << c.input;
  }
  // Grows to sixteen one-letter words: the first "w" stands here and the loop adds fifteen more,
  // 31 bytes in all. That is far below the length bound, so the row with a seventeenth word can
  // fail only on the number of words.
  std::string sixteen = "w";
  for (int i = 1; i < 16; ++i) sixteen += " w";
  // Seventeen words are reported as not canonical, the same code as a trailing blank or a tab,
  // whereas 513 letters in a single word are too long. Word count and length are thus two separate
  // limits with separate codes.
  const TextCase commands[] = {
      {"ctest --output-on-failure", "ok"},
      {sixteen, "ok"},
      {sixteen + " w", "code.agent.verify_command.not_canonical"},
      {"", "code.agent.verify_command.empty"},
      {"make ", "code.agent.verify_command.not_canonical"},
      {"make\tall", "code.agent.verify_command.not_canonical"},
      {repeat("m", 512), "ok"},
      {repeat("m", 513), "code.agent.verify_command.too_long"},
  };
  for (const TextCase& c : commands) {
    EXPECT_EQ(verdict<VerifyCommand>(c.input), c.expected) << c.input;
  }
}

// A valid sample for other rows to alter. The four digests are 40 hex digits each and differ in
// their letter, so a check or a comparison that mixed up two fields would not go unnoticed.
CodeCandidate candidate() {
  return CodeCandidate{repeat("a", 40), repeat("b", 40), repeat("c", 40), repeat("d", 40),
                       "refs/heads/main"};
}

TEST(CodeValuesTest, CandidateIsValid) {
  struct Case {
    std::string_view name;
    CodeCandidate value;
    bool valid;
  };
  // Applies one change to a fresh copy of the sample and returns it. Because each call starts
  // anew, a row cannot inherit a change from the row above it.
  auto with = [](auto change) {
    CodeCandidate c = candidate();
    change(c);
    return c;
  };
  // A digest may have 40 or 64 digits in either case: "AB" 32 times gives 64 and passes, 41 digits
  // do not. The reference must start with "refs/heads/", which is 11 bytes, so 245 more bytes
  // reach the bound of 256 and 246 pass it.
  const Case cases[] = {
      {"plain", candidate(), true},
      {"64 upper-case digits", with([](CodeCandidate& c) { c.base = repeat("AB", 32); }), true},
      {"41 digits", with([](CodeCandidate& c) { c.tree = repeat("a", 41); }), false},
      {"not hex", with([](CodeCandidate& c) { c.head = repeat("g", 40); }), false},
      {"target head short", with([](CodeCandidate& c) { c.target_head = "abc"; }), false},
      {"bare prefix", with([](CodeCandidate& c) { c.target_ref = "refs/heads/"; }), true},
      {"tags", with([](CodeCandidate& c) { c.target_ref = "refs/tags/v1"; }), false},
      {"256 bytes", with([](CodeCandidate& c) { c.target_ref = "refs/heads/" + repeat("x", 245); }),
       true},
      {"257 bytes", with([](CodeCandidate& c) { c.target_ref = "refs/heads/" + repeat("x", 246); }),
       false},
      {"control", with([](CodeCandidate& c) { c.target_ref = "refs/heads/a\nb"; }), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.is_valid(), c.valid) << c.name;
  }
}

// The base for the policy rows, also used as an effect's policy in the matching rows. Its values
// are given by position, so a field inserted into Policy shifts them and this line must follow.
Policy policy() {
  return Policy{"https://llm.local/v1", "qwen/coder-7b", 8, std::nullopt, false, std::nullopt};
}

// The first row checks the unchanged sample. If that one fails, the refusals below it prove
// nothing, since they rely on the rest of the policy being valid.
TEST(CodeValuesTest, PolicyValid) {
  struct Case {
    std::string_view name;
    Policy value;
    bool valid;
  };
  auto with = [](auto change) {
    Policy p = policy();
    change(p);
    return p;
  };
  const Case cases[] = {
      {"plain", policy(), true},
      {"host only", with([](Policy& p) { p.endpoint = "https://llm.local"; }), true},
      {"http", with([](Policy& p) { p.endpoint = "http://llm.local/v1"; }), false},
      {"empty host", with([](Policy& p) { p.endpoint = "https:///v1"; }), false},
      {"bare scheme", with([](Policy& p) { p.endpoint = "https://"; }), false},
      {"user part", with([](Policy& p) { p.endpoint = "https://me@llm.local"; }), false},
      {"query", with([](Policy& p) { p.endpoint = "https://llm.local/?a=1"; }), false},
      {"fragment", with([](Policy& p) { p.endpoint = "https://llm.local/#a"; }), false},
      {"blank", with([](Policy& p) { p.endpoint = "https://llm.local/a b"; }), false},
      {"endpoint 256", with([](Policy& p) { p.endpoint = "https://" + repeat("h", 248); }), true},
      {"endpoint 257", with([](Policy& p) { p.endpoint = "https://" + repeat("h", 249); }), false},
      {"model empty", with([](Policy& p) { p.model = ""; }), false},
      {"model 64", with([](Policy& p) { p.model = repeat("m", 64); }), true},
      {"model 65", with([](Policy& p) { p.model = repeat("m", 65); }), false},
      {"model colon", with([](Policy& p) { p.model = "qwen:7b"; }), false},
      {"steps 0", with([](Policy& p) { p.steps = 0; }), false},
      {"steps 32", with([](Policy& p) { p.steps = 32; }), true},
      {"steps 33", with([](Policy& p) { p.steps = 33; }), false},
      {"atlas 64", with([](Policy& p) { p.atlas = repeat("aF", 32); }), true},
      {"atlas 63", with([](Policy& p) { p.atlas = repeat("a", 63); }), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.valid(), c.valid) << c.name;
  }
}

// ---------------------------------------------------------------- bindings

std::string plan_text(std::string_view kind, std::string_view capability, const std::string& middle,
                      std::string_view plan_id = "2") {
  // Joins the fixed members of a plan around those of one kind. The middle part is raw JSON
  // without a comma at either end, since both commas are added here. The plan_id text supplies
  // just the last digit of the identifier, so it has to be a single hex digit.
  return R"({"kind":")" + std::string(kind) +
         R"(","operationId":"aaaaaaaa-0000-4000-8000-000000000001","planId":"aaaaaaaa-0000-4000-8000-00000000000)" +
         std::string(plan_id) +
         R"(","intentId":"11111111-2222-4333-8444-555555555555","capability":")" +
         std::string(capability) + "\"," + middle +
         R"(,"risk":"localReversible","confirmation":"required","plannedAt":"2025-03-01T09:30:00.120Z"})";
}

// A plan that cannot be read yields "unreadable: " and the reader's error instead of a digest.
// That string can never equal 64 hex digits, so the comparison fails and shows why, without the
// need for a separate assertion.
std::string binding_of(const std::string& text) {
  auto plan = json::from_text<Plan>(text);
  if (!plan) return "unreadable: " + plan.error().text();
  return plan->request_binding().to_hex();
}

// The digests are fixed text, so a change to which members are bound, to their order or to their
// encoding fails here even if the code stays consistent with itself. The plans start as JSON,
// which puts the reader under test as well.
TEST(CodeBindingTest, GoldenDigests) {
  // The fragments from here to run are shared by several rows. They carry no outer comma, so rows
  // join them with "," and run, which embeds repo, has to come after it.
  const std::string repo = R"("repo":"/home/user/src/kova","name":"fix-login")";
  const std::string cand = R"("candidate":{"base":")" + repeat("a", 40) + R"(","tree":")" +
                           repeat("b", 40) + R"(","head":")" + repeat("c", 40) +
                           R"(","targetHead":")" + repeat("d", 40) +
                           R"(","targetRef":"refs/heads/main"})";
  const std::string verification = R"("verification":"44444444-5555-4666-8777-888888888888")";
  const std::string run = R"("runId":"55555555-0000-4000-8000-000000000000",)" + repo +
                          R"(,"goal":"Почини вход","provider":"claudeCode")";
  struct Case {
    std::string name;
    std::string plan;
    std::string_view digest;
  };
  // The two worktree.create rows expect the same digest with and without a project, so the project
  // is not part of the binding. The four agent.accept rows all differ: a candidate and a
  // verification each change the digest, alone and together. A run also binds its "owned" block.
  const Case cases[] = {
      {"terminal.open",
       plan_text(
           "codeTerminalOpen", "code.terminal.open",
           R"("sessionId":"66666666-0000-4000-8000-000000000000","root":"/home/user/src/kova")"),
       "5e3caa8496ab2afb2d97dc6c26618b99ae3b8ac8773abbc54f33c5ffc9d49b81"},
      {"terminal.close",
       plan_text("codeTerminalClose", "code.terminal.close",
                 R"("sessionId":"33333333-4444-4555-8666-777777777777")"),
       "39c759f1bff9633ebceb6a6ccb8b6f7d641b5a39c50609cd7cf6f48c0bfd1090"},
      {"worktree.create",
       plan_text("codeWorktreeCreate", "code.worktree.create",
                 repo + R"(,"projectId":"77777777-0000-4000-8000-000000000000")"),
       "bde17cf4f268d7fd18624459f0cddfca80f1f7651f29770f04fbf129de5f1ebf"},
      {"worktree.create without project",
       plan_text("codeWorktreeCreate", "code.worktree.create", repo),
       "bde17cf4f268d7fd18624459f0cddfca80f1f7651f29770f04fbf129de5f1ebf"},
      {"worktree.remove", plan_text("codeWorktreeRemove", "code.worktree.remove", repo),
       "8c189b0bdc354ccf42970322b086ee8f769c62e031df9d742d1dfbdcc8d777bf"},
      {"agent.run", plan_text("codeAgentRun", "code.agent.run", run),
       "bdf682a4db0b73183a9a264d4d32420db1edd162a8f8f4d78f496313e54581de"},
      {"agent.run owned",
       plan_text(
           "codeAgentRun", "code.agent.run",
           run +
               R"(,"owned":{"endpoint":"https://llm.local/v1","model":"qwen/coder-7b","steps":8,"verify":null,"resume":false})"),
       "22f969738a758bb7b182f83342a90b3896834112376433431558620fe03cd081"},
      {"agent.verify",
       plan_text("codeAgentVerify", "code.agent.verify",
                 repo + R"(,"command":"ctest --output-on-failure")"),
       "67349def70a6c543cd2b7de2d0325d322fec583e7096ad08b887a11e5ebb4c9f"},
      {"agent.verify candidate",
       plan_text("codeAgentVerify", "code.agent.verify",
                 repo + R"(,"command":"ctest --output-on-failure",)" + cand),
       "2125dff67c0a7eae665fe574d13100fe4fc124bbcd1d25f7f064860297154673"},
      {"agent.accept", plan_text("codeAgentAccept", "code.agent.accept", repo),
       "e7e78fe015ee16d1b61b3355357aa6cd0a3c394029117bf63dc46df1d20b2ad2"},
      {"agent.accept verification",
       plan_text("codeAgentAccept", "code.agent.accept", repo + "," + verification),
       "b7c6b4511aa48d21226de8d4427994b2cd12cbcae248af691fc82c438c5273a6"},
      {"agent.accept candidate",
       plan_text("codeAgentAccept", "code.agent.accept", repo + "," + cand),
       "c3f57e3909d29b3e2d7bda3bd4accec3ba12586330ee2f47817be49f5a3aa25c"},
      {"agent.accept both",
       plan_text("codeAgentAccept", "code.agent.accept", repo + "," + cand + "," + verification),
       "b07b5a1710fbbca9c5b5fd758327dd5119004928023e26cda2e126d9e2e72cfe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(binding_of(c.plan), c.digest) << c.name;
  }
}

// ---------------------------------------------------------------- matching

const Uuid kId = Uuid::parse_canonical("11111111-2222-4333-8444-555555555555").value();
// Differs from kId in the last digit only, so a comparison that stopped early would take the two
// for equal.
const Uuid kOther = Uuid::parse_canonical("11111111-2222-4333-8444-555555555556").value();

// Fills the members that start each evidence type, three times kId and time zero, and passes the
// rest on by position. Arguments go through a parameter pack into braces, where an int literal no
// longer counts as a constant and cannot initialise an unsigned member; hence literals such as 10u
// in the calls.
template <class E, class... Rest>
Evidence evidence(Rest&&... rest) {
  return Evidence{E{kId, kId, kId, *Timestamp::from_unix_millis(0), std::forward<Rest>(rest)...}};
}

// This helper and the two after it dereference the result of try_new without a check, so they may
// be given only text that the rules accept, such as "/r", "a" or "make".
WorkspacePath path(std::string_view text) {
  return *WorkspacePath::try_new(std::string(text));
}
CodingName name(std::string_view text) {
  return *CodingName::try_new(std::string(text));
}
VerifyCommand command(std::string_view text) {
  return *VerifyCommand::try_new(std::string(text));
}

TEST(CodeMatchingTest, EffectMatchesEvidence) {
  const TerminalSessionId session{kId};
  const auto repo = path("/r");
  const auto goal = *AgentGoal::try_new("g");
  // Equal to the sample candidate except for its reference, so the row that uses it shows that the
  // whole candidate is compared and not just the digests.
  CodeCandidate other = candidate();
  other.target_ref = "refs/heads/dev";
  struct Case {
    std::string_view name;
    Effect effect;
    Evidence evidence;
    bool matches;
  };
  // Matching asks whether the evidence answers the request, not whether all went well: a failed
  // check and an unmerged accept still match. An opened terminal is the exception, since the row
  // with false as its last value does not match. Optional values must agree on both sides, so a
  // project or a candidate present on one side only is a mismatch.
  const Case cases[] = {
      {"terminal alive", Effect{OpenTerminalEffect{session, repo}},
       evidence<TerminalOpenedEvidence>(session, repo, TerminalShell::Zsh, true), true},
      {"terminal dead", Effect{OpenTerminalEffect{session, repo}},
       evidence<TerminalOpenedEvidence>(session, repo, TerminalShell::Zsh, false), false},
      {"terminal other root", Effect{OpenTerminalEffect{session, repo}},
       evidence<TerminalOpenedEvidence>(session, path("/s"), TerminalShell::Zsh, true), false},
      {"close", Effect{CloseTerminalEffect{session}}, evidence<TerminalClosedEvidence>(session),
       true},
      {"close other", Effect{CloseTerminalEffect{session}},
       evidence<TerminalClosedEvidence>(TerminalSessionId{kOther}), false},
      {"worktree project both", Effect{CreateWorktreeEffect{repo, name("a"), kId}},
       evidence<WorktreeCreatedEvidence>(repo, name("a"), std::string("/w"), std::nullopt, kId),
       true},
      {"worktree project one side", Effect{CreateWorktreeEffect{repo, name("a"), kId}},
       evidence<WorktreeCreatedEvidence>(repo, name("a"), std::string("/w"), std::nullopt,
                                         std::nullopt),
       false},
      {"remove", Effect{RemoveWorktreeEffect{repo, name("a")}},
       evidence<WorktreeRemovedEvidence>(repo, name("a"), std::string("/w")), true},
      {"run", Effect{RunAgentEffect{kId, repo, name("a"), goal, AgentProvider::Codex, policy()}},
       evidence<AgentRanEvidence>(kId, repo, name("a"), AgentProvider::Codex, std::nullopt, false,
                                  std::nullopt),
       true},
      {"run other provider",
       Effect{RunAgentEffect{kId, repo, name("a"), goal, AgentProvider::Codex, std::nullopt}},
       evidence<AgentRanEvidence>(kId, repo, name("a"), AgentProvider::OpenCode, 0, true,
                                  std::nullopt),
       false},
      {"verify failed still matches",
       Effect{VerifyAgentEffect{repo, name("a"), command("make"), candidate()}},
       evidence<AgentVerifiedEvidence>(repo, name("a"), command("make"), candidate(), 2, false, 10u,
                                       false),
       true},
      {"verify other candidate",
       Effect{VerifyAgentEffect{repo, name("a"), command("make"), candidate()}},
       evidence<AgentVerifiedEvidence>(repo, name("a"), command("make"), other, 0, true, 1u, false),
       false},
      {"accept unmerged still matches",
       Effect{AcceptAgentEffect{repo, name("a"), std::nullopt, kId}},
       evidence<AgentAcceptedEvidence>(repo, name("a"), std::nullopt, std::nullopt, std::nullopt,
                                       false),
       true},
      {"accept candidate one side",
       Effect{AcceptAgentEffect{repo, name("a"), candidate(), std::nullopt}},
       evidence<AgentAcceptedEvidence>(repo, name("a"), std::nullopt, std::nullopt, std::nullopt,
                                       true),
       false},
      {"kind differs", Effect{CloseTerminalEffect{session}},
       evidence<WorktreeRemovedEvidence>(repo, name("a"), std::string("/w")), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.effect.matches_evidence(c.evidence), c.matches) << c.name;
  }
}

TEST(CodeMatchingTest, ProjectionsAndEntities) {
  const TerminalSessionId session{kId};
  const auto repo = path("/r");
  // These four values are named, not built inside the table, because several rows point to the
  // same one and the assertions after the loop use them again.
  const Evidence created =
      evidence<WorktreeCreatedEvidence>(repo, name("a"), std::string("/w"), std::nullopt, kId);
  const Evidence removed = evidence<WorktreeRemovedEvidence>(repo, name("a"), std::string("/w"));
  const Evidence verified = evidence<AgentVerifiedEvidence>(
      repo, name("a"), command("make"), std::nullopt, std::nullopt, false, 0u, false);
  const Evidence closed = evidence<TerminalClosedEvidence>(session);
  // Holds a pointer to one of the locals above, so those must stay alive as long as the table.
  struct Case {
    std::string_view name;
    const Evidence* evidence;
    Projection projection;
    bool matches;
  };
  // The path is not compared: "/elsewhere" still matches the evidence for "/w". Presence must be
  // true after a creation and false after a removal. The project counts for a creation only, so
  // the removal row matches although its projection names kId.
  const Case cases[] = {
      {"created", &created, Projection{WorktreeProjection{name("a"), "/w", true, kId}}, true},
      {"created other path", &created,
       Projection{WorktreeProjection{name("a"), "/elsewhere", true, kId}}, true},
      {"created not present", &created, Projection{WorktreeProjection{name("a"), "/w", false, kId}},
       false},
      {"created project differs", &created,
       Projection{WorktreeProjection{name("a"), "/w", true, std::nullopt}}, false},
      {"removed ignores project", &removed,
       Projection{WorktreeProjection{name("a"), "/x", false, kId}}, true},
      {"removed present", &removed,
       Projection{WorktreeProjection{name("a"), "/w", true, std::nullopt}}, false},
      {"check failed", &verified, Projection{AgentCheckProjection{name("a"), false}}, true},
      {"check said passed", &verified, Projection{AgentCheckProjection{name("a"), true}}, false},
      {"closed", &closed, Projection{TerminalSessionProjection{session, false}}, true},
      {"closed still running", &closed, Projection{TerminalSessionProjection{session, true}},
       false},
      {"kind differs", &closed, Projection{AgentRunProjection{name("a"), true}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.evidence->matches_projection(c.projection), c.matches) << c.name;
  }
  // Here the projection is derived from the evidence and compared whole. The check had not passed,
  // so its flag must come out false.
  EXPECT_EQ(verified.projection(), (Projection{AgentCheckProjection{name("a"), false}}));
  EXPECT_EQ(created.observed_entity(), (ObservedEntity{WorktreeEntity{name("a"), true}}));
  EXPECT_EQ(removed.observed_entity(), (ObservedEntity{WorktreeEntity{name("a"), false}}));

  struct EntityCase {
    std::string_view name;
    Projection projection;
    ObservedEntity entity;
    bool contains;
  };
  // The last row gives a run and a check the same name and flag. They are different alternatives
  // of their variants, so equal contents are not enough for one to contain the other.
  const EntityCase entity_cases[] = {
      {"worktree", Projection{WorktreeProjection{name("a"), "/w", true, kId}},
       ObservedEntity{WorktreeEntity{name("a"), true}}, true},
      {"worktree gone", Projection{WorktreeProjection{name("a"), "/w", true, kId}},
       ObservedEntity{WorktreeEntity{name("a"), false}}, false},
      {"session", Projection{TerminalSessionProjection{session, true}},
       ObservedEntity{TerminalSessionProjection{session, true}}, true},
      {"index differs", Projection{AgentRunProjection{name("a"), true}},
       ObservedEntity{AgentCheckProjection{name("a"), true}}, false},
  };
  for (const EntityCase& c : entity_cases) {
    EXPECT_EQ(c.projection.contains_observed_entity(c.entity), c.contains) << c.name;
  }
  // Closes the circle for each evidence value: the projection it derives must match it, and that
  // projection must contain the entity it derives. The variant index in the message tells which
  // kind failed.
  for (const Evidence* e : {&created, &removed, &verified, &closed}) {
    EXPECT_TRUE(e->matches_projection(e->projection())) << e->v.index();
    EXPECT_TRUE(e->projection().contains_observed_entity(e->observed_entity())) << e->v.index();
  }
}

}  // namespace code_test
}  // namespace kova::contracts::coding
