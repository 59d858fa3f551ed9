// Coding queue tasks and owned-agent checkpoints: what each record may hold
// before the store keeps it.
#include "kova/contracts/code_queue.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "callable_ref.h"
#include "contract_test_values.h"
#include "kova/contracts/json/code_queue.h"

namespace kova::contracts::coding {
namespace code_queue_test {

using test_values::at;
using test_values::repeat;
using test_values::uuid;

// Checks which coding queue tasks and agent checkpoints valid() accepts. The helpers build a
// record known to be good, a case then changes one part of it, and the test compares valid() with
// the expected answer. The status, decision and intent helpers share the fixed ids below, so their
// results agree by default and a case has to create a mismatch on purpose. The two size tests
// instead measure a record's JSON text, pad one string until the text is exactly at the cap, and
// then push it over by one byte.
const Uuid kIntentId = uuid("11111111-2222-4333-8444-555555555555");
const Uuid kOperationId = uuid("aaaaaaaa-0000-4000-8000-000000000002");
const Uuid kPlanId = uuid("aaaaaaaa-0000-4000-8000-000000000003");
const Uuid kEffectId = uuid("aaaaaaaa-0000-4000-8000-000000000004");
const Uuid kConfirmationId = uuid("cccccccc-0000-4000-8000-000000000001");
// Differs from the ids above, so putting it in place of one of them breaks exactly that link
// between intent, status and decision.
const Uuid kOtherId = uuid("dddddddd-0000-4000-8000-000000000009");

// The result of try_new is dereferenced directly, so the literal has to be one that it accepts;
// the same holds for the other try_new calls here.
WorkspacePath repo() {
  return *WorkspacePath::try_new("/home/user/src/kova");
}
CodingName worktree() {
  return *CodingName::try_new("fix-login");
}

// Gives the same bytes on each call, so statuses built separately carry equal bindings.
RequestBinding binding() {
  RequestBinding::Bytes bytes{};
  bytes[0] = 0x5a;
  return RequestBinding(bytes);
}

// With the default id the intent belongs to the statuses built below; passing another id gives a
// task whose status is about a different intent.
Intent run_agent(const Uuid& intent_id = kIntentId) {
  return Intent{RunAgentIntent{intent_id, repo(), worktree(), *AgentGoal::try_new("Fix the login"),
                               AgentProvider::KovaRuvov, std::nullopt}};
}

// One intent of each kind, in variant order.
std::vector<Intent> every_kind() {
  // The order matters to callers: tests take the create-worktree intent as element 2, and the
  // queueable table is indexed by position. A kind inserted in the middle shifts both.
  return {
      Intent{OpenTerminalIntent{kIntentId, repo()}},
      Intent{CloseTerminalIntent{kIntentId, TerminalSessionId{kOtherId}}},
      Intent{CreateWorktreeIntent{kIntentId, repo(), worktree(), std::nullopt}},
      Intent{RemoveWorktreeIntent{kIntentId, repo(), worktree()}},
      run_agent(),
      Intent{VerifyAgentIntent{kIntentId, repo(), worktree(), *VerifyCommand::try_new("make test"),
                               std::nullopt}},
      Intent{AcceptAgentIntent{kIntentId, repo(), worktree(), std::nullopt, std::nullopt}},
  };
}

// A pending "code.agent.run" operation of kIntentId whose confirmation is
// awaiting (state awaitingConfirmation) or confirmed (state prepared): both
// pass the status's own check.
OperationStatusProjection agent_status(ConfirmationStatus confirmation) {
  // The operation state follows the confirmation, so the pair stays consistent: Awaiting gives
  // AwaitingConfirmation, and Confirmed gives Prepared.
  const bool awaiting = confirmation == ConfirmationStatus::Awaiting;
  // Operation id, plan id and capability repeat those of the operation that will hold this
  // descriptor. Change them in both places, or the status may no longer pass its own check.
  const ConfirmationDescriptor descriptor{kConfirmationId,
                                          kOperationId,
                                          kPlanId,
                                          Capability::CodeAgentRun,
                                          RiskClass::LocalReversible,
                                          at("2025-03-01T09:30:00Z"),
                                          at("2025-03-01T10:30:00Z"),
                                          ConfirmationPrompt::ApprovePlannedOperation};
  return OperationStatusProjection{PendingOperation{
      kIntentId, kOperationId, kPlanId, kEffectId, binding(), Capability::CodeAgentRun,
      awaiting ? OperationState::AwaitingConfirmation : OperationState::Prepared,
      ConfirmationProjection{descriptor, confirmation}}};
}

// A prepared "code.worktree.create" operation, which needs no confirmation.
OperationStatusProjection unconfirmed_status() {
  // The capability is for creating a worktree, while planning_task() holds a run-agent intent.
  // Callers therefore swap in the create-worktree intent, so that the absent confirmation is what
  // the case is about.
  return OperationStatusProjection{PendingOperation{kIntentId, kOperationId, kPlanId, kEffectId,
                                                    binding(), Capability::CodeWorktreeCreate,
                                                    OperationState::Prepared, std::nullopt}};
}

// By default names the confirmation and operation that agent_status() uses. A caller can replace
// one id and leave the other right, which tests the two comparisons separately.
ConfirmationIntent confirm(const Uuid& confirmation_id = kConfirmationId,
                           const Uuid& operation_id = kOperationId) {
  return ConfirmationIntent{ConfirmIntent{confirmation_id, operation_id}};
}

// The base of the task cases: revision 1 and a phase that needs neither status nor decision. It
// must stay valid, or a case expecting false would pass for the wrong reason.
Task planning_task() {
  return Task{1,
              run_agent(),
              "/home/user/src/kova",
              QueuePriority::Normal,
              QueuePhase::Planning,
              std::nullopt,
              std::nullopt,
              false};
}

// Keeps the run-agent intent with kIntentId, so a status from agent_status() fits without further
// changes.
Task task_with(QueuePhase phase, std::optional<OperationStatusProjection> status,
               std::optional<ConfirmationIntent> decision) {
  Task task = planning_task();
  task.phase = phase;
  task.status = std::move(status);
  task.decision = std::move(decision);
  return task;
}

// Takes the task by value and runs the change before returning. The base record is not affected,
// and a lambda written in the call is still alive when it is used.
Task changed(Task task, test_support::CallableRef<void(Task&)> change) {
  change(task);
  return task;
}

// One table row: the name is printed when the check fails, and valid is the answer expected from
// the task.
struct TaskCase {
  const char* name;
  Task task;
  bool valid;
};

// Planning accepts neither status nor decision, Review needs a status whose confirmation is still
// awaiting and tolerates a decision, and Queued needs both. A cancel decision satisfies Queued
// just as a confirm does.
TEST(CodeQueueTaskTest, PhasesHoldWhatTheyMay) {
  const auto awaiting = agent_status(ConfirmationStatus::Awaiting);
  const auto confirmed = agent_status(ConfirmationStatus::Confirmed);
  const TaskCase cases[] = {
      {"planning with nothing yet", planning_task(), true},
      {"planning with a status", task_with(QueuePhase::Planning, awaiting, std::nullopt), false},
      {"planning with a decision", task_with(QueuePhase::Planning, awaiting, confirm()), false},
      {"review on an awaiting confirmation", task_with(QueuePhase::Review, awaiting, std::nullopt),
       true},
      {"review with the decision already in", task_with(QueuePhase::Review, awaiting, confirm()),
       true},
      {"review without a status", task_with(QueuePhase::Review, std::nullopt, std::nullopt), false},
      {"review on a confirmed confirmation", task_with(QueuePhase::Review, confirmed, std::nullopt),
       false},
      {"review on a status without confirmation",
       changed(task_with(QueuePhase::Review, unconfirmed_status(), std::nullopt),
               [](Task& t) { t.intent = every_kind()[2]; }),
       false},
      {"queued with a confirm decision", task_with(QueuePhase::Queued, awaiting, confirm()), true},
      {"queued with a cancel decision",
       task_with(QueuePhase::Queued, awaiting,
                 ConfirmationIntent{CancelIntent{kConfirmationId, kOperationId}}),
       true},
      {"queued without a decision", task_with(QueuePhase::Queued, awaiting, std::nullopt), false},
      {"queued without status or decision",
       task_with(QueuePhase::Queued, std::nullopt, std::nullopt), false},
  };
  // EXPECT, unlike ASSERT, lets the loop go on after a failure, so one run reports each wrong row
  // by name.
  for (const TaskCase& c : cases) EXPECT_EQ(c.task.valid(), c.valid) << c.name;
}

// These phases accept a task with no status, although Review and Queued refuse one. The three
// checks per phase cover nothing, a status alone, and a status with its decision.
TEST(CodeQueueTaskTest, LaterPhasesAddNoCondition) {
  const QueuePhase phases[] = {QueuePhase::Running, QueuePhase::Finished, QueuePhase::Interrupted,
                               QueuePhase::Cancelled};
  for (const QueuePhase phase : phases) {
    // The number goes into the failure message to show which phase failed.
    const auto name = static_cast<int>(phase);
    EXPECT_TRUE(task_with(phase, std::nullopt, std::nullopt).valid()) << name;
    EXPECT_TRUE(task_with(phase, agent_status(ConfirmationStatus::Confirmed), std::nullopt).valid())
        << name;
    EXPECT_TRUE(task_with(phase, agent_status(ConfirmationStatus::Confirmed), confirm()).valid())
        << name;
  }
}

TEST(CodeQueueTaskTest, DecisionAndStatusMustAgree) {
  const auto confirmed = agent_status(ConfirmationStatus::Confirmed);
  // Running is used because it adds no condition of its own, as the test above shows. A refusal
  // below then comes from how intent, status and decision fit together.
  const auto running = [](std::optional<OperationStatusProjection> status,
                          std::optional<ConfirmationIntent> decision) {
    return task_with(QueuePhase::Running, std::move(status), std::move(decision));
  };
  // A decision needs a status with a confirmation, and both its confirmation id and its operation
  // id must match. For example, confirm(kOtherId) still names the right operation but is refused.
  // The reverse is allowed: a status may stand without a decision.
  const TaskCase cases[] = {
      {"decision on the status's confirmation", running(confirmed, confirm()), true},
      {"decision naming another confirmation", running(confirmed, confirm(kOtherId)), false},
      {"decision naming another operation", running(confirmed, confirm(kConfirmationId, kOtherId)),
       false},
      {"decision with no status", running(std::nullopt, confirm()), false},
      {"decision on a status without confirmation",
       changed(running(unconfirmed_status(), confirm()),
               [](Task& t) { t.intent = every_kind()[2]; }),
       false},
      {"status of another intent",
       changed(running(confirmed, std::nullopt), [](Task& t) { t.intent = run_agent(kOtherId); }),
       false},
      {"status that fails its own check",
       running(OperationStatusProjection{PendingOperation{
                   kIntentId, kOperationId, kPlanId, kEffectId, binding(),
                   Capability::CodeWorktreeCreate, OperationState::Succeeded, std::nullopt}},
               std::nullopt),
       false},
      {"status without confirmation, no decision",
       changed(running(unconfirmed_status(), std::nullopt),
               [](Task& t) { t.intent = every_kind()[2]; }),
       true},
  };
  for (const TaskCase& c : cases) EXPECT_EQ(c.task.valid(), c.valid) << c.name;
}

TEST(CodeQueueTaskTest, RevisionIntentKindAndWorkspace) {
  // Revisions start at 1 and run to 4294967295, the largest 32-bit unsigned value. The workspace
  // holds 1 to 4096 bytes and is not compared with the intent's repository: "w" passes although
  // the intent names another path.
  const TaskCase cases[] = {
      {"revision 1", planning_task(), true},
      {"revision 0", changed(planning_task(), [](Task& t) { t.revision = 0; }), false},
      {"largest revision", changed(planning_task(), [](Task& t) { t.revision = 4294967295U; }),
       true},
      {"empty workspace", changed(planning_task(), [](Task& t) { t.workspace.clear(); }), false},
      {"workspace of 1 byte", changed(planning_task(), [](Task& t) { t.workspace = "w"; }), true},
      {"workspace of 4096 bytes",
       changed(planning_task(), [](Task& t) { t.workspace = repeat("w", 4096); }), true},
      {"workspace of 4097 bytes",
       changed(planning_task(), [](Task& t) { t.workspace = repeat("w", 4097); }), false},
      // Bytes, not characters: 2048 two-byte letters fill the limit.
      {"workspace of 4098 bytes in 2049 letters",
       changed(planning_task(), [](Task& t) { t.workspace = repeat("к", 2049); }), false},
      {"high priority, cancel requested",
       changed(planning_task(),
               [](Task& t) {
                 // A cancel request does not depend on the phase having moved on: the task is
                 // still in Planning here and stays valid.
                 t.priority = QueuePriority::High;
                 t.cancel_requested = true;
               }),
       true},
  };
  for (const TaskCase& c : cases) EXPECT_EQ(c.task.valid(), c.valid) << c.name;

  // Only the worktree and agent kinds are queued; terminal open and close
  // are not.
  const bool queueable[] = {false, false, true, true, true, true, true};
  const std::vector<Intent> intents = every_kind();
  // The loop is bounded by the intents, so queueable must have an entry for each of them. A new
  // intent kind needs a new element in both.
  for (std::size_t kind = 0; kind < intents.size(); ++kind) {
    // A fresh planning task has no status that could disagree with the swapped intent, so the
    // intent kind alone decides the result.
    Task task = planning_task();
    task.intent = intents[kind];
    EXPECT_EQ(task.valid(), queueable[kind]) << "intent variant " << kind;
  }
}

TEST(CodeQueueTaskTest, JsonTextCapIsInclusive) {
  // The owned policy's verify text has no limit of its own, so it pads the
  // task's text to the cap.
  Task task =
      changed(task_with(QueuePhase::Queued, agent_status(ConfirmationStatus::Awaiting), confirm()),
              [](Task& t) {
                auto& agent = std::get<RunAgentIntent>(t.intent.v);
                // The verify text starts as an empty string rather than as no value, so its quotes
                // are already part of the measured base and each padding letter adds exactly one
                // byte.
                agent.owned = Policy{"https://llm.example", "m", 8, "", false, {}};
              });
  const std::size_t base = json::to_json(task).size();
  // The subtraction below is unsigned and would wrap to a huge length if the base were over the
  // cap. Being strictly below it also leaves at least one padding character for back() to replace.
  ASSERT_LT(base, kCodingRecordMaxJsonBytes);
  auto& verify = std::get<RunAgentIntent>(task.intent.v).owned->verify;

  // Base plus padding equals the cap. With a base of 1000 and a cap of 5000, for instance, 4000
  // letters are added.
  verify = std::string(kCodingRecordMaxJsonBytes - base, 'v');
  ASSERT_EQ(json::to_json(task).size(), kCodingRecordMaxJsonBytes);
  EXPECT_TRUE(task.valid());

  *verify += 'v';
  // Measuring again proves that the refusal comes from a single extra byte. It also relies on
  // to_json writing a task that valid() refuses.
  ASSERT_EQ(json::to_json(task).size(), kCodingRecordMaxJsonBytes + 1);
  EXPECT_FALSE(task.valid());

  // Escapes count as written: a quote takes two bytes.
  verify->resize(kCodingRecordMaxJsonBytes - base);
  // The string keeps the length that fitted exactly, but its last character is now written as a
  // backslash and a quote, which takes the text one byte over.
  verify->back() = '"';
  ASSERT_EQ(json::to_json(task).size(), kCodingRecordMaxJsonBytes + 1);
  EXPECT_FALSE(task.valid());
}

// ---------------------------------------------------------------- checkpoints

Checkpoint ready_checkpoint() {
  // The base of the checkpoint cases: version and revision 1, no steps, no pending proposal and no
  // messages.
  return Checkpoint{
      1, 1, "Fix the login", repo(), worktree(), CheckpointPhase::Ready, 0, std::nullopt, {}};
}

// The same helper for checkpoints; the type of the first argument selects the overload.
Checkpoint changed(Checkpoint checkpoint, test_support::CallableRef<void(Checkpoint&)> change) {
  change(checkpoint);
  return checkpoint;
}

Proposal read_proposal() {
  return Proposal{Proposal::Read{"src/login.cpp"}};
}

// `count` messages, alternating user and assistant, whose contents add up
// to `bytes` (the first one takes the remainder).
std::vector<Message> messages(std::size_t count, std::size_t bytes) {
  // With a count of 0 the loop body is not entered, so nothing is divided by zero and the list is
  // empty.
  std::vector<Message> out;
  for (std::size_t i = 0; i < count; ++i) {
    // For 65 messages and 131073 bytes, each gets 2016 and the first also takes the remainder of
    // 33, making 2049, so the total is exact.
    const std::size_t size = bytes / count + (i == 0 ? bytes % count : 0);
    out.push_back(
        Message{i % 2 == 0 ? MessageRole::User : MessageRole::Assistant, std::string(size, 'm')});
  }
  return out;
}

struct CheckpointCase {
  const char* name;
  Checkpoint checkpoint;
  bool valid;
};

TEST(CodingCheckpointTest, VersionRevisionStepsAndGoal) {
  using C = Checkpoint;
  // Version 1 is accepted while its neighbours 0 and 2 are refused, and steps may reach 32. A goal
  // must contain something besides white space, and U+3000 counts as white space too. Surrounding
  // blanks are allowed, and the limit is 16384 bytes.
  const CheckpointCase cases[] = {
      {"a fresh checkpoint", ready_checkpoint(), true},
      {"version 0", changed(ready_checkpoint(), [](C& c) { c.version = 0; }), false},
      {"version 2", changed(ready_checkpoint(), [](C& c) { c.version = 2; }), false},
      {"revision 0", changed(ready_checkpoint(), [](C& c) { c.revision = 0; }), false},
      {"32 steps", changed(ready_checkpoint(), [](C& c) { c.steps = 32; }), true},
      {"33 steps", changed(ready_checkpoint(), [](C& c) { c.steps = 33; }), false},
      {"empty goal", changed(ready_checkpoint(), [](C& c) { c.goal.clear(); }), false},
      {"goal of white space only", changed(ready_checkpoint(), [](C& c) { c.goal = " \t\n "; }),
       false},
      {"goal of an ideographic space only",
       changed(ready_checkpoint(), [](C& c) { c.goal = "\u3000"; }), false},
      {"goal with surrounding white space",
       changed(ready_checkpoint(), [](C& c) { c.goal = "  Fix the login\n"; }), true},
      {"goal of 16384 bytes",
       changed(ready_checkpoint(), [](C& c) { c.goal = std::string(16384, 'g'); }), true},
      {"goal of 16385 bytes",
       changed(ready_checkpoint(), [](C& c) { c.goal = std::string(16385, 'g'); }), false},
  };
  for (const CheckpointCase& c : cases) EXPECT_EQ(c.checkpoint.valid(), c.valid) << c.name;
}

TEST(CodingCheckpointTest, PendingProposalExactlyWhenToolPrepared) {
  using C = Checkpoint;
  // The inner lambda captures by reference, which works because changed() runs it before this call
  // returns.
  const auto in = [](CheckpointPhase phase, std::optional<Proposal> pending) {
    return changed(ready_checkpoint(), [&](C& c) {
      c.phase = phase;
      c.pending = pending;
    });
  };
  // ToolPrepared is tried both ways and accepted only with a proposal. The other phases refuse
  // one, so leaving ToolPrepared means clearing pending in the same change.
  const CheckpointCase cases[] = {
      {"ready without a proposal", in(CheckpointPhase::Ready, std::nullopt), true},
      {"ready with a proposal", in(CheckpointPhase::Ready, read_proposal()), false},
      {"tool_prepared with a proposal", in(CheckpointPhase::ToolPrepared, read_proposal()), true},
      {"tool_prepared without a proposal", in(CheckpointPhase::ToolPrepared, std::nullopt), false},
      {"awaiting_review without a proposal", in(CheckpointPhase::AwaitingReview, std::nullopt),
       true},
      {"awaiting_review with a proposal", in(CheckpointPhase::AwaitingReview, read_proposal()),
       false},
      {"stopped with a proposal", in(CheckpointPhase::Stopped, read_proposal()), false},
      {"blocked with a proposal", in(CheckpointPhase::Blocked, read_proposal()), false},
      {"blocked without a proposal", in(CheckpointPhase::Blocked, std::nullopt), true},
  };
  for (const CheckpointCase& c : cases) EXPECT_EQ(c.checkpoint.valid(), c.valid) << c.name;
}

TEST(CodingCheckpointTest, MessageCountAndContentBytes) {
  using C = Checkpoint;
  const auto with = [](std::size_t count, std::size_t bytes) {
    return changed(ready_checkpoint(), [&](C& c) { c.messages = messages(count, bytes); });
  };
  // Two separate limits: 65 messages, and 131072 content bytes over all messages together. The
  // rows break one at a time: 66 messages hold just 660 bytes, and a single message can exceed the
  // byte limit alone.
  const CheckpointCase cases[] = {
      {"no messages", with(0, 0), true},
      {"65 short messages", with(65, 650), true},
      {"66 short messages", with(66, 660), false},
      {"65 messages of 131072 bytes together", with(65, 131072), true},
      {"65 messages of 131073 bytes together", with(65, 131073), false},
      {"one message of 131072 bytes", with(1, 131072), true},
      {"one message of 131073 bytes", with(1, 131073), false},
  };
  for (const CheckpointCase& c : cases) EXPECT_EQ(c.checkpoint.valid(), c.valid) << c.name;
}

TEST(CodingCheckpointTest, JsonTextCapIsInclusive) {
  // The prepared write's content has no limit of its own, so it pads the
  // checkpoint's text to the cap.
  Checkpoint checkpoint = changed(ready_checkpoint(), [](Checkpoint& c) {
    c.phase = CheckpointPhase::ToolPrepared;
    c.pending = Proposal{Proposal::Write{"src/login.cpp", std::nullopt, ""}};
    // Messages and goal are both filled to their own limits, so the base already holds 147456
    // bytes of text. The check below then also shows that such a checkpoint still leaves room
    // under the cap.
    c.messages = messages(65, 131072);
    c.goal = std::string(16384, 'g');
  });
  const std::size_t base = json::to_json(checkpoint).size();
  ASSERT_LT(base, kCodingRecordMaxJsonBytes);
  // This refers to the string inside the checkpoint, so edits show up in the next to_json call.
  // Assigning pending anew would leave the reference dangling.
  auto& content = std::get<Proposal::Write>(checkpoint.pending->v).content;

  // The content was empty when the base was measured and this letter needs no escape, so each one
  // adds one byte to the JSON text.
  content = std::string(kCodingRecordMaxJsonBytes - base, 'c');
  ASSERT_EQ(json::to_json(checkpoint).size(), kCodingRecordMaxJsonBytes);
  EXPECT_TRUE(checkpoint.valid());

  content += 'c';
  ASSERT_EQ(json::to_json(checkpoint).size(), kCodingRecordMaxJsonBytes + 1);
  EXPECT_FALSE(checkpoint.valid());

  // A line feed is written as two bytes.
  content.resize(kCodingRecordMaxJsonBytes - base);
  // The length in memory is the one that was accepted above; only the written form grows, so the
  // cap applies to the JSON text and not to the raw string.
  content.back() = '\n';
  ASSERT_EQ(json::to_json(checkpoint).size(), kCodingRecordMaxJsonBytes + 1);
  EXPECT_FALSE(checkpoint.valid());
}

}  // namespace code_queue_test
}  // namespace kova::contracts::coding
