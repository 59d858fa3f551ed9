// The conversation answer for an utterance whose carried conversation has
// context to continue (a work item, a selected material, a history or an
// operation): a profile question is answered from the profile; otherwise
// the model answers with the history, the selected note as the store holds
// it and the projections of the store.
//
//   ConversationReply reply = conversation_with_context(lane, store, text, carried, &sink);
#pragma once

#include <string_view>

#include "kova/brain_lane/brain_calls.h"
#include "kova/brain_lane/conversation_context.h"

namespace kova::brain_lane {

// The turns of a carried history, as the core takes them.
[[nodiscard]] std::vector<core::ConversationTurn> core_turns(
    const conversation::ConversationHistory& history);

[[nodiscard]] ConversationReply conversation_with_context(const BrainLaneState& lane,
                                                          const store::SqliteStore& store,
                                                          std::string_view text,
                                                          const ConversationContext& carried,
                                                          core::BrainSink* sink);

}  // namespace kova::brain_lane
