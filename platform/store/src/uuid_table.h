// A table of values found by identifier, filled once and then searched:
//
//   UuidTable<Entity> entities(changes.size());
//   for (const Change& change : changes) entities.add(change.change_id, change.entity);
//   if (const Entity* entity = entities.find(head)) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "kova/contracts/ids.h"

namespace kova::store {

// Values found by identifier in one open-addressed table of at least twice
// the count given, filled once and then only searched: no node per entry,
// and a look-up reads one or two neighbouring slots. The search starts at
// the top bits of the identifier's hash times the golden ratio, which
// every bit of the hash moves.
template <class Value>
class UuidTable {
 public:
  explicit UuidTable(std::size_t count) {
    while ((std::size_t{1} << bits_) < 2 * count) ++bits_;
    slots_.resize(std::size_t{1} << bits_);
  }

  // `value` for `id`, unless `id` has one already. No more than the count
  // given at construction are added.
  void add(const contracts::Uuid& id, Value value) {
    std::size_t at = first_slot(id);
    while (slots_[at].filled && slots_[at].id != id) at = next_slot(at);
    if (!slots_[at].filled) slots_[at] = Slot{.id = id, .value = std::move(value), .filled = true};
  }

  // The value of `id`; null when it has none.
  [[nodiscard]] const Value* find(const contracts::Uuid& id) const {
    for (std::size_t at = first_slot(id); slots_[at].filled; at = next_slot(at)) {
      if (slots_[at].id == id) return &slots_[at].value;
    }
    return nullptr;
  }

 private:
  struct Slot {
    contracts::Uuid id;
    Value value{};
    bool filled = false;
  };

  [[nodiscard]] std::size_t first_slot(const contracts::Uuid& id) const noexcept {
    const std::uint64_t mixed =
        std::uint64_t{std::hash<contracts::Uuid>{}(id)} * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(mixed >> (64 - bits_));
  }
  [[nodiscard]] std::size_t next_slot(std::size_t at) const noexcept {
    return (at + 1) & (slots_.size() - 1);
  }

  std::vector<Slot> slots_;
  unsigned bits_ = 4;
};

}  // namespace kova::store
