/*
 * Keeps the rows of memory_episodes, where an episode stands twice: whole as JSON, and in part as
 * text columns that queries can filter and sort by. Writes derive both from one projection, and
 * reads rebuild the columns from the JSON and answer Invalid when the two disagree. The functions
 * that write a row also bring the search index into line, as a separate statement, so they count
 * on the caller's transaction to undo the first write when the second fails.
 */
#include "kova/memory_storage/episodes.h"

#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/json/knowledge_memory.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/index.h"
#include "kova/sql/statement.h"

namespace kova::memory_storage {
namespace {

namespace km = kova::contracts::knowledge_memory;
using sql::mapped;

// The text is parsed while the statement still stands on the row, so the view need not outlive
// this call.
std::expected<km::EpisodeProjection, StoreFailure> episode_column(const sql::Statement& statement,
                                                                  int index) {
  auto text = mapped(statement.column_text_view(index));
  if (!text) return std::unexpected(text.error());
  return episode_from_text(*text);
}

// Lets read_page compare an episode found by its ordered scan with the same episode looked up by
// identifier.
bool same_episode(const km::EpisodeProjection& a, const km::EpisodeProjection& b) {
  return a.episode_id == b.episode_id && a.content == b.content && a.occurred_at == b.occurred_at &&
         a.remembered_at == b.remembered_at && a.project_id == b.project_id;
}

}  // namespace

// The one form of the time columns. read_page sorts and resumes by this text and both readers
// compare it exactly, so a change of form here would make stored rows Invalid.
std::string episode_column_time(contracts::Timestamp at) {
  return contracts::format_timestamp(at, contracts::TimestampForm::Offset);
}

std::expected<std::string, StoreFailure> episode_to_text(const km::EpisodeProjection& episode) {
  return json::to_json(episode);
}

// The reason for a parse failure is dropped: any JSON that does not make an episode is Invalid.
std::expected<km::EpisodeProjection, StoreFailure> episode_from_text(std::string_view text) {
  auto episode = json::from_text<km::EpisodeProjection>(text);
  if (!episode) return std::unexpected(StoreFailure::Invalid);
  return std::move(*episode);
}

// A missing row is an empty optional, not a failure; a row whose columns contradict its JSON is a
// failure, so callers never act on half of it.
std::expected<std::optional<StoredEpisode>, StoreFailure> read_episode(
    Connection& db, const contracts::Uuid& episode_id) {
  const std::string key = episode_id.to_string();
  auto statement = TRY(mapped(db.prepare_cached(
      "SELECT episode_id, operation_id, occurred_at, remembered_at, projection_json "
      "FROM memory_episodes WHERE episode_id = ?1")));
  TRY(mapped(statement->bind(key)));
  if (!TRY(mapped(statement->step()))) return std::optional<StoredEpisode>();
  const auto row_id = TRY(mapped(statement->column_text_view(0)));
  // Copied, since it leaves with the result; the other columns are only compared and stay views.
  std::string operation_id = TRY(mapped(statement->column_text(1)));
  const auto occurred_at = TRY(mapped(statement->column_text_view(2)));
  const auto remembered_at = TRY(mapped(statement->column_text_view(3)));
  km::EpisodeProjection episode = TRY(episode_column(*statement, 4));
  // For example, a remembered_at column changed without the JSON ends here, as the row would sort
  // in one place and report another time.
  if (row_id != key || episode.episode_id != episode_id ||
      occurred_at != episode_column_time(episode.occurred_at) ||
      remembered_at != episode_column_time(episode.remembered_at)) {
    return std::unexpected(StoreFailure::Invalid);
  }
  return StoredEpisode{std::move(operation_id), std::move(episode)};
}

// Pages run from the newest remembered to the oldest, ties by ascending identifier. One row that
// fails its checks fails the whole page.
std::expected<EpisodePage, StoreFailure> read_page(Connection& db, std::uint64_t requested,
                                                   const std::optional<EpisodeCursor>& cursor) {
  // The size is kept within 1 to 100: a request for 0 gives 1, 40 gives 40 and 250 gives 100.
  const std::size_t size =
      requested == 0 ? 1 : (requested < 100 ? static_cast<std::size_t>(requested) : 100);
  // The condition mirrors the sort order, so no row is repeated or lost between pages. After a
  // cursor at time T and identifier b, the row (T, c) and all rows older than T qualify, while (T,
  // a) and (T, b) do not. Without a cursor ?2 is NULL and every row qualifies.
  auto statement = TRY(mapped(db.prepare_cached(
      "SELECT episode_id, remembered_at, projection_json FROM memory_episodes "
      "WHERE (?2 IS NULL OR remembered_at < ?2 OR (remembered_at = ?2 AND episode_id > ?3)) "
      "ORDER BY remembered_at DESC, episode_id LIMIT ?1")));
  std::optional<std::string_view> after_time;
  std::optional<std::string_view> after_id;
  if (cursor) {
    after_time = cursor->remembered_at;
    after_id = cursor->episode_id;
  }
  // One row more than the page holds is asked for, only to learn whether another page follows.
  TRY(mapped(statement->bind(size + 1, after_time, after_id)));
  EpisodePage page;
  bool more = false;
  while (TRY(mapped(statement->step()))) {
    const auto row_id = TRY(mapped(statement->column_text_view(0)));
    const auto remembered_at = TRY(mapped(statement->column_text_view(1)));
    km::EpisodeProjection episode = TRY(episode_column(*statement, 2));
    if (row_id != episode.episode_id.to_string() ||
        remembered_at != episode_column_time(episode.remembered_at)) {
      return std::unexpected(StoreFailure::Invalid);
    }
    // The extra row has passed the checks above like the others, but is not put on the page.
    if (page.episodes.size() == size) {
      more = true;
      break;
    }
    page.episodes.push_back(std::move(episode));
  }
  // An empty page hands back the cursor it was given, so a caller that resumes from `last` keeps
  // its place.
  if (page.episodes.empty()) {
    page.last = cursor;
  } else {
    const auto& last = page.episodes.back();
    page.last = EpisodeCursor{episode_column_time(last.remembered_at), last.episode_id.to_string()};
  }
  // Each episode is looked up again by its identifier; a row that is missing there, or differs in
  // any field, makes the page Invalid.
  for (const km::EpisodeProjection& episode : page.episodes) {
    const auto stored = TRY(read_episode(db, episode.episode_id));
    if (!stored || !same_episode(stored->episode, episode)) {
      return std::unexpected(StoreFailure::Invalid);
    }
  }
  // With a size of 2 and three rows, `next` is the position of the second; with exactly two rows
  // it stays empty, though `last` is set.
  if (more) page.next = page.last;
  return page;
}

// The identifier's text is the index key, the same one that delete_episode_row revokes.
std::expected<void, StoreFailure> index_episode(Connection& db,
                                                const km::EpisodeProjection& episode) {
  return sql::index::index(db, episode.episode_id.to_string(), episode.content.str(), std::nullopt);
}

// The time columns come from the same projection as the JSON, which is what lets the row pass the
// readers' checks.
std::expected<void, StoreFailure> insert_episode_row(Connection& db,
                                                     const contracts::Uuid& operation_id,
                                                     const km::EpisodeProjection& episode) {
  const std::string json = TRY(episode_to_text(episode));
  auto statement = TRY(mapped(db.prepare_cached(
      "INSERT INTO memory_episodes (episode_id, operation_id, occurred_at, remembered_at, "
      "projection_json) VALUES (?1, ?2, ?3, ?4, ?5)")));
  TRY(mapped(statement->bind(episode.episode_id.to_string(), operation_id.to_string(),
                             episode_column_time(episode.occurred_at),
                             episode_column_time(episode.remembered_at), json)));
  if (TRY(mapped(statement->execute())) != 1) return std::unexpected(StoreFailure::Invalid);
  return index_episode(db, episode);
}

// Writes only if expected_operation is still the row's operation; false means that the row is
// missing or another operation wrote it. The time columns are not updated, so the episode must
// carry the stored times, or the next read_episode answers Invalid.
std::expected<bool, StoreFailure> update_episode_row(Connection& db,
                                                     const contracts::Uuid& operation_id,
                                                     std::string_view expected_operation,
                                                     const km::EpisodeProjection& episode) {
  const std::string json = TRY(episode_to_text(episode));
  std::int64_t changed = 0;
  {
    auto statement = TRY(mapped(
        db.prepare_cached("UPDATE memory_episodes SET operation_id = ?3, projection_json = ?4 "
                          "WHERE episode_id = ?1 AND operation_id = ?2")));
    TRY(mapped(statement->bind(episode.episode_id.to_string(), expected_operation,
                               operation_id.to_string(), json)));
    changed = TRY(mapped(statement->execute()));
  }
  // Returning before the index is touched leaves the entry of the winning write as it was.
  if (changed != 1) return false;
  TRY(index_episode(db, episode));
  return true;
}

std::expected<bool, StoreFailure> delete_episode_row(Connection& db,
                                                     const contracts::Uuid& episode_id) {
  const std::string key = episode_id.to_string();
  std::int64_t deleted = 0;
  {
    auto statement =
        TRY(mapped(db.prepare_cached("DELETE FROM memory_episodes WHERE episode_id = ?1")));
    TRY(mapped(statement->bind(key)));
    deleted = TRY(mapped(statement->execute()));
  }
  // Runs even when no row was deleted, so an index entry without a row goes too; the result speaks
  // of the row alone.
  TRY(sql::index::revoke(db, key));
  return deleted == 1;
}

}  // namespace kova::memory_storage
