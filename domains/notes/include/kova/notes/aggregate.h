// The note aggregate: the rules that turn a note's current state and a
// prepared note effect into the next projection and the evidence of the
// change. The note storage calls it inside the store's transaction.
//
//   KnowledgeNoteAggregate note{stored};                     // or {} for no note
//   auto change = TRY(note.apply_prepared_effect(prepared, evidence_id, now));
//   write(change.note);                                      // note now holds it too
//
// A refusal leaves the aggregate as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "kova/contracts/error.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/operation.h"

namespace kova::notes {

// The refusal of a note or episode aggregate, in the order of the operation
// error codes it becomes (entityAlreadyExists ... effectMismatch).
enum class AggregateError : std::uint8_t {
  AlreadyExists,
  NotFound,
  VersionConflict,
  VersionExhausted,
  EffectMismatch,
};

// The operation error of a refusal; only VersionConflict is recoverable.
[[nodiscard]] contracts::OperationError operation_error(AggregateError error) noexcept;

// The largest version that still has a successor that is a safe integer.
inline constexpr std::uint64_t kMaxChangeableVersion = 9'007'199'254'740'990ULL;

// Whose change the aggregate applies: this device's own, or one received
// from a paired device (an operation with the origin "sync"). Only a received
// change may change a removed note: an update restores it with the received
// title and body (a change made after the removal wins over it), and a
// deletion removes it again, keeping its title and body (the removal made
// here wins over a concurrent change, which is applied so).
enum class ChangeSource : std::uint8_t { Local, Sync };

// What one application produced.
struct NoteChange {
  contracts::knowledge_memory::Evidence evidence;
  contracts::knowledge_memory::NoteProjection note;
};

class KnowledgeNoteAggregate {
 public:
  KnowledgeNoteAggregate() = default;
  explicit KnowledgeNoteAggregate(std::optional<contracts::knowledge_memory::NoteProjection> note)
      : note_(std::move(note)) {}

  // The current note, deleted ones included; none before a creation.
  [[nodiscard]] const std::optional<contracts::knowledge_memory::NoteProjection>& note()
      const noexcept {
    return note_;
  }

  // Applies a prepared note effect observed at `observed_at`. EffectMismatch
  // for an effect that is not a note effect, a capability, risk or
  // confirmation other than the catalogue's for the effect, an update or
  // deletion observed before the note's last change, or evidence that does
  // not match the effect; AlreadyExists for a creation over any note;
  // NotFound for a change of a missing note (or another note), or of a
  // deleted one unless `source` is Sync; VersionConflict for another expected
  // version; VersionExhausted past kMaxChangeableVersion.
  [[nodiscard]] std::expected<NoteChange, AggregateError> apply_prepared_effect(
      const contracts::PreparedEffect& prepared, const contracts::EvidenceId& evidence_id,
      contracts::Timestamp observed_at, ChangeSource source = ChangeSource::Local);

 private:
  std::optional<contracts::knowledge_memory::NoteProjection> note_;
};

// Whether the prepared effect records the capability its effect bears and
// the catalogue's risk class and confirmation for it.
[[nodiscard]] bool agrees_with_catalogue(const contracts::PreparedEffect& prepared) noexcept;

}  // namespace kova::notes
