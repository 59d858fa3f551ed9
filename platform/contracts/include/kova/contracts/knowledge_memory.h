// Knowledge notes and memory episodes: the intents, plans, effects, evidence,
// projections and observed entities of the seven note and episode
// capabilities, the rules that tie an effect to its evidence and the evidence
// to its projection, and the bounded views the memory screens read.
//
// Notes carry a version that starts at 1 and grows by one per change; a
// deleted note stays readable with a removal mark. Episodes are remembered
// texts with the time they happened; imports bring episodes from the user's
// paired devices, a null episode meaning it no longer exists there.
//
//   auto title = knowledge_memory::NoteTitle::try_new("Список покупок");
//   if (!title) return display(title.error());   // "knowledge_memory.text.empty", ...
//   if (effect.matches_evidence(evidence)) ...
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/capability.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/record_shapes.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/text.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/validated_text.h"

namespace kova::contracts::knowledge_memory {

inline constexpr std::uint32_t kNoteTitleMaxChars = 300;
inline constexpr std::uint32_t kMemoryTextMaxChars = 65536;

// A refused note or episode text. The too-long case keeps the limit and the
// count in `text`; the code never carries them.
struct TextFailure {
  TextError text;
  friend bool operator==(const TextFailure&, const TextFailure&) = default;
};

// "knowledge_memory.text.empty", "knowledge_memory.text.not_canonical" or
// "knowledge_memory.text.too_long".
[[nodiscard]] std::string_view validation_code(const TextFailure& error) noexcept;

// A note title: at most 300 characters (counted first), not blank, and
// without white space at either end.
KOVA_VALIDATED_TEXT(NoteTitle, TextFailure);

// A note body or episode content: at most 65536 characters (counted first)
// and not blank; white space at the ends is kept.
KOVA_VALIDATED_TEXT(MemoryText, TextFailure);

// Where an episode came from; the user asking to remember is the only source.
enum class MemorySource : std::uint8_t { ExplicitUser };

// ---------------------------------------------------------------- projections

// Note versions are 1..2^53-1 (the reader refuses others).
struct NoteProjection {
  Uuid note_id;
  std::uint64_t version = 1;
  NoteTitle title;
  MemoryText body;
  Timestamp created_at;
  Timestamp updated_at;
  std::optional<Timestamp> removed_at;
  friend bool operator==(const NoteProjection&, const NoteProjection&) = default;
};

struct EpisodeProjection {
  Uuid episode_id;
  MemoryText content;
  Timestamp occurred_at;
  Timestamp remembered_at;
  MemorySource source = MemorySource::ExplicitUser;
  std::optional<Uuid> project_id;
  friend bool operator==(const EpisodeProjection&, const EpisodeProjection&) = default;
};

// What remains visible of a deleted episode.
struct EpisodeDeletedProjection {
  Uuid episode_id;
  friend bool operator==(const EpisodeDeletedProjection&,
                         const EpisodeDeletedProjection&) = default;
};

struct ObservedEntity;
struct Projection {
  KOVA_COMPILED_VARIANT(Kind, NoteProjection, EpisodeProjection, EpisodeDeletedProjection);
  Kind v;
  // Whether the projection shows the entity: a note projection its note, an
  // episode or deleted-episode projection its episode.
  [[nodiscard]] bool contains_observed_entity(ObservedEntity entity) const noexcept;
  friend bool operator==(const Projection&, const Projection&) = default;
};

// A note or an episode named by its identifier: note first, then episode.
struct ObservedEntity {
  std::variant<Uuid, Uuid> v;

