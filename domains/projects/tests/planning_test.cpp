// Project planning, effects and policy: identities taken from the intent,
// the portfolio version bound, the export path formed from the plan, and
// the refusals of plans whose fields do not hold together.
#include "kova/projects/planning.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "kova/projects/policy.h"
#include "kova/projects/record_title.h"

namespace kova::projects {
namespace planning_test {

namespace c = kova::contracts;
namespace p = kova::contracts::projects;

// Builds a valid-looking identifier from one byte. Byte 6 holds the UUID version (4) and byte 8
// the variant bits, so id(9) is 09000000-0000-4000-8000-000000000000, and two different numbers
// give two different identifiers.
c::Uuid id(std::uint8_t n) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[0] = n;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return c::Uuid{bytes};
}

const c::Timestamp kAt = *c::Timestamp::from_parts(1'741'000'000, 120'000'000);
// The context's identifiers, 1 and 2, are kept apart from the 7, 8 and 9 used in the intents
// below. A planner that took a project or record identifier from the context would therefore fail
// the comparisons.
const PlanContext kContext{.planned_at = kAt, .operation_id = id(1), .plan_id = id(2)};

// The result is dereferenced unchecked, so pass only text that try_new accepts; a refused name
// would be undefined behaviour here, not a failed expectation.
p::ProjectName name(std::string text) {
  return *p::ProjectName::try_new(std::move(text));
}

TEST(ProjectPlanning, CreateAndSelectCommitTheNextVersionUpToTheLastSafeOne) {
  struct Case {
    std::uint64_t expected;
    bool planned;
  };
  // 9007199254740991 is 2^53 - 1, the last integer a double-based JSON reader holds exactly.
  // Expecting 9007199254740990 commits that last version and is planned; expecting
  // 9007199254740991 would commit 2^53 and is refused.
  const Case cases[] = {{0, true}, {9007199254740990ULL, true}, {9007199254740991ULL, false}};
  for (const Case& test : cases) {
    const auto create =
        plan(p::Intent{p::CreateProjectIntent{id(9), test.expected, name("Ремонт")}}, kContext);
    const auto select =
        plan(p::Intent{p::SelectProjectIntent{id(9), test.expected, id(7)}}, kContext);
    // These stop the test on a mismatch, because the lines below call error() or dereference the
    // plan and need to know which of the two is held.
    ASSERT_EQ(create.has_value(), test.planned) << test.expected;
    ASSERT_EQ(select.has_value(), test.planned) << test.expected;
    if (!test.planned) {
      EXPECT_EQ(create.error(), types::CoreError::version_exhausted());
      continue;
    }
    // std::get throws when the plan holds another alternative, so this also checks that a create
    // intent became a create plan.
    const auto& made = std::get<p::CreateProjectPlan>(create->v);
    EXPECT_EQ(made.project_id, id(9));
    EXPECT_EQ(made.committed_version, test.expected + 1);
    EXPECT_EQ(made.capability, c::Capability::ProjectCreate);
    EXPECT_EQ(made.operation_id, id(1));
    EXPECT_EQ(made.planned_at, kAt);
    EXPECT_EQ(std::get<p::SelectProjectPlan>(select->v).committed_version, test.expected + 1);
    // The effect carries the version it expects to find as well as the one it commits: for the
    // first case that is 0 and 1.
    EXPECT_EQ(effect_for_plan(*create),
              (p::Effect{p::CreateProjectEffect{id(9), test.expected, test.expected + 1,
                                                name("Ремонт")}}));
    EXPECT_TRUE(evaluate_policy(*create).has_value());
    EXPECT_TRUE(evaluate_policy(*select).has_value());
  }
}

// Covers where the two identities come from. The record keeps the id(9) of its intent, while the
// export is named by a path worked out during planning.
TEST(ProjectPlanning, ARecordIsNamedByItsIntentAndAnExportByItsPlan) {
  const auto title = *p::RecordTitle::try_new("Сдать смету");
  const auto record = plan(
      p::Intent{p::CreateProjectRecordIntent{id(9), id(7), p::ProjectRecordKind::Risk, title, kAt}},
      kContext);
  ASSERT_TRUE(record);
  EXPECT_EQ(std::get<p::CreateProjectRecordPlan>(record->v).record_id, id(9));
  // The expected effect repeats the five values of the intent in the same order, with nothing
  // added from the context.
  EXPECT_EQ(effect_for_plan(*record), (p::Effect{p::CreateProjectRecordEffect{
                                          id(9), id(7), p::ProjectRecordKind::Risk, title, kAt}}));
  // Planning twice names the same record.
  EXPECT_EQ(plan(p::Intent{p::CreateProjectRecordIntent{id(9), id(7), p::ProjectRecordKind::Risk,
                                                        title, kAt}},
                 kContext),
            record);

  const auto payload = *p::ExportPayload::try_new({1, 2, 3});
  auto exported = plan(p::Intent{p::ExportProjectIntent{id(9), id(7), payload}}, kContext);
  ASSERT_TRUE(exported);
  const auto& export_plan = std::get<p::ExportProjectPlan>(exported->v);
  // The path is formed again from id(7) and id(9), both given by the intent, and from the planning
  // time in the context. The order of the arguments matters: the intent lists id(9) first, the
  // path takes id(7) first.
  EXPECT_EQ(export_plan.path, *p::ExportFilePath::try_from_parts(id(7), id(9), kAt));
  EXPECT_EQ(effect_for_plan(*exported),
            (p::Effect{p::ExportProjectEffect{id(7), export_plan.path, payload}}));
  EXPECT_TRUE(evaluate_policy(*exported).has_value());
}

// Each case copies a plan made by plan() and changes one field, so a refusal can be traced to that
// field. When a field is added that policy must tie to another, add a copy here that breaks the
// tie.
TEST(ProjectPolicy, RefusesPlansWhoseFieldsDoNotHoldTogether) {
  // With 4 expected, planning commits 5. The skipped_version copy below sets 6 and so leaves a gap
  // of one.
  const auto create = std::get<p::CreateProjectPlan>(
      plan(p::Intent{p::CreateProjectIntent{id(9), 4, name("A")}}, kContext)->v);
  const auto record = std::get<p::CreateProjectRecordPlan>(
      plan(p::Intent{p::CreateProjectRecordIntent{id(9), id(7), p::ProjectRecordKind::Milestone,
                                                  *p::RecordTitle::try_new("x"), std::nullopt}},
           kContext)
          ->v);
  const auto exported = std::get<p::ExportProjectPlan>(
      plan(p::Intent{p::ExportProjectIntent{id(9), id(7), {}}}, kContext)->v);
  const auto rename = std::get<p::RenameProjectPlan>(
      plan(p::Intent{p::RenameProjectIntent{id(9), id(7), name("B")}}, kContext)->v);

  struct Case {
    const char* name;
    p::Plan plan;
  };
  auto other_project = create;
  // Only the plan's own field changes to id(8); the intent it was planned from named id(9).
  other_project.project_id = id(8);
  auto skipped_version = create;
  skipped_version.committed_version = 6;
  auto other_record = record;
  other_record.record_id = id(8);
  auto moved_path = exported;
  std::string altered = exported.path.str();
  // Swaps the sixth character from the end for 'a', or for 'b' when it is 'a' already, so the text
  // differs whatever the path was and keeps its length. The path must have at least six
  // characters, and the result must still be one that try_new accepts, or the next line
  // dereferences nothing.
  altered[altered.size() - 6] = altered[altered.size() - 6] == 'a' ? 'b' : 'a';
  moved_path.path = *p::ExportFilePath::try_new(altered);
  auto later_path = exported;
  // Here the path stays and the time moves: one second later, the path formed for kAt no longer
  // belongs to the plan.
  later_path.planned_at = *c::Timestamp::from_parts(kAt.seconds() + 1, 0);
  auto asks = rename;
  asks.confirmation = c::ConfirmationRequirement::Required;
  auto risky = rename;
  risky.risk = c::RiskClass::LocalIrreversible;
  auto wrong_capability = rename;
  wrong_capability.capability = c::Capability::ProjectArchive;
  const Case cases[] = {
      {"a project that is not its intent's", p::Plan{other_project}},
      {"a committed version that skips one", p::Plan{skipped_version}},
      {"a record that is not its intent's", p::Plan{other_record}},
      {"an export path altered by one byte", p::Plan{moved_path}},
      {"an export path of another plan time", p::Plan{later_path}},
      {"a plan that asks for confirmation", p::Plan{asks}},
      {"a plan of another risk class", p::Plan{risky}},
      {"a plan of another capability", p::Plan{wrong_capability}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(evaluate_policy(test.plan), std::unexpected(types::CoreError::policy_denied()))
        << test.name;
  }
  // The unaltered rename passes and yields its risk class and confirmation requirement. It is the
  // control for the asks, risky and wrong_capability copies, which differ from it in one field
  // each.
  EXPECT_EQ(evaluate_policy(p::Plan{rename}),
            (core::PolicyDecision{c::RiskClass::LocalReversible,
                                  c::ConfirmationRequirement::NotRequired}));
}

// The cases fix the order of the checks as well as their results. 121 spaces are too long, not
// empty, so length comes first; two spaces are empty, not uncanonical, so the blank check comes
// before the one for trailing spaces and control characters.
TEST(ProjectRecordTitle, CountsCharactersBeforeBlanksAndEnds) {
  using E = p::ValidationError;
  struct Case {
    std::string text;
    std::optional<E> error;
  };
  std::string cyrillic;
  // This letter takes two bytes in UTF-8, so the text is 240 bytes long but 120 characters. Its
  // acceptance shows that the limit counts characters.
  for (int i = 0; i < 120; ++i) cyrillic += "ж";
  const Case cases[] = {
      {std::string(120, 'a'), std::nullopt},
      {cyrillic, std::nullopt},
      {std::string(121, 'a'), E::RecordTitleTooLong},
      {std::string(121, ' '), E::RecordTitleTooLong},
      {"  ", E::RecordTitleEmpty},
      {"a ", E::RecordTitleNotCanonical},
      {"a\tb", E::RecordTitleNotCanonical},
      {"a\u0085b", E::RecordTitleNotCanonical},
  };
  for (const Case& test : cases) {
    const auto title = check_record_title(test.text);
    if (test.error) {
      ASSERT_FALSE(title.has_value()) << test.text;
      EXPECT_EQ(title.error(), *test.error) << test.text;
    } else {
      ASSERT_TRUE(title.has_value()) << test.text;
      // An accepted title is kept as given, with no trimming or rewriting.
      EXPECT_EQ(title->str(), test.text);
    }
  }
}

}  // namespace planning_test
}  // namespace kova::projects
