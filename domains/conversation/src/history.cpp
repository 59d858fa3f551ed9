/*
 * Keeps the latest exchanges of a conversation and converts them to and from JSON. remember adds a
 * user and assistant pair and trims from the front; to_json writes the turns in their order.
 * from_json passes one reader through read_turn, read_role and read_text, then has within_rules
 * judge the complete list before a history is made. Every fault on the way ends as Refused and so
 * as no history. turns_ is the sole state and holds whole pairs.
 */
#include "kova/conversation/history.h"

#include <expected>

#include "kova/base/unicode.h"
#include "kova/json/text_reader.h"
#include "kova/json/writer.h"

namespace kova::conversation {

namespace {

// Counts bytes, not characters: a Cyrillic letter in UTF-8 counts as two.
std::size_t text_bytes(const std::vector<ConversationTurn>& turns) {
  std::size_t total = 0;
  for (const auto& turn : turns) total += turn.text.size();
  return total;
}

std::string_view role_word(ConversationRole role) {
  return role == ConversationRole::User ? "user" : "assistant";
}

std::optional<ConversationRole> role_of(std::string_view word) {
  if (word == "user") return ConversationRole::User;
  if (word == "assistant") return ConversationRole::Assistant;
  return std::nullopt;
}

// Any fault of the text; the read answers none for every one of them.
struct Refused {};
template <class T>
using Read = std::expected<T, Refused>;

// Replaces the reader's error type by Refused, so the helpers below can pass on each other's
// failures. A void result has no value to move out and needs its own branch.
template <class T, class E>
Read<T> checked(std::expected<T, E>&& result) {
  if (!result) return std::unexpected(Refused{});
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// A role: "user" or "assistant", or {"user": null} / {"assistant": null}.
Read<ConversationRole> read_role(json::TextReader& reader) {
  const auto kind = checked(reader.peek());
  if (!kind) return std::unexpected(kind.error());
  // Stays empty for a token of another kind and for an unknown word; both are refused at the end.
  std::optional<ConversationRole> role;
  if (*kind == json::TokenKind::String) {
    const auto word = checked(reader.read_string());
    if (!word) return std::unexpected(word.error());
    role = role_of(*word);
  } else if (*kind == json::TokenKind::Object) {
    if (!checked(reader.begin_object())) return std::unexpected(Refused{});
    const auto key = checked(reader.next_key());
    // Two cases end here: a fault in the text, and an empty object, which has no key.
    if (!key || !*key) return std::unexpected(Refused{});
    role = role_of(**key);
    if (!checked(reader.read_null()) || !checked(reader.end_variant_object())) {
      return std::unexpected(Refused{});
    }
  }
  if (!role) return std::unexpected(Refused{});
  return *role;
}

// The text is copied into a string of its own, so the turn does not depend on the reader.
Read<std::string> read_text(json::TextReader& reader) {
  const auto text = checked(reader.read_string());
  if (!text) return std::unexpected(text.error());
  return std::string(*text);
}

Read<ConversationTurn> read_turn(json::TextReader& reader) {
  const auto kind = checked(reader.peek());
  if (!kind) return std::unexpected(kind.error());
  ConversationTurn turn;
  if (*kind == json::TokenKind::Array) {
    if (!checked(reader.begin_array())) return std::unexpected(Refused{});
    auto element = checked(reader.next_element());
    // The outer test catches a fault, the inner one an array that has ended too early, such as []
    // here or ["user"] at the next element.
    if (!element || !*element) return std::unexpected(Refused{});
    const auto role = read_role(reader);
    if (!role) return std::unexpected(role.error());
    element = checked(reader.next_element());
    if (!element || !*element) return std::unexpected(Refused{});
    auto text = read_text(reader);
    if (!text) return std::unexpected(text.error());
    if (!checked(reader.end_array())) return std::unexpected(Refused{});
    return ConversationTurn{*role, std::move(*text)};
  }
  if (*kind != json::TokenKind::Object || !checked(reader.begin_object())) {
    return std::unexpected(Refused{});
  }
  // A new turn already has the role User and an empty text, so a missing key could not be told
  // from the turn itself.
  bool has_role = false;
  bool has_text = false;
  while (true) {
    const auto key = checked(reader.next_key());
    if (!key) return std::unexpected(Refused{});
    if (!*key) break;
    if (**key == "role") {
      // A repeated key is refused; otherwise the later value would silently replace the earlier
      // one.
      if (has_role) return std::unexpected(Refused{});
      const auto role = read_role(reader);
      if (!role) return std::unexpected(role.error());
      turn.role = *role;
      has_role = true;
    } else if (**key == "text") {
      if (has_text) return std::unexpected(Refused{});
      auto text = read_text(reader);
      if (!text) return std::unexpected(text.error());
      turn.text = std::move(*text);
      // Keys other than these two are passed over with their values, so
      // {"role":"user","text":"hi","id":1} is still read.
      has_text = true;
    } else if (!checked(reader.skip_value())) {
      return std::unexpected(Refused{});
    }
  }
  if (!has_role || !has_text) return std::unexpected(Refused{});
  return turn;
}

// The turns are even in number, at most six, in user-then-assistant order,
// none blank, and within the byte limits.
bool within_rules(const std::vector<ConversationTurn>& turns) {
  // An empty list passes, so "[]" restores an empty history. An odd number would mean a question
  // without its answer.
  if (turns.size() % 2 != 0 || turns.size() > kMaxTurns) return false;
  for (std::size_t i = 0; i < turns.size(); ++i) {
    const auto expected = i % 2 == 0 ? ConversationRole::User : ConversationRole::Assistant;
    if (turns[i].role != expected || base::unicode::is_blank(turns[i].text) ||
        turns[i].text.size() > kMaxTextBytes) {
      return false;
    }
  }
  return text_bytes(turns) <= kMaxTextBytes;
}

}  // namespace

bool ConversationHistory::remember(std::string_view user, std::string_view assistant) {
  // Checked before anything is added, which is what leaves the history unchanged on refusal. A
  // pair of exactly 32768 bytes still fits.
  if (base::unicode::is_blank(user) || base::unicode::is_blank(assistant) ||
      user.size() + assistant.size() > kMaxTextBytes) {
    return false;
  }
  turns_.push_back({ConversationRole::User, std::string(user)});
  turns_.push_back({ConversationRole::Assistant, std::string(assistant)});
  // Turns leave in pairs, so the list keeps starting with a user turn. The new pair alone meets
  // both limits, so the loop ends with it at the latest. With three pairs of 10'000 bytes and a
  // new one of 20'000, the total goes from 50'000 to 40'000 to 30'000, and four turns remain.
  while (turns_.size() > kMaxTurns || text_bytes(turns_) > kMaxTextBytes) {
    turns_.erase(turns_.begin(), turns_.begin() + 2);
  }
  return true;
}

std::optional<std::string> ConversationHistory::to_json() const {
  std::string out = "[";
  for (const auto& turn : turns_) {
    // More than the opening bracket means that a turn has been written, so a comma is due.
    if (out.size() > 1) out += ',';
    out += R"({"role":)";
    json::append_string(out, role_word(turn.role));
    out += R"(,"text":)";
    // append_string supplies the quotes as well as the escapes; the literal pieces around it have
    // none for the values.
    json::append_string(out, turn.text);
    out += '}';
  }
  out += ']';
  return out;
}

std::optional<ConversationHistory> ConversationHistory::from_json(std::string_view text) {
  // Checked before parsing, so the work is bounded: 196'608 + 2 + 6 * 30 + 5 = 196'795 bytes at
  // most.
  if (text.size() > kMaxJsonBytes) return std::nullopt;
  json::TextReader reader(text);
  if (!reader.begin_array()) return std::nullopt;
  std::vector<ConversationTurn> turns;
  while (true) {
    const auto element = reader.next_element();
    if (!element) return std::nullopt;
    if (!*element) break;
    // A long array is refused without reading it all.
    if (turns.size() == kMaxTurns) return std::nullopt;
    auto turn = read_turn(reader);
    if (!turn) return std::nullopt;
    turns.push_back(std::move(*turn));
  }
  // finish refuses anything left after the array. The limits on the whole list can be judged only
  // now that every turn is present.
  if (!reader.finish() || !within_rules(turns)) return std::nullopt;
  ConversationHistory history;
  // The turns go in directly, not through remember, which would trim a list over the limits
  // instead of refusing it.
  history.turns_ = std::move(turns);
  return history;
}

}  // namespace kova::conversation
