/*
 * Counts the use of entities and of pairs in two tables and reads them back as a bounded graph.
 * record_activation adds to both tables and then prunes the links; read_graph first chooses the
 * entities and then admits only links between them. Entities are named by text such as "episode:"
 * or "note:" followed by the identifier, and the tables are joined on that text alone, so the
 * prefixes in the queries must match those the callers record.
 */
#include "kova/memory_storage/links.h"

#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::memory_storage {
namespace {

namespace km = kova::contracts::knowledge_memory;
using sql::mapped;

// One below the largest signed 64-bit value, so that a limit plus one can still be bound as an
// SQLite integer.
constexpr std::uint64_t kMaxLimit = 9'223'372'036'854'775'806ULL;

// Cutting to whole milliseconds gives the stored times one width, so sorting them as text sorts
// them by time, which pruning relies on.
std::string millis_text(contracts::Timestamp at) {
  return contracts::format_timestamp(at.truncated_to_millis(), contracts::TimestampForm::Millis);
}

// A stored time with any offset, rewritten in the millisecond form.
std::expected<std::string, StoreFailure> graph_time(std::string_view text) {
  // The offset is resolved to UTC: 02:00:00+02:00 becomes 00:00:00.000Z. Text that is not a strict
  // RFC 3339 time is Invalid.
  auto parsed = contracts::parse_rfc3339_strict(text);
  if (!parsed) return std::unexpected(StoreFailure::Invalid);
  return millis_text(parsed->utc);
}

// A negative number would turn into a huge one in the cast, so it is refused first.
std::expected<std::uint64_t, StoreFailure> count(std::int64_t value) {
  if (value < 0) return std::unexpected(StoreFailure::Invalid);
  return static_cast<std::uint64_t>(value);
}

}  // namespace

// Only `entity` gets a touch; those in `together` gain link weight but keep their own use counts.
std::expected<void, StoreFailure> record_activation(Connection& db, std::string_view entity,
                                                    std::span<const std::string> together,
                                                    contracts::Timestamp at) {
  const std::string when = millis_text(at);
  {
    // A first use inserts a count of 1 and a later one adds 1. The time is replaced by the new one
    // without a comparison, so the latest call wins even if its `at` is earlier.
    auto touch = TRY(mapped(db.prepare_cached(
        "INSERT INTO memory_touches (entity, touches, last_at) VALUES (?1, 1, ?2) "
        "ON CONFLICT(entity) DO UPDATE SET touches = touches + 1, last_at = excluded.last_at")));
    TRY(mapped(touch->bind(entity, when)));
    TRY(mapped(touch->execute()));
  }
  for (const std::string& other : together) {
    if (other == entity) continue;
    // Putting the lower name first gives a pair one row whichever end was activated: "episode:…"
    // with "note:…" has the episode as link_a both ways. Without it the primary key would let the
    // pair be stored twice and split its weight.
    const bool lower = std::string_view(other) < entity;
    const std::string_view a = lower ? std::string_view(other) : entity;
    const std::string_view b = lower ? entity : std::string_view(other);
    auto link = TRY(mapped(db.prepare_cached(
        "INSERT INTO memory_links (link_a, link_b, weight, last_at) VALUES (?1, ?2, 1, ?3) "
        "ON CONFLICT(link_a, link_b) DO UPDATE SET weight = weight + 1, "
        "last_at = excluded.last_at")));
    TRY(mapped(link->bind(a, b, when)));
    TRY(mapped(link->execute()));
  }
  // Runs after the whole list, so the table may exceed the bound in between but not once this
  // succeeds.
  return prune_links(db);
}

std::expected<void, StoreFailure> prune_links(Connection& db) {
  std::int64_t rows = 0;
  {
    auto counted = TRY(mapped(db.prepare_cached("SELECT count(*) FROM memory_links")));
    TRY(mapped(counted->step_row()));
    rows = TRY(mapped(counted->column_int64(0)));
  }
  if (rows < 0) return std::unexpected(StoreFailure::Invalid);
  if (rows <= kMaxLinks) return {};
  const std::int64_t excess = rows - kMaxLinks;
  // With 4097 rows the excess is 1 and the link with the oldest last_at goes. The pair completes
  // the order, so equal times still give one definite choice.
  auto prune = TRY(mapped(db.prepare_cached(
      "DELETE FROM memory_links WHERE (link_a, link_b) IN (SELECT link_a, link_b FROM "
      "memory_links ORDER BY last_at, link_a, link_b LIMIT ?1)")));
  TRY(mapped(prune->bind(excess)));
  // Each selected pair is a primary key and stands for one row, so any other number of deletions
  // means the table is not as counted.
  if (TRY(mapped(prune->execute())) != excess) return std::unexpected(StoreFailure::Invalid);
  return {};
}

// The two deletions are independent: if the first fails, the second is still tried. Rows that stay
// behind do not show in read_graph while the entity itself is absent.
void delete_entity_links(Connection& db, std::string_view entity) noexcept {
  if (auto links = db.prepare_cached("DELETE FROM memory_links WHERE link_a = ?1 OR link_b = ?1")) {
    if ((*links)->bind(entity)) (void)(*links)->execute();
  }
  if (auto touches = db.prepare_cached("DELETE FROM memory_touches WHERE entity = ?1")) {
    if ((*touches)->bind(entity)) (void)(*touches)->execute();
  }
}

