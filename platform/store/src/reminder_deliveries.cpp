#include "kova/store/sqlite_store.h"
#include "kova/task_schema/delivery.h"

namespace kova::store {

std::expected<void, sql::StoreFailure> SqliteStore::accept_reminder_delivery(
    const task_schema::ReminderDelivery& delivery, contracts::Timestamp now) const {
  return with_connection([&](sql::Connection& db) {
    return task_schema::accept_reminder_delivery(db, delivery, now);
  });
}

std::expected<task_schema::DeliveryState, sql::StoreFailure> SqliteStore::fail_reminder_delivery(
    const task_schema::ReminderDelivery& delivery, task_schema::DeliveryErrorCode code,
    contracts::Timestamp now) const {
  return with_connection([&](sql::Connection& db) {
    return task_schema::fail_reminder_delivery(db, delivery, code, now);
  });
}

}  // namespace kova::store
