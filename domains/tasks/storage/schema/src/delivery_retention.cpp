// Taking back expired claims, dropping deliveries their task no longer
// calls for, and deleting finished rows.
#include <string>
#include <utility>
#include <vector>

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/task_schema/delivery.h"

namespace kova::task_schema {

// Opens no transaction of its own, so the caller must hold one for the read and the updates to
// belong together. An expired claim counts as a used attempt, since its outcome is unknown. The
// row goes back to pending or, with no attempts left, becomes exhausted.
std::expected<void, sql::StoreFailure> reclaim_expired_claims(sql::Connection& db,
                                                              std::string_view now_text) {
  using sql::mapped;
  // The rows are collected first so that the updates do not change the set while it is still being
  // read.
  std::vector<std::pair<std::string, std::int64_t>> expired;
  {
    // A claim ending exactly at `now_text` has expired already. Both sides are fixed-width text,
    // so the comparison follows time.
    sql::Statement s = TRY(mapped(db.prepare(
        "SELECT delivery_id, attempts FROM reminder_deliveries WHERE state = 'in_flight' "
        "AND claim_expires_at <= ?1")));
    TRY(mapped(s.bind(now_text)));
    for (;;) {
      const bool more = TRY(mapped(s.step()));
      if (!more) break;
      std::string id = TRY(mapped(s.column_text(0)));
      const std::int64_t attempts = TRY(mapped(s.column_int64(1)));
      expired.emplace_back(std::move(id), attempts);
    }
  }
  sql::Statement update = TRY(mapped(
      db.prepare("UPDATE reminder_deliveries SET state = ?2, attempts = ?3, next_attempt_at = ?4, "
                 "claim_token = NULL, claim_expires_at = NULL, error_code = 'attempt_unresolved', "
                 "updated_at = ?5 WHERE delivery_id = ?1 AND state = 'in_flight'")));
  for (const auto& [id, attempts] : expired) {
    if (attempts < 0 || attempts >= std::int64_t{kMaxDeliveryAttempts}) {
      return std::unexpected(sql::StoreFailure::Invalid);
    }
    const std::int64_t new_attempts = attempts + 1;
    // A row at one below the limit reaches it with this attempt and is exhausted.
    const bool exhausted = new_attempts >= std::int64_t{kMaxDeliveryAttempts};
    // Unlike a reported failure, an expired claim is retried without a delay: the lease has
    // already run its length.
    const std::optional<std::string_view> next =
        exhausted ? std::nullopt : std::optional<std::string_view>(now_text);
    TRY(mapped(update.bind(id, name(exhausted ? DeliveryState::exhausted : DeliveryState::pending),
                           new_attempts, next, now_text)));
    const std::int64_t changed = TRY(mapped(update.execute()));
    // The row was in flight when it was read a moment ago, so any count but 1 means the store is
    // not as expected.
    if (changed != 1) return std::unexpected(sql::StoreFailure::Invalid);
  }
  return {};
}

// Ends a claimed delivery whose reminder is no longer wanted. It needs the current token like
// accepting does, so a pending row must be claimed before it can be dropped. The error_code of an
// earlier failure is left in place.
std::expected<void, sql::StoreFailure> obsolete_reminder_delivery(sql::Connection& db,
                                                                  const ReminderDelivery& delivery,
                                                                  contracts::Timestamp now) {
  using sql::mapped;
  const std::string now_text = TRY(delivery_time_text(now));
  sql::Transaction tx = TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
  sql::Statement s = TRY(
      mapped(db.prepare("UPDATE reminder_deliveries SET state = 'obsolete', claim_token = NULL, "
                        "claim_expires_at = NULL, next_attempt_at = NULL, updated_at = ?3 "
                        "WHERE delivery_id = ?1 AND claim_token = ?2 AND state = 'in_flight'")));
  TRY(mapped(s.bind(delivery.delivery_id, delivery.claim_token, now_text)));
  const std::int64_t changed = TRY(mapped(s.execute()));
  if (changed != 1) return std::unexpected(sql::StoreFailure::Invalid);
  return mapped(tx.commit());
}

// Deletes finished rows last updated at least kDeliveryRetentionSeconds before `now`. Pending and
// in-flight rows are left alone whatever their age. A result equal to `limit` can mean that more
// rows are waiting.
std::expected<std::uint64_t, sql::StoreFailure> sweep_terminal_reminder_deliveries(
    sql::Connection& db, contracts::Timestamp now, std::uint32_t limit) {
  using sql::mapped;
  const contracts::Timestamp cut_off = TRY(delivery_time_after(now, -kDeliveryRetentionSeconds));
  const std::string cut_off_text = TRY(delivery_time_text(cut_off));
  // The limit sits in a subquery because plain SQLite builds accept no LIMIT on DELETE itself.
  // Being a single statement, it takes effect as a whole without an explicit transaction.
  sql::Statement s = TRY(mapped(
      db.prepare("DELETE FROM reminder_deliveries WHERE delivery_id IN (SELECT delivery_id FROM "
                 "reminder_deliveries WHERE state IN ('accepted', 'exhausted', 'obsolete') "
                 "AND updated_at <= ?1 LIMIT ?2)")));
  TRY(mapped(s.bind(cut_off_text, std::int64_t{limit})));
  const std::int64_t deleted = TRY(mapped(s.execute()));
  return static_cast<std::uint64_t>(deleted);
}

}  // namespace kova::task_schema
