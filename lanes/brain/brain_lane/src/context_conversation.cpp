#include "kova/brain_lane/context_conversation.h"

#include <optional>
#include <utility>

#include "kova/brain/user_profile.h"
#include "kova/brain_lane/projections.h"
#include "kova/core/conversation.h"
#include "kova/os/data_dir.h"
#include "kova/store/knowledge_memory.h"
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

std::expected<core::SelectedNote, MaterialError> selected_material_context(
    const store::SqliteStore& store, const SelectedMaterial& material) {
  if (const auto* note_ref = std::get_if<SelectedNoteRef>(&material)) {
    auto note = store.knowledge_note(note_ref->note_id);
    if (!note) return std::unexpected(MaterialError::Store);
    if (!*note || (*note)->version != note_ref->version) {
      return std::unexpected(MaterialError::NotFound);
    }
    return core::SelectedNote{(*note)->title.str(), (*note)->body.str()};
  }
  const auto& episode_ref = std::get<SelectedEpisodeRef>(material);
  auto episode = store.memory_episode(episode_ref.episode_id);
  if (!episode) return std::unexpected(MaterialError::Store);
  if (!*episode || (*episode)->operation_id != episode_ref.operation_id) {
    return std::unexpected(MaterialError::NotFound);
  }
  return core::SelectedNote{std::string(kEpisodeMaterialTitle), (*episode)->episode.content.str()};
}

std::optional<std::string> profile_answer(std::string_view text) {
  core::UserProfile profile = brain::user_profile::default_profile();
  if (const auto data_dir = os::desktop_data_dir()) {
    if (auto stored = brain::user_profile::load(*data_dir)) profile = std::move(*stored);
  }
  if (auto line = core::answer_profile_question(text, profile)) return std::string(*line);
  return std::nullopt;
}

ConversationReply conversation_with_material(const BrainLaneState& lane,
                                             const store::SqliteStore& store, std::string_view text,
                                             const ConversationContext& carried,
                                             const core::SelectedNote* material,
                                             core::BrainSink* sink) {
  if (std::optional<std::string> line = profile_answer(text)) {
    return ConversationReply{ConversationReply::Answer{std::move(*line)}};
  }
  TurnContext context;
  context.facts = conversation_projections(store, carried.operation, text).facts();
  context.history = core_turns(carried.history);
  if (material != nullptr) context.selected_note = *material;
  context.last_operation = carried.operation;
  return personal_conversation(lane, text, context, sink);
}

}  // namespace kova::brain_lane