  [[nodiscard]] static ObservedEntity note(const Uuid& id) {
    return {std::variant<Uuid, Uuid>(std::in_place_index<0>, id)};
  }
  [[nodiscard]] static ObservedEntity episode(const Uuid& id) {
    return {std::variant<Uuid, Uuid>(std::in_place_index<1>, id)};
  }
  friend bool operator==(const ObservedEntity&, const ObservedEntity&) = default;
};

// ---------------------------------------------------------------- intents

struct CreateNoteIntent {
  Uuid intent_id;
  NoteTitle title;
  MemoryText body;
  friend bool operator==(const CreateNoteIntent&, const CreateNoteIntent&) = default;
};

struct UpdateNoteIntent {
  Uuid intent_id;
  Uuid note_id;
  std::uint64_t expected_version = 1;
  NoteTitle title;
  MemoryText body;
  friend bool operator==(const UpdateNoteIntent&, const UpdateNoteIntent&) = default;
};

struct DeleteNoteIntent {
  Uuid intent_id;
  Uuid note_id;
  std::uint64_t expected_version = 1;
  friend bool operator==(const DeleteNoteIntent&, const DeleteNoteIntent&) = default;
};

struct RememberEpisodeIntent {
  Uuid intent_id;
  MemoryText content;
  Timestamp occurred_at;
  std::optional<Uuid> project_id;
  friend bool operator==(const RememberEpisodeIntent&, const RememberEpisodeIntent&) = default;
};

struct UpdateEpisodeIntent {
  Uuid intent_id;
  Uuid episode_id;
  std::optional<Uuid> expected_operation_id;
  MemoryText content;
  friend bool operator==(const UpdateEpisodeIntent&, const UpdateEpisodeIntent&) = default;
};

struct DeleteEpisodeIntent {
  Uuid intent_id;
  Uuid episode_id;
  friend bool operator==(const DeleteEpisodeIntent&, const DeleteEpisodeIntent&) = default;
};

struct ImportEpisodeIntent {
  Uuid intent_id;
  Uuid episode_id;
  std::optional<Uuid> expected_operation_id;
  std::optional<EpisodeProjection> episode;
  friend bool operator==(const ImportEpisodeIntent&, const ImportEpisodeIntent&) = default;
};

struct Intent {
  KOVA_COMPILED_VARIANT(Kind, CreateNoteIntent, UpdateNoteIntent, DeleteNoteIntent,
                        RememberEpisodeIntent, UpdateEpisodeIntent, DeleteEpisodeIntent,
                        ImportEpisodeIntent);
  Kind v;
  [[nodiscard]] const Uuid& intent_id() const noexcept;
  friend bool operator==(const Intent&, const Intent&) = default;
};

// ---------------------------------------------------------------- effects

struct CreateNoteEffect {
  Uuid note_id;
  NoteTitle title;
  MemoryText body;
  friend bool operator==(const CreateNoteEffect&, const CreateNoteEffect&) = default;
};

struct UpdateNoteEffect {
  Uuid note_id;
  std::uint64_t expected_version = 1;
  NoteTitle title;
  MemoryText body;
  friend bool operator==(const UpdateNoteEffect&, const UpdateNoteEffect&) = default;
};

struct DeleteNoteEffect {
  Uuid note_id;
  std::uint64_t expected_version = 1;
  friend bool operator==(const DeleteNoteEffect&, const DeleteNoteEffect&) = default;
};

struct RememberEpisodeEffect {
  Uuid episode_id;
  MemoryText content;
  Timestamp occurred_at;
  std::optional<Uuid> project_id;
  friend bool operator==(const RememberEpisodeEffect&, const RememberEpisodeEffect&) = default;
};

struct UpdateEpisodeEffect {
  Uuid episode_id;
  std::optional<Uuid> expected_operation_id;
  MemoryText content;
  friend bool operator==(const UpdateEpisodeEffect&, const UpdateEpisodeEffect&) = default;
};

struct DeleteEpisodeEffect {
  Uuid episode_id;
  friend bool operator==(const DeleteEpisodeEffect&, const DeleteEpisodeEffect&) = default;
};

struct ImportEpisodeEffect {
  Uuid episode_id;
  std::optional<Uuid> expected_operation_id;
  std::optional<EpisodeProjection> episode;
  friend bool operator==(const ImportEpisodeEffect&, const ImportEpisodeEffect&) = default;
};

struct Evidence;
struct Effect {
  KOVA_COMPILED_VARIANT(Kind, CreateNoteEffect, UpdateNoteEffect, DeleteNoteEffect,
                        RememberEpisodeEffect, UpdateEpisodeEffect, DeleteEpisodeEffect,
                        ImportEpisodeEffect);
  Kind v;
  // Whether the evidence is the observation of this effect. The expected
  // operation of an episode change never takes part.
  [[nodiscard]] bool matches_evidence(const Evidence& evidence) const noexcept;
  friend bool operator==(const Effect&, const Effect&) = default;
};

// ---------------------------------------------------------------- plans

// Every plan: operationId, planId, intentId, capability, its effect's fields,
// risk, confirmation, plannedAt.
KOVA_CONTRACT_PLAN_OF(CreateNotePlan, Capability::KnowledgeNoteCreate, RiskClass{},
                      ConfirmationRequirement{}, Uuid note_id;
                      NoteTitle title; MemoryText body;);

KOVA_CONTRACT_PLAN_OF(UpdateNotePlan, Capability::KnowledgeNoteUpdate, RiskClass{},
                      ConfirmationRequirement{}, Uuid note_id;
                      std::uint64_t expected_version = 1; NoteTitle title; MemoryText body;);

KOVA_CONTRACT_PLAN_OF(DeleteNotePlan, Capability::KnowledgeNoteDelete, RiskClass{},
                      ConfirmationRequirement{}, Uuid note_id;
                      std::uint64_t expected_version = 1;);

KOVA_CONTRACT_PLAN_OF(RememberEpisodePlan, Capability::MemoryEpisodeRemember, RiskClass{},
                      ConfirmationRequirement{}, Uuid episode_id;
                      MemoryText content; Timestamp occurred_at; std::optional<Uuid> project_id;);

KOVA_CONTRACT_PLAN_OF(UpdateEpisodePlan, Capability::MemoryEpisodeUpdate, RiskClass{},
                      ConfirmationRequirement{}, Uuid episode_id;
                      std::optional<Uuid> expected_operation_id; MemoryText content;);

KOVA_CONTRACT_PLAN_OF(DeleteEpisodePlan, Capability::MemoryEpisodeDelete, RiskClass{},
                      ConfirmationRequirement{}, Uuid episode_id;);

KOVA_CONTRACT_PLAN_OF(ImportEpisodePlan, Capability::MemoryEpisodeImport, RiskClass{},
                      ConfirmationRequirement{}, Uuid episode_id;
                      std::optional<Uuid> expected_operation_id;
                      std::optional<EpisodeProjection> episode;);

struct Plan {
  KOVA_COMPILED_VARIANT(Kind, CreateNotePlan, UpdateNotePlan, DeleteNotePlan, RememberEpisodePlan,
                        UpdateEpisodePlan, DeleteEpisodePlan, ImportEpisodePlan);
  Kind v;
  // The request binding of the plan: its bound fields, every time in the
  // nanosecond form. The episode of an import enters as its own JSON text.
  [[nodiscard]] RequestBinding request_binding() const;
  friend bool operator==(const Plan&, const Plan&) = default;
};

// The effect the plan asks for: its domain fields, in its order.
[[nodiscard]] Effect effect_for_plan(const Plan& plan);

// ---------------------------------------------------------------- evidence

// Every evidence: evidenceId, operationId, effectId, observedAt, then its record.
KOVA_CONTRACT_EVIDENCE(NoteCreatedEvidence, NoteProjection note;);

// Serves both the update and the deletion of a note.
KOVA_CONTRACT_EVIDENCE(NoteUpdatedEvidence, std::uint64_t previous_version = 1;
                       NoteProjection note;);

KOVA_CONTRACT_EVIDENCE(EpisodeRememberedEvidence, EpisodeProjection episode;);

KOVA_CONTRACT_EVIDENCE(EpisodeUpdatedEvidence, EpisodeProjection episode;);

KOVA_CONTRACT_EVIDENCE(EpisodeDeletedEvidence, Uuid episode_id;);

KOVA_CONTRACT_EVIDENCE(EpisodeImportedEvidence, Uuid episode_id;
                       std::optional<EpisodeProjection> episode;);

// Kinds in capability order: created, updated, deleted (the update record
// again), remembered, episode updated, episode deleted, imported.
struct Evidence {
  std::variant<NoteCreatedEvidence, NoteUpdatedEvidence, NoteUpdatedEvidence,
               EpisodeRememberedEvidence, EpisodeUpdatedEvidence, EpisodeDeletedEvidence,
               EpisodeImportedEvidence>
      v;
  // Whether the projection shows the state the evidence reports.
  [[nodiscard]] bool matches_projection(const Projection& projection) const noexcept;
  // The note or episode the evidence reports on.
  [[nodiscard]] ObservedEntity observed_entity() const;
  friend bool operator==(const Evidence&, const Evidence&) = default;
};

// ---------------------------------------------------------------- matching

// ---------------------------------------------------------------- memory views

// "note:" or "episode:" followed by a canonical identifier: the key of the
// association graph and of the use records.
class MemoryEntityId {
 public:
  // The identifier when `text` is exactly of that form.
  [[nodiscard]] static std::optional<MemoryEntityId> parse(std::string_view text);
  [[nodiscard]] static MemoryEntityId note(const Uuid& id);
  [[nodiscard]] static MemoryEntityId episode(const Uuid& id);

