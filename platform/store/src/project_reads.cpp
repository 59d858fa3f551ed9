// SqliteStore's reads of the project tables: each one the project
// storage's read inside one deferred transaction, under the store's lock.
#include <utility>

#include "kova/project_storage/reads.h"
#include "kova/sql/transaction.h"
#include "kova/sql/vocabulary.h"
#include "kova/store/sqlite_store.h"

namespace kova::store {
namespace {

// `read` inside one read transaction, committed after it succeeded and
// rolled back (by the transaction's end) after it failed.
template <class Read>
auto in_read_transaction(sql::Connection& db, Read&& read) -> decltype(read()) {
  // Deferred means that no lock is taken here; the view of the database is fixed by the first
  // select in `read`. A cockpit assembled from several selects therefore cannot mix states from
  // before and after another connection's commit.
  auto snapshot = sql::Transaction::begin(db, sql::TransactionKind::Deferred);
  if (!snapshot) return std::unexpected(sql::map_sqlite_error(std::move(snapshot).error()));
  auto result = read();
  // `result` has the type that `read` returns, so its error passes through as it is. That type
  // must also accept a StoreFailure, because the begin and commit errors are returned through it.
  if (!result) return result;
  // A failed commit replaces a result that was read successfully; the caller gets the error and no
  // data.
  if (auto committed = snapshot->commit(); !committed) {
    return std::unexpected(sql::map_sqlite_error(std::move(committed).error()));
  }
  return result;
}

}  // namespace

std::expected<project_storage::ProjectCockpit, sql::StoreError> SqliteStore::project_cockpit(
    const project_storage::ProjectCockpitRequest& request) const {
  // The layers nest in a fixed order: the connection is held around the transaction, the
  // transaction around the read, and the conversion to StoreError comes last, after both have
  // ended.
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db) {
    return in_read_transaction(db, [&] { return project_storage::read_cockpit(db, request); });
  }));
}

std::expected<project_storage::ProjectTasksRead, sql::StoreError> SqliteStore::project_tasks(
    const project_storage::ProjectTasksRequest& request) const {
  // The request is captured by reference, which is sound because the read finishes before this
  // call returns.
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db) {
    return in_read_transaction(db,
                               [&] { return project_storage::read_project_tasks(db, request); });
  }));
}

std::expected<project_storage::ProjectRecordsRead, sql::StoreError> SqliteStore::project_records(
    const project_storage::ProjectRecordsRequest& request) const {
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db) {
    return in_read_transaction(db,
                               [&] { return project_storage::read_project_records(db, request); });
  }));
}

std::expected<project_storage::ProjectActivityRead, sql::StoreError> SqliteStore::project_activity(
    const project_storage::ProjectActivityRequest& request) const {
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db) {
    return in_read_transaction(db,
                               [&] { return project_storage::read_project_activity(db, request); });
  }));
}

}  // namespace kova::store
