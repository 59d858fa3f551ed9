// The workflow vocabulary: a definition's JSON text and action binding are
// stable, the refused definitions, the operations a step may carry, and the
// pinned identity of a step's operation.
#include "kova/workflows/vocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/json/workflow.h"
#include "kova/json/api.h"
#include "kova/routine_storage/workflows.h"

namespace kova::workflows {
namespace vocabulary_test {

namespace c = kova::contracts;
namespace wf = kova::contracts::workflow;
using Step = wf::WorkflowStepDefinition;

// The parse result is dereferenced unchecked, so pass only well-formed canonical literals.
c::Uuid uuid(std::string_view text) {
  return *c::Uuid::parse_canonical(text);
}

const c::Uuid kDefinition = uuid("d0000000-0000-4000-8000-000000000001");

// The id is fixed, so every call builds an equal intent and the text and binding made from it can
// be compared.
c::Intent day_intent() {
  return c::Intent{c::day::Intent{c::day::CreateTaskIntent{
      uuid("01234567-89ab-4def-8123-456789abcdef"), *c::day::TaskTitle::try_new("Купить хлеб"),
      std::nullopt, std::nullopt, std::nullopt}}};
}

// The steps are identical copies, so only their number can decide whether a definition is
// accepted. A count of 0 gives an empty list.
std::vector<Step> gates(std::size_t count) {
  return std::vector<Step>(count, Step{Step::WaitUser{*wf::AskText::try_new("Дальше?")}});
}

TEST(WorkflowVocabularyTest, DefinitionTextAndBindingAreStable) {
  std::vector<Step> steps = gates(1);
  steps.push_back(Step{Step::Operation{day_intent()}});
  steps.push_back(Step{Step::WaitTime{*c::Timestamp::from_parts(1'740'821'400, 0)}});
  const wf::WorkflowDefinition definition =
      *wf::WorkflowDefinition::try_new(kDefinition, 1, std::move(steps));
  const std::string text = json::to_json(definition);
  // Only the start of the text is compared literally, up to the kind of the second step's intent.
  // The rest is covered by the round trip below.
  EXPECT_TRUE(text.starts_with(
      R"({"definitionId":"d0000000-0000-4000-8000-000000000001","version":1,"steps":[)"
      R"({"kind":"waitUser","ask":"Дальше?"},{"kind":"operation","intent":{"kind":"dayTaskCreate")"))
      << text;
  // Reading the text back must give an equal value, the same text again and the same action
  // binding, so a definition that has passed through JSON still stands for the same action.
  const auto read = json::from_text<wf::WorkflowDefinition>(text);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, definition);
  EXPECT_EQ(json::to_json(*read), text);
  EXPECT_EQ(routine_storage::action_binding(*read), routine_storage::action_binding(definition));

  struct Case {
    std::string_view name;
    std::uint16_t version;
    std::size_t steps;
    bool accepted;
  };
  // 16 steps is the most accepted, and an empty list is refused. The version 2 row has one valid
  // step, so the version alone causes its refusal.
  for (const Case& c : {Case{"16 steps", 1, 16, true}, Case{"17 steps", 1, 17, false},
                        Case{"no steps", 1, 0, false}, Case{"version 2", 2, 1, false}}) {
    EXPECT_EQ(wf::WorkflowDefinition::try_new(kDefinition, c.version, gates(c.steps)).has_value(),
              c.accepted)
        << c.name;
  }
  std::string two = text;
  // 11 is the length of "version":1 with its quotes. The edit leaves the JSON well formed, which
  // shows that the reader refuses the version just as try_new does.
  two.replace(two.find("\"version\":1"), 11, "\"version\":2");
  EXPECT_FALSE(json::from_text<wf::WorkflowDefinition>(two).has_value());
}

TEST(WorkflowVocabularyTest, OnlyTheListedOperationsMayBeSteps) {
  struct Case {
    std::string_view kind;
    bool accepted;
  };
  // Acceptance goes by the single kind, not by its family: creating a day task may be a step while
  // deleting one may not.
  const Case cases[] = {
      {"dayTaskCreate", true},
      {"dayTaskDelete", false},
      {"knowledgeNoteCreate", true},
      {"memoryEpisodeRemember", false},
      {"webLinkOpen", true},
      {"webPageAct", false},
      {"automationMedia", true},
      {"automationScreenCapture", false},
      {"automationFileOrganize", false},
      {"socialPostPublish", true},
      {"socialCommentModerate", true},
      {"calendarEventSave", false},
  };
  for (const Case& c : cases) EXPECT_EQ(step_kind_accepted(c.kind), c.accepted) << c.kind;
  // Six of the accepted kinds are named above. The total also catches a kind added to or taken
  // from the list without being named there.
  EXPECT_EQ(accepted_step_kinds().size(), 15U);
  // Ties the names to real values: the intent yields the same string the table uses, and the check
  // on the intent agrees with the check on its name.
  EXPECT_EQ(intent_kind(day_intent()), "dayTaskCreate");
  EXPECT_TRUE(step_intent_accepted(day_intent()));

  EXPECT_EQ(name(WorkflowFailure::Conflict), "conflict");
  // The numbers themselves are pinned, so reordering or inserting enumerators before these fails
  // here.
  EXPECT_EQ(static_cast<int>(reached(wf::WorkflowRunState::Cancelled)), 7);
  EXPECT_EQ(static_cast<int>(AdvanceOutcome::Parked), 8);
}

TEST(WorkflowVocabularyTest, StepIdentityIsPinned) {
  const c::Uuid run = uuid("8f2b6c1e-0d3a-4e5f-9a7b-1c2d3e4f5a6b");
  const c::Uuid intent = uuid("0c9d8e7f-6a5b-4c3d-8e2f-1a0b9c8d7e6f");
  const auto identity = resolve_wait::derive_step_identity(run, 2, intent);
  // Literal results catch a change in the derivation that comparing two fresh calls would miss,
  // since both calls would change together.
  EXPECT_EQ(identity.operation_id.to_string(), "165d6950-53fc-5a2f-8377-b6502f1df0cc");
  EXPECT_EQ(identity.request_binding.to_hex(),
            "838401a820ec9cc13e070d5b5b0266ff9c07d73cdbd09c1a95e243638b198290");
  EXPECT_EQ(resolve_wait::derive_step_identity(run, 2, intent), identity);

  // The same run and intent at another step must give another binding.
  const auto other_ordinal = resolve_wait::derive_step_identity(run, 3, intent);
  EXPECT_NE(other_ordinal.request_binding, identity.request_binding);
  // The run's id stands in as a different intent id. The operation id stays the same, so it does
  // not depend on the intent, while the binding does.
  const auto other_intent = resolve_wait::derive_step_identity(run, 2, run);
  EXPECT_EQ(other_intent.operation_id, identity.operation_id);
  EXPECT_NE(other_intent.request_binding, identity.request_binding);
  // Here the run differs and the intent is unchanged: both the operation id and the binding must
  // change.
  const auto other_run = resolve_wait::derive_step_identity(intent, 2, intent);
  EXPECT_NE(other_run.operation_id, identity.operation_id);
  EXPECT_NE(other_run.request_binding, identity.request_binding);
}

}  // namespace vocabulary_test
}  // namespace kova::workflows
