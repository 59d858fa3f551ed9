/*
 * Swaps the search entry of one work item. work_search holds the text and work_search_keys maps
 * the item to its rowid there; both old entries go before the new pair is written. No transaction
 * is opened here, so grouping the four statements is up to the caller.
 */
#include "kova/work_storage/search.h"

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::work_storage::search {

std::expected<void, sql::StoreFailure> replace(sql::Connection& db, std::string_view work_id,
                                               std::int64_t revision, std::string_view text) {
  using sql::mapped;
  // Must run before the keys are deleted, since the subquery finds the old rowids through them.
  sql::Statement rows =
      TRY(mapped(db.prepare("DELETE FROM work_search WHERE rowid IN (SELECT search_row FROM "
                            "work_search_keys WHERE work_id = ?1)")));
  TRY(mapped(rows.bind(work_id)));
  TRY(mapped(rows.step_done()));
  sql::Statement keys = TRY(mapped(db.prepare("DELETE FROM work_search_keys WHERE work_id = ?1")));
  TRY(mapped(keys.bind(work_id)));
  TRY(mapped(keys.step_done()));
  sql::Statement insert = TRY(
      mapped(db.prepare("INSERT INTO work_search (work_id, revision, text) VALUES (?1, ?2, ?3)")));
  TRY(mapped(insert.bind(work_id, revision, text)));
  TRY(mapped(insert.step_done()));
  // The row just inserted.
  sql::Statement key = TRY(mapped(db.prepare(
      "INSERT INTO work_search_keys (work_id, search_row) VALUES (?1, last_insert_rowid())")));
  TRY(mapped(key.bind(work_id)));
  return mapped(key.step_done());
}

}  // namespace kova::work_storage::search
