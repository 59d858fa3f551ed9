// The episode aggregate: the rules by which a prepared remember, update or
// delete effect turns one episode's current state into the next and into
// the evidence of the change. The episode storage builds it from the stored
// row and writes what it returns.
//
//   auto aggregate = TRY(EpisodeAggregate::from_stored(row_projection));
//   auto evidence = TRY(aggregate.apply_prepared_effect(prepared, evidence_id, now));
//
// A refusal leaves the aggregate as it was.
#pragma once

#include <expected>
#include <optional>

#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/operation.h"
#include "kova/notes/aggregate.h"

namespace kova::memory {

using notes::AggregateError;

class EpisodeAggregate {
 public:
  // No episode.
  EpisodeAggregate() = default;
  // The stored episode; EffectMismatch when it was remembered before it
  // happened.
  [[nodiscard]] static std::expected<EpisodeAggregate, AggregateError> from_stored(
      std::optional<contracts::knowledge_memory::EpisodeProjection> episode);

  [[nodiscard]] const std::optional<contracts::knowledge_memory::EpisodeProjection>& episode()
      const noexcept {
    return episode_;
  }

  // EffectMismatch unless the prepared effect records the capability of its
  // effect with the catalogue's risk and confirmation and is a remember,
  // update or delete episode effect; a remember over an episode is
  // AlreadyExists, one that happened after `observed_at` EffectMismatch; an
  // update or delete of a missing (or other) episode NotFound; evidence that
  // does not match the effect EffectMismatch.
  [[nodiscard]] std::expected<contracts::knowledge_memory::Evidence, AggregateError>
  apply_prepared_effect(const contracts::PreparedEffect& prepared,
                        const contracts::EvidenceId& evidence_id, contracts::Timestamp observed_at);

 private:
  std::optional<contracts::knowledge_memory::EpisodeProjection> episode_;
};

}  // namespace kova::memory
