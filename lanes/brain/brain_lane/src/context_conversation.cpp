#include "kova/brain_lane/context_conversation.h"

#include "kova/brain/user_profile.h"
#include "kova/brain_lane/projections.h"
#include "kova/core/conversation.h"
#include "kova/os/data_dir.h"
#include "kova/store/sqlite_store.h"

namespace kova::brain_lane {

std::vector<core::ConversationTurn> core_turns(const conversation::ConversationHistory& history) {
  std::vector<core::ConversationTurn> turns;
  for (const conversation::ConversationTurn& turn : history.turns()) {
    turns.push_back({turn.role == conversation::ConversationRole::User
                         ? core::ConversationTurn::Role::User
                         : core::ConversationTurn::Role::Assistant,
                     turn.text});
  }
  return turns;
}

namespace {

// The selected note as the store holds it, at the carried version; an
// episode or a note that changed since gives none.
std::optional<core::SelectedNote> selected_note(const store::SqliteStore& store,
                                                const ConversationContext& carried) {
  if (!carried.selected_material) return std::nullopt;
  const auto* ref = std::get_if<SelectedNoteRef>(&*carried.selected_material);
  if (ref == nullptr) return std::nullopt;
  auto note = store.knowledge_note(ref->note_id);
  if (!note || !*note || (*note)->version != ref->version) return std::nullopt;
  return core::SelectedNote{(*note)->title.str(), (*note)->body.str()};
}

}  // namespace

ConversationReply conversation_with_context(const BrainLaneState& lane,
                                            const store::SqliteStore& store, std::string_view text,
                                            const ConversationContext& carried,
                                            core::BrainSink* sink) {
  core::UserProfile profile = brain::user_profile::default_profile();
  if (const auto data_dir = os::desktop_data_dir()) {
    if (auto stored = brain::user_profile::load(*data_dir)) profile = std::move(*stored);
  }
  if (auto line = core::answer_profile_question(text, profile)) {
    return ConversationReply{ConversationReply::Answer{std::string(*line)}};
  }
  TurnContext context;
  context.facts = conversation_projections(store, carried.operation, text).facts();
  context.history = core_turns(carried.history);
  context.selected_note = selected_note(store, carried);
  context.last_operation = carried.operation;
  return personal_conversation(lane, text, context, sink);
}

}  // namespace kova::brain_lane