std::expected<GraphRead, StoreFailure> read_graph(Connection& db, std::uint64_t entity_limit,
                                                  std::uint64_t link_limit) {
  // Checked before 1 is added to the limit below; link_limit gets the same check before its own
  // use.
  if (entity_limit > kMaxLimit) return std::unexpected(StoreFailure::Invalid);
  GraphRead graph;
  // The names of the entities returned, against which the links are tested later.
  std::unordered_set<std::string> kept;
  {
    // The left join keeps entities that were never touched. An entity with a touch is ranked by
    // its last use, even if it changed later, and one without by its change time. A note counts as
    // live when removedAt is absent or null in its JSON.
    auto entities = TRY(mapped(db.prepare_cached(
        "SELECT e.entity, e.kind, e.changed_at, t.touches, t.last_at FROM ("
        "SELECT 'episode:' || episode_id AS entity, 'episode' AS kind, remembered_at AS "
        "changed_at FROM memory_episodes UNION ALL "
        "SELECT 'note:' || note_id, 'note', updated_at FROM knowledge_notes "
        "WHERE json_extract(projection_json, '$.removedAt') IS NULL) AS e "
        "LEFT JOIN memory_touches AS t ON t.entity = e.entity "
        "ORDER BY COALESCE(t.last_at, e.changed_at) DESC, e.entity LIMIT ?1")));
    TRY(mapped(entities->bind(entity_limit + 1)));
    std::uint64_t fetched = 0;
    while (TRY(mapped(entities->step()))) {
      // The row beyond the limit is counted but not decoded. With a limit of 2 and three entities,
      // two are returned and the truncated flag is set.
      if (++fetched > entity_limit) continue;
      const auto text = TRY(mapped(entities->column_text_view(0)));
      auto id = km::MemoryEntityId::parse(text);
      if (!id) return std::unexpected(StoreFailure::Invalid);
      const auto kind = TRY(mapped(entities->column_text_view(1)));
      const auto changed_text = TRY(mapped(entities->column_text_view(2)));
      std::string changed_at = TRY(graph_time(changed_text));
      const auto touches = TRY(mapped(entities->column_optional_int64(3)));
      const auto last_text = TRY(mapped(entities->column_optional_text(4)));
      std::optional<std::string> last_at;
      if (last_text) last_at = TRY(graph_time(*last_text));
      const std::uint64_t uses = touches ? TRY(count(*touches)) : 0;
      // Must come before the identifier is moved into the entity below.
      kept.insert(id->str());
      graph.entities.push_back(km::MemoryGraphEntity{
          .id = std::move(*id),
          .kind = kind == "episode" ? km::MemoryEntityKind::Episode : km::MemoryEntityKind::Note,
          .changed_at = std::move(changed_at),
          .last_used_at = std::move(last_at),
          .use_count = uses});
    }
    graph.entities_truncated = fetched > entity_limit;
  }
  if (link_limit > kMaxLimit) return std::unexpected(StoreFailure::Invalid);
  {
    auto links = TRY(
        mapped(db.prepare_cached("SELECT link_a, link_b, weight, last_at FROM memory_links "
                                 "ORDER BY weight DESC, last_at DESC, link_a, link_b LIMIT ?1")));
    TRY(mapped(links->bind(link_limit + 1)));
    std::uint64_t passed = 0;
    while (TRY(mapped(links->step()))) {
      const auto a = TRY(mapped(links->column_text(0)));
      const auto b = TRY(mapped(links->column_text(1)));
      // Both ends must be among the returned entities, so a link never points outside the result.
      // The test precedes parsing, so a row naming something else is passed over, not refused.
      if (!kept.contains(a) || !kept.contains(b)) continue;
      auto from = km::MemoryEntityId::parse(a);
      auto to = km::MemoryEntityId::parse(b);
      if (!from || !to) return std::unexpected(StoreFailure::Invalid);
      const std::int64_t weight = TRY(mapped(links->column_int64(2)));
      const auto last_text = TRY(mapped(links->column_text_view(3)));
      std::string last_at = TRY(graph_time(last_text));
      const std::uint64_t strength = TRY(count(weight));
      if (++passed > link_limit) continue;
      graph.links.push_back(km::MemoryGraphLink{.from = std::move(*from),
                                                .to = std::move(*to),
                                                .weight = strength,
                                                .last_used_at = std::move(last_at)});
    }
    graph.links_truncated = passed > link_limit;
  }
  // Counts all rows of both tables, including those whose entity is gone, so it can exceed what
  // the graph shows.
  auto total = TRY(mapped(db.prepare_cached(
      "SELECT (SELECT count(*) FROM memory_touches) + (SELECT count(*) FROM memory_links)")));
  TRY(mapped(total->step_row()));
  const std::int64_t stored = TRY(mapped(total->column_int64(0)));
  graph.stored = TRY(count(stored));
  return graph;
}

}  // namespace kova::memory_storage
