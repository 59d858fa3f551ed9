/*
 * Checks how a note intent yields a note id through NoteCommand and a full plan through plan.
 * Small builders make one intent of each kind with fixed ids, and both tests use them, so each id
 * in a result can be traced to the intent, the context or the new-id argument. An episode intent
 * stands for the kinds that both entry points must refuse.
 */
#include "kova/notes/planning.h"

#include <gtest/gtest.h>

#include <optional>

#include "kova/notes/testing/values.h"

namespace kova::notes {
namespace planning_test {

using namespace kova::notes::testing;

// The operation and plan ids differ from each other and from the ids in the builders, so a plan
// that mixed them up would fail the comparisons.
const PlanContext kContext{.planned_at = at(3), .operation_id = id(0xA0), .plan_id = id(0xB0)};

// The intent id is a parameter because the note id of a creation is derived from it.
km::Intent create_intent(std::uint8_t intent) {
  return {km::CreateNoteIntent{id(intent), title("Покупки"), text("хлеб")}};
}
// The second id names the note and 4 is the version the update expects; the last check of the plan
// test reads that 4 back.
km::Intent update_intent() {
  return {km::UpdateNoteIntent{id(0x10), id(0x70), 4, title("Покупки"), text("сыр")}};
}
km::Intent delete_intent() {
  return {km::DeleteNoteIntent{id(0x10), id(0x70), 4}};
}
km::Intent remember_intent() {
  return {km::RememberEpisodeIntent{id(0x10), text("был в кино"), at(0), std::nullopt}};
}

// A creation carries no note id, so one is computed as a version 5 UUID from the intent id and
// "note". Repeating intent 0x10 therefore names the same note, while 0x11 names another. Updates
// and deletions use the id they carry.
TEST(NoteCommand, DerivesTheNoteOfACreationFromItsIntent) {
  const auto first = NoteCommand::new_(create_intent(0x10));
  const auto again = NoteCommand::new_(create_intent(0x10));
  const auto other = NoteCommand::new_(create_intent(0x11));
  ASSERT_TRUE(first && again && other);
  EXPECT_EQ(first->note_id, again->note_id);
  EXPECT_NE(first->note_id, other->note_id);
  EXPECT_EQ(first->note_id, c::Uuid::new_v5(id(0x10), "note"));
  EXPECT_EQ(NoteCommand::new_(update_intent())->note_id, id(0x70));
  EXPECT_EQ(NoteCommand::new_(delete_intent())->note_id, id(0x70));
  EXPECT_FALSE(NoteCommand::new_(remember_intent()).has_value());
}

// A new id goes with a creation and with nothing else: leaving it out there, or giving one to an
// update or a deletion, is refused.
TEST(NotePlan, PlansEachNoteIntentAndRefusesTheRest) {
  struct Case {
    const char* name;
    km::Intent intent;
    std::optional<c::Uuid> new_id;
    std::optional<c::Capability> capability;  // none: refused
  };
  const Case cases[] = {
      {"create", create_intent(0x10), id(0x70), c::Capability::KnowledgeNoteCreate},
      {"update", update_intent(), std::nullopt, c::Capability::KnowledgeNoteUpdate},
      {"delete", delete_intent(), std::nullopt, c::Capability::KnowledgeNoteDelete},
      {"create without identifier", create_intent(0x10), std::nullopt, std::nullopt},
      {"update with identifier", update_intent(), id(0x70), std::nullopt},
      {"delete with identifier", delete_intent(), id(0x70), std::nullopt},
      {"an episode intent", remember_intent(), std::nullopt, std::nullopt},
  };
  for (const Case& test : cases) {
    auto planned = plan(test.intent, test.new_id, kContext);
    // Stops the test on a mismatch, so past the refusal branch both the plan and the expected
    // capability hold a value and can be dereferenced.
    ASSERT_EQ(planned.has_value(), test.capability.has_value()) << test.name;
    if (!planned) {
      EXPECT_EQ(planned.error(), types::CoreError::plan_invariant()) << test.name;
      continue;
    }
    // The wrapper gives the fields shared by the plan kinds one set of accessors, so one block of
    // checks serves the three accepted cases.
    const c::Plan envelope{*planned};
    EXPECT_EQ(envelope.capability(), *test.capability) << test.name;
    EXPECT_EQ(envelope.risk(), c::RiskClass::LocalReversible) << test.name;
    EXPECT_EQ(envelope.confirmation(), c::ConfirmationRequirement::NotRequired) << test.name;
    EXPECT_EQ(envelope.operation_id(), id(0xA0)) << test.name;
    EXPECT_EQ(envelope.plan_id(), id(0xB0)) << test.name;
    EXPECT_EQ(envelope.intent_id(), id(0x10)) << test.name;
    EXPECT_EQ(envelope.planned_at(), at(3)) << test.name;
  }
  const auto created = plan(create_intent(0x10), id(0x70), kContext);
  // std::get throws when the variant holds another alternative, so this also checks the kind of
  // plan.
  EXPECT_EQ(std::get<km::CreateNotePlan>(created->v).note_id, id(0x70));
  const auto updated = plan(update_intent(), std::nullopt, kContext);
  EXPECT_EQ(std::get<km::UpdateNotePlan>(updated->v).expected_version, 4U);
}

}  // namespace planning_test
}  // namespace kova::notes
