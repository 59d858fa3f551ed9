/*
 * Reads single notes, single versions and pages of live notes, and checks each row's columns
 * against the projection JSON stored beside them. A missing row gives an empty optional, while a
 * row that contradicts itself gives StoreFailure::Invalid, so callers can tell absence from
 * damage. read_page builds on read_current_note to recheck each note it is about to return.
 */
#include "kova/note_storage/reads.h"

#include <limits>
#include <utility>

#include "columns.h"
#include "kova/base/try.h"
#include "kova/note_storage/records.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::note_storage {

namespace km = kova::contracts::knowledge_memory;
using sql::mapped;

// Clamps to 1..100: 0 becomes 1, 40 stays 40, 5000 becomes 100. read_page relies on the lower
// bound, since it takes the last note of a full page. Comparing before the cast keeps a huge
// request from being narrowed first.
std::size_t page_size(std::uint64_t requested) noexcept {
  if (requested == 0) return 1;
  return requested < 100 ? static_cast<std::size_t>(requested) : 100;
}

std::expected<std::optional<CurrentNote>, StoreFailure> read_current_note(
    Connection& db, const contracts::Uuid& note_id) {
  auto statement = TRY(mapped(db.prepare_cached(
      "SELECT note_id, current_version, operation_id, created_at, updated_at, projection_json "
      "FROM knowledge_notes WHERE note_id = ?1")));
  const std::string key = note_id.to_string();
  TRY(mapped(statement->bind(key)));
  if (!TRY(mapped(statement->step()))) return std::optional<CurrentNote>();
  const auto row_id = TRY(mapped(statement->column_text_view(0)));
  const std::int64_t version = TRY(mapped(statement->column_int64(1)));
  std::string operation_id = TRY(mapped(statement->column_text(2)));
  const auto created_at = TRY(mapped(statement->column_text_view(3)));
  const auto updated_at = TRY(mapped(statement->column_text_view(4)));
  km::NoteProjection note = TRY(projection_column(*statement, 5));
  // The sign is tested before the cast because -1 would otherwise turn into 18446744073709551615.
  // Times are compared as text, so a column that holds the same instant in another spelling is
  // also invalid.
  if (row_id != key || note.note_id != note_id || version < 0 ||
      static_cast<std::uint64_t>(version) != note.version ||
      created_at != column_time(note.created_at) || updated_at != column_time(note.updated_at)) {
    return std::unexpected(StoreFailure::Invalid);
  }
  return CurrentNote{std::move(note), std::move(operation_id)};
}

std::expected<std::optional<NoteVersion>, StoreFailure> read_note_version(
    Connection& db, const contracts::Uuid& note_id, std::uint64_t version) {
  // The version column is read back as a signed 64-bit integer, so a larger number could not match
  // a stored row and is refused before the query.
  if (version > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(StoreFailure::Invalid);
  }
  auto statement = TRY(mapped(
      db.prepare_cached("SELECT note_id, version, operation_id, observed_at, projection_json "
                        "FROM knowledge_note_versions WHERE note_id = ?1 AND version = ?2")));
  const std::string key = note_id.to_string();
  TRY(mapped(statement->bind(key, version)));
  if (!TRY(mapped(statement->step()))) return std::optional<NoteVersion>();
  const auto row_id = TRY(mapped(statement->column_text_view(0)));
  const std::int64_t row_version = TRY(mapped(statement->column_int64(1)));
  std::string operation_id = TRY(mapped(statement->column_text(2)));
  std::string observed_at = TRY(mapped(statement->column_text(3)));
  km::NoteProjection note = TRY(projection_column(*statement, 4));
  if (row_id != key || note.note_id != note_id || row_version < 0 ||
      static_cast<std::uint64_t>(row_version) != version || note.version != version ||
      observed_at != column_time(note.updated_at)) {
    return std::unexpected(StoreFailure::Invalid);
  }
  return NoteVersion{std::move(note), std::move(operation_id), std::move(observed_at)};
}

// Pages by position, not by offset: newest updated_at first, ties by ascending note_id, continuing
// strictly after the cursor's pair. Without a cursor both bounds are null and the ?2 IS NULL
// branch admits every live note.
std::expected<NotePage, StoreFailure> read_page(Connection& db, std::uint64_t requested,
                                                const std::optional<NoteCursor>& cursor) {
  const std::size_t size = page_size(requested);
  auto statement = TRY(mapped(
      db.prepare_cached("SELECT note_id, updated_at, projection_json FROM knowledge_notes "
                        "WHERE json_extract(projection_json, '$.removedAt') IS NULL "
                        "AND (?2 IS NULL OR updated_at < ?2 OR (updated_at = ?2 AND note_id > ?3)) "
                        "ORDER BY updated_at DESC, note_id LIMIT ?1")));
  // These views point into the cursor's strings, which outlive the statement's use of them here.
  std::optional<std::string_view> after_time;
  std::optional<std::string_view> after_id;
  if (cursor) {
    after_time = cursor->updated_at;
    after_id = cursor->note_id;
  }
  // One row beyond the page is requested, so a page of 20 asks for 21; the extra row only shows
  // that more notes follow.
  TRY(mapped(statement->bind(size + 1, after_time, after_id)));
  NotePage page;
  bool more = false;
  while (TRY(mapped(statement->step()))) {
    const auto row_id = TRY(mapped(statement->column_text_view(0)));
    const auto row_time = TRY(mapped(statement->column_text_view(1)));
    const auto row_json = TRY(mapped(statement->column_text_view(2)));
    km::NoteProjection note = TRY(note_projection_from_row(row_id, row_time, row_json));
    // The surplus row has already been decoded at this point, so a damaged one fails the whole
    // page even though it would not be returned.
    if (page.notes.size() == size) {
      more = true;
      break;
    }
    page.notes.push_back(std::move(note));
  }
  // The cursor names the last note kept, not the surplus one, so the next page starts with the
  // surplus note. column_time yields the same text as the column, which the SQL comparison needs.
  if (more) {
    const km::NoteProjection& last = page.notes.back();
    page.next = NoteCursor{column_time(last.updated_at), last.note_id.to_string()};
  }
  // The page query does not select current_version or created_at; reading each note again brings
  // those columns under the same checks.
  for (const km::NoteProjection& note : page.notes) {
    const auto current = TRY(read_current_note(db, note.note_id));
    if (!current || current->note != note) return std::unexpected(StoreFailure::Invalid);
  }
  return page;
}

}  // namespace kova::note_storage
