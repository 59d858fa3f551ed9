// The short memory of the current conversation: the newest exchanges (the
// user's line and the assistant's answer), oldest first, within a turn and a
// byte limit, and its JSON text, which the brain lane's conversation record
// carries and restores at start.
//
//   if (!history.remember(user_line, answer)) ...        // refused: unchanged
//   auto text = history.to_json();                         // [{"role":"user","text":...},...]
//   auto restored = ConversationHistory::from_json(*text); // none for any fault
//
// Texts are kept byte for byte as given. Pure: no clock, store or settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::conversation {

enum class ConversationRole : std::uint8_t { User, Assistant };  // "user", "assistant"

struct ConversationTurn {
  ConversationRole role = ConversationRole::User;
  std::string text;
  friend bool operator==(const ConversationTurn&, const ConversationTurn&) = default;
};

inline constexpr std::size_t kMaxTurns = 6;
inline constexpr std::size_t kMaxTextBytes = 32'768;  // all turns together, and one exchange
// The longest JSON text from_json reads: the longest text to_json writes
// for a history within the limits (every text byte written as a six-byte
// escape, plus the brackets, the keys of six turns and the commas).
inline constexpr std::size_t kMaxJsonBytes =
    6 * kMaxTextBytes + 2 +
    kMaxTurns * std::string_view(R"({"role":"assistant","text":""})").size() + (kMaxTurns - 1);

class ConversationHistory {
 public:
  ConversationHistory() = default;

  // Appends the exchange and drops the oldest exchanges until at most six
  // turns and 32768 text bytes remain; false, and nothing changed, when a
  // text is blank or the two together pass 32768 bytes.
  bool remember(std::string_view user, std::string_view assistant);

  // The compact JSON array of the turns; none only when writing fails.
  [[nodiscard]] std::optional<std::string> to_json() const;

  // The history of the text, or none when it is over kMaxJsonBytes, not one
  // JSON array of turns (objects with "role" and "text", or [role, text]
  // pairs), or breaks a limit or the user-then-assistant order.
  [[nodiscard]] static std::optional<ConversationHistory> from_json(std::string_view text);

  [[nodiscard]] const std::vector<ConversationTurn>& turns() const noexcept { return turns_; }
  friend bool operator==(const ConversationHistory&, const ConversationHistory&) = default;

 private:
  std::vector<ConversationTurn> turns_;
};

}  // namespace kova::conversation
