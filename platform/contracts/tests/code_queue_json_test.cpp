// Coding queue tasks, owned-agent checkpoints and proposals as JSON: exact
// texts both ways, and refusals.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract_test_values.h"
#include "kova/contracts/json/code_queue.h"
#include "record_json_checks.h"

namespace kova::contracts::coding {
namespace {

using json_test::expect_refusals;
using json_test::expect_round_trip;
using json_test::fill;
using json_test::Path;
using json_test::Refusal;
using test_values::at;
using test_values::uuid;

// This id is also spelled out inside kWorktreeIntent and in the terminal intents below, so a
// change here has to be repeated in those texts or the round trips stop matching.
const Uuid kIntentId = uuid("11111111-2222-4333-8444-555555555555");
const Uuid kOperationId = uuid("aaaaaaaa-0000-4000-8000-000000000002");
const Uuid kConfirmationId = uuid("cccccccc-0000-4000-8000-000000000001");

// The result of try_new is dereferenced without a check, so the literal has to satisfy the path
// rules: absolute, no trailing slash, no "..". The same path is written by hand in
// kWorktreeIntent, kTaskPattern and CheckpointText.
WorkspacePath repo() {
  return *WorkspacePath::try_new("/home/user/src/kova");
}
// Also dereferenced unchecked. The literal has to stay lower case and within 64 characters, as the
// worktree name cases near the end show.
CodingName worktree() {
  return *CodingName::try_new("fix-login");
}

// ---------------------------------------------------------------- tasks

constexpr std::string_view kWorktreeIntent =
    R"({"kind":"codeWorktreeCreate","intentId":"11111111-2222-4333-8444-555555555555","repo":"/home/user/src/kova","name":"fix-login"})";

// A task text with <REVISION>, <PRIORITY>, <PHASE> and <TAIL> (what follows
// "phase") to fill.
constexpr std::string_view kTaskPattern =
    R"({"revision":<REVISION>,"intent":<INTENT>,"workspace":"/home/user/src/kova","priority":<PRIORITY>,"phase":<PHASE><TAIL>})";

// Fills kTaskPattern with raw JSON fragments, so string values bring their own quotes and a caller
// can put a wrong type in any slot. The tail starts with its own comma, which lets a case drop
// keys after "phase" without leaving a stray separator. With no arguments the result is exactly
// what planning_task() writes. The intent comes last in the parameter list although it is second
// in the text, so a case that changes it has to repeat the earlier defaults.
std::string task_text(
    std::string revision = "1", std::string priority = R"("normal")",
    std::string phase = R"("planning")",
    std::string tail = R"(,"decision":null,"status":null,"cancelRequested":false)",
    std::string intent = std::string(kWorktreeIntent)) {
  return fill(std::string(kTaskPattern), {{"<REVISION>", std::move(revision)},
                                          {"<INTENT>", std::move(intent)},
                                          {"<PRIORITY>", std::move(priority)},
                                          {"<PHASE>", std::move(phase)},
                                          {"<TAIL>", std::move(tail)}});
}

// The value twin of task_text() with its defaults; the two have to change together. The fields are
// set by position: revision, intent, workspace, priority, phase, decision, status, cancel flag.
// The nullopt inside the intent leaves no key in kWorktreeIntent, while the task's own two
// nullopts are written as null.
Task planning_task() {
  return Task{1,
              Intent{CreateWorktreeIntent{kIntentId, repo(), worktree(), std::nullopt}},
              "/home/user/src/kova",
              QueuePriority::Normal,
              QueuePhase::Planning,
              std::nullopt,
              std::nullopt,
              false};
}

// Gives the reader for one type a plain function that the case tables can point to. The result is
// a single string: "= " followed by the JSON written back from the value when reading succeeds, or
// the error message when it fails.
std::string read_task(Path path, std::string_view text) {
  return json_test::read<Task>(path, text);
}

// The two empty optionals have to appear as explicit nulls. Leaving the keys out would break the
// exact text comparison, even though the reader accepts their absence.
TEST(CodeQueueJsonTest, TaskWithoutDecisionOrStatusWritesBothAsNull) {
  expect_round_trip(planning_task(), task_text(), "planning task");
}

TEST(CodeQueueJsonTest, TaskCarriesItsDecisionAndStatusInKeyOrder) {
  // The braces zero the whole array before byte 31 is set, so the binding written into the status
  // is the same on each run.
  RequestBinding::Bytes bytes{};
  bytes[31] = 0x01;
  // The descriptor sits inside the pending operation built below and repeats its operation id, the
  // id ending in 0003 and its capability, so the nested status describes one consistent operation.
  const ConfirmationDescriptor descriptor{kConfirmationId,
                                          kOperationId,
                                          uuid("aaaaaaaa-0000-4000-8000-000000000003"),
                                          Capability::CodeAgentRun,
                                          RiskClass::LocalReversible,
                                          at("2025-03-01T09:30:00Z"),
                                          at("2025-03-01T10:30:00Z"),
                                          ConfirmationPrompt::ApprovePlannedOperation};
  // Starting from the planning task keeps revision 1 and the worktree intent, which is why the
  // expected text below changes only the priority, phase and tail.
  Task task = planning_task();
  task.phase = QueuePhase::Queued;
  task.priority = QueuePriority::High;
  task.cancel_requested = true;
  task.decision = ConfirmationIntent{CancelIntent{kConfirmationId, kOperationId}};
  task.status = OperationStatusProjection{
      PendingOperation{kIntentId, kOperationId, uuid("aaaaaaaa-0000-4000-8000-000000000003"),
                       uuid("aaaaaaaa-0000-4000-8000-000000000004"), RequestBinding(bytes),
                       Capability::CodeAgentRun, OperationState::AwaitingConfirmation,
                       ConfirmationProjection{descriptor, ConfirmationStatus::Awaiting}}};
  // The nested records are written by their own writers, verbatim.
  const std::string text =
      task_text("1", R"("high")", R"("queued")",
                R"(,"decision":)" + json::to_json(*task.decision) + R"(,"status":)" +
                    json::to_json(*task.status) + R"(,"cancelRequested":true)");
  // The expected text takes its nested parts from to_json itself, so the round trip alone would
  // still pass if the shape of the decision changed. This check pins it by hand: the outer
  // "decision" key holds an object with its own "decision" tag, followed by a "payload" object.
  EXPECT_NE(text.find(R"("decision":{"decision":"cancel","payload":{"confirmationId":)"),
            std::string::npos)
      << text;
  expect_round_trip(task, text, "queued task");
}

// Each row holds a label, a reader, an input and the expected result string. A result starting
// with "= " means the input is accepted, and the rest is its rewritten form, which can differ from
// the input: a phase given as {"review":null} comes back as "review", and absent decision and
// status come back as nulls. Any other result is the exact refusal message.
TEST(CodeQueueJsonTest, TaskReadingRules) {
  // The order matters: the refusal for an unknown key lists the names in this sequence, which is
  // also the order of the positions in the array form.
  const std::string all_keys =
      "`revision`, `intent`, `workspace`, `priority`, `phase`, `decision`, `status`, "
      "`cancelRequested`";
  // An intent of a kind other than the worktree one. The reader takes it and writes it back
  // unchanged, because whether an intent may be queued is decided by valid(), not while reading.
  const std::string terminal_intent =
      R"({"kind":"codeTerminalOpen","intentId":"11111111-2222-4333-8444-555555555555","root":"/r"})";
  // The revision rows sit on both edges of u32: 0 and 4294967295 read, while -1 and 4294967296 are
  // refused as an invalid value. 1.5 is refused as an invalid type instead, since a floating point
  // number is not considered for range at all. The key "Revision" is reported as unknown rather
  // than "revision" as missing, so the unknown key is the error that surfaces when both apply.
  const std::vector<Refusal> cases = {
      {"priority norm", &read_task, task_text("1", R"("norm")"),
       "unknown variant `norm`, expected one of `low`, `normal`, `high`"},
      {"phase canceled", &read_task, task_text("1", R"("normal")", R"("canceled")"),
       "unknown variant `canceled`, expected one of `planning`, `review`, `queued`, `running`, "
       "`finished`, `interrupted`, `cancelled`"},
      {"phase cancelled", &read_task, task_text("1", R"("normal")", R"("cancelled")"),
       "= " + task_text("1", R"("normal")", R"("cancelled")")},
      {"phase as a one-key object", &read_task, task_text("1", R"("low")", R"({"review":null})"),
       "= " + task_text("1", R"("low")", R"("review")")},
      {"revision -1", &read_task, task_text("-1"), "invalid value: integer `-1`, expected u32"},
      {"revision 2^32", &read_task, task_text("4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {"revision 1.5", &read_task, task_text("1.5"),
       "invalid type: floating point `1.5`, expected u32"},
      {"revision 0 reads", &read_task, task_text("0"), "= " + task_text("0")},
      {"revision 4294967295 reads", &read_task, task_text("4294967295"),
       "= " + task_text("4294967295")},
      {"decision and status absent", &read_task,
       task_text("1", R"("normal")", R"("planning")", R"(,"cancelRequested":false)"),
       "= " + task_text()},
      {"a terminal intent reads", &read_task,
       task_text("1", R"("normal")", R"("planning")",
                 R"(,"decision":null,"status":null,"cancelRequested":false)", terminal_intent),
       "= " + task_text("1", R"("normal")", R"("planning")",
                        R"(,"decision":null,"status":null,"cancelRequested":false)",
                        terminal_intent)},
      {"key Revision", &read_task, fill(task_text(), {{R"("revision")", R"("Revision")"}}),
       "unknown field `Revision`, expected one of " + all_keys},
      {"no cancelRequested", &read_task,
       task_text("1", R"("normal")", R"("planning")", R"(,"decision":null,"status":null)"),
       "missing field `cancelRequested`"},
      {"no intent", &read_task,
       fill(task_text(), {{R"("intent":)" + std::string(kWorktreeIntent) + ",", ""}}),
       "missing field `intent`"},
      // The reader does not judge the workspace; the queue's check does.
      {"an empty workspace", &read_task,
       fill(task_text(), {{R"("workspace":"/home/user/src/kova")", R"("workspace":"")"}}),
       "= " + fill(task_text(), {{R"("workspace":"/home/user/src/kova")", R"("workspace":"")"}})},
      {"a relative workspace", &read_task,
       fill(task_text(), {{R"("workspace":"/home/user/src/kova")", R"("workspace":"src/kova")"}}),
       "= " + fill(task_text(),
                   {{R"("workspace":"/home/user/src/kova")", R"("workspace":"src/kova")"}})},
      {"a string", &read_task, R"("task")", R"(invalid type: string "task", expected struct Task)"},
      {"array form", &read_task,
       R"([1,)" + std::string(kWorktreeIntent) +
           R"(,"/home/user/src/kova","normal","planning",null,null,false])",
       "= " + task_text()},
  };
  expect_refusals(cases);
}

// Separates the two stages: parsing succeeds for a terminal intent, and the refusal comes only
// from valid(). Code that takes tasks from JSON therefore has to call valid() as well.
TEST(CodeQueueJsonTest, TerminalIntentReadsButIsNotQueueable) {
  const auto task = json::from_text<Task>(task_text(
      "1", R"("normal")", R"("planning")",
      R"(,"decision":null,"status":null,"cancelRequested":false)",
      R"({"kind":"codeTerminalClose","intentId":"11111111-2222-4333-8444-555555555555","sessionId":"00000000-0000-0000-0000-000000000000"})"));
  // An ASSERT, not an EXPECT, because the next line dereferences the task and must not run when
  // the read has failed.
  ASSERT_TRUE(task) << task.error().text();
  EXPECT_FALSE(task->valid());
}

// ---------------------------------------------------------------- proposals

std::string read_proposal(Path path, std::string_view text) {
  return json_test::read<Proposal>(path, text);
}

// Covers each tool with the tag written first and the payload keys after it; "check" has no
// payload and is written as the tag alone. An absent digest is written as null, and a write with
// empty content stays a valid value.
TEST(CodeQueueJsonTest, EveryProposalRoundTrips) {
  struct Case {
    Proposal proposal;
    std::string text;
  };
  // The "\n" in the values is a real newline, while in the raw string texts it is a backslash and
  // an n, which is the JSON escape the writer has to produce.
  const Case cases[] = {
      {{Proposal::List{"src"}}, R"({"tool":"list","directory":"src"})"},
      {{Proposal::Read{"src/login.cpp"}}, R"({"tool":"read","path":"src/login.cpp"})"},
      {{Proposal::Search{"check_password"}}, R"({"tool":"search","text":"check_password"})"},
      {{Proposal::Context{"where is the session kept"}},
       R"({"tool":"context","query":"where is the session kept"})"},
      {{Proposal::Write{"src/new.cpp", std::nullopt, "int x;\n"}},
       R"({"tool":"write","path":"src/new.cpp","before_sha256":null,"content":"int x;\n"})"},
      {{Proposal::Write{"src/login.cpp", std::string(64, 'e'), ""}},
       R"({"tool":"write","path":"src/login.cpp","before_sha256":")" + std::string(64, 'e') +
           R"(","content":""})"},
      {{Proposal::Check{}}, R"({"tool":"check"})"},
      {{Proposal::Finish{"Fixed the login"}}, R"({"tool":"finish","summary":"Fixed the login"})"},
  };
  for (const Case& c : cases) expect_round_trip(c.proposal, c.text, c.text);
}

// The tag may stand anywhere in an object but has to be the first element of an array. Lengths in
// the array refusals do not count the tag: ["write","a","b"] has length 2 where 3 are needed, and
// ["check",null] has length 1 where 0 are. The tag is likewise left out of the expected keys, so
// an extra key on "read" is answered with `path` alone. "check" is the lenient one: it accepts
// unknown keys in an object but no further element in an array.
TEST(CodeQueueJsonTest, ProposalReadingRules) {
  // Shared by the object without a digest and the array with an explicit null. Only the object
  // form may leave the digest out, because an array without it would shift the content into the
  // digest's place.
  const std::string write = R"(= {"tool":"write","path":"a","before_sha256":null,"content":"b"})";
  const std::vector<Refusal> cases = {
      {"write without a digest", &read_proposal, R"({"tool":"write","path":"a","content":"b"})",
       write},
      {"write in array form", &read_proposal, R"(["write","a",null,"b"])", write},
      {"write in array form without the digest", &read_proposal, R"(["write","a","b"])",
       "invalid length 2, expected struct variant Proposal::Write with 3 elements"},
      {"tag after the payload", &read_proposal, R"({"path":"a","tool":"read"})",
       R"(= {"tool":"read","path":"a"})"},
      {"read in array form", &read_proposal, R"(["read","a"])", R"(= {"tool":"read","path":"a"})"},
      {"empty path", &read_proposal, R"({"tool":"read","path":""})",
       R"(= {"tool":"read","path":""})"},
      {"read with a second key", &read_proposal, R"({"tool":"read","path":"a","extra":1})",
       "unknown field `extra`, expected `path`"},
      {"write with a camel-case digest key", &read_proposal,
       R"({"tool":"write","path":"a","beforeSha256":null,"content":"b"})",
       "unknown field `beforeSha256`, expected one of `path`, `before_sha256`, `content`"},
      {"check ignores other keys", &read_proposal, R"({"tool":"check","extra":1})",
       R"(= {"tool":"check"})"},
      {"check in array form", &read_proposal, R"(["check"])", R"(= {"tool":"check"})"},
      {"check with an element", &read_proposal, R"(["check",null])",
       "invalid length 1, expected 0 elements in sequence"},
      {"tag in another case", &read_proposal, R"({"tool":"Read","path":"a"})",
       "unknown variant `Read`, expected one of `list`, `read`, `search`, `context`, `write`, "
       "`check`, `finish`"},
      {"no tag", &read_proposal, R"({"path":"a"})", "missing field `tool`"},
      {"empty array", &read_proposal, R"([])", "missing field `tool`"},
      {"finish without summary", &read_proposal, R"({"tool":"finish"})", "missing field `summary`"},
      {"finish with a capitalised key", &read_proposal, R"({"tool":"finish","Summary":"x"})",
       "unknown field `Summary`, expected `summary`"},
      {"a bare string", &read_proposal, R"("read")",
       R"(invalid type: string "read", expected internally tagged enum Proposal)"},
      {"null", &read_proposal, "null",
       "invalid type: null, expected internally tagged enum Proposal"},
  };
  expect_refusals(cases);
  // A number never names a variant in JSON text (a buffered value, which
  // is not read from text, may count variants by position).
  expect_refusals({{"numeric tag", &read_proposal, R"({"tool":1,"path":"a"})",
                    "invalid type: integer `1`, expected variant identifier"}},
                  {Path::Text, Path::Value});
  // Repeated keys exist only in JSON text.
  const std::vector<Refusal> repeated = {
      {"tag twice", &read_proposal, R"({"tool":"read","tool":"read","path":"a"})",
       "duplicate field `tool`"},
      {"summary twice", &read_proposal, R"({"tool":"finish","summary":"x","summary":"x"})",
       "duplicate field `summary`"},
  };
  expect_refusals(repeated, {Path::Text});
}

// ---------------------------------------------------------------- checkpoints

constexpr std::string_view kCheckpointPattern =
    R"({"version":<VERSION>,"revision":1,"goal":"Fix the login","repo":<REPO>,"name":<NAME>,"phase":<PHASE>,"steps":0<PENDING>,"messages":<MESSAGES>})";

// Builds the text of a ready checkpoint with one part changed at a time. The members are raw JSON
// fragments, so strings include their quotes. Revision, goal and steps are fixed in the pattern;
// cases that vary those replace parts of the finished text instead.
struct CheckpointText {
  std::string version = "1";
  std::string repo = R"("/home/user/src/kova")";
  std::string name = R"("fix-login")";
  std::string phase = R"("ready")";
  // The leading comma belongs to this fragment, so clearing it removes the key and leaves the
  // object well formed.
  std::string pending = R"(,"pending":null)";
  std::string messages = "[]";

