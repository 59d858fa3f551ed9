/*
 * Applies one prepared note effect to the note the aggregate holds and returns the changed note
 * with its evidence. apply_prepared_effect first refuses foreign effects and terms that differ
 * from the catalogue, then builds the next projection and the evidence by effect kind, and finally
 * holds the effect against that evidence. The held note is replaced only after the last check, so
 * a refusal leaves it as it was. operation_error turns each refusal into the error an operation
 * reports.
 */
#include "kova/notes/aggregate.h"

#include <utility>
#include <variant>

#include "kova/contracts/capability.h"
#include "kova/contracts/envelope.h"

namespace kova::notes {
namespace {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;

// Checks an update or a deletion against the stored note; a deleted one
// changes only by a received change.
std::expected<void, AggregateError> changeable(const std::optional<km::NoteProjection>& note,
                                               const c::Uuid& note_id,
                                               std::uint64_t expected_version,
                                               c::Timestamp observed_at, ChangeSource source) {
  // A missing note, another note's identifier and a removed note all give the same NotFound; only
  // a Sync change gets past the removal test.
  if (!note || note->note_id != note_id || (note->removed_at && source != ChangeSource::Sync)) {
    return std::unexpected(AggregateError::NotFound);
  }
  // Compared before the ceiling below, so a stale expected version is reported as a conflict even
  // when the stored version can't grow further.
  if (expected_version != note->version) return std::unexpected(AggregateError::VersionConflict);
  // The caller stores this version plus one, so the limit has to be tested before that addition.
  if (note->version > kMaxChangeableVersion) {
    return std::unexpected(AggregateError::VersionExhausted);
  }
  // Equal times pass: a change may carry the same instant as the previous one, but not an earlier
  // one.
  if (observed_at < note->updated_at) return std::unexpected(AggregateError::EffectMismatch);
  return {};
}

// An update and a deletion both carry NoteUpdatedEvidence, so the type alone can't tell them
// apart. The variant index does: 1 for an update, 2 for a deletion.
template <std::size_t I>
km::Evidence evidence_at(km::NoteUpdatedEvidence evidence) {
  return km::Evidence{decltype(km::Evidence::v)(std::in_place_index<I>, std::move(evidence))};
}

}  // namespace

// Only a version conflict sets the second field to true, since reading the note again can give a
// version that matches. EffectMismatch leaves the switch and shares the final return.
c::OperationError operation_error(AggregateError error) noexcept {
  switch (error) {
    case AggregateError::AlreadyExists:
      return {c::OperationErrorCode::EntityAlreadyExists, false};
    case AggregateError::NotFound:
      return {c::OperationErrorCode::EntityNotFound, false};
    case AggregateError::VersionConflict:
      return {c::OperationErrorCode::VersionConflict, true};
    case AggregateError::VersionExhausted:
      return {c::OperationErrorCode::VersionExhausted, false};
    case AggregateError::EffectMismatch:
      break;
  }
  return {c::OperationErrorCode::EffectMismatch, false};
}

// The prepared effect repeats its capability, risk and confirmation beside the effect. All three
// must equal what the effect itself implies, so an envelope can't claim milder terms than its
// content has.
bool agrees_with_catalogue(const c::PreparedEffect& prepared) noexcept {
  const c::Capability capability = prepared.effect.capability();
  return prepared.capability == capability && prepared.risk == c::risk(capability) &&
         prepared.confirmation == c::confirmation(capability);
}

std::expected<NoteChange, AggregateError> KnowledgeNoteAggregate::apply_prepared_effect(
    const c::PreparedEffect& prepared, const c::EvidenceId& evidence_id, c::Timestamp observed_at,
    ChangeSource source) {
  const auto* effect = prepared.effect.as<km::Effect>();
  // The null test must come first. The index bound lets through only the three note kinds, which
  // the last branch relies on when it calls std::get without testing.
  if (effect == nullptr || effect->v.index() > 2 || !agrees_with_catalogue(prepared)) {
    return std::unexpected(AggregateError::EffectMismatch);
  }
  std::optional<NoteChange> change;
  if (const auto* create = std::get_if<km::CreateNoteEffect>(&effect->v)) {
    // A held note blocks a creation whatever its identifier, and also when it is marked removed.
    if (note_) return std::unexpected(AggregateError::AlreadyExists);
    km::NoteProjection next{.note_id = create->note_id,
                            .version = 1,
                            .title = create->title,
                            .body = create->body,
                            .created_at = observed_at,
                            .updated_at = observed_at,
                            .removed_at = std::nullopt};
    km::Evidence evidence{km::NoteCreatedEvidence{.evidence_id = evidence_id,
                                                  .operation_id = prepared.operation_id,
                                                  .effect_id = prepared.effect_id,
                                                  .observed_at = observed_at,
                                                  .note = next}};
    change.emplace(NoteChange{std::move(evidence), std::move(next)});
  } else if (const auto* update = std::get_if<km::UpdateNoteEffect>(&effect->v)) {
    if (auto checked =
            changeable(note_, update->note_id, update->expected_version, observed_at, source);
        !checked) {
      return std::unexpected(checked.error());
    }
    // Clearing removed_at means a Sync update of a removed note brings it back. With version 4
    // stored, the result has version 5 and its evidence names 4 as the previous version.
    km::NoteProjection next{.note_id = note_->note_id,
                            .version = note_->version + 1,
                            .title = update->title,
                            .body = update->body,
                            .created_at = note_->created_at,
                            .updated_at = observed_at,
                            .removed_at = std::nullopt};
    km::Evidence evidence =
        evidence_at<1>(km::NoteUpdatedEvidence{.evidence_id = evidence_id,
                                               .operation_id = prepared.operation_id,
                                               .effect_id = prepared.effect_id,
                                               .observed_at = observed_at,
                                               .previous_version = note_->version,
                                               .note = next});
    change.emplace(NoteChange{std::move(evidence), std::move(next)});
  } else {
    const auto& remove = std::get<km::DeleteNoteEffect>(effect->v);
    if (auto checked =
            changeable(note_, remove.note_id, remove.expected_version, observed_at, source);
        !checked) {
      return std::unexpected(checked.error());
    }
    // Starting from a copy keeps the title, body and creation time, so a removed note stays
    // readable. A Sync deletion of a note already removed passes too, raising the version and
    // moving the removal time.
    km::NoteProjection next = *note_;
    next.version = note_->version + 1;
    next.updated_at = observed_at;
    next.removed_at = observed_at;
    km::Evidence evidence =
        evidence_at<2>(km::NoteUpdatedEvidence{.evidence_id = evidence_id,
                                               .operation_id = prepared.operation_id,
                                               .effect_id = prepared.effect_id,
                                               .observed_at = observed_at,
                                               .previous_version = note_->version,
                                               .note = next});
    change.emplace(NoteChange{std::move(evidence), std::move(next)});
  }
  if (!effect->matches_evidence(change->evidence)) {
    return std::unexpected(AggregateError::EffectMismatch);
  }
  // The copy must be taken before the change is moved out below.
  note_ = change->note;
  return std::move(*change);
}

}  // namespace kova::notes
