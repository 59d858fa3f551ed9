/*
 * Tests the exchange with the brain that carries context such as history, a selected note or
 * ongoing work. A scripted planner supplies answers and records requests, so the tests can compare
 * what was sent and count whether a call was made at all. Other tests pass completions straight to
 * the validator and compare the resulting proposal or error. They share a fixed clock at UTC-5, a
 * builder for the answer envelope and a valid work snapshot that single cases alter.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "command_test_support.h"
#include "golden_request.h"
#include "kova/contracts/cortex.h"
#include "kova/core/brain_escalation.h"
#include "kova/core/brain_validation.h"
#include "kova/core/testing/scripted_brain.h"
#include "kova/testkit/text.h"

namespace kova::core {
namespace contextual_escalation_test {

using testkit::repeat;

namespace cortex_values = contracts::cortex;
namespace work = contracts::work;
using testing::ScriptedBrainPlanner;

// 2026-03-11 07:15:30 UTC, 02:15 local.
LocalNow now() {
  return testing::fixed_now(testing::kNowUtcSeconds, -5 * 3600);
}

// The input is pasted in verbatim and must already be JSON text, which lets a case supply an
// array, a bare string or repeated members. call("ask", "[]") gives
// {"schemaVersion":1,"tool":{"name":"ask","input":[]}}.
std::string call(std::string_view tool, std::string_view input) {
  return R"({"schemaVersion":1,"tool":{"name":")" + std::string(tool) + R"(","input":)" +
         std::string(input) + "}}";
}

// Like the two helpers below, this dereferences the parse result unchecked, so it takes only
// literals known to be well formed.
contracts::Uuid uuid(std::string_view text) {
  return *contracts::Uuid::parse_canonical(text);
}
contracts::Timestamp at(std::string_view text) {
  return contracts::parse_rfc3339_strict(text)->utc;
}
work::WorkText text(std::string value) {
  return *work::WorkText::try_new(std::move(value));
}
// The snapshot's candidate stores this same text as its Generate request, and propose_work_step
// refuses a request that differs, so both sides must use this constant.
const std::string_view kStepRequest = "подготовь сводку";

// A valid snapshot: one material, one event, one step that generates a
// summary for kStepRequest, one omission.
cortex_values::Snapshot snapshot() {
  const contracts::WorkId work_id{uuid("11111111-0000-4000-8000-000000000001")};
  work::WorkRef task;
  // The alternative is chosen by index because the type alone need not identify it; reordering the
  // variant would silently change what this reference means or stop it compiling.
  task.v.emplace<2>(uuid("33333333-0000-4000-8000-000000000001"));
  // Returned by value, so a test can alter its own copy. Version 2 matters: a case below sets it
  // to 1 and expects a refusal. The single candidate makes index 0 the only valid step.
  cortex_values::Snapshot s{
      .version = 2,
      .work = work::Work{work_id,
                         3,
                         work::Goal{
                             text("Подготовить отчёт"),
                             std::nullopt,
                             {text("коротко")},
                             {work::Criterion{1, text("отчёт готов"),
                                              work::CriterionVerification{work::OwnerVerifies{}}}}},
                         work::WorkState::Active,
                         {},
                         {},
                         false},
      .sequence = 10,
      .query = "Что дальше?",
      .entities = {cortex_values::Entity{
          cortex_values::Source{
              "task", cortex_values::Origin{cortex_values::Origin::Product{task}},
              cortex_values::Authority{cortex_values::Authority::Work{work_id, 3}}, std::nullopt,
              repeat("0123456789abcdef", 4), cortex_values::SourceWindow{0, 10, 100},
              at("2025-03-01T09:00:00Z"), at("2025-03-01T10:00:00Z")},
          "купить молоко", 3}},
      .relations = {},
      .events = {work::Event{work_id, 3, 1, repeat("ab", 32), at("2025-03-01T09:00:00Z"),
                             work::EventKind{work::EventKind::UserTurn{"начни"}}}},
      .candidates = {cortex_values::Candidate{
          .id = "draft",
          .lane = cortex_values::Lane::Documents,
          .description = "черновик сводки",
          .action = cortex_values::CandidateAction{cortex_values::CandidateAction::Generate{
              cortex_values::Lane::Documents, std::string(kStepRequest)}},
          .state = cortex_values::CandidateState::Ready,
          .requires_ = {0},
          .after = {}}},
      .work_choices = {},
      .omissions = {cortex_values::Omission{"mail", cortex_values::OmissionReason::Revoked}},
      .budget = cortex_values::Budget{100, 10, 12},
  };
  return s;
}

// Four calls are made on one planner and compared with golden files by position, so the order of
// calls must match the order of the checks.
TEST(ContextualEscalationTest, SendsTheContextObject) {
  const std::vector<ConversationTurn> history = {
      {ConversationTurn::Role::User, "дай два варианта заголовка"},
      {ConversationTurn::Role::Assistant, "1. Весна\n2. Лето"}};
  const SelectedNote note{"Черновик", "Текст заметки\nс «кавычками» и \"скобками\""};
  const cortex_values::Snapshot work = snapshot();
  // Checked first, so that a broken fixture shows here and not as an unexplained refusal further
  // down.
  ASSERT_TRUE(work.valid());

  ScriptedBrainPlanner brain;
  // One answer is queued for each of the four calls below. The answer is an acceptable one, so
  // each call succeeds and the interest lies in the recorded request.
  for (int i = 0; i < 4; ++i) brain.then_text(call("ask", R"({"answer":"Какой?"})"));
  ASSERT_TRUE(escalate_in_context({.request = "сохрани это отдельно", .now = now()}, brain));
  // The note is passed by address and must live until the call returns.
  ASSERT_TRUE(escalate_in_context({.request = "сохрани второй вариант",
                                   .now = now(),
                                   .history = history,
                                   .selected_note = &note,
                                   .pending_request = "переименуй заметку"},
                                  brain));
  // This call and the next differ only in the flag, and each has its own golden file.
  ASSERT_TRUE(propose_work_step(kStepRequest, now(), work, false, 0, brain));
  ASSERT_TRUE(propose_work_step(kStepRequest, now(), work, true, 0, brain));
  // A fatal check, since the lines below index the first four requests.
  ASSERT_EQ(brain.requests().size(), 4U);
  testing::expect_golden(brain.requests()[0], "contextual_plain");
  testing::expect_golden(brain.requests()[1], "contextual_history_note");
  testing::expect_golden(brain.requests()[2], "contextual_work");
  testing::expect_golden(brain.requests()[3], "contextual_work_step");
  // Without work the object opens with "contract"; with work, "continuing_work" comes before it,
  // as sorted keys would have it ("conti" before "contr").
  EXPECT_TRUE(brain.requests()[0].user.starts_with(R"({"contract":")"));
  EXPECT_TRUE(brain.requests()[2].user.starts_with(R"({"continuing_work":{"events":)"));
}

// The part of `user` (a context object) from `key` on, up to its length.
std::string member(const std::string& user, std::string_view key, std::size_t length) {
  // Takes the first match of the key. The missing case is handled apart because substr with npos
  // as its start would throw, and "<missing>" gives a readable failure instead.
  const std::size_t at = user.find(key);
  return at == std::string::npos ? std::string("<missing>") : user.substr(at, length);
}

// Sends the same snapshot twice, first with an emptied goal and then with its optional parts
// filled, and compares fragments of the two recorded contexts.
TEST(ContextualEscalationTest, WritesEveryMemberOfTheWork) {
  cortex_values::Snapshot work = snapshot();
  // Empty lists must still be written as [] and an absent project as null; the expected text below
  // fails if a member is left out.
  work.work.goal.constraints.clear();
  work.work.goal.criteria.clear();
  ScriptedBrainPlanner brain;
  brain.then_text(call("clarify", R"({"kind":"unknown"})"));
  ASSERT_TRUE(
      escalate_in_context({.request = "дальше", .now = now(), .continuing_work = &work}, brain));
  const std::string empty_goal =
      R"("goal":{"constraints":[],"criteria":[],"description":"Подготовить отчёт","project":null})";
  EXPECT_EQ(member(brain.requests()[0].user, R"("goal":)", empty_goal.size()), empty_goal);

  // 65535 is the largest unsigned 16-bit value and must appear in full. The Operation form of
  // verification replaces the OwnerVerifies of the snapshot and adds an operationId.
  work.work.goal.criteria.push_back(work::Criterion{
      65535, text("проверено"),
      work::CriterionVerification{
          work::CriterionVerification::Operation{uuid("66666666-0000-4000-8000-000000000001")}}});
  work.work.goal.project = uuid("22222222-0000-4000-8000-000000000001");
  // std::get throws unless the origin holds a Product, which snapshot() sets up. Alternative 6
  // takes free text, so an id that is no UUID must pass through unchanged, written with the kind
  // "coding".
  std::get<cortex_values::Origin::Product>(work.entities[0].source.origin.v)
      .reference.v.emplace<6>("not an identifier");
  brain.then_text(call("clarify", R"({"kind":"unknown"})"));
  ASSERT_TRUE(
      escalate_in_context({.request = "дальше", .now = now(), .continuing_work = &work}, brain));
  const std::string& user = brain.requests()[1].user;
  const std::string criterion =
      R"("criteria":[{"description":"проверено","id":65535,"verification":{"kind":"operation","operationId":"66666666-0000-4000-8000-000000000001"}}])";
  EXPECT_EQ(member(user, R"("criteria":)", criterion.size()), criterion);
  const std::string project = R"("project":"22222222-0000-4000-8000-000000000001")";
  // The key includes the opening quote and first digit, so the search passes over any earlier
  // "project" member whose value starts differently, such as null.
  EXPECT_EQ(member(user, R"("project":"2)", project.size()), project);
  const std::string reference = R"("reference":{"id":"not an identifier","kind":"coding"})";
  EXPECT_EQ(member(user, R"("reference":)", reference.size()), reference);
}

// Pairs inputs at a limit with inputs just beyond it. A refusal must come back as Rejected with no
// request recorded by the planner.
TEST(ContextualEscalationTest, RefusesBeforeTheCall) {
  const std::string r4000(4000, 'r');
  const std::string r4001(4001, 'r');
  // The title and body add up to 8000 bytes, which is accepted.
  const SelectedNote fits{std::string(4000, 't'), std::string(4000, 'b')};
  // 16384 + 16385 = 32769 bytes, one more than 32768.
  const SelectedNote too_large{std::string(16384, 't'), std::string(16385, 'b')};
  // This letter takes two bytes in UTF-8, so the string has 4000 characters but 8000 bytes.
  // Request and pending request together carry 16000 bytes, which the ASCII strings above would
  // not show.
  std::string cyrillic;
  for (int i = 0; i < 4000; ++i) cyrillic += "ж";
  const cortex_values::Snapshot work = snapshot();
  struct Case {
    std::string name;
    // May hold pointers to the notes and the snapshot declared above, so those must outlive the
    // table.
    InContext in;
    bool called;
  };
  // Members not named in an initializer keep their defaults. Since the snapshot has one candidate,
  // selected step 1 is the first index out of range; step 0 without any work is refused as well.
  const Case cases[] = {
      {"request of 4000", {.request = r4000, .now = now()}, true},
      {"request of 4001", {.request = r4001, .now = now()}, false},
      {"blank request", {.request = " \t\n", .now = now()}, false},
      {"pending of 4000", {.request = "x", .now = now(), .pending_request = r4000}, true},
      {"pending of 4001", {.request = "x", .now = now(), .pending_request = r4001}, false},
      {"note of 8000 bytes", {.request = "x", .now = now(), .selected_note = &fits}, true},
      {"note of 32769 bytes", {.request = "x", .now = now(), .selected_note = &too_large}, false},
      {"prompt over 32768 bytes",
       {.request = cyrillic, .now = now(), .pending_request = cyrillic},
       false},
      {"step outside the candidates",
       {.request = "x", .now = now(), .continuing_work = &work, .selected_step = 1},
       false},
      {"step without work", {.request = "x", .now = now(), .selected_step = 0}, false},
  };
  for (const Case& c : cases) {
    // A fresh planner for each case keeps the count at 0 or 1, independent of the cases before it.
    ScriptedBrainPlanner brain;
    // Queued for the refused cases too, so that a call made by mistake has an answer waiting and
    // is revealed by the request count.
    brain.then_text(call("clarify", R"({"kind":"unknown"})"));
    const auto got = escalate_in_context(c.in, brain);
    EXPECT_EQ(brain.requests().size(), c.called ? 1U : 0U) << c.name;
    if (!c.called) {
      EXPECT_EQ(got.error(), BrainError::Rejected) << c.name;
    }
  }
}

// Starts from an accepted step and breaks one condition at a time: matching request, index in
// range, Ready state, the Documents lane, a valid snapshot.
TEST(ContextualEscalationTest, WorkStepMustBeTheReadyGeneratingCandidate) {
  struct Case {
    std::string name;
    // A plain function pointer is enough because the lambdas capture nothing; the unchanged cases
    // pass one with an empty body.
    void (*change)(cortex_values::Snapshot&);
    std::string_view request;
    std::size_t index;
    bool called;
  };
  const Case cases[] = {
      {"the step", [](cortex_values::Snapshot&) {}, kStepRequest, 0, true},
      {"another request", [](cortex_values::Snapshot&) {}, "подготовь отчёт", 0, false},
      {"index out of range", [](cortex_values::Snapshot&) {}, kStepRequest, 1, false},
      {"waiting",
       [](cortex_values::Snapshot& s) {
         s.candidates[0].state = cortex_values::CandidateState::Waiting;
       },
       kStepRequest, 0, false},
      {"other lane",
       [](cortex_values::Snapshot& s) { s.candidates[0].lane = cortex_values::Lane::Browser; },
       kStepRequest, 0, false},
      {"invalid snapshot", [](cortex_values::Snapshot& s) { s.version = 1; }, kStepRequest, 0,
       false},
  };
  for (const Case& c : cases) {
    // Built anew for each case, as the change would otherwise carry over into the next one.
    cortex_values::Snapshot work = snapshot();
    c.change(work);
    ScriptedBrainPlanner brain;
    brain.then_text(call("clarify", R"({"kind":"unknown"})"));
    const auto got = propose_work_step(c.request, now(), work, true, c.index, brain);
    EXPECT_EQ(brain.requests().size(), c.called ? 1U : 0U) << c.name;
    // The outcome follows the call: a step that reaches the planner gets the queued clarify answer
    // accepted, and the others fail beforehand.
    EXPECT_EQ(got.has_value(), c.called) << c.name;
  }
}

// Feeds completions directly to the validator, so no planner is involved.
TEST(ContextualEscalationTest, ReadsTheAnswer) {
  using Note = contracts::knowledge_memory::NoteTitle;
  using Body = contracts::knowledge_memory::MemoryText;
  // The answer of an ask may have up to 450 characters; 451 is refused, not cut.
  const std::string a450(450, 'a');
  const std::string a451(451, 'a');
  struct Case {
    std::string name;
    std::string completion;
    bool note_selected;
    // An empty value means the completion must be refused, and then error says how.
    std::optional<ContextualProposal> expected;
    // Compared only for refusals. The default covers most rows; the ones with an oversized ask
    // input set Protocol.
    BrainError error = BrainError::Rejected;
  };
  // Input may be an object or an array in member order, so ["Т","тело"] is title and body. A note
  // body keeps its outer spaces, as " Б " shows, while a title with a trailing space is refused.
  // An ask answer has its whitespace collapsed: "  Какой   вариант?\n" becomes "Какой вариант?".
  // An ask input of more than 2048 is a Protocol error, but an oversized base tool is Rejected.
  const Case cases[] = {
      {"update without a note", call("update_selected_note", R"({"title":"Т","body":"Б"})"), false,
       std::nullopt},
      {"update with a note", call("update_selected_note", R"({"title":"Т","body":" Б "})"), true,
       ContextualProposal{UpdateSelectedNote{*Note::try_new("Т"), *Body::try_new(" Б ")}}},
      {"create_note", call("create_note", R"(["Т","тело"])"), false,
       ContextualProposal{PlannedCommand{
           PlannedCommand::CreateNote{*Note::try_new("Т"), *Body::try_new("тело")}}}},
      {"create_note without body", call("create_note", R"({"title":"Т"})"), false, std::nullopt},
      {"title with a trailing space", call("create_note", R"({"title":"Т ","body":"б"})"), false,
       std::nullopt},
      {"blank body", call("create_note", R"({"title":"Т","body":"  "})"), false, std::nullopt},
      {"ask of 450", call("ask", R"({"answer":")" + a450 + "\"}"), false,
       ContextualProposal{Ask{a450}}},
      {"ask of 451", call("ask", R"({"answer":")" + a451 + "\"}"), false, std::nullopt},
      {"ask normalised", call("ask", R"(["  Какой   вариант?\n"])"), false,
       ContextualProposal{Ask{"Какой вариант?"}}},
      {"ask with a second member", call("ask", R"({"answer":"а","b":1})"), false, std::nullopt},
      {"ask with a repeated member", call("ask", R"({"answer":"а","answer":"б"})"), false,
       std::nullopt},
      {"ask input blank", call("ask", R"("  ")"), false, std::nullopt, BrainError::Rejected},
      {"ask input over 2048", call("ask", R"({"answer":")" + std::string(2100, 'a') + "\"}"), false,
       std::nullopt, BrainError::Protocol},
      // The length of the input written back is checked before what the
      // reading of it noted.
      {"ask input over 2048 with a repeated member",
       call("ask", R"({"answer":")" + std::string(2100, 'a') + R"(","answer":")" +
                       std::string(2100, 'b') + "\"}"),
       false, std::nullopt, BrainError::Protocol},
      {"base tool", call("reply", R"({"kind":"greeting"})"), false,
       ContextualProposal{PlannedCommand{PlannedCommand::Reply{ReplyKind::Greeting}}}},
      {"base tool, refused", call("create_task", R"({"title":" "})"), false, std::nullopt},
      {"base tool over 2048 characters",
       call("remember_episode", R"({"content":")" + std::string(2048, 'c') + "\"}"), false,
       std::nullopt},
      {"version 2", R"({"schemaVersion":2,"tool":{"name":"ask","input":{"answer":"a"}}})", false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = validate_contextual_completion(c.completion, now(), c.note_selected);
    if (c.expected) {
      // Fatal, because the next line dereferences the result; a failure ends the test and skips
      // the remaining cases.
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(*got, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error(), c.error) << c.name;
    }
  }
}

// A base tool's envelope gives the command validate_brain_completion gives
// for the same text, with every refusal as a rejection.
TEST(ContextualEscalationTest, BaseToolsAnswerAsTheBrainValidation) {
  // Kept as a variable so that its size can be used to pad it with spaces to exactly 2048 and 2049
  // bytes, changing the length but not the JSON content.
  const std::string thanks = call("reply", R"({"kind":"thanks"})");
  // The texts vary the form as well as the content: positional arrays, reversed member order, a
  // repeated member, a blank title. No outcome is written down here, since the loop takes it from
  // validate_brain_completion.
  const std::string texts[] = {
      call("reply", R"({"kind":"greeting"})"),
      call("navigate", R"(["history"])"),
      R"([1,["navigate",["history"]]])",
      R"({"tool":{"name":"navigate","input":{"target":"mail"}},"schemaVersion":1})",
      call("create_task", R"({"title":"купить хлеб","due":"2026-03-12 09:00"})"),
      call("create_task", R"({"title":" "})"),
      call("create_reminder", R"({"title":"x"})"),
      call("reply", R"({"kind":"thanks","kind":"thanks"})"),
      thanks + std::string(2048 - thanks.size(), ' '),
      thanks + std::string(2049 - thanks.size(), ' '),
      call("remember_episode", R"({"content":")" + std::string(2048, 'c') + "\"}"),
  };
  for (const std::string& text : texts) {
    const auto command = validate_brain_completion(text, now());
    // Both values are tried because a selected note must make no difference to a base tool.
    for (const bool note : {false, true}) {
      const auto got = validate_contextual_completion(text, now(), note);
      // Agreement is settled first, so that the branch below may read the value or the error of
      // got.
      ASSERT_EQ(got.has_value(), command.has_value()) << text;
      if (command) {
        EXPECT_EQ(*got, ContextualProposal{*command}) << text;
      } else {
        EXPECT_EQ(got.error(), BrainError::Rejected) << text;
      }
    }
  }
}

}  // namespace contextual_escalation_test
}  // namespace kova::core