  [[nodiscard]] std::string text() const {
    return fill(std::string(kCheckpointPattern), {{"<VERSION>", version},
                                                  {"<REPO>", repo},
                                                  {"<NAME>", name},
                                                  {"<PHASE>", phase},
                                                  {"<PENDING>", pending},
                                                  {"<MESSAGES>", messages}});
  }
};

std::string read_checkpoint(Path path, std::string_view text) {
  return json_test::read<Checkpoint>(path, text);
}

// Compares two full checkpoints in both directions, one with a pending proposal and messages and
// one with neither. The second shows that an empty pending is written as null and an empty message
// list as [], so the nine keys are present either way.
TEST(CodeQueueJsonTest, CheckpointWritesSnakeCaseNames) {
  const Checkpoint prepared{
      1,
      3,
      "Fix the login",
      repo(),
      worktree(),
      CheckpointPhase::ToolPrepared,
      2,
      Proposal{Proposal::Write{"src/login.cpp", std::nullopt, "int main() {}\n"}},
      {Message{MessageRole::User, "Fix the login"},
       Message{MessageRole::Assistant, "Reading src/login.cpp"}}};
  expect_round_trip(
      prepared,
      R"({"version":1,"revision":3,"goal":"Fix the login","repo":"/home/user/src/kova","name":"fix-login","phase":"tool_prepared","steps":2,"pending":{"tool":"write","path":"src/login.cpp","before_sha256":null,"content":"int main() {}\n"},"messages":[{"role":"user","content":"Fix the login"},{"role":"assistant","content":"Reading src/login.cpp"}]})",
      "tool_prepared");

  // Has the same version, goal, repo and name as the first, but no pending proposal and no
  // messages.
  const Checkpoint reviewing{
      1, 4, "Fix the login", repo(), worktree(), CheckpointPhase::AwaitingReview, 32, std::nullopt,
      {}};
  expect_round_trip(
      reviewing,
      R"({"version":1,"revision":4,"goal":"Fix the login","repo":"/home/user/src/kova","name":"fix-login","phase":"awaiting_review","steps":32,"pending":null,"messages":[]})",
      "awaiting_review");

  // Pins the written name of each listed phase directly, including Stopped and Blocked, which the
  // two checkpoints above do not use. The expected texts keep their quotes because to_json returns
  // a JSON string.
  const std::pair<CheckpointPhase, std::string_view> phases[] = {
      {CheckpointPhase::Ready, R"("ready")"},
      {CheckpointPhase::ToolPrepared, R"("tool_prepared")"},
      {CheckpointPhase::AwaitingReview, R"("awaiting_review")"},
      {CheckpointPhase::Stopped, R"("stopped")"},
      {CheckpointPhase::Blocked, R"("blocked")"},
  };
  for (const auto& [phase, text] : phases) EXPECT_EQ(json::to_json(phase), text);
}

// Reading is looser than writing in form but not in spelling: pending may be absent, a phase may
// be a one-key object and records may be arrays, yet names have to match exactly, so "Ready" and
// "toolPrepared" are refused. Version 2 reads, which shows that the reader checks only that the
// number fits u16.
TEST(CodeQueueJsonTest, CheckpointReadingRules) {
  // The rewritten form of the default checkpoint, expected from several inputs that differ in form
  // but carry the same values.
  const std::string ready = "= " + CheckpointText{}.text();
  // Each call edits a fresh CheckpointText, so a change made for one row cannot reach another. The
  // parameter is auto so that a different lambda can be passed each time.
  const auto with = [](auto change) {
    CheckpointText text;
    change(text);
    return text.text();
  };
  // 65536 is one past the u16 maximum and is refused by value, not by type. In the array form
  // without pending, the [] meant for the messages lands in the eighth place and is read as a
  // proposal in array form. An empty proposal array has no tag, so the message is "missing field
  // `tool`" and says nothing about the checkpoint's length.
  const std::vector<Refusal> cases = {
      {"pending absent", &read_checkpoint, with([](auto& t) { t.pending.clear(); }), ready},
      {"phase as a one-key object", &read_checkpoint,
       with([](auto& t) { t.phase = R"({"ready":null})"; }), ready},
      {"phase Ready", &read_checkpoint, with([](auto& t) { t.phase = R"("Ready")"; }),
       "unknown variant `Ready`, expected one of `ready`, `tool_prepared`, `awaiting_review`, "
       "`stopped`, `blocked`"},
      {"phase READY", &read_checkpoint, with([](auto& t) { t.phase = R"("READY")"; }),
       "unknown variant `READY`, expected one of `ready`, `tool_prepared`, `awaiting_review`, "
       "`stopped`, `blocked`"},
      {"phase toolPrepared", &read_checkpoint, with([](auto& t) { t.phase = R"("toolPrepared")"; }),
       "unknown variant `toolPrepared`, expected one of `ready`, `tool_prepared`, "
       "`awaiting_review`, `stopped`, `blocked`"},
      {"version 65536", &read_checkpoint, with([](auto& t) { t.version = "65536"; }),
       "invalid value: integer `65536`, expected u16"},
      {"version -1", &read_checkpoint, with([](auto& t) { t.version = "-1"; }),
       "invalid value: integer `-1`, expected u16"},
      {"version 1.5", &read_checkpoint, with([](auto& t) { t.version = "1.5"; }),
       "invalid type: floating point `1.5`, expected u16"},
      {"version 2 reads", &read_checkpoint, with([](auto& t) { t.version = "2"; }),
       "= " + with([](auto& t) { t.version = "2"; })},
      {"a tenth key", &read_checkpoint,
       fill(CheckpointText{}.text(), {{R"(,"messages")", R"(,"state":"ready","messages")"}}),
       "unknown field `state`, expected one of `version`, `revision`, `goal`, `repo`, `name`, "
       "`phase`, `steps`, `pending`, `messages`"},
      {"no goal", &read_checkpoint,
       fill(CheckpointText{}.text(), {{R"("goal":"Fix the login",)", ""}}), "missing field `goal`"},
      {"messages in both forms", &read_checkpoint, with([](auto& t) {
         // The first message has its keys in reverse order and the second is positional; both are
         // accepted in the same list.
         t.messages = R"([{"content":"hi","role":"user"},["assistant","hello"]])";
       }),
       "= " + with([](auto& t) {
         // Whatever form a message arrived in, it is written back as an object with the role
         // first.
         t.messages = R"([{"role":"user","content":"hi"},{"role":"assistant","content":"hello"}])";
       })},
      {"a system message", &read_checkpoint,
       with([](auto& t) { t.messages = R"([{"role":"system","content":"hi"}])"; }),
       "unknown variant `system`, expected `user` or `assistant`"},
      {"a message with a third key", &read_checkpoint,
       with([](auto& t) { t.messages = R"([{"role":"user","content":"hi","at":1}])"; }),
       "unknown field `at`, expected `role` or `content`"},
      {"array form", &read_checkpoint,
       R"([1,1,"Fix the login","/home/user/src/kova","fix-login","ready",0,null,[]])", ready},
      // The array form has no optional element: the eighth is pending.
      {"array form without messages", &read_checkpoint,
       R"([1,1,"Fix the login","/home/user/src/kova","fix-login","ready",0,null])",
       "invalid length 8, expected struct Checkpoint with 9 elements"},
      {"array form without pending", &read_checkpoint,
       R"([1,1,"Fix the login","/home/user/src/kova","fix-login","ready",0,[]])",
       "missing field `tool`"},
  };
  expect_refusals(cases);
  // A tenth element is refused on every path, each in the words of its reader.
  const std::string ten =
      R"([1,1,"Fix the login","/home/user/src/kova","fix-login","ready",0,null,[],null])";
  // The text reader takes its nine elements and then meets more input where the array should
  // close, so it cannot report a total. The other two paths hold the complete array and name its
  // length, 10.
  EXPECT_EQ(read_checkpoint(Path::Text, ten), "trailing characters");
  EXPECT_EQ(read_checkpoint(Path::Value, ten),
            "invalid length 10, expected fewer elements in array");
  EXPECT_EQ(read_checkpoint(Path::Buffered, ten),
            "invalid length 10, expected 9 elements in sequence");
}

// The repo and name are validated while the checkpoint is read, and a failure yields the bare rule
// code instead of a reader message. A task's workspace differs: it is read as given, even when
// empty or relative.
TEST(CodeQueueJsonTest, CheckpointRepoAndNameAreRefusedWithTheirRuleCodes) {
  // Adds the quotes but escapes nothing, so the argument must not contain a quote or a backslash.
  const auto with_repo = [](std::string repo) {
    CheckpointText text;
    text.repo = "\"" + repo + "\"";
    return text.text();
  };
  const auto with_name = [](std::string name) {
    CheckpointText text;
    text.name = "\"" + name + "\"";
    return text.text();
  };
  // The lengths count the whole value: "/" plus 1024 letters makes 1025 characters, which is too
  // long, while a name passes at 64 characters and fails at 65. A drive letter counts as absolute
  // even without a leading slash. A path with ".." gets its own code, separate from the one for a
  // trailing slash.
  const std::vector<Refusal> cases = {
      {"relative repo", &read_checkpoint, with_repo("home/user/src"),
       "code.workspace.not_absolute"},
      {"repo ending in a slash", &read_checkpoint, with_repo("/home/user/src/"),
       "code.workspace.not_canonical"},
      {"repo with ..", &read_checkpoint, with_repo("/home/user/../etc"),
       "code.workspace.escapes_root"},
      {"empty repo", &read_checkpoint, with_repo(""), "code.workspace.empty"},
      {"repo of 1025 characters", &read_checkpoint, with_repo("/" + std::string(1024, 'r')),
       "code.workspace.too_long"},
      {"drive-letter repo", &read_checkpoint, with_repo("C:/src/kova"),
       "= " + with_repo("C:/src/kova")},
      {"name with an upper-case letter", &read_checkpoint, with_name("Fix-login"),
       "code.worktree.not_canonical"},
      {"name of 65 characters", &read_checkpoint, with_name(std::string(65, 'n')),
       "code.worktree.too_long"},
      {"name of 64 characters", &read_checkpoint, with_name(std::string(64, 'n')),
       "= " + with_name(std::string(64, 'n'))},
      {"empty name", &read_checkpoint, with_name(""), "code.worktree.empty"},
  };
  expect_refusals(cases);
}

// The checkpoint's counters at their widths, its message list and the keys
// of both records, on every path.
TEST(CodeQueueJsonTest, CheckpointCountersMessagesAndKeysOnEveryPath) {
  // Swaps a literal piece of the default checkpoint text, so the first argument has to match that
  // text character for character, punctuation included.
  const auto with = [](std::string_view from, std::string_view to) {
    return fill(CheckpointText{}.text(), {{from, std::string(to)}});
  };
  const auto message = &json_test::read<Message>;
  // Takes the repo as finished JSON, quotes and escapes included, unlike with_repo above. The
  // literal used below decodes to \\server\src, and the writer has to restore the same escapes.
  const auto windows_repo = [](std::string repo) {
    CheckpointText text;
    text.repo = std::move(repo);
    return text.text();
  };
  expect_refusals({
      {"revision of u32", &read_checkpoint, with(R"("revision":1)", R"("revision":4294967295)"),
       "= " + with(R"("revision":1)", R"("revision":4294967295)")},
      {"revision past u32", &read_checkpoint, with(R"("revision":1)", R"("revision":4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {"negative steps", &read_checkpoint, with(R"("steps":0)", R"("steps":-1)"),
       "invalid value: integer `-1`, expected u32"},
      {"steps with an exponent", &read_checkpoint, with(R"("steps":0)", R"("steps":1e1)"),
       "invalid type: floating point `10.0`, expected u32"},
      {"goal as a number", &read_checkpoint, with(R"("goal":"Fix the login")", R"("goal":7)"),
       "invalid type: integer `7`, expected a string"},
      {"messages as a map", &read_checkpoint, with(R"("messages":[])", R"("messages":{})"),
       "invalid type: map, expected a sequence"},
      {"messages null", &read_checkpoint, with(R"("messages":[])", R"("messages":null)"),
       "invalid type: null, expected a sequence"},
      {"no messages", &read_checkpoint, with(R"(,"messages":[])", ""), "missing field `messages`"},
      {"a repo under two backslashes", &read_checkpoint, windows_repo(R"("\\\\server\\src")"),
       "= " + windows_repo(R"("\\\\server\\src")")},
      {"a message by position", message, R"(["assistant","Готово"])",
       R"(= {"role":"assistant","content":"Готово"})"},
      {"a message of one value", message, R"(["user"])",
       "invalid length 1, expected struct Message with 2 elements"},
      {"a message in another case", message, R"({"role":"User","content":"hi"})",
       "unknown variant `User`, expected `user` or `assistant`"},
      {"a message role as a one-key object", message, R"({"role":{"user":null},"content":""})",
       R"(= {"role":"user","content":""})"},
      {"a message without content", message, R"({"role":"user"})", "missing field `content`"},
  });
  // The checkpoint keys follow the order of the array form, so a new field affects this list, the
  // positional texts and the unknown-field messages together.
  json_test::expect_key_lists({
      {"Checkpoint",
       &json_test::read<Checkpoint>,
       {"version", "revision", "goal", "repo", "name", "phase", "steps", "pending", "messages"}},
      {"Message", &json_test::read<Message>, {"role", "content"}},
  });
  // A repeated key is refused where the text reader meets it.
  const std::string twice = with(R"("steps":0)", R"("steps":0,"steps":1)");
  // Works out the column reported for the repeated key, that of its closing quote. The second key
  // opens at offset 123, counted from zero; adding the 7 characters of "steps" with its quotes
  // gives 130, the closing quote's column counted from one. Deriving it keeps the test right if
  // the default values before it change length.
  const std::size_t second = twice.find(R"("steps":1)") + std::string_view(R"("steps")").size();
  // Uses read_text because the expected message includes the line and column, which the messages
  // in the case tables do not carry.
  EXPECT_EQ(json_test::read_text<Checkpoint>(twice),
            "duplicate field `steps` at line 1 column " + std::to_string(second));
}

}  // namespace
}  // namespace kova::contracts::coding
