/*
 * Lets callers hear of row writes to named tables, and passes reminder delivery outcomes to
 * task_schema on the store's connection. Listeners sit in shared state as weak references that one
 * SQLite update hook walks, so a listener lives only as long as the handle its caller got back.
 * Both delivery methods run through with_connection and convert the error to StoreError.
 */
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kova/store/sqlite_store.h"
#include "kova/task_schema/delivery.h"

namespace kova::store {
namespace {

// SQLite calls this per changed row while the statement still runs, so a listener may hear of a
// write that is later rolled back, and it must not use the connection itself.
template <class Listeners>
void write_hook(void* context, int, const char*, const char* table, sqlite3_int64) {
  for (const auto& entry : *static_cast<const Listeners*>(context)) {
    if (std::find(entry.tables.begin(), entry.tables.end(), table) == entry.tables.end()) continue;
    if (const auto listener = entry.listener.lock()) (*listener)();
  }
}

}  // namespace

std::shared_ptr<const void> SqliteStore::on_table_writes(std::vector<std::string> tables,
                                                         std::function<void()> listener) const {
  auto kept = std::make_shared<const std::function<void()>>(std::move(listener));
  const std::lock_guard lock(shared_->mutex);
  auto& listeners = shared_->write_listeners;
  // Dropped handles are cleared at the next registration; until then the hook skips them, because
  // lock() yields null.
  std::erase_if(listeners, [](const auto& entry) { return entry.listener.expired(); });
  listeners.push_back({std::move(tables), kept});
  if (!shared_->write_hook) {
    // The listeners live as long as the connection, so the hook's context does.
    sqlite3_update_hook(shared_->connection.raw(), &write_hook<std::vector<Shared::WriteListener>>,
                        &listeners);
    shared_->write_hook = true;
  }
  return kept;
}

std::expected<void, sql::StoreError> SqliteStore::accept_reminder_delivery(
    const task_schema::ReminderDelivery& delivery, contracts::Timestamp now) const {
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db) {
    return task_schema::accept_reminder_delivery(db, delivery, now);
  }));
}

std::expected<task_schema::DeliveryState, sql::StoreError> SqliteStore::fail_reminder_delivery(
    const task_schema::ReminderDelivery& delivery, task_schema::DeliveryErrorCode code,
    contracts::Timestamp now) const {
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db) {
    return task_schema::fail_reminder_delivery(db, delivery, code, now);
  }));
}

}  // namespace kova::store
