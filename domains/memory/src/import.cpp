/*
 * Chooses between a local and an incoming episode, and checks an import's episode, from the
 * arguments alone.
 */
#include "kova/memory/import.h"

#include <utility>

namespace kova::memory::import {

namespace km = kova::contracts::knowledge_memory;

std::optional<km::EpisodeProjection> select_import(std::optional<km::EpisodeProjection> current,
                                                   std::optional<km::EpisodeProjection> incoming,
                                                   bool concurrent, bool deletion_seen) {
  // Tested before concurrency, so a seen deletion wins even over a concurrent local episode.
  if (deletion_seen || !incoming) return std::nullopt;
  if (concurrent && current) return current;
  return incoming;
}

std::expected<void, notes::AggregateError> validate_import(
    const contracts::Uuid& episode_id, const std::optional<km::EpisodeProjection>& episode) {
  // Equal times pass. The identifier is compared first, but both failures give the same error.
  if (episode &&
      (episode->episode_id != episode_id || episode->remembered_at < episode->occurred_at)) {
    return std::unexpected(notes::AggregateError::EffectMismatch);
  }
  return {};
}

}  // namespace kova::memory::import
