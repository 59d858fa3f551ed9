/*
 * Turns a prepared effect into row changes and the evidence of them. Imports are checked against
 * the prepared record and the stored operation and then written directly; the other episode
 * effects pass through the aggregate, whose evidence decides which row is written. In both paths
 * the checks that need no write come first, then the row, its index entry and, on removal, the
 * graph rows. The operation that wrote a row is stored with it, and later updates and imports are
 * compared with that value.
 */
#include "kova/memory_storage/materialize.h"

#include <optional>
#include <string>
#include <utility>

#include "kova/contracts/envelope.h"
#include "kova/memory/episode.h"
#include "kova/memory/import.h"
#include "kova/memory_storage/episodes.h"
#include "kova/memory_storage/links.h"
#include "kova/notes/aggregate.h"

namespace kova::memory_storage {
namespace {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;

// Only version conflicts pass `recoverable` as true; the other refusals keep the default.
std::unexpected<Refusal> refuse(c::OperationErrorCode code, bool recoverable = false) {
  return std::unexpected(Refusal{c::OperationError{code, recoverable}});
}
std::unexpected<Refusal> refuse(StoreFailure failure) {
  return std::unexpected(Refusal{failure});
}

// The fields an import may not change on an existing episode; its content may differ.
bool same_times_and_project(const km::EpisodeProjection& a, const km::EpisodeProjection& b) {
  return a.occurred_at == b.occurred_at && a.remembered_at == b.remembered_at &&
         a.project_id == b.project_id;
}

// Two absent episodes are equal, since both stand for a removal; one absent and one present are
// not.
bool same_import_episode(const std::optional<km::EpisodeProjection>& a,
                         const std::optional<km::EpisodeProjection>& b) {
  if (!a || !b) return !a && !b;
  return a->content == b->content && a->episode_id == b->episode_id &&
         same_times_and_project(*a, *b);
}

// Removes the episode, its index entry and its place in the graph; whether
// a row went is not asked.
std::expected<void, Refusal> remove_episode(Connection& db, const c::Uuid& episode_id) {
  // The row goes first, so a failed deletion returns before the graph is touched.
  if (auto removed = delete_episode_row(db, episode_id); !removed) return refuse(removed.error());
  delete_entity_links(db, km::MemoryEntityId::episode(episode_id).str());
  return {};
}

// An effect with an episode creates or replaces the row; one without removes it. The refusals run
// from the record, through the content, to the stored row, and nothing is written before all three
// have passed.
std::expected<km::Evidence, Refusal> materialize_import(Connection& db,
                                                        const c::PreparedEffect& prepared,
                                                        const km::ImportEpisodeEffect& effect,
                                                        const c::EvidenceId& evidence_id,
                                                        c::Timestamp observed_at) {
  // The recorded effect may be of another type or another alternative; either leaves
  // recorded_import null.
  const auto* recorded = prepared.effect.as<km::Effect>();
  const auto* recorded_import =
      recorded == nullptr ? nullptr : std::get_if<km::ImportEpisodeEffect>(&recorded->v);
  // The null test has to stand before the field comparisons, which dereference the pointer.
  if (!notes::agrees_with_catalogue(prepared) || recorded_import == nullptr ||
      recorded_import->episode_id != effect.episode_id ||
      recorded_import->expected_operation_id != effect.expected_operation_id ||
      !same_import_episode(recorded_import->episode, effect.episode)) {
    return refuse(c::OperationErrorCode::EffectMismatch);
  }
  if (auto valid = memory::import::validate_import(effect.episode_id, effect.episode); !valid) {
    return std::unexpected(Refusal{notes::operation_error(valid.error())});
  }
  auto stored = read_episode(db, effect.episode_id);
  if (!stored) return refuse(stored.error());
  const auto& expected = effect.expected_operation_id;
  // No expected operation means that no row may exist: with neither the import creates, with a row
  // it conflicts. If operation A is expected, the row must exist and carry A. Comparing presence
  // first also ensures that there is a row to dereference in the second half.
  if (expected.has_value() != stored->has_value() ||
      (expected && (*stored)->operation_id != expected->to_string())) {
    return refuse(c::OperationErrorCode::VersionConflict, true);
  }
  if (!effect.episode) {
    // This also succeeds when nothing was expected and nothing is stored; index and graph
    // leftovers of that identifier are still cleared.
    if (auto removed = remove_episode(db, effect.episode_id); !removed) {
      return std::unexpected(removed.error());
    }
  } else {
    if (*stored) {
      if (!same_times_and_project((*stored)->episode, *effect.episode)) {
        return refuse(c::OperationErrorCode::EffectMismatch);
      }
      // Replacement is a deletion and an insertion. delete_episode_row is called directly, not
      // remove_episode, so the episode keeps its touches and links.
      if (auto removed = delete_episode_row(db, effect.episode_id); !removed) {
        return refuse(removed.error());
      }
    }
    // The prepared operation becomes the stored one, which the next import of this episode has to
    // name.
    if (auto inserted = insert_episode_row(db, prepared.operation_id, *effect.episode); !inserted) {
      return refuse(inserted.error());
    }
  }
  return km::Evidence{km::EpisodeImportedEvidence{.evidence_id = evidence_id,
                                                  .operation_id = prepared.operation_id,
                                                  .effect_id = prepared.effect_id,
                                                  .observed_at = observed_at,
                                                  .episode_id = effect.episode_id,
                                                  .episode = effect.episode}};
}

// The visitor must compile for every alternative, so effects without an episode_id yield their
// note_id. The reference points into `effect`, which has to outlive it.
const c::Uuid& episode_of(const km::Effect& effect) {
  return std::visit(
      [](const auto& e) -> const c::Uuid& {
        if constexpr (requires { e.episode_id; }) {
          return e.episode_id;
        } else {
          return e.note_id;
        }
      },
      effect.v);
}

}  // namespace

std::expected<km::Evidence, Refusal> materialize(Connection& db, const c::PreparedEffect& prepared,
                                                 const km::Effect& effect,
                                                 const c::EvidenceId& evidence_id,
                                                 c::Timestamp observed_at) {
  // Note effects hold the first three places of the variant. They are refused before episode_of
  // could take a note's identifier for an episode's.
  if (effect.v.index() < 3) return refuse(c::OperationErrorCode::EffectMismatch);
  if (const auto* import = std::get_if<km::ImportEpisodeEffect>(&effect.v)) {
    return materialize_import(db, prepared, *import, evidence_id, observed_at);
  }
  const c::Uuid& episode_id = episode_of(effect);
  auto stored = read_episode(db, episode_id);
  if (!stored) return refuse(stored.error());
  const bool update = std::holds_alternative<km::UpdateEpisodeEffect>(effect.v);
  // Refused before the aggregate is asked, so the update branch below can rely on a stored row.
  if (update && !*stored) return refuse(c::OperationErrorCode::EntityNotFound);
  std::optional<km::EpisodeProjection> state;
  // Copied, not moved, because the stored record is read again for its operation in the update
  // branch.
  if (*stored) state = (*stored)->episode;
  auto aggregate = memory::EpisodeAggregate::from_stored(std::move(state));
  if (!aggregate) return refuse(c::OperationErrorCode::EffectMismatch);
  // The evidence is complete before the first write, so a refusal by the aggregate leaves the
  // tables untouched.
  auto evidence = aggregate->apply_prepared_effect(prepared, evidence_id, observed_at);
  if (!evidence) return std::unexpected(Refusal{notes::operation_error(evidence.error())});
  // Remembered, updated and deleted evidence stand at the effect's own index.
  if (evidence->v.index() != effect.v.index()) {
    return refuse(c::OperationErrorCode::EffectMismatch);
  }
  if (const auto* remembered = std::get_if<km::EpisodeRememberedEvidence>(&evidence->v)) {
    if (auto inserted = insert_episode_row(db, prepared.operation_id, remembered->episode);
        !inserted) {
      return refuse(inserted.error());
    }
  } else if (const auto* updated = std::get_if<km::EpisodeUpdatedEvidence>(&evidence->v)) {
    const auto& wanted = std::get<km::UpdateEpisodeEffect>(effect.v).expected_operation_id;
    // An effect that names no operation is held to the one just read, so the update is still
    // conditional.
    const std::string expected = wanted ? wanted->to_string() : (*stored)->operation_id;
    auto changed = update_episode_row(db, prepared.operation_id, expected, updated->episode);
    if (!changed) return refuse(changed.error());
    // The row no longer carries the expected operation; the caller may prepare the effect anew.
    if (!*changed) return refuse(c::OperationErrorCode::VersionConflict, true);
  } else {
    auto deleted = delete_episode_row(db, episode_id);
    if (!deleted) return refuse(deleted.error());
    // The index entry has been revoked by now even if no row was found; the rollback after this
    // refusal restores it.
    if (!*deleted) return refuse(c::OperationErrorCode::EntityNotFound);
    delete_entity_links(db, km::MemoryEntityId::episode(episode_id).str());
  }
  return std::move(*evidence);
}

}  // namespace kova::memory_storage
