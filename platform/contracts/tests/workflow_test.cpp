// Workflow definitions and runs: their checks and codes, the ask rule of a
// "waitUser" step, the run and step states, and the derived step intents.
#include "kova/contracts/workflow.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "contract_test_values.h"
#include "kova/contracts/day.h"
#include "kova/contracts/validation.h"

namespace kova::contracts::workflow {
namespace {

using test_values::at;
using test_values::repeat;
using test_values::uuid;

const Uuid kDefinition = uuid("d0000000-0000-4000-8000-000000000001");
const Uuid kRun = uuid("cccccccc-cccc-4ccc-8ccc-cccccccccccc");
// The well-known DNS namespace, a version-1 UUID.
const Uuid kOtherRun = uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
// Has a fraction of a second, so a time cut down to whole seconds would no longer compare equal.
const Timestamp kAt = at("2025-03-01T09:30:00.120Z");

// Returns a std::string so that it can share a conditional expression with the literal "ok" in the
// tests below.
std::string code(WorkflowError error) {
  return display(error);
}

// Fills in the due time, the recurrence and the project as well, so a derivation that loses one of
// them shows up when the intents are compared.
Intent day_intent() {
  return Intent{day::Intent{day::CreateTaskIntent{
      uuid("01234567-89ab-cdef-0123-456789abcdef"), *day::TaskTitle::try_new("Buy milk"), kAt,
      day::TaskRecurrence::Daily, uuid("7d3e8f10-2b4c-4d6e-8f10-2b4c6d8e0f12")}}};
}

// The ask must satisfy the rule tested in AskRule, because the result of try_new is dereferenced
// without a check.
WorkflowStepDefinition wait_user(std::string ask) {
  return WorkflowStepDefinition{WorkflowStepDefinition::WaitUser{*AskText::try_new(ask)}};
}

// All steps are alike, and a count of 0 gives an empty list. Two calls with the same count compare
// equal, which the definition test uses to check the stored steps.
std::vector<WorkflowStepDefinition> steps(std::size_t count) {
  std::vector<WorkflowStepDefinition> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(wait_user("Продолжить?"));
  return out;
}

// The smallest definition that passes the checks: version 1 with a single step.
WorkflowDefinition definition() {
  return *WorkflowDefinition::try_new(kDefinition, 1, steps(1));
}

// Keeps the ordinals exactly as given, including gaps, repeats and wrong order, so the run's own
// check has to find them.
std::vector<WorkflowRunStep> run_steps(const std::vector<std::uint8_t>& ordinals) {
  std::vector<WorkflowRunStep> out;
  for (const std::uint8_t ordinal : ordinals) {
    // The three empty members are the optional ones; RunKeepsItsFields has a step with all of them
    // set.
    out.push_back({ordinal, WorkflowStepState::Pending, std::nullopt, std::nullopt, std::nullopt});
  }
  return out;
}

std::vector<std::uint8_t> counting(std::size_t count) {
  std::vector<std::uint8_t> out;
  // Gives 0, 1, 2 and so on, the sequence a run requires. The ordinal is 8 bits wide, so a count
  // above 256 would start again at 0.
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(i));
  return out;
}

TEST(WorkflowTest, ErrorsDisplayAsTheirCodes) {
  const struct {
    WorkflowError error;
    std::string_view code;
  } cases[] = {
      {WorkflowError::VersionUnsupported, "workflow.definition.version_unsupported"},
      {WorkflowError::DefinitionEmpty, "workflow.definition.empty"},
      {WorkflowError::TooManySteps, "workflow.definition.too_many_steps"},
      {WorkflowError::OrdinalOutOfRange, "workflow.step.ordinal_out_of_range"},
      {WorkflowError::RevisionInvalid, "workflow.revision_invalid"},
      {WorkflowError::DecisionExpiredAtIssue, "workflow.decision.expired_at_issue"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(code(c.error), c.code);
    // The codes must also have the general dotted form that the contracts check for, not just
    // match this table.
    EXPECT_TRUE(is_dotted_code(c.code)) << c.code;
  }
}

TEST(WorkflowTest, DefinitionChecksVersionThenStepCount) {
  // Version 65535 with seventeen steps breaks both rules and reports the version, which shows that
  // the version is checked before the count. The accepted counts run from 1 to 16, and both
  // neighbours, 0 and 17, give the same code.
  const struct {
    const char* name;
    std::uint16_t version;
    std::size_t steps;
    std::string expected;  // "ok" or the code
  } cases[] = {
      {"one step", 1, 1, "ok"},
      {"sixteen steps", 1, 16, "ok"},
      {"seventeen steps", 1, 17, "workflow.definition.too_many_steps"},
      {"no steps", 1, 0, "workflow.definition.too_many_steps"},
      {"version 2, steps fine", 2, 1, "workflow.definition.version_unsupported"},
      {"version 2, no steps", 2, 0, "workflow.definition.version_unsupported"},
      {"version 0", 0, 1, "workflow.definition.version_unsupported"},
      {"version 65535, seventeen steps", 65535, 17, "workflow.definition.version_unsupported"},
  };
  for (const auto& c : cases) {
    const auto made = WorkflowDefinition::try_new(kDefinition, c.version, steps(c.steps));
    EXPECT_EQ(made ? "ok" : code(made.error()), c.expected) << c.name;
    if (made) {
      EXPECT_EQ(made->definition_id(), kDefinition);
      EXPECT_EQ(made->version(), 1);
      // Compared with a freshly built list, so the steps must be equal in value and order.
      EXPECT_EQ(made->steps(), steps(c.steps)) << c.name;
    }
  }
}

TEST(WorkflowTest, RunChecksInOrder) {
  // Rows with several faults fix the order: the version comes before the revision, and the
  // revision before the step count. Each ordinal must equal its position, so 0, 1, 1 fails at the
  // third step, where 2 is due. A list that starts at 1 fails at once.
  const struct {
    const char* name;
    std::uint16_t version;
    std::uint32_t revision;
    std::vector<std::uint8_t> ordinals;
    std::string expected;
  } cases[] = {
      {"one step", 1, 1, {0}, "ok"},
      {"sixteen steps, highest revision", 1, 4294967295U, counting(16), "ok"},
      {"version 2 before revision 0", 2, 0, {1}, "workflow.definition.version_unsupported"},
      {"revision 0 before twenty steps", 1, 0, counting(20), "workflow.revision_invalid"},
      {"no steps", 1, 1, {}, "workflow.definition.too_many_steps"},
      {"seventeen steps", 1, 1, counting(17), "workflow.definition.too_many_steps"},
      {"ordinals 0, 2, 1", 1, 1, {0, 2, 1}, "workflow.step.ordinal_out_of_range"},
      {"ordinals 1, 2, 3", 1, 1, {1, 2, 3}, "workflow.step.ordinal_out_of_range"},
      {"ordinals 0, 1, 1", 1, 1, {0, 1, 1}, "workflow.step.ordinal_out_of_range"},
  };
  for (const auto& c : cases) {
    // The definition passed in has one step in every row, while the run may have up to sixteen.
    // The accepted sixteen-step row shows that the two counts are not compared.
    const auto made =
        WorkflowRun::try_new(kRun, kDefinition, c.version, c.revision, WorkflowRunState::Ready,
                             definition(), kAt, kAt, run_steps(c.ordinals));
    EXPECT_EQ(made ? "ok" : code(made.error()), c.expected) << c.name;
  }
}

TEST(WorkflowTest, RunKeepsItsFields) {
  // Differs from kAt so that swapping the created and updated times would be noticed.
  const Timestamp later = at("2025-03-01T10:00:00Z");
  // Has ordinal 1 because it is stored second, and its intent identifier is the one derived for
  // that same run and ordinal. Every optional member is set, so losing one breaks the comparison
  // of the steps at the end.
  const WorkflowRunStep linked{1, WorkflowStepState::OperationLinked,
                               uuid("0b000000-0000-4000-8000-000000000001"),
                               step_intent_id(kRun, 1), RequestBinding(RequestBinding::Bytes{7})};
  std::vector<WorkflowRunStep> stored = run_steps({0});
  stored.push_back(linked);
  const auto run = WorkflowRun::try_new(kRun, kDefinition, 1, 3, WorkflowRunState::Running,
                                        definition(), kAt, later, stored);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->run_id(), kRun);
  EXPECT_EQ(run->definition_id(), kDefinition);
  EXPECT_EQ(run->definition_version(), 1);
  EXPECT_EQ(run->revision(), 3U);
  EXPECT_EQ(run->state(), WorkflowRunState::Running);
  EXPECT_EQ(run->definition(), definition());
  EXPECT_EQ(run->created_at(), kAt);
  EXPECT_EQ(run->updated_at(), later);
  EXPECT_EQ(run->steps(), stored);
}

TEST(WorkflowTest, AskRule) {
  // Length is counted in characters, so 256 Cyrillic letters pass although they take 512 bytes.
  // White space is refused only at the ends, where a no-break space counts too; inside the text
  // even a line break is allowed.
  const struct {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"256 ASCII characters", std::string(256, 'a'), true},
      {"256 Cyrillic letters (512 bytes)", repeat("ж", 256), true},
      {"inner spaces and a line break", "Отправить\nответ сейчас?", true},
      {"257 characters", std::string(257, 'a'), false},
      {"257 Cyrillic letters", repeat("ж", 257), false},
      {"leading space", " Продолжить?", false},
      {"trailing space", "Продолжить? ", false},
      {"trailing no-break space", "Продолжить?\u00a0", false},
      {"only spaces", "   ", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    const auto made = AskText::try_new(c.text);
    if (c.accepted) {
      ASSERT_TRUE(made) << c.name;
      // An accepted ask is kept as given, with no trimming or other change.
      EXPECT_EQ(made->str(), c.text) << c.name;
    } else {
      ASSERT_FALSE(made) << c.name;
      EXPECT_EQ(code(made.error()), "workflow.definition.empty") << c.name;
    }
  }
}

TEST(WorkflowTest, StateNames) {
  // The order is that of the enumerators, because the loop turns each index into a state. A state
  // added in the middle must be added at the same place here.
  const std::string_view runs[] = {"ready",          "running",   "waitingUser", "waitingTime",
                                   "blockedUnknown", "completed", "failed",      "cancelled"};
  for (std::size_t i = 0; i < std::size(runs); ++i) {
    const auto state = static_cast<WorkflowRunState>(i);
    EXPECT_EQ(name(state), runs[i]);
    EXPECT_EQ(run_state_from_name(runs[i]), state);
    // The last three, completed, failed and cancelled, at 5 to 7, end a run. blockedUnknown at 4
    // does not, so a new state that doesn't end a run must go before completed, or this condition
    // must change.
    EXPECT_EQ(is_terminal(state), i >= 5) << runs[i];
  }
  const std::string_view steps[] = {"pending", "waiting", "operationLinked", "completed",
                                    "failed",  "unknown", "skipped"};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const auto state = static_cast<WorkflowStepState>(i);
    EXPECT_EQ(name(state), steps[i]);
    EXPECT_EQ(step_state_from_name(steps[i]), state);
  }
  EXPECT_EQ(run_state_from_name("Ready"), std::nullopt);
  // A step state's name is not a run state's name: the two lookups keep separate sets, even though
  // names such as completed occur in both.
  EXPECT_EQ(run_state_from_name("pending"), std::nullopt);
  EXPECT_EQ(step_state_from_name("operation_linked"), std::nullopt);
}

