// The engine's port for work memory: the items, one item's head and its
// event counter. The store implements it over its work tables.
//
//   auto counter = TRY(port.work_sequence(work_id));
//   auto items = TRY(port.list_work(20));
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/contracts/work.h"

namespace kova::engine {

// One byte: an argument out of bounds or a stored item that fails its
// check (0), the port cannot answer now (1), a storage failure (2).
enum class WorkMemoryFailure : std::uint8_t { Invalid = 0, Unavailable = 1, Storage = 2 };

template <class T>
using WorkMemoryResult = std::expected<T, WorkMemoryFailure>;

class WorkMemoryPort {
 public:
  virtual ~WorkMemoryPort() = default;

  // The item's event counter; Storage for an item without a head.
  virtual WorkMemoryResult<std::uint64_t> work_sequence(const contracts::WorkId& work_id) = 0;
  // Up to `limit` (1..256) items, the newest first.
  virtual WorkMemoryResult<std::vector<contracts::work::Work>> list_work(std::uint32_t limit) = 0;
  // The item's head, or none; any failure of the read is Storage.
  virtual WorkMemoryResult<std::optional<contracts::work::Work>> read_work(
      const contracts::WorkId& work_id) = 0;
};

}  // namespace kova::engine
