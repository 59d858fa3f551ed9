// The handle to the one store connection. Clones share the connection, and
// every use runs with the connection's mutex held for its whole run, so no
// two store routines of the process interleave.
//
//   std::int64_t n = store.with_connection([](sql::Connection& db) { return db.changes(); });
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "kova/sql/connection.h"

namespace kova::store {

class SqliteStore {
 public:
  // Takes over a connection that admission has configured, migrated and verified.
  explicit SqliteStore(sql::Connection connection)
      : shared_(std::make_shared<Shared>(std::move(connection))) {}

  // Runs `work` with the connection while holding the store's mutex.
  template <class Work>
  decltype(auto) with_connection(Work&& work) const {
    std::lock_guard lock(shared_->mutex);
    return std::forward<Work>(work)(shared_->connection);
  }

 private:
  struct Shared {
    explicit Shared(sql::Connection c) : connection(std::move(c)) {}
    std::mutex mutex;
    sql::Connection connection;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace kova::store
