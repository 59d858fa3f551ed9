// The association graph: which notes and episodes the user used, and which
// were used together. A touch row per entity (count, last time); a link row
// per unordered pair (the lower identifier in byte order first, weight,
// last joint time), at most kMaxLinks of them after every activation.
//
//   TRY(record_activation(db, picked, recent_picks, now));   // in the caller's write transaction
//   GraphRead graph = TRY(read_graph(db, 384, 1200));
//
// Times written here are UTC with three fraction digits and "Z". Rows may
// outlive the entity they name; readers skip them.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kova/contracts/knowledge_memory.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::memory_storage {

using sql::Connection;
using sql::StoreFailure;

inline constexpr std::int64_t kMaxLinks = 4096;

// Touches `entity` and strengthens its link with each entity of
// `together`, in order (itself skipped, a repeat strengthening twice), then
// prunes. The first failing statement ends it; the caller rolls back.
[[nodiscard]] std::expected<void, StoreFailure> record_activation(
    Connection& db, std::string_view entity, std::span<const std::string> together,
    contracts::Timestamp at);

// Deletes the links beyond kMaxLinks, least recently strengthened first
// (ties by the pair).
[[nodiscard]] std::expected<void, StoreFailure> prune_links(Connection& db);

// Forgets the entity's links and touches; failures are dropped.
void delete_entity_links(Connection& db, std::string_view entity) noexcept;

struct GraphRead {
  std::vector<contracts::knowledge_memory::MemoryGraphEntity> entities;
  std::vector<contracts::knowledge_memory::MemoryGraphLink> links;
  std::uint64_t stored = 0;
  bool entities_truncated = false;
  bool links_truncated = false;
};

// The most recently used or changed entities (episodes, live notes) and the
// strongest links between them.
[[nodiscard]] std::expected<GraphRead, StoreFailure> read_graph(Connection& db,
                                                                std::uint64_t entity_limit,
                                                                std::uint64_t link_limit);

}  // namespace kova::memory_storage
