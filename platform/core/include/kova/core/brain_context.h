// What a conversation brings along to the language model: earlier turns and
// the note selected on screen. Both are data for the model, never
// instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kova::core {

// One turn of the conversation history.
struct ConversationTurn {
  enum class Role : std::uint8_t { User = 0, Assistant = 1 };
  Role role = Role::User;
  std::string text;
  friend bool operator==(const ConversationTurn&, const ConversationTurn&) = default;
};

// The note selected on screen.
struct SelectedNote {
  std::string title;
  std::string body;
  friend bool operator==(const SelectedNote&, const SelectedNote&) = default;
};

// The most bytes that a selected note's title and body may take together.
inline constexpr std::size_t kSelectedNoteMaxBytes = 32768;

}  // namespace kova::core
