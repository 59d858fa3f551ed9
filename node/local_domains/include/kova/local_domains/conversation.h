// The local domains' facade over the saved conversation: at opening the node
// continues the conversation the user was having, when it is recent.
//
//   auto saved = Conversation(store).restore(now_ms);   // the history text, or none
//
// The history is the text the node saved in the slot "active"; it is
// restored when it was saved 0 to 24 hours (86,400,000 ms) before `now_ms`,
// both ends included. An older one, or one dated after `now_ms`, is left
// as it is and not restored. A failed load is the storage's failure,
// unchanged (among them `InvalidInput` for a stored text outside 1 to
// 65,536 bytes). Nothing is written.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kova/sql/error.h"
#include "kova/store/sqlite_store.h"

namespace kova::local_domains {

// The longest a saved conversation is continued.
inline constexpr std::int64_t kConversationFreshMs = 86'400'000;

class Conversation {
 public:
  // Works on a clone of `store` (the same connection).
  explicit Conversation(store::SqliteStore store) noexcept : store_(std::move(store)) {}

  // The connection lock is held for the load alone.
  [[nodiscard]] std::expected<std::optional<std::string>, sql::StoreFailure> restore(
      std::int64_t now_ms) const;

 private:
  store::SqliteStore store_;
};

}  // namespace kova::local_domains