  [[nodiscard]] const std::string& str() const noexcept { return text_; }
  friend bool operator==(const MemoryEntityId&, const MemoryEntityId&) = default;
  friend auto operator<=>(const MemoryEntityId&, const MemoryEntityId&) = default;

 private:
  explicit MemoryEntityId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

enum class MemoryEntityKind : std::uint8_t { Note, Episode };

// Times are texts in the millisecond form ("2025-03-01T09:30:00.120Z").
struct MemoryGraphEntity {
  MemoryEntityId id;
  MemoryEntityKind kind = MemoryEntityKind::Note;
  std::string changed_at;
  std::optional<std::string> last_used_at;
  std::uint64_t use_count = 0;
  friend bool operator==(const MemoryGraphEntity&, const MemoryGraphEntity&) = default;
};

struct MemoryGraphLink {
  MemoryEntityId from;
  MemoryEntityId to;
  std::uint64_t weight = 0;
  std::string last_used_at;
  friend bool operator==(const MemoryGraphLink&, const MemoryGraphLink&) = default;
};

inline constexpr std::size_t kMaxGraphEntities = 384;
inline constexpr std::size_t kMaxGraphLinks = 1200;

enum class MemoryGraphError : std::uint8_t {
  TooManyEntities,   // "knowledge_memory.graph.too_many_entities"
  TooManyLinks,      // "knowledge_memory.graph.too_many_links"
  DuplicateEntity,   // "knowledge_memory.graph.duplicate_entity"
  DanglingLink,      // "knowledge_memory.graph.dangling_link"
  NonCanonicalTime,  // "knowledge_memory.graph.non_canonical_time"
};

[[nodiscard]] std::string_view validation_code(MemoryGraphError error) noexcept;

// A bounded view of the association graph.
class MemoryGraphSnapshot {
 public:
  // `count` is the graph's use records and links together (a safe integer);
  // the flags say that more entities or links exist than are passed.
  [[nodiscard]] static std::expected<MemoryGraphSnapshot, MemoryGraphError> try_new(
      std::uint64_t count, std::vector<MemoryGraphEntity> entities,
      std::vector<MemoryGraphLink> links, bool entities_truncated, bool links_truncated);

