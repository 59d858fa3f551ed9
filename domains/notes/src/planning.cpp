/*
 * Turns a note intent into a command that names its note, or into a plan ready for the core
 * planner. Both functions branch on the intent's kind and answer anything else with
 * plan_invariant. They are independent: plan takes the identifier for a creation from its caller
 * and doesn't derive it. The results depend only on the arguments, as identifiers and times come
 * in from outside.
 */
#include "kova/notes/planning.h"

#include <utility>
#include <variant>

namespace kova::notes {
namespace {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;
using types::CoreError;

// Shared by all three plans, deletion included: a deletion asks for no confirmation either.
constexpr c::RiskClass kNoteRisk = c::RiskClass::LocalReversible;
constexpr c::ConfirmationRequirement kNoteConfirmation = c::ConfirmationRequirement::NotRequired;

}  // namespace

// The identifier is read out of the intent in the branches, before the intent itself is moved into
// the command at the end.
std::expected<NoteCommand, CoreError> NoteCommand::new_(km::Intent intent) {
  c::Uuid note_id;
  if (const auto* create = std::get_if<km::CreateNoteIntent>(&intent.v)) {
    // A name-based identifier is a pure function of its inputs, so handling the same intent twice
    // yields the same note instead of a second one.
    note_id = c::Uuid::new_v5(create->intent_id, "note");
  } else if (const auto* update = std::get_if<km::UpdateNoteIntent>(&intent.v)) {
    note_id = update->note_id;
  } else if (const auto* remove = std::get_if<km::DeleteNoteIntent>(&intent.v)) {
    note_id = remove->note_id;
  } else {
    return std::unexpected(CoreError::plan_invariant());
  }
  return NoteCommand{std::move(intent), note_id};
}

// The intent is taken by value, so its title and body can be moved into the plan without copying
// the texts.
std::expected<km::Plan, CoreError> plan(km::Intent intent,
                                        const std::optional<c::Uuid>& new_note_id,
                                        const PlanContext& context) {
  if (auto* create = std::get_if<km::CreateNoteIntent>(&intent.v)) {
    // No identifier is made up here; a creation without one is refused.
    if (!new_note_id) return std::unexpected(CoreError::plan_invariant());
    return km::Plan{km::CreateNotePlan{.operation_id = context.operation_id,
                                       .plan_id = context.plan_id,
                                       .intent_id = create->intent_id,
                                       .capability = c::Capability::KnowledgeNoteCreate,
                                       .note_id = *new_note_id,
                                       .title = std::move(create->title),
                                       .body = std::move(create->body),
                                       .risk = kNoteRisk,
                                       .confirmation = kNoteConfirmation,
                                       .planned_at = context.planned_at}};
  }
  // Placed after the creation branch, this covers all remaining kinds. An update or deletion
  // already names its note, and a second identifier could contradict it.
  if (new_note_id) return std::unexpected(CoreError::plan_invariant());
  // The expected version passes through as given; nothing here compares it with a stored note.
  if (auto* update = std::get_if<km::UpdateNoteIntent>(&intent.v)) {
    return km::Plan{km::UpdateNotePlan{.operation_id = context.operation_id,
                                       .plan_id = context.plan_id,
                                       .intent_id = update->intent_id,
                                       .capability = c::Capability::KnowledgeNoteUpdate,
                                       .note_id = update->note_id,
                                       .expected_version = update->expected_version,
                                       .title = std::move(update->title),
                                       .body = std::move(update->body),
                                       .risk = kNoteRisk,
                                       .confirmation = kNoteConfirmation,
                                       .planned_at = context.planned_at}};
  }
  if (const auto* remove = std::get_if<km::DeleteNoteIntent>(&intent.v)) {
    return km::Plan{km::DeleteNotePlan{.operation_id = context.operation_id,
                                       .plan_id = context.plan_id,
                                       .intent_id = remove->intent_id,
                                       .capability = c::Capability::KnowledgeNoteDelete,
                                       .note_id = remove->note_id,
                                       .expected_version = remove->expected_version,
                                       .risk = kNoteRisk,
                                       .confirmation = kNoteConfirmation,
                                       .planned_at = context.planned_at}};
  }
  // Reached by an intent of another kind that came without a new note identifier.
  return std::unexpected(CoreError::plan_invariant());
}

}  // namespace kova::notes
