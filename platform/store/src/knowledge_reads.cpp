// SqliteStore's reads of knowledge notes and memory episodes, and the one
// write of the association graph.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kova/base/try.h"
#include "kova/memory_storage/episodes.h"
#include "kova/memory_storage/links.h"
#include "kova/note_storage/reads.h"
#include "kova/sql/index.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/store/knowledge_memory.h"
#include "kova/store/sqlite_store.h"

namespace kova::store {
namespace {

namespace km = kova::contracts::knowledge_memory;
using sql::StoreError;
using sql::StoreFailure;

// This is 2^53, the point past which a double can no longer hold each integer exactly. The checks
// below refuse values equal to it as well, so the largest count or revision that passes is
// 9,007,199,254,740,991.
constexpr std::uint64_t kSafeIntegerLimit = 9'007'199'254'740'992ULL;

std::unexpected<StoreError> fail(StoreFailure failure) {
  return std::unexpected(sql::to_store_error(failure));
}
// Used when stored data contradicts itself: an identifier that does not parse, a row that should
// exist but is absent, or values that a contract type's try_new refuses.
std::unexpected<StoreError> corrupt() {
  return fail(StoreFailure::Invalid);
}

// `read` inside one read transaction, committed after it succeeded.
template <class Read>
auto in_snapshot(sql::Connection& db, Read&& read) -> decltype(read()) {
  // A deferred transaction takes no lock at begin; SQLite fixes its view at the first select. The
  // selects made by `read` then see one state of the database even if another connection commits
  // between them.
  auto snapshot = sql::Transaction::begin(db, sql::TransactionKind::Deferred);
  if (!snapshot) return fail(sql::map_sqlite_error(std::move(snapshot).error()));
  auto result = read();
  // A failed read returns its own error before the commit is tried, so a commit error never hides
  // the cause.
  if (!result) return result;
  if (auto committed = snapshot->commit(); !committed) {
    return fail(sql::map_sqlite_error(std::move(committed).error()));
  }
  return result;
}

}  // namespace

std::expected<std::vector<km::EpisodeProjection>, StoreError> SqliteStore::memory_recall(
    std::string_view query, std::size_t limit) const {
  return with_connection(
      [&](sql::Connection& db) -> std::expected<std::vector<km::EpisodeProjection>, StoreError> {
        // The limit goes through the index's own clamp, so the caller's number is not used raw.
        auto hits = sql::index::search(db, query, std::nullopt, sql::index::clamp_limit(limit));
        if (!hits) return fail(hits.error());
        std::vector<km::EpisodeProjection> episodes;
        episodes.reserve(hits->size());
        // Episodes come back in the order of the hits. One bad hit fails the whole recall; it is
        // not skipped.
        for (const sql::index::IndexHit& hit : *hits) {
          const auto id = contracts::Uuid::parse_canonical(hit.entity);
          if (!id) return corrupt();
          auto stored = memory_storage::read_episode(db, *id);
          if (!stored) return fail(stored.error());
          // Two levels are checked here: the expected holds a failed read, the optional a missing
          // row. An index entry that names an episode which is not stored means index and table
          // disagree, so it is reported as Invalid.
          if (!*stored) return corrupt();
          episodes.push_back(std::move((*stored)->episode));
        }
        return episodes;
      });
}

std::expected<km::MemoryGraphSnapshot, StoreError> SqliteStore::memory_graph(
    std::uint64_t entity_limit, std::uint64_t link_limit) const {
  // Both limits are forced into range, not refused: 0 becomes 1, and anything above the contract's
  // maximum becomes that maximum. The two are clamped independently.
  const std::uint64_t entities = std::clamp<std::uint64_t>(entity_limit, 1, km::kMaxGraphEntities);
  const std::uint64_t links = std::clamp<std::uint64_t>(link_limit, 1, km::kMaxGraphLinks);
  return with_connection(
      [&](sql::Connection& db) -> std::expected<km::MemoryGraphSnapshot, StoreError> {
        auto graph = memory_storage::read_graph(db, entities, links);
        if (!graph) return fail(graph.error());
        // The stored total is checked before the snapshot is built, because it counts against the
        // safe integer range and not against the clamped limits.
        if (graph->stored >= kSafeIntegerLimit) return corrupt();
        auto snapshot = km::MemoryGraphSnapshot::try_new(
            graph->stored, std::move(graph->entities), std::move(graph->links),
            graph->entities_truncated, graph->links_truncated);
        if (!snapshot) return corrupt();
        return std::move(*snapshot);
      });
}

std::expected<void, StoreError> SqliteStore::record_memory_activation(
    const km::MemoryEntityId& selected, std::span<const km::MemoryEntityId> others,
    contracts::Timestamp at) const {
  // The identifiers are turned into text before the connection is taken, so this copying does not
  // lengthen the time it is held. An empty span gives an empty list, which is still passed on.
  std::vector<std::string> together;
  together.reserve(others.size());
  for (const km::MemoryEntityId& other : others) together.push_back(other.str());
  return with_connection([&](sql::Connection& db) -> std::expected<void, StoreError> {
    // Immediate takes SQLite's write lock at begin. A competing writer is therefore met here,
    // before any work, and not halfway through when a read lock would have to be upgraded.
    auto transaction = sql::Transaction::begin(db, sql::TransactionKind::Immediate);
    if (!transaction) return fail(sql::map_sqlite_error(std::move(transaction).error()));
    if (auto recorded = memory_storage::record_activation(db, selected.str(), together, at);
        !recorded) {
      // Returning here skips the commit, so a recording that failed partway is not kept.
      return fail(recorded.error());
    }
    if (auto committed = transaction->commit(); !committed) {
      return fail(sql::map_sqlite_error(std::move(committed).error()));
    }
    return {};
  });
}

std::expected<std::optional<km::NoteProjection>, StoreError> SqliteStore::knowledge_note(
    const contracts::Uuid& note_id) const {
  return with_connection(
      [&](sql::Connection& db) -> std::expected<std::optional<km::NoteProjection>, StoreError> {
        auto current = note_storage::read_current_note(db, note_id);
        if (!current) return fail(current.error());
        // A note that was never stored and one that carries a removal time give the same empty
        // answer; the caller cannot tell them apart.
        if (!*current || (*current)->note.removed_at) return std::optional<km::NoteProjection>();
        return std::optional<km::NoteProjection>(std::move((*current)->note));
      });
}

std::expected<std::optional<knowledge_memory::EpisodeRead>, StoreError> SqliteStore::memory_episode(
    const contracts::Uuid& episode_id) const {
  using Result = std::optional<knowledge_memory::EpisodeRead>;
  return with_connection([&](sql::Connection& db) -> std::expected<Result, StoreError> {
    auto stored = memory_storage::read_episode(db, episode_id);
    if (!stored) return fail(stored.error());
    if (!*stored) return Result();
    // The operation identifier is kept as text beside the episode and is parsed on each read. Text
    // that is not canonical makes the read fail, whereas an unknown episode is just an empty
    // result.
    const auto operation = contracts::Uuid::parse_canonical((*stored)->operation_id);
    if (!operation) return corrupt();
    return Result(knowledge_memory::EpisodeRead{std::move((*stored)->episode), *operation});
  });
}

std::expected<knowledge_memory::KnowledgePage, StoreError> SqliteStore::knowledge_memory_page(
    std::uint64_t size, const std::optional<knowledge_memory::PageCursor>& cursor) const {
  using Result = std::expected<knowledge_memory::KnowledgePage, StoreError>;
  return with_connection([&](sql::Connection& db) -> Result {
    // The page is built inside the snapshot too, so a refusal by try_new also leaves the
    // transaction uncommitted.
    return in_snapshot(db, [&]() -> Result {
      auto read = knowledge_memory::read_page_projection(db, size, cursor);
      if (!read) return fail(read.error());
      if (read->revision >= kSafeIntegerLimit) return corrupt();
      auto projection = km::KnowledgeMemoryProjection::try_new(
          read->revision, std::move(read->notes), std::move(read->episodes), read->more_notes,
          read->more_episodes);
      if (!projection) return corrupt();
      return knowledge_memory::KnowledgePage{std::move(*projection), std::move(read->next)};
    });
  });
}

std::expected<km::KnowledgeMemoryProjection, StoreError> SqliteStore::knowledge_memory_projection(
    std::uint64_t size) const {
  // Passing no cursor asks for the first page. The next cursor is dropped, but the projection was
  // built with its more_notes and more_episodes flags. The error is already a StoreError and is
  // handed on without conversion.
  auto page = knowledge_memory_page(size, std::nullopt);
  if (!page) return std::unexpected(page.error());
  return std::move(page->projection);
}

std::expected<note_storage::NotePage, StoreError> SqliteStore::notes_page(
    std::uint64_t size, const std::optional<note_storage::NoteCursor>& cursor) const {
  using Result = std::expected<note_storage::NotePage, StoreError>;
  return with_connection([&](sql::Connection& db) -> Result {
    return in_snapshot(db, [&]() -> Result {
      auto page = note_storage::read_page(db, size, cursor);
      if (!page) return fail(page.error());
      return std::move(*page);
    });
  });
}

std::expected<std::vector<km::NoteProjection>, StoreError>
SqliteStore::knowledge_notes_with_title_prefix(std::string_view prefix, std::size_t limit) const {
  // A limit of 500 becomes 101, while 20 stays 20. There is no lower bound: 0 reaches SQL as LIMIT
  // 0 and gives an empty list.
  const std::size_t bounded = std::min<std::size_t>(limit, 101);
  return with_connection(
      [&](sql::Connection& db) -> std::expected<std::vector<km::NoteProjection>, StoreError> {
        // The identifiers are gathered first and the select's scope is closed before the notes are
        // read, so no other statement runs on the connection while this one is still stepping.
        std::vector<std::string> ids;
        {
          // Comparing with substr instead of LIKE makes % and _ in the prefix literal and keeps
          // case significant: "Pl" has length 2 and matches "Plan" but not "plan". The removedAt
          // test passes both for an absent key and for a JSON null. Ordering by note_id after
          // updated_at settles ties, so the cut made by LIMIT is repeatable.
          auto statement = db.prepare_cached(
              "SELECT note_id FROM knowledge_notes WHERE "
              "substr(json_extract(projection_json, '$.title'), 1, length(?1)) = ?1 AND "
              "json_extract(projection_json, '$.removedAt') IS NULL "
              "ORDER BY updated_at DESC, note_id LIMIT ?2");
          if (!statement) return fail(sql::map_sqlite_error(std::move(statement).error()));
          if (auto bound = (*statement)->bind(prefix, bounded); !bound) {
            return fail(sql::map_sqlite_error(std::move(bound).error()));
          }
          while (true) {
            auto row = (*statement)->step();
            if (!row) return fail(sql::map_sqlite_error(std::move(row).error()));
            if (!*row) break;
            auto id = (*statement)->column_text(0);
            if (!id) return fail(sql::map_sqlite_error(std::move(id).error()));
            ids.push_back(std::move(*id));
          }
        }
        std::vector<km::NoteProjection> notes;
        notes.reserve(ids.size());
        for (const std::string& text : ids) {
          const auto id = contracts::Uuid::parse_canonical(text);
          if (!id) return corrupt();
          auto current = note_storage::read_current_note(db, *id);
          if (!current) return fail(current.error());
          // The identifier was just read from the notes table, so finding no current note for it
          // is a contradiction and not an empty result.
          if (!*current) return corrupt();
          notes.push_back(std::move((*current)->note));
        }
        return notes;
      });
}

}  // namespace kova::store
