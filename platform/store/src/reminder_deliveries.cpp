#include "kova/store/sqlite_store.h"
#include "kova/task_storage/delivery.h"

namespace kova::store {

std::expected<void, sql::StoreFailure> SqliteStore::accept_reminder_delivery(
    const task_storage::ReminderDelivery& delivery, contracts::Timestamp now) const {
  return with_connection([&](sql::Connection& db) {
    return task_storage::accept_reminder_delivery(db, delivery, now);
  });
}

std::expected<task_storage::DeliveryState, sql::StoreFailure> SqliteStore::fail_reminder_delivery(
    const task_storage::ReminderDelivery& delivery, task_storage::DeliveryErrorCode code,
    contracts::Timestamp now) const {
  return with_connection([&](sql::Connection& db) {
    return task_storage::fail_reminder_delivery(db, delivery, code, now);
  });
}

}  // namespace kova::store