// The name-based identifier computed here without Uuid::new_v5: OpenSSL's
// SHA-1 over the namespace bytes and the name, the version and variant bits
// set by hand.
std::string sha1_v5_text(const Uuid& namespace_id, std::string_view name) {
  // The namespace goes in as its 16 raw bytes, not as its text of 36 characters; hashing the text
  // would give another identifier.
  std::string input(namespace_id.bytes().begin(), namespace_id.bytes().end());
  input += name;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  // Keeps the low four bits and sets the high four to 5, so 0xA7 becomes 0x57. This is why the
  // third group of each pinned text starts with 5.
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);
  // Sets the top two bits to 10 and keeps the other six, so 0xFF becomes 0xBF. The fourth group
  // therefore starts with 8, 9, a or b.
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
  std::string text;
  // SHA-1 gives 20 bytes, of which only the first 16 are used. The hyphens before bytes 4, 6, 8
  // and 10 give groups of 8, 4, 4, 4 and 12 digits.
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    // Room for two hexadecimal digits and the terminating zero.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    text += hex;
  }
  return text;
}

TEST(WorkflowTest, StepIntentIdentifiersArePinned) {
  // Ordinal 10 shows that the number enters the name in plain decimal, as in "step/10/intent",
  // without padding. The second run shows that the run identifier is the namespace. A change to
  // either would give stored steps new identifiers.
  const struct {
    const Uuid* run;
    std::uint8_t ordinal;
    std::string_view name;
    std::string_view expected;
  } cases[] = {
      {&kRun, 0, "step/0/intent", "dc46ebe7-aba8-5577-88af-e8e0d88cd07b"},
      {&kRun, 10, "step/10/intent", "54e04089-d252-5f37-a30e-9e31c652620c"},
      {&kOtherRun, 0, "step/0/intent", "954794ce-5084-5262-b7ac-6381ac3e185c"},
      {&kOtherRun, 10, "step/10/intent", "6e15ee3d-8c01-532b-94dc-a6df38568b2a"},
  };
  for (const auto& c : cases) {
    // The pinned texts and the independent computation agree with each other
    // and with the identifier the contracts derive.
    EXPECT_EQ(sha1_v5_text(*c.run, c.name), c.expected) << c.name;
    const Uuid id = step_intent_id(*c.run, c.ordinal);
    EXPECT_EQ(id.to_string(), c.expected) << c.name;
    EXPECT_EQ(id.version(), 5U);
    // The top two bits of byte 8 must be 10, the variant that sha1_v5_text sets by hand.
    EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
    EXPECT_EQ(Uuid::parse_canonical(id.to_string()), id);
    // The derivation must use the same identifier as step_intent_id, so that an intent can be
    // matched to its step by computing the identifier again.
    EXPECT_EQ(derive_step_intent(day_intent(), *c.run, c.ordinal).intent_id(), id) << c.name;
  }
}

TEST(WorkflowTest, DerivedIntentIsStable) {
  const Intent template_intent = day_intent();
  const Intent first = derive_step_intent(template_intent, kRun, 0);
  const Intent again = derive_step_intent(template_intent, kRun, 0);
  EXPECT_EQ(first, again);
  // The copy must not keep the template's identifier, and the next two checks show that another
  // run or another ordinal gives another one. Steps made from one template thus stay apart.
  EXPECT_NE(first.intent_id(), template_intent.intent_id());
  EXPECT_NE(derive_step_intent(template_intent, kOtherRun, 0).intent_id(), first.intent_id());
  EXPECT_NE(derive_step_intent(template_intent, kRun, 1).intent_id(), first.intent_id());
  // Only the identifier differs: put the template's back and the copy is
  // the template.
  Intent restored = first;
  // Works on a copy, so first keeps its derived identifier.
  restored.set_intent_id(template_intent.intent_id());
  EXPECT_EQ(restored, template_intent);
  EXPECT_EQ(first.domain(), ContractDomain::Day);
}

}  // namespace
}  // namespace kova::contracts::workflow
