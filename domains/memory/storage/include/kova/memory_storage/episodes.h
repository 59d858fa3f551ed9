// The episode table: its stored rows, the single and page readers every
// other part reads episodes through, and the row writers that keep the
// shared search index in step (one entry per stored episode, under the
// source "memory", the canonical identifier as entity).
//
//   auto stored = TRY(read_episode(db, episode_id));    // none without a row
//   EpisodePage page = TRY(read_page(db, 20, cursor));   // newest remembered first
//
// A row is valid when its JSON reads as one episode, its identifier is the
// episode's canonical text and its time columns are the column forms of the
// episode's times; anything else is `Invalid`, never repaired.
//
// REQUIRES: the caller holds the store's connection lock; nothing here
// opens a transaction.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/knowledge_memory.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::memory_storage {

using sql::Connection;
using sql::StoreFailure;

// The column form of an instant: UTC with "+00:00", 3, 6 or 9 fraction
// digits only when the sub-second part is not zero.
[[nodiscard]] std::string episode_column_time(contracts::Timestamp at);

// The stored JSON text of an episode (compact, keys in record order).
[[nodiscard]] std::expected<std::string, StoreFailure> episode_to_text(
    const contracts::knowledge_memory::EpisodeProjection& episode);
// The episode of a stored text: exactly one value and white space, else
// `Invalid`.
[[nodiscard]] std::expected<contracts::knowledge_memory::EpisodeProjection, StoreFailure>
episode_from_text(std::string_view text);

struct StoredEpisode {
  // The operation that last wrote the row, as stored.
  std::string operation_id;
  contracts::knowledge_memory::EpisodeProjection episode;
};

struct EpisodeCursor {
  std::string remembered_at;
  std::string episode_id;
  friend bool operator==(const EpisodeCursor&, const EpisodeCursor&) = default;
};

struct EpisodePage {
  std::vector<contracts::knowledge_memory::EpisodeProjection> episodes;
  // Present only when more episodes follow; then equal to `last`.
  std::optional<EpisodeCursor> next;
  // After the page's last episode, or the request's cursor for an empty page.
  std::optional<EpisodeCursor> last;
};

[[nodiscard]] std::expected<std::optional<StoredEpisode>, StoreFailure> read_episode(
    Connection& db, const contracts::Uuid& episode_id);

// Episodes after `cursor`, remembered_at descending, ties by identifier;
// 0 reads 1, at most 100. Each episode is read again by its key.
[[nodiscard]] std::expected<EpisodePage, StoreFailure> read_page(
    Connection& db, std::uint64_t requested, const std::optional<EpisodeCursor>& cursor);

// Inserts the row (exactly one, else `Invalid`) and indexes the episode.
[[nodiscard]] std::expected<void, StoreFailure> insert_episode_row(
    Connection& db, const contracts::Uuid& operation_id,
    const contracts::knowledge_memory::EpisodeProjection& episode);
// Moves the row to `episode` and `operation_id` where it still names
// `expected_operation`; true (and the index entry replaced) when it did.
[[nodiscard]] std::expected<bool, StoreFailure> update_episode_row(
    Connection& db, const contracts::Uuid& operation_id, std::string_view expected_operation,
    const contracts::knowledge_memory::EpisodeProjection& episode);
// Deletes the row and revokes its index entry (also without a row); true
// when exactly one row went.
[[nodiscard]] std::expected<bool, StoreFailure> delete_episode_row(
    Connection& db, const contracts::Uuid& episode_id);
// Replaces the episode's index entry with its content.
[[nodiscard]] std::expected<void, StoreFailure> index_episode(
    Connection& db, const contracts::knowledge_memory::EpisodeProjection& episode);

}  // namespace kova::memory_storage
