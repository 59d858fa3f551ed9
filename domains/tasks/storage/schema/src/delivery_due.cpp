// The due watch's two task conditions, its next time and the enqueueing of
// deliveries.
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/task_schema/current_row.h"
#include "kova/task_schema/delivery.h"

namespace kova::task_schema {
namespace {

using sql::mapped;
using sql::StoreFailure;

// A key of the projection, read through the json_valid guard.
#define KOVA_DUE_FIELD(key) \
  "json_extract(CASE WHEN json_valid(projection_json) THEN projection_json END, '$." key "')"
// The two expressions of the index `task_versions_due_watch` (migration 35),
// written as the index writes them: SQLite uses an expression index only
// for the same expression.
#define KOVA_DUE_STATE KOVA_DUE_FIELD("state")
// Comparing day numbers instead of text keeps the order right when due times are written with
// different fractions or offsets. Text that SQLite cannot read as a time gives NULL, and such a
// row matches no comparison.
#define KOVA_DUE_TIME "julianday(" KOVA_DUE_FIELD("dueAt") ")"
// Limits a query to the revision that `task_current` points at. It refers to the outer table as
// `version`, so each query using it must give `task_versions` that alias.
#define KOVA_DUE_CURRENT                                                   \
  "EXISTS (SELECT 1 FROM task_current AS current WHERE current.task_id = " \
  "version.task_id AND current.task_revision = version.task_revision)"

// Finds tasks that are due and not yet marked as fired; ?1 is the present time. A missing key and
// a JSON null both come out of json_extract as SQL NULL, so the IS NULL tests cover the two alike.
constexpr std::string_view kDueToFire =
    KOVA_DUE_STATE " = 'open' AND " KOVA_DUE_FIELD("dueFiredAt") " IS NULL AND " KOVA_DUE_FIELD(
        "dueAt") " IS NOT NULL AND " KOVA_DUE_FIELD("removedAt") " IS NULL AND " KOVA_DUE_TIME
                                                                 " <= julianday(?1) "
                                                                 "AND " KOVA_DUE_CURRENT;

// Finds tasks marked as fired within the last day that have no notification row for their present
// due time. The due time is compared as text, which works because enqueueing copies it unchanged
// from the same JSON field. A missing speech or phone row alone does not make a task match.
constexpr std::string_view kFiredWithoutDelivery =
    KOVA_DUE_STATE " = 'open' AND " KOVA_DUE_FIELD("dueFiredAt") " IS NOT NULL AND " KOVA_DUE_FIELD(
        "dueAt") " IS NOT NULL AND " KOVA_DUE_FIELD("removedAt") " IS NULL AND " KOVA_DUE_TIME
                                                                 " <= julianday(?1) AND "
                                                                 "julianday(" KOVA_DUE_FIELD(
                                                                     "dueFiredAt") ") >= "
                                                                 "julianday(?1, '-1 day') AND "
                                                                 KOVA_DUE_CURRENT
    " AND NOT EXISTS (SELECT 1 FROM reminder_deliveries AS delivery WHERE delivery.task_id = "
    "version.task_id AND delivery.due_at = " KOVA_DUE_FIELD(
        "dueAt") " AND delivery.channel = 'notification')";

// Open, current, not removed and not fired tasks whose due time lies after ?1.
constexpr std::string_view kNextDueTime =
    "SELECT " KOVA_DUE_TIME " FROM task_versions AS version WHERE " KOVA_DUE_STATE
    " = 'open' AND " KOVA_DUE_FIELD("dueFiredAt") " IS NULL AND " KOVA_DUE_FIELD(
        "dueAt") " IS NOT NULL AND " KOVA_DUE_FIELD("removedAt") " IS NULL AND " KOVA_DUE_TIME
                                                                 " > julianday(?1) "
                                                                 "AND " KOVA_DUE_CURRENT
                                                                 " ORDER BY " KOVA_DUE_TIME
                                                                 " LIMIT 1";

// The earliest retry of a pending row on the watched channels (?1, ?2) and
// the earliest end of a claim.
constexpr std::string_view kNextDeliveryTime =
    "SELECT min(julianday(CASE WHEN state = 'pending' THEN next_attempt_at ELSE claim_expires_at "
    "END)) FROM reminder_deliveries WHERE (state = 'pending' AND channel IN (?1, ?2)) OR "
    "state = 'in_flight'";

// A julian day as the first whole millisecond at or after it; none past the
// instants a timestamp holds.
std::optional<contracts::Timestamp> julian_instant(double julian_day) {
  // 2440587.5 is the julian day of the Unix epoch, and a day has 86,400,000 milliseconds. So
  // 2440588.5 becomes 86,400,000 ms. Rounding up avoids an instant before the one asked for, which
  // would wake the watch while the task is not yet due.
  const double millis = std::ceil((julian_day - 2440587.5) * 86'400'000.0);
  // Written as a negated range so that NaN, for which both comparisons are false, is refused as
  // well. The bounds also keep the cast below within 64 bits.
  if (!(millis > -9.0e15 && millis < 9.0e15)) return std::nullopt;
  const auto whole = static_cast<std::int64_t>(millis);
  // Rounds down for times before 1970 too, so that the remainder is never negative. For -1500 ms
  // the seconds are -((1500 + 999) / 1000) = -2, and the rest is 500 ms.
  const std::int64_t seconds = whole >= 0 ? whole / 1000 : -((-whole + 999) / 1000);
  const auto nanos = static_cast<std::uint32_t>((whole - seconds * 1000) * 1'000'000);
  return contracts::Timestamp::from_parts(seconds, nanos);
}

// Goes through the current pointer, so the due time comes from the revision in force and not from
// the task value the caller holds.
constexpr std::string_view kCurrentDueText =
    "SELECT json_extract(version.projection_json, '$.dueAt') FROM task_current AS current "
    "JOIN task_versions AS version ON version.task_id = current.task_id "
    "AND version.task_revision = current.task_revision WHERE current.task_id = ?1";

// The delivery_id is derived from task, due time and channel, so enqueueing the same reminder
// again hits the conflict and changes nothing. ?5 also sets the first attempt time, which makes a
// new row claimable at once.
constexpr std::string_view kInsertDelivery =
    "INSERT INTO reminder_deliveries (delivery_id, task_id, due_at, channel, state, attempts, "
    "next_attempt_at, enqueued_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'pending', 0, ?5, ?5, ?5) "
    "ON CONFLICT(delivery_id) DO NOTHING";

}  // namespace

// Pastes `condition` into the query as SQL, so it must be program text and not data. It may use
// the alias `version` and the parameter ?1; ?2 is taken by the limit.
std::string current_tasks_sql(std::string_view condition) {
  std::string text =
      "SELECT version.task_id, version.task_revision, version.day_id, version.created_at, "
      "version.updated_at, version.projection_json FROM task_versions AS version WHERE ";
  text += condition;
  text += " ORDER BY " KOVA_DUE_TIME " LIMIT ?2";
  return text;
}
// Gives the same text that `due_tasks_to_fire` runs, without the need for a connection.
std::string due_tasks_to_fire_sql() {
  return current_tasks_sql(kDueToFire);
}
std::string fired_due_without_delivery_sql() {
  return current_tasks_sql(kFiredWithoutDelivery);
}
// The view refers to a constant, so it stays valid for the life of the program.
std::string_view next_due_time_sql() {
  return kNextDueTime;
}

// Shared path of the two task lists below: builds the query around the condition, runs it and
// decodes each row into a projection, earliest due time first.
std::expected<std::vector<contracts::day::TaskProjection>, StoreFailure> query_current_tasks(
    sql::Connection& db, std::string_view condition, std::string_view now_text,
    std::uint32_t limit) {
  // Checked first because the query starts from `task_versions`: a current pointer to a revision
  // that does not exist would just give no row there, and the task would go missing in silence.
  TRY(refuse_dangling_pointers(db));
  sql::Statement s = TRY(mapped(db.prepare(current_tasks_sql(condition))));
  // Refuses a condition that brings in parameters beyond ?1, which the bind below would leave
  // without a value.
  if (s.parameter_count() != 2) return std::unexpected(StoreFailure::Invalid);
  TRY(mapped(s.bind(now_text, std::int64_t{limit})));
  std::vector<contracts::day::TaskProjection> tasks;
  for (;;) {
    const bool more = TRY(mapped(s.step()));
    if (!more) break;
    CurrentTaskRow row = TRY(current_task_row_of(s));
    // One row that does not decode fails the list as a whole, so a caller never gets a shortened
    // result that looks complete.
    tasks.push_back(TRY(decode_current_task_row(std::move(row))));
  }
  return tasks;
}

std::expected<std::vector<contracts::day::TaskProjection>, StoreFailure> due_tasks_to_fire(
    sql::Connection& db, contracts::Timestamp now, std::uint32_t limit) {
  const std::string now_text = TRY(delivery_time_text(now));
  return query_current_tasks(db, kDueToFire, now_text, limit);
}

// A task stays in this list until a notification row exists for its due time or until a day has
// passed since it fired.
std::expected<std::vector<contracts::day::TaskProjection>, StoreFailure> fired_due_without_delivery(
    sql::Connection& db, contracts::Timestamp now, std::uint32_t limit) {
  const std::string now_text = TRY(delivery_time_text(now));
  return query_current_tasks(db, kFiredWithoutDelivery, now_text, limit);
}

// Gives the earlier of two moments: the next due time of a task not yet fired, and the next retry
// or claim end in the queue. The queue side is not limited to times after `now`, so the result can
// lie in the past when work is overdue. It is empty when neither side has a time.
std::expected<std::optional<contracts::Timestamp>, StoreFailure> next_due_watch_time(
    sql::Connection& db, contracts::Timestamp now) {
  const std::string now_text = TRY(delivery_time_text(now));
  std::optional<contracts::Timestamp> next;
  // Keeps the smallest time seen so far. An instant that `julian_instant` could not represent
  // arrives empty and is passed over.
  const auto keep = [&next](std::optional<contracts::Timestamp> at) {
    if (at && (!next || *at < *next)) next = at;
  };
  {
    // The scope gives this cached statement back before the next one is taken.
    sql::StatementLease s = TRY(mapped(db.prepare_cached(kNextDueTime)));
    TRY(mapped(s->bind(now_text)));
    if (TRY(mapped(s->step())) && !TRY(mapped(s->column_is_null(0)))) {
      keep(julian_instant(TRY(mapped(s->column_double(0)))));
    }
  }
  sql::StatementLease s = TRY(mapped(db.prepare_cached(kNextDeliveryTime)));
  // These are the channels whose pending retries count. A pending phone_push row does not affect
  // the wake time, while the end of a claim counts on any channel.
  TRY(mapped(s->bind(name(DeliveryChannel::notification), name(DeliveryChannel::speech))));
  // min() over no rows still returns one row, holding NULL, so the null test and not the step
  // tells whether the queue has anything to wait for.
  if (TRY(mapped(s->step())) && !TRY(mapped(s->column_is_null(0)))) {
    keep(julian_instant(TRY(mapped(s->column_double(0)))));
  }
  return next;
}

// Adds one pending delivery per channel for the task's current due time. True means that at least
// one row was new; calling again for the same due time returns false.
std::expected<bool, StoreFailure> enqueue_reminder_deliveries(
    sql::Connection& db, const contracts::day::TaskProjection& task,
    std::span<const DeliveryChannel> channels, contracts::Timestamp now) {
  const std::string now_text = TRY(delivery_time_text(now));
  const std::string task_text = task.task_id.to_string();
  sql::Transaction tx = TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
  std::string due_text;
  {
    // The due time is read inside the transaction that inserts the rows, so the task cannot be
    // rescheduled by another writer in between.
    sql::Statement read = TRY(mapped(db.prepare(kCurrentDueText)));
    TRY(mapped(read.bind(task_text)));
    const bool found = TRY(mapped(read.step()));
    if (!found) return std::unexpected(StoreFailure::Invalid);
    auto text = read.column_text(0);  // NULL or not text: no due time to remind of
    if (!text) return std::unexpected(StoreFailure::Invalid);
    due_text = std::move(*text);
  }
  bool added = false;
  sql::Statement insert = TRY(mapped(db.prepare(kInsertDelivery)));
  for (const DeliveryChannel channel : channels) {
    // The due text goes in exactly as stored. A rescheduled task has another text and so gets
    // fresh ids, while a channel listed twice meets its own first row and inserts nothing.
    TRY(mapped(insert.bind(delivery_id(task.task_id, due_text, channel), task_text, due_text,
                           name(channel), now_text)));
    const std::int64_t inserted = TRY(mapped(insert.execute()));
    if (inserted == 1) added = true;
  }
  TRY(mapped(tx.commit()));
  return added;
}

}  // namespace kova::task_schema

#undef KOVA_DUE_STATE
#undef KOVA_DUE_TIME
#undef KOVA_DUE_FIELD
#undef KOVA_DUE_CURRENT
