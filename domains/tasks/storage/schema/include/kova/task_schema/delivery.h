// The reminder delivery queue: one row of `reminder_deliveries` per task, due
// time and channel, handed out under time-limited claims, retried with a
// growing delay, and swept some time after it finished.
//
//   auto due = TRY(due_tasks_to_fire(db, now, 16));
//   ... fire each through the engine, then:
//   TRY(enqueue_reminder_deliveries(db, task, {DeliveryChannel::notification,
//                                              DeliveryChannel::speech}, now));
//   for (const ReminderDelivery& d : TRY(claim_due_reminder_deliveries(db, channels, now,
//                                                                      kDeliveryLease, 4)))
//     deliver, then accept_reminder_delivery(db, d, now)
//     or fail_reminder_delivery(db, d, DeliveryErrorCode::native_refused, now);
//
// Every time the queue writes is the UTC millisecond form, 24 characters
// ("2026-03-07T09:00:00.000Z"): the queue orders and compares these columns as
// text, which is sound only in that one fixed width. A `now` whose year needs
// another width is refused (`InvalidInput`) before any statement runs.
//
// Enqueue, claim, accept, fail and obsolete each run in one "BEGIN IMMEDIATE"
// transaction that is rolled back whole on any failure. Accept, fail and
// obsolete match on the delivery's id and claim token: an answer under a
// claim that expired or was taken again changes nothing and is `Invalid`.
//
// REQUIRES: the caller holds the connection exclusively for each call (the
// store's connection lock) and no transaction is open on it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::task_schema {

enum class DeliveryChannel : std::uint8_t { notification, speech, phone_push };
enum class DeliveryState : std::uint8_t { pending, in_flight, accepted, exhausted, obsolete };
enum class DeliveryErrorCode : std::uint8_t {
  native_unavailable,  // the channel was not reachable
  native_refused,      // the channel refused the reminder
  attempt_unresolved,  // the attempt ended without a known outcome
};

// The stored texts ("notification", "in_flight", "native_refused", ...).
[[nodiscard]] std::string_view name(DeliveryChannel channel) noexcept;
[[nodiscard]] std::string_view name(DeliveryState state) noexcept;
[[nodiscard]] std::string_view name(DeliveryErrorCode code) noexcept;

// A delivery as the queue hands it out.
struct ReminderDelivery {
  std::string delivery_id;                 // as stored
  std::optional<std::string> claim_token;  // 32 lower-case hex digits while claimed
  contracts::TaskId task_id;
  contracts::Timestamp due_at;
  std::uint32_t attempts = 0;
  DeliveryChannel channel = DeliveryChannel::notification;
  DeliveryState state = DeliveryState::pending;
  friend bool operator==(const ReminderDelivery&, const ReminderDelivery&) = default;
};

// How long a claim lasts.
struct DeliveryLease {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;
};

// The attempt that brings `attempts` to this value makes a delivery "exhausted".
inline constexpr std::uint32_t kMaxDeliveryAttempts = 5;
// Finished rows are kept this long after their last change.
inline constexpr std::int64_t kDeliveryRetentionSeconds = 30 * 24 * 3600;

// The delay before the next try after a failed attempt that brought
// `attempts` to the given value (1: 2 s, 2: 8 s, 3: 32 s, 4: 120 s); none
// from the limit on.
[[nodiscard]] std::optional<std::int64_t> delivery_retry_delay_seconds(
    std::uint32_t attempts) noexcept;

// The delivery's identifier: the version-5 UUID in the task's namespace of
// "reminder.delivery.v1:" + `due_at_text` + ":" + the channel's name. The
// due text is used exactly as given, so two spellings of one instant give
// two identifiers.
[[nodiscard]] std::string delivery_id(const contracts::TaskId& task_id,
                                      std::string_view due_at_text, DeliveryChannel channel);

// `at` moved by `seconds` (negative: earlier); `InvalidInput` outside the
// instants a timestamp holds.
[[nodiscard]] std::expected<contracts::Timestamp, sql::StoreFailure> delivery_time_after(
    contracts::Timestamp at, std::int64_t seconds);

// The queue's time form: UTC, exactly three fractional digits (truncated), "Z".
[[nodiscard]] std::expected<std::string, sql::StoreFailure> delivery_time_text(
    contracts::Timestamp at);

