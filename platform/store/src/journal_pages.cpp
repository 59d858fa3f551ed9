// Pages of the operations that have not ended, for resuming interrupted
// work after a restart and for listing pending operations.

#include <limits>
#include <utility>

#include "journal_internal.h"
#include "journal_statements.h"
#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/store/journal_columns.h"

namespace kova::store::journal {
namespace {

using sql::mapped;

constexpr std::uint32_t kLargestPage = 64;

std::expected<std::int64_t, StoreFailure> largest_rowid(Connection& db) {
  auto statement_handle = TRY(prepare(db, "SELECT coalesce(max(rowid), 0) FROM operation_journal"));
  sql::Statement& statement = *statement_handle;
  TRY(mapped(statement.step_row()));
  return mapped(statement.column_int64(0));
}

std::expected<void, StoreFailure> check_cursor(Connection& db, const engine::JournalCursor& cursor,
                                               std::uint64_t snapshot) {
  TRY(refuse_unless(cursor.row <= snapshot));
  auto statement_handle =
      TRY(prepare(db, "SELECT operation_id FROM operation_journal WHERE rowid = ?1"));
  sql::Statement& statement = *statement_handle;
  TRY(mapped(statement.bind(static_cast<std::int64_t>(cursor.row))));
  // A cursor row that does not exist fails as a query without rows.
  TRY(mapped(statement.step_row()));
  return refuse_unless(TRY(mapped(statement.column_text_view(0))) ==
                       cursor.operation_id.to_string());
}

// The plan of the row, or none when its text does not parse.
std::expected<std::optional<Plan>, StoreFailure> read_plan_at(Connection& db, std::int64_t rowid) {
  auto statement_handle =
      TRY(prepare(db, "SELECT plan_json FROM operation_journal WHERE rowid = ?1"));
  sql::Statement& statement = *statement_handle;
  TRY(mapped(statement.bind(rowid)));
  TRY(mapped(statement.step_row()));
  auto plan = read_column<Plan>(TRY(mapped(statement.column_text_view(0))));
  if (!plan) return std::nullopt;
  return std::move(*plan);
}

void count_skipped(JournalPage& page) {
  if (page.skipped < std::numeric_limits<std::uint64_t>::max()) ++page.skipped;
}

}  // namespace

std::string_view unfinished_rows_sql() {
  // The state list is the index's condition term for term, which lets the
  // planner use the partial index.
  return "SELECT rowid FROM operation_journal INDEXED BY operation_journal_unfinished "
         "WHERE rowid > ?1 AND rowid <= ?2 "
         "AND state IN ('awaiting_confirmation', 'prepared', 'claimed', 'observed') "
         "ORDER BY rowid";
}

std::expected<void, StoreFailure> check_page_request(std::uint32_t size) {
  return refuse_unless(size >= 1 && size <= kLargestPage);
}

std::expected<JournalPage, StoreFailure> read_journal_page(
    Connection& db, const engine::CoreServices& core, std::optional<std::uint64_t> snapshot,
    const std::optional<engine::JournalCursor>& cursor, std::uint32_t size) {
  TRY(check_page_request(size));
  // Cursor rows are unsigned here; a row beyond the signed range can never
  // name a stored row.
  if (cursor) TRY(refuse_unless(cursor->row <= std::numeric_limits<std::int64_t>::max()));
  sql::Transaction transaction =
      TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Deferred)));

  const std::int64_t largest = TRY(largest_rowid(db));
  TRY(refuse_unless(largest >= 0));
  JournalPage page;
  page.snapshot = snapshot.value_or(static_cast<std::uint64_t>(largest));
  TRY(refuse_unless(page.snapshot <= static_cast<std::uint64_t>(largest)));
  if (cursor) TRY(check_cursor(db, *cursor, page.snapshot));

  // The rowids come from the index of unfinished rows alone (the ended rows,
  // however many, are never read); each row's plan is then read by rowid.
  auto rows_handle = TRY(prepare(db, unfinished_rows_sql()));
  sql::Statement& rows = *rows_handle;
  TRY(mapped(rows.bind(static_cast<std::int64_t>(cursor ? cursor->row : 0),
                       static_cast<std::int64_t>(page.snapshot))));
  while (TRY(mapped(rows.step()))) {
    const std::int64_t rowid = TRY(mapped(rows.column_int64(0)));
    TRY(refuse_unless(rowid >= 0));
    if (page.entries.size() == size) {
      // Another row follows a full page.
      const engine::JournalPageEntry& last = page.entries.back();
      page.next = engine::JournalCursor{last.operation_id, last.row};
      break;
    }
    auto plan = TRY(read_plan_at(db, rowid));
    if (!plan) {
      count_skipped(page);
      continue;
    }
    auto record = read_record_optional(db, plan->operation_id(), core);
    if (!record && record.error() == StoreFailure::Unavailable) {
      return std::unexpected(record.error());
    }
    if (!record || !*record) {
      count_skipped(page);
      continue;
    }
    page.entries.push_back(engine::JournalPageEntry{std::move(**record), plan->operation_id(),
                                                    static_cast<std::uint64_t>(rowid)});
  }
  TRY(mapped(transaction.commit()));
  return page;
}

}  // namespace kova::store::journal
