// The conversation answer for an utterance whose carried conversation has
// context to continue (a work item, a selected material, a history or an
// operation): a profile question is answered from the profile; otherwise
// the model answers with the history, the selected material the caller read
// and the projections of the store.
//
//   if (auto line = profile_answer(text)) ...
//   auto material = selected_material_context(store, *carried.selected_material);
//   ConversationReply reply =
//       conversation_with_material(lane, store, text, carried, &*material, &sink);
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/brain_lane/brain_calls.h"
#include "kova/brain_lane/conversation_context.h"

namespace kova::brain_lane {

// The turns of a carried history, as the core takes them.
[[nodiscard]] std::vector<core::ConversationTurn> core_turns(
    const conversation::ConversationHistory& history);

// The title under which a selected memory episode reaches the model.
inline constexpr std::string_view kEpisodeMaterialTitle = "Сохранённая память пользователя";

// Why the selected material cannot be read: the store failed, or the
// material is gone or is no longer the selected version (note) or revision
// (episode).
enum class MaterialError : std::uint8_t { Store, NotFound };

// The selected material's title and text as the store holds them now: a
// note's own title and text, or an episode's text under the fixed title.
[[nodiscard]] std::expected<core::SelectedNote, MaterialError> selected_material_context(
    const store::SqliteStore& store, const SelectedMaterial& material);

// The answer with `material` as the selected material (none: nothing
// selected), read by the caller; a profile question needs no model.
[[nodiscard]] ConversationReply conversation_with_material(
    const BrainLaneState& lane, const store::SqliteStore& store, std::string_view text,
    const ConversationContext& carried, const core::SelectedNote* material, core::BrainSink* sink);

// The answer to a question about the user's profile, from the profile in
// the data folder (the defaults without one); none for any other text.
[[nodiscard]] std::optional<std::string> profile_answer(std::string_view text);

}  // namespace kova::brain_lane