// The current versions that satisfy `condition` (SQL over `task_versions`
// AS version, with `?1` the now text and `?2` the limit), in due order, at
// most `limit`; a dangling current pointer anywhere is `Invalid`.
[[nodiscard]] std::expected<std::vector<contracts::day::TaskProjection>, sql::StoreFailure>
query_current_tasks(sql::Connection& db, std::string_view condition, std::string_view now_text,
                    std::uint32_t limit);

// The whole statement `query_current_tasks` runs for `condition`, and the
// statements of the two due reads below and of the next due time's read in
// next_due_watch_time (for checks of their query plans).
[[nodiscard]] std::string current_tasks_sql(std::string_view condition);
[[nodiscard]] std::string due_tasks_to_fire_sql();
[[nodiscard]] std::string fired_due_without_delivery_sql();
[[nodiscard]] std::string_view next_due_time_sql();

// Open, current, not removed tasks whose due time has come and that were
// not fired yet, earliest due first.
[[nodiscard]] std::expected<std::vector<contracts::day::TaskProjection>, sql::StoreFailure>
due_tasks_to_fire(sql::Connection& db, contracts::Timestamp now, std::uint32_t limit);

// Open, current, not removed tasks fired within the last day whose due time
// has come but which have no notification row for their current due text.
[[nodiscard]] std::expected<std::vector<contracts::day::TaskProjection>, sql::StoreFailure>
fired_due_without_delivery(sql::Connection& db, contracts::Timestamp now, std::uint32_t limit);

// The first instant after `now` at which the due watch has work coming from
// the store: the earliest due time of an open, current, not removed task
// not yet fired, the earliest retry of a pending "notification" or "speech"
// delivery and the earliest end of a claim (each rounded up to the
// millisecond); none when nothing waits.
[[nodiscard]] std::expected<std::optional<contracts::Timestamp>, sql::StoreFailure>
next_due_watch_time(sql::Connection& db, contracts::Timestamp now);

// Inserts a pending row for each channel of the task's current due time,
// keeping rows that exist; true when at least one row was added. A task
// without a current version or without a due time is `Invalid`.
[[nodiscard]] std::expected<bool, sql::StoreFailure> enqueue_reminder_deliveries(
    sql::Connection& db, const contracts::day::TaskProjection& task,
    std::span<const DeliveryChannel> channels, contracts::Timestamp now);

// Returns expired claims to pending (or exhausted at the limit), then claims
// at most `limit` due pending rows of `channels`, ordered by next attempt
// time and id, under one fresh token. No channels: empty, store untouched.
[[nodiscard]] std::expected<std::vector<ReminderDelivery>, sql::StoreFailure>
claim_due_reminder_deliveries(sql::Connection& db, std::span<const DeliveryChannel> channels,
                              contracts::Timestamp now, DeliveryLease lease, std::uint32_t limit);

// The claimed delivery was delivered.
[[nodiscard]] std::expected<void, sql::StoreFailure> accept_reminder_delivery(
    sql::Connection& db, const ReminderDelivery& delivery, contracts::Timestamp now);

// The claimed delivery's attempt failed; the row's new state, `pending`
// (retried after the delay) or `exhausted`.
[[nodiscard]] std::expected<DeliveryState, sql::StoreFailure> fail_reminder_delivery(
    sql::Connection& db, const ReminderDelivery& delivery, DeliveryErrorCode code,
    contracts::Timestamp now);

// The claimed delivery no longer matches its task; it is dropped.
[[nodiscard]] std::expected<void, sql::StoreFailure> obsolete_reminder_delivery(
    sql::Connection& db, const ReminderDelivery& delivery, contracts::Timestamp now);

// REQUIRES: inside the claim's transaction. Every in-flight row whose claim
// ended by `now_text` counts an unresolved attempt.
[[nodiscard]] std::expected<void, sql::StoreFailure> reclaim_expired_claims(
    sql::Connection& db, std::string_view now_text);

// Deletes at most `limit` finished rows last changed 30 days or more before
// `now`; the number deleted.
[[nodiscard]] std::expected<std::uint64_t, sql::StoreFailure> sweep_terminal_reminder_deliveries(
    sql::Connection& db, contracts::Timestamp now, std::uint32_t limit);

// The delivery of one stored row (id, task, due, channel, state, attempts,
// claim token); `Invalid` for anything outside the stored forms.
[[nodiscard]] std::expected<ReminderDelivery, sql::StoreFailure> decode_delivery_row(
    std::string delivery_id, std::string_view task_id, std::string_view due_at,
    std::string_view channel, std::string_view state, std::int64_t attempts,
    std::optional<std::string> claim_token);

}  // namespace kova::task_schema