  [[nodiscard]] std::uint64_t count() const noexcept { return count_; }
  [[nodiscard]] const std::vector<MemoryGraphEntity>& entities() const noexcept {
    return entities_;
  }
  [[nodiscard]] const std::vector<MemoryGraphLink>& links() const noexcept { return links_; }
  [[nodiscard]] bool entities_truncated() const noexcept { return entities_truncated_; }
  [[nodiscard]] bool links_truncated() const noexcept { return links_truncated_; }
  friend bool operator==(const MemoryGraphSnapshot&, const MemoryGraphSnapshot&) = default;

 private:
  MemoryGraphSnapshot() = default;
  std::uint64_t count_ = 0;
  std::vector<MemoryGraphEntity> entities_;
  std::vector<MemoryGraphLink> links_;
  bool entities_truncated_ = false;
  bool links_truncated_ = false;
};

inline constexpr std::size_t kMaxPageNotes = 100;
inline constexpr std::size_t kMaxPageEpisodes = 100;

enum class KnowledgeMemoryPageError : std::uint8_t {
  TooManyNotes,      // "knowledge_memory.page.too_many_notes"
  TooManyEpisodes,   // "knowledge_memory.page.too_many_episodes"
  DuplicateNote,     // "knowledge_memory.page.duplicate_note"
  DuplicateEpisode,  // "knowledge_memory.page.duplicate_episode"
};

[[nodiscard]] std::string_view validation_code(KnowledgeMemoryPageError error) noexcept;

// One page of the knowledge-memory list.
class KnowledgeMemoryProjection {
 public:
  // `count` is the number of knowledge and memory operations that have
  // succeeded so far (a safe integer).
  [[nodiscard]] static std::expected<KnowledgeMemoryProjection, KnowledgeMemoryPageError> try_new(
      std::uint64_t count, std::vector<NoteProjection> notes,
      std::vector<EpisodeProjection> episodes, bool more_notes, bool more_episodes);

  [[nodiscard]] std::uint64_t count() const noexcept { return count_; }
  [[nodiscard]] const std::vector<NoteProjection>& notes() const noexcept { return notes_; }
  [[nodiscard]] const std::vector<EpisodeProjection>& episodes() const noexcept {
    return episodes_;
  }
  [[nodiscard]] bool more_notes() const noexcept { return more_notes_; }
  [[nodiscard]] bool more_episodes() const noexcept { return more_episodes_; }
  friend bool operator==(const KnowledgeMemoryProjection&,
                         const KnowledgeMemoryProjection&) = default;

 private:
  KnowledgeMemoryProjection() = default;
  std::uint64_t count_ = 0;
  std::vector<NoteProjection> notes_;
  std::vector<EpisodeProjection> episodes_;
  bool more_notes_ = false;
  bool more_episodes_ = false;
};

}  // namespace kova::contracts::knowledge_memory
