/*
 * Computes an episode's next state and the evidence of the change from one prepared effect.
 * from_stored admits the stored episode; apply_prepared_effect then checks the effect, builds
 * state and evidence in locals, and commits once the effect accepts the evidence. The commit
 * replaces the held episode, so a later call on the same aggregate starts from the earlier call's
 * result.
 */
#include "kova/memory/episode.h"

#include <utility>
#include <variant>

#include "kova/contracts/envelope.h"

namespace kova::memory {
namespace {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;

}  // namespace

std::expected<EpisodeAggregate, AggregateError> EpisodeAggregate::from_stored(
    std::optional<km::EpisodeProjection> episode) {
  // Equal times pass, so an episode remembered at the very instant it happened is accepted. With
  // no episode the check is skipped and the aggregate is empty.
  if (episode && episode->remembered_at < episode->occurred_at) {
    return std::unexpected(AggregateError::EffectMismatch);
  }
  EpisodeAggregate aggregate;
  aggregate.episode_ = std::move(episode);
  return aggregate;
}

std::expected<km::Evidence, AggregateError> EpisodeAggregate::apply_prepared_effect(
    const c::PreparedEffect& prepared, const c::EvidenceId& evidence_id, c::Timestamp observed_at) {
  const auto* effect = prepared.effect.as<km::Effect>();
  if (!notes::agrees_with_catalogue(prepared) || effect == nullptr) {
    return std::unexpected(AggregateError::EffectMismatch);
  }
  // Each branch below compares this with the one capability that fits its effect kind, so an
  // effect whose kind and capability disagree is refused before the episode is looked at.
  const c::Capability capability = prepared.effect.capability();
  // Both stay local until the end, so every early return leaves episode_ untouched. An empty
  // `next` means no episode afterwards, which the delete branch relies on.
  std::optional<km::EpisodeProjection> next;
  std::optional<km::Evidence> evidence;
  if (const auto* remember = std::get_if<km::RememberEpisodeEffect>(&effect->v)) {
    if (capability != c::Capability::MemoryEpisodeRemember) {
      return std::unexpected(AggregateError::EffectMismatch);
    }
    if (episode_) return std::unexpected(AggregateError::AlreadyExists);
    // `observed_at` becomes remembered_at, so this keeps the order from_stored demands when the
    // row is read back. Occurred 10:05 and observed 10:00 is refused; equal times pass.
    if (observed_at < remember->occurred_at) return std::unexpected(AggregateError::EffectMismatch);
    next = km::EpisodeProjection{.episode_id = remember->episode_id,
                                 .content = remember->content,
                                 .occurred_at = remember->occurred_at,
                                 .remembered_at = observed_at,
                                 .source = km::MemorySource::ExplicitUser,
                                 .project_id = remember->project_id};
    evidence = km::Evidence{km::EpisodeRememberedEvidence{.evidence_id = evidence_id,
                                                          .operation_id = prepared.operation_id,
                                                          .effect_id = prepared.effect_id,
                                                          .observed_at = observed_at,
                                                          .episode = *next}};
  } else if (const auto* update = std::get_if<km::UpdateEpisodeEffect>(&effect->v)) {
    if (capability != c::Capability::MemoryEpisodeUpdate) {
      return std::unexpected(AggregateError::EffectMismatch);
    }
    if (!episode_ || episode_->episode_id != update->episode_id) {
      return std::unexpected(AggregateError::NotFound);
    }
    // The whole episode is copied and only its content replaced, so both times, the source and the
    // project survive an update. The time of the update goes into the evidence alone.
    next = *episode_;
    next->content = update->content;
    evidence = km::Evidence{km::EpisodeUpdatedEvidence{.evidence_id = evidence_id,
                                                       .operation_id = prepared.operation_id,
                                                       .effect_id = prepared.effect_id,
                                                       .observed_at = observed_at,
                                                       .episode = *next}};
  } else if (const auto* remove = std::get_if<km::DeleteEpisodeEffect>(&effect->v)) {
    if (capability != c::Capability::MemoryEpisodeDelete) {
      return std::unexpected(AggregateError::EffectMismatch);
    }
    if (!episode_ || episode_->episode_id != remove->episode_id) {
      return std::unexpected(AggregateError::NotFound);
    }
    evidence = km::Evidence{km::EpisodeDeletedEvidence{.evidence_id = evidence_id,
                                                       .operation_id = prepared.operation_id,
                                                       .effect_id = prepared.effect_id,
                                                       .observed_at = observed_at,
                                                       .episode_id = remove->episode_id}};
  } else {
    // Notes have their own aggregate; imports are written by the storage.
    return std::unexpected(AggregateError::EffectMismatch);
  }
  // `evidence` holds a value here because each branch above either fills it or returns.
  if (!effect->matches_evidence(*evidence)) {
    return std::unexpected(AggregateError::EffectMismatch);
  }
  // After a delete `next` is empty, so this assignment clears the held episode.
  episode_ = std::move(next);
  return std::move(*evidence);
}

}  // namespace kova::memory
