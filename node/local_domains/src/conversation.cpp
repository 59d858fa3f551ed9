// Restoring the saved conversation at opening.
#include "kova/local_domains/conversation.h"

#include <limits>
#include <utility>

#include "kova/base/try.h"
#include "kova/conversation_storage/context.h"

namespace kova::local_domains {
namespace {

constexpr std::string_view kActiveSlot = "active";

// `now - then`, held at the ends of the 64-bit range instead of wrapping.
std::int64_t saturating_age(std::int64_t now, std::int64_t then) {
  std::int64_t age = 0;
  if (!__builtin_sub_overflow(now, then, &age)) return age;
  return then < 0 ? std::numeric_limits<std::int64_t>::max()
                  : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

std::expected<std::optional<std::string>, sql::StoreFailure> Conversation::restore(
    std::int64_t now_ms) const {
  auto saved = TRY(store_.with_connection(
      [](sql::Connection& db) { return conversation_storage::load(db, kActiveSlot); }));
  if (!saved) return std::optional<std::string>();
  const std::int64_t age = saturating_age(now_ms, saved->updated_at_ms);
  if (age < 0 || age > kConversationFreshMs) return std::optional<std::string>();
  return std::optional<std::string>(std::move(saved->text));
}

}  // namespace kova::local_domains
