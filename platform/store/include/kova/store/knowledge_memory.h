// The store's side of knowledge notes and memory episodes: the route that
// writes and verifies the seven note and episode effects, the check of the
// rows each journaled operation wrote, the start-up check of the knowledge
// tables against the journal, and the combined page of notes and episodes.
//
//   const EffectRoute& route = knowledge_memory::route();  // for the domain's module
//
// Every function runs on the store's connection under the store's lock; the
// checks only read, and nothing here repairs a row.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kova/contracts/knowledge_memory.h"
#include "kova/engine/ports.h"
#include "kova/note_storage/reads.h"
#include "kova/sql/error.h"
#include "kova/store/effects.h"

namespace kova::sql {
class Connection;
}

namespace kova::store::knowledge_memory {

using sql::Connection;
using sql::StoreFailure;

// Note effects go to the note storage, episode effects to the memory
// storage, with the same arguments; any other effect is effectMismatch.
[[nodiscard]] std::expected<contracts::Evidence, MaterialiseRefusal> materialize_knowledge_effect(
    Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::EvidenceId& evidence_id, contracts::Timestamp now);

// The projection the evidence reports once the tables show it (a note, an
// episode, or an episode's deletion); evidence that does not belong to the
// effect or that the tables do not show is `Invalid`.
[[nodiscard]] std::expected<engine::VerifiedEffect, StoreFailure> verify_knowledge_memory_evidence(
    Connection& db, const contracts::PreparedEffect& prepared, const contracts::Evidence& evidence);

// The knowledge route: materialize_knowledge_effect and
// verify_knowledge_memory_evidence.
[[nodiscard]] const EffectRoute& route() noexcept;

// The rows a knowledge-memory operation wrote stand in the tables: its note
// version (and the current note at it or later), its episode (or, once
// changed by another operation, that operation's evidence of the stored
// episode, or a later deletion of it), or the absence of a deleted episode.
// `Invalid` when they do not.
[[nodiscard]] std::expected<void, StoreFailure> verify_knowledge_memory_materialized(
    Connection& db, const engine::JournalRecord& record);

// Whether the episode `episode` that the operation wrote is in the store,
// or was later changed or deleted by an operation whose evidence says so.
[[nodiscard]] std::expected<bool, StoreFailure> episode_is_materialized(
    Connection& db, const engine::JournalRecord& record,
    const contracts::knowledge_memory::EpisodeProjection& episode);

// Every stored episode agrees with the operation that last wrote it. Its
// verdict stands where the journal's walk (verify_operation_records) has
// passed: it takes from the walk that each operation's effect belongs to
// its evidence.
[[nodiscard]] std::expected<void, StoreFailure> verify_episodes(Connection& db);

// The start-up check of the knowledge tables: none of the three tables or
// all of them; no version or episode naming a missing operation; the note
// history, the current notes and the episodes. It comes after the
// journal's walk in the start-up pass, whose verdict decides when the walk
// fails (see verify_episodes).
[[nodiscard]] std::expected<void, StoreFailure> verify_domain_tables(Connection& db);

// While one lives on this thread, the latest journaled deletion of each
// episode is taken from one pass over the journal, made at the first
// question, in place of one search of the journal per question. The
// start-up checks hold one for their run; the journal must not change
// while it lives.
class DeletionScan {
 public:
  explicit DeletionScan(Connection& db) noexcept;
  ~DeletionScan();
  DeletionScan(const DeletionScan&) = delete;
  DeletionScan& operator=(const DeletionScan&) = delete;

 private:
  struct Index;
  // The index this scan made; none when an outer scan's is in use.
  std::unique_ptr<Index> index_;
};

// ---- the combined page

struct PageCursor {
  std::optional<std::string> notes_updated_at;
  std::optional<std::string> notes_id;
  std::optional<std::string> episodes_remembered_at;
  std::optional<std::string> episodes_id;
  friend bool operator==(const PageCursor&, const PageCursor&) = default;
};

struct PageRead {
  std::vector<contracts::knowledge_memory::NoteProjection> notes;
  std::vector<contracts::knowledge_memory::EpisodeProjection> episodes;
  bool more_notes = false;
  bool more_episodes = false;
  // The positions after this page's notes and episodes.
  PageCursor next;
  // The succeeded knowledge and memory operations.
  std::uint64_t revision = 0;
};

// What SqliteStore::knowledge_memory_page answers.
struct KnowledgePage {
  contracts::knowledge_memory::KnowledgeMemoryProjection projection;
  PageCursor next;
};

// What SqliteStore::memory_episode answers.
struct EpisodeRead {
  contracts::knowledge_memory::EpisodeProjection episode;
  contracts::OperationId operation_id;
};

// One page of live notes and one of episodes, each of the clamped size (0
// reads 1, at most 100), after the cursor's positions.
[[nodiscard]] std::expected<PageRead, StoreFailure> read_page_projection(
    Connection& db, std::uint64_t size, const std::optional<PageCursor>& cursor);

}  // namespace kova::store::knowledge_memory
