// Episodes that arrive from the user's paired devices: which value to keep,
// and whether an import effect's episode may be written.
//
//   auto kept = import::select_import(local, incoming, concurrent, deletion_seen);
//   TRY(import::validate_import(episode_id, effect.episode));
#pragma once

#include <expected>
#include <optional>

#include "kova/contracts/knowledge_memory.h"
#include "kova/notes/aggregate.h"

namespace kova::memory::import {

// A seen deletion or an absent incoming value removes the episode; a
// concurrent change keeps the local episode when there is one; otherwise
// the incoming value.
[[nodiscard]] std::optional<contracts::knowledge_memory::EpisodeProjection> select_import(
    std::optional<contracts::knowledge_memory::EpisodeProjection> current,
    std::optional<contracts::knowledge_memory::EpisodeProjection> incoming, bool concurrent,
    bool deletion_seen);

// No episode (a deletion) is valid; an episode must carry `episode_id` and
// not be remembered before it happened, else EffectMismatch.
[[nodiscard]] std::expected<void, notes::AggregateError> validate_import(
    const contracts::Uuid& episode_id,
    const std::optional<contracts::knowledge_memory::EpisodeProjection>& episode);

}  // namespace kova::memory::import
