/*
 * Reads stored work and its events back from SQLite and checks that the work tables agree with
 * themselves. Each stored JSON body is parsed again and tested before it counts. The listing
 * functions stop at the first bad row and report WorkMemoryError, while the verify functions
 * report StorageError. verify_semantic is the entry to the checks: it looks at which tables exist,
 * then runs the heads check, then the events check. State lives in the database behind the passed
 * connection, not in this code.
 */
#include "kova/work_storage/memory.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/json/work.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::work_storage::memory {
namespace {

namespace w = kova::contracts::work;

constexpr std::uint32_t kMaxListed = 256;
constexpr std::uint32_t kMaxEventsRead = 128;

// A binding result as the memory reads report its failure.
template <class T>
std::expected<T, WorkMemoryError> read_mapped(std::expected<T, sql::SqlError> result) {
  // Whatever the SQL error was, the caller sees Storage; the detail is dropped here. Invalid is
  // kept for bad arguments and for rows that parse but break a rule.
  if (!result) return std::unexpected(WorkMemoryError::Storage);
  // A void result has no value to move out, so dereferencing it as the other branch does would not
  // fit.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// Walks the heads and compares each with the one version row it points to by work, revision and
// operation. The columns must repeat what the body says, and the version body must equal the head
// body byte for byte, so a head changed without its version is reported as Corrupt.
std::expected<void, StorageError> verify_heads(sql::Connection& db) {
  auto heads =
      TRY(storage_mapped(db.prepare("SELECT work_id,revision,body,operation_id FROM work_heads")));
  // Prepared at the first head that needs it: a head that does not read
  // is the failure to report, whatever the versions table holds.
  std::optional<sql::Statement> version;
  while (TRY(storage_mapped(heads.step()))) {
    const std::string work_id = TRY(storage_mapped(heads.column_text(0)));
    const std::int64_t revision = TRY(storage_mapped(heads.column_int64(1)));
    const std::string body = TRY(storage_mapped(heads.column_text(2)));
    const std::string operation_id = TRY(storage_mapped(heads.column_text(3)));
    const auto work = json::from_text<w::Work>(body);
    // The sign test comes before the cast: a stored -1 would otherwise turn into
    // 18446744073709551615 and be compared as a huge revision.
    if (!work || !work->valid() || work->id.to_string() != work_id || revision < 0 ||
        work->revision != static_cast<std::uint64_t>(revision)) {
      return std::unexpected(StorageError::Corrupt);
    }
    if (version) {
      // The statement is reused from head to head. SQLite refuses new bindings on a statement that
      // has been stepped and not reset, so this must come before the bind below.
      version->reset();
    } else {
      version = TRY(storage_mapped(db.prepare(
          "SELECT body FROM work_versions WHERE work_id=?1 AND revision=?2 AND operation_id=?3")));
    }
    TRY(storage_mapped(version->bind(work_id, revision, operation_id)));
    // No matching row means the head names a version that was never stored under that operation.
    if (!TRY(storage_mapped(version->step()))) return std::unexpected(StorageError::Corrupt);
    if (TRY(storage_mapped(version->column_text_view(0))) != body) {
      return std::unexpected(StorageError::Corrupt);
    }
  }
  return {};
}

// Checks each event row by itself: its columns must match the fields inside its body. It does not
// look for gaps between sequences.
std::expected<void, StorageError> verify_events(sql::Connection& db) {
  auto events =
      TRY(storage_mapped(db.prepare("SELECT work_id,sequence,identity,body FROM work_events")));
  while (TRY(storage_mapped(events.step()))) {
    const std::string_view work_id = TRY(storage_mapped(events.column_text_view(0)));
    const std::int64_t sequence = TRY(storage_mapped(events.column_int64(1)));
    const std::string identity = TRY(storage_mapped(events.column_text(2)));
    const auto event = json::from_text<w::Event>(TRY(storage_mapped(events.column_text_view(3))));
    if (!event || !event->valid() || event->work_id.to_string() != work_id || sequence < 0 ||
        event->sequence != static_cast<std::uint64_t>(sequence) || event->identity != identity) {
      return std::unexpected(StorageError::Corrupt);
    }
  }
  return {};
}

}  // namespace

// Returns the most recently inserted works first. The order is by rowid, which an in-place update
// of a head keeps, so a new revision does not move a work to the front.
std::expected<std::vector<w::Work>, WorkMemoryError> list_work(sql::Connection& db,
                                                               std::uint32_t limit) {
  // An out-of-range limit is refused, not clamped: 256 is accepted, 0 and 257 are Invalid.
  if (limit == 0 || limit > kMaxListed) return std::unexpected(WorkMemoryError::Invalid);
  auto statement =
      TRY(read_mapped(db.prepare("SELECT body FROM work_heads ORDER BY rowid DESC LIMIT ?1")));
  TRY(read_mapped(statement.bind(static_cast<std::int64_t>(limit))));
  std::vector<w::Work> items;
  while (TRY(read_mapped(statement.step()))) {
    auto work = json::from_text<w::Work>(TRY(read_mapped(statement.column_text_view(0))));
    // One bad row fails the whole list. Text that does not parse is Storage; a parsed work that
    // breaks its own rules is Invalid.
    if (!work) return std::unexpected(WorkMemoryError::Storage);
    if (!work->valid()) return std::unexpected(WorkMemoryError::Invalid);
    items.push_back(std::move(*work));
  }
  return items;
}

// Pages through the events of one work. The bound is exclusive: with events 5 to 8 stored, after 5
// and limit 2 gives 6 and 7, and passing 7 next gives 8. An unknown work gives an empty list, the
// same as a work with nothing newer.
std::expected<std::vector<w::Event>, WorkMemoryError> read_work_events(
    sql::Connection& db, const contracts::WorkId& work_id, std::uint64_t after,
    std::uint32_t limit) {
  if (limit == 0 || limit > kMaxEventsRead) return std::unexpected(WorkMemoryError::Invalid);
  auto statement = TRY(read_mapped(db.prepare(
      "SELECT body FROM work_events WHERE work_id=?1 AND sequence>?2 ORDER BY sequence LIMIT ?3")));
  // A counter beyond the signed range has no event after it.
  if (after > static_cast<std::uint64_t>(INT64_MAX)) return std::vector<w::Event>();
  TRY(read_mapped(statement.bind(work_id.to_string(), static_cast<std::int64_t>(after),
                                 static_cast<std::int64_t>(limit))));
  std::vector<w::Event> events;
  while (TRY(read_mapped(statement.step()))) {
    auto event = json::from_text<w::Event>(TRY(read_mapped(statement.column_text_view(0))));
    if (!event) return std::unexpected(WorkMemoryError::Storage);
    // The body carries its own work id, which has to agree with the column the query filtered on.
    if (!event->valid() || event->work_id != work_id) {
      return std::unexpected(WorkMemoryError::Invalid);
    }
    events.push_back(std::move(*event));
  }
  return events;
}

// Takes the counter from the head row and does not derive it from the events table.
std::expected<std::uint64_t, WorkMemoryError> work_sequence(sql::Connection& db,
                                                            const contracts::WorkId& work_id) {
  auto statement = TRY(read_mapped(db.prepare("SELECT sequence FROM work_heads WHERE work_id=?1")));
  TRY(read_mapped(statement.bind(work_id.to_string())));
  TRY(read_mapped(statement.step_row()));
  const std::int64_t sequence = TRY(read_mapped(statement.column_int64(0)));
  if (sequence < 0) return std::unexpected(WorkMemoryError::Storage);
  return static_cast<std::uint64_t>(sequence);
}

std::expected<void, StorageError> verify_semantic(sql::Connection& db) {
  auto present = TRY(storage_mapped(db.prepare(
      "SELECT COUNT(*) FROM sqlite_schema WHERE type='table' AND name IN (?, ?, ?, ?, ?, ?)")));
  TRY(storage_mapped(present.bind("work_heads", "work_versions", "work_events", "work_search",
                                  "work_latents", "work_materials")));
  TRY(storage_mapped(present.step_row()));
  const std::int64_t count = TRY(storage_mapped(present.column_int64(0)));
  // None of the tables means there is no work memory to check, which is a pass. A partial set, say
  // 3 of 6, is Corrupt. The full-text tables count too, since SQLite lists virtual tables with
  // type 'table'.
  if (count == 0) return {};
  if (count != 6) return std::unexpected(StorageError::Corrupt);
  // Only heads, versions and events have their contents read; the search, latent and material
  // tables are checked for presence alone.
  TRY(verify_heads(db));
  return verify_events(db);
}

// Runs the same check for callers that handle StoreFailure, translating the error and nothing
// else.
std::expected<void, sql::StoreFailure> verify_semantic_check(sql::Connection& db) {
  if (auto checked = verify_semantic(db); !checked) {
    return std::unexpected(store_failure(checked.error()));
  }
  return {};
}

}  // namespace kova::work_storage::memory
