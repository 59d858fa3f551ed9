// Offers: the table of the current screen's buttons, offer id → SessionAction,
// and the screen version that "act" requests must quote.
//
//   Offers offers;
//   offers.clear();                                          // new screen: version 1
//   wire::Action open = offers.action(action::Home{}, "Домой", wire::Role::Primary);
//   // open.id == "o1"; the app sends {"kind":"act","action":"o1","version":1}
//   std::optional<SessionAction> taken = offers.take("o1");  // the action, once
//   offers.take("o1");                                       // none: used
//
// Ids are "o" followed by the count of offers ever made; the count is an
// unsigned 32-bit number that wraps and is never reset, so ids stay unique
// for the node's life until it wraps. The version (generation) is an
// unsigned 64-bit number that only `clear` raises. Used on the node's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kova/session/session_action.h"
#include "kova/types/action.h"
#include "kova/wire/view.h"

namespace kova::session {

class Offers {
 public:
  // An empty table at version 0; `counter` is the count of offers already
  // made (the next id is "o" + counter + 1, wrapping).
  explicit Offers(std::uint32_t counter = 0) noexcept : counter_(counter) {}

  // Registers `action` under a fresh id and returns the id; an entry already
  // under that id (only possible after the count wrapped) is replaced.
  types::ActionId offer(SessionAction action);

  // offer, plus the button the screen lists for it.
  wire::Action action(SessionAction action, std::string verb, wire::Role role);

  // Removes the entry under `id` and returns its action; none for an id that
  // is not in the table (used, cleared, or never offered).
  std::optional<SessionAction> take(std::string_view id);

  // Puts an action taken with `take` back under its id: an action whose
  // request was refused stays offered on its screen.
  void restore(std::string_view id, SessionAction action);

  // Drops every entry and raises the version by one: a new screen begins.
  void clear() noexcept;

  // The screen version that "act" requests quote.
  [[nodiscard]] std::uint64_t generation() const noexcept { return generation_; }
  // The number of entries in the table.
  [[nodiscard]] std::size_t size() const noexcept { return table_.size(); }

 private:
  std::map<std::string, SessionAction, std::less<>> table_;
  std::uint32_t counter_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace kova::session
