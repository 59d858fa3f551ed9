// The work memory reads (items, one item's event log, its event counter)
// and the start-up check of the work heads, versions and events. Nothing
// here writes; callers hold the store's connection lock.
//
//   auto items = TRY(work_storage::memory::list_work(db, 20));
//   auto events = TRY(work_storage::memory::read_work_events(db, id, after, 128));
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/contracts/work.h"
#include "kova/sql/error.h"
#include "kova/work_storage/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::work_storage::memory {

// Up to `limit` (1..256) items, the newest head row first.
[[nodiscard]] std::expected<std::vector<contracts::work::Work>, WorkMemoryError> list_work(
    sql::Connection& db, std::uint32_t limit);

// Up to `limit` (1..128) of the item's events with a sequence above
// `after`, in ascending sequence.
[[nodiscard]] std::expected<std::vector<contracts::work::Event>, WorkMemoryError> read_work_events(
    sql::Connection& db, const contracts::WorkId& work_id, std::uint64_t after,
    std::uint32_t limit);

// The item's event counter: the sequence of its last event, 0 before the
// first. Storage for an item without a head.
[[nodiscard]] std::expected<std::uint64_t, WorkMemoryError> work_sequence(
    sql::Connection& db, const contracts::WorkId& work_id);

// Start-up check: none of the six work memory tables (success), some but
// not all (Corrupt), or all, and then every head is a valid item matching
// its row and its version's body byte for byte, and every event matches its
// row. Sequences need not be contiguous.
[[nodiscard]] std::expected<void, StorageError> verify_semantic(sql::Connection& db);

// verify_semantic as the store's start-up pass reports it (Corrupt is
// Invalid).
[[nodiscard]] std::expected<void, sql::StoreFailure> verify_semantic_check(sql::Connection& db);

}  // namespace kova::work_storage::memory
