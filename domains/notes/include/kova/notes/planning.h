// Note planning: a note intent becomes a note command (the intent with the
// note it concerns) or a note plan. The memory planner hands note intents
// here; nothing reads storage or the clock.
//
//   auto command = TRY(notes::NoteCommand::new_(intent));     // note id derived for a create
//   auto plan = TRY(notes::plan(std::move(intent), new_id, context));
#pragma once

#include <expected>
#include <optional>

#include "kova/contracts/knowledge_memory.h"
#include "kova/types/core_error.h"

namespace kova::notes {

// What every plan copies from the core planner.
struct PlanContext {
  contracts::Timestamp planned_at;
  contracts::Uuid operation_id;
  contracts::Uuid plan_id;
  friend bool operator==(const PlanContext&, const PlanContext&) = default;
};

// A note intent with the note it concerns.
struct NoteCommand {
  contracts::knowledge_memory::Intent intent;
  contracts::Uuid note_id;

  // For a create intent the note is the name-based (SHA-1) identifier of the
  // name "note" in the intent's identifier, so one intent always names one
  // note; an update or delete names its own note. Any other intent is
  // refused with PlanInvariant.
  [[nodiscard]] static std::expected<NoteCommand, types::CoreError> new_(
      contracts::knowledge_memory::Intent intent);
};

// The plan of a note intent: a create needs `new_note_id`, an update or
// delete must come without one; every other case, and any intent that is
// not a note intent, is PlanInvariant. Capabilities are the intent's own,
// with "localReversible" and "notRequired".
[[nodiscard]] std::expected<contracts::knowledge_memory::Plan, types::CoreError> plan(
    contracts::knowledge_memory::Intent intent, const std::optional<contracts::Uuid>& new_note_id,
    const PlanContext& context);

}  // namespace kova::notes
