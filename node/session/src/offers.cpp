/*
 * Gives each action a fresh short id and keeps the action in a table until take() redeems it once;
 * restore() can put it back under the same id, and clear() drops them all.
 */
#include "kova/session/offers.h"

#include <cstdlib>
#include <utility>

namespace kova::session {

types::ActionId Offers::offer(SessionAction action) {
  ++counter_;  // wraps at 2^32 by unsigned arithmetic
  auto id = types::ActionId::try_from("o" + std::to_string(counter_));
  // "o" and at most ten digits: always a valid id.
  if (!id) std::abort();
  table_.insert_or_assign(id->value(), std::move(action));
  return *std::move(id);
}

wire::Action Offers::action(SessionAction action, std::string verb, wire::Role role) {
  return wire::Action{.id = offer(std::move(action)), .verb = std::move(verb), .role = role};
}

std::optional<SessionAction> Offers::take(std::string_view id) {
  const auto found = table_.find(id);
  if (found == table_.end()) return std::nullopt;
  // Moved out first, because erase() destroys the entry.
  SessionAction action = std::move(found->second);
  table_.erase(found);
  return action;
}

void Offers::restore(std::string_view id, SessionAction action) {
  table_.insert_or_assign(std::string(id), std::move(action));
}

void Offers::clear() noexcept {
  table_.clear();
  // counter_ keeps running, so a new offer does not reuse an id from before the clear until the
  // counter wraps.
  ++generation_;
}

}  // namespace kova::session
