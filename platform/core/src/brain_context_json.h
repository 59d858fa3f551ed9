// The JSON values of what a conversation brings along, as the prompts of the
// contextual escalation and of the conversation answer write them.
#pragma once

#include <span>
#include <utility>

#include "kova/core/brain_context.h"
#include "kova/json/value.h"

namespace kova::core {

// [{"role": "user" or "assistant", "text": text}, ...] in the given order.
inline json::JsonValue history_value(std::span<const ConversationTurn> history) {
  json::JsonValue::Array turns;
  turns.reserve(history.size());
  for (const ConversationTurn& turn : history) {
    turns.push_back(json::JsonValue::object(
        {{"role", json::JsonValue::string(turn.role == ConversationTurn::Role::User ? "user"
                                                                                    : "assistant")},
         {"text", json::JsonValue::string(turn.text)}}));
  }
  return json::JsonValue::array(std::move(turns));
}

// {"body": text, "title": text}, or null without a note.
inline json::JsonValue note_value(const SelectedNote* note) {
  if (note == nullptr) return json::JsonValue();
  return json::JsonValue::object({{"body", json::JsonValue::string(note->body)},
                                  {"title", json::JsonValue::string(note->title)}});
}

}  // namespace kova::core
