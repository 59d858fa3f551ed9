// Selected material in the brain's answers: when a conversation turn is
// answered or planned while the user has a note or a memory episode
// selected, the material is read from the store, given to the brain as
// context, and read again afterwards; an answer or plan made from material
// that changed meanwhile is dropped as not found.
//
//   auto reply = conversation_with_context(store, {lane, text, carried, &sink});
//   auto answer = answer_with_selected_material(store, carried.selected_material,
//                                               {lane, text, carried, &sink});
//   auto plan = plan_with_selected_material(store, carried.selected_material,
//                                           {lane, text, history, pending, canonical_now});
//   if (auto* write = std::get_if<PreparedNoteWrite>(&plan->v)) offer(*write);
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "kova/brain_lane/brain_calls.h"
#include "kova/brain_lane/context_conversation.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/timestamp.h"

namespace kova::store {
class SqliteStore;
}

namespace kova::node_material {

using brain_lane::MaterialError;
using brain_lane::SelectedMaterial;

// What the answer needs besides the material.
struct AnswerRequest {
  const brain_lane::BrainLaneState& lane;
  std::string_view text;
  const brain_lane::ConversationContext& carried;
  core::BrainSink* sink = nullptr;
};

// The brain's answer (its own failures inside, unchanged), or why the
// material could not be used.
[[nodiscard]] std::expected<brain_lane::ConversationReply, MaterialError>
answer_with_selected_material(const store::SqliteStore& store,
                              const std::optional<SelectedMaterial>& material,
                              const AnswerRequest& request);

// The conversation's answer with its carried context: a question about the
// user's profile is answered from the profile; any other through
// answer_with_selected_material with the carried selected material.
[[nodiscard]] std::expected<brain_lane::ConversationReply, MaterialError> conversation_with_context(
    const store::SqliteStore& store, const AnswerRequest& request);

struct PlanRequest {
  const brain_lane::BrainLaneState& lane;
  std::string_view text;
  std::span<const core::ConversationTurn> history;
  std::optional<std::string_view> pending_request;
  // The host's canonical time, read when a note write is prepared.
  std::function<contracts::Timestamp()> now;
};

// A note the plan asks to write, to be offered for confirmation: an update
// carries the note as it was read.
struct PreparedNoteWrite {
  contracts::knowledge_memory::NoteTitle title;
  contracts::knowledge_memory::MemoryText body;
  std::optional<contracts::knowledge_memory::NoteProjection> note;
  std::optional<SelectedMaterial> material;
  contracts::Uuid intent_id;
  contracts::Timestamp prepared_at;
  friend bool operator==(const PreparedNoteWrite&, const PreparedNoteWrite&) = default;
};

// One short question back to the user.
struct ClarifyingQuestion {
  std::string question;
  friend bool operator==(const ClarifyingQuestion&, const ClarifyingQuestion&) = default;
};

struct MaterialPlan {
  std::variant<PreparedNoteWrite, ClarifyingQuestion, core::PlannedCommand> v;
  friend bool operator==(const MaterialPlan&, const MaterialPlan&) = default;
};

// Why a plan came to nothing: the material, or the brain's failure.
using PlanFailure = std::variant<MaterialError, brain::NodeFailure>;

// The brain's plan completed: create_note and update_selected_note become a
// prepared note write (an update only for a selected note still at its
// version, else NotFound), ask a clarifying question, any other command
// stays as it is.
[[nodiscard]] std::expected<MaterialPlan, PlanFailure> plan_with_selected_material(
    const store::SqliteStore& store, const std::optional<SelectedMaterial>& material,
    const PlanRequest& request);

}  // namespace kova::node_material
