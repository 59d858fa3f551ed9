// Claiming due deliveries and recording the outcome of an attempt.
#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/task_schema/delivery.h"

namespace kova::task_schema {
namespace {

using sql::mapped;
using sql::StoreFailure;

// Turns a row count into a verdict. The updates that use it name one delivery_id, so a count of 0
// means the row is gone or no longer in the state or under the token that the WHERE clause asked
// for.
std::expected<void, StoreFailure> require_one_change(std::int64_t changed) {
  if (changed != 1) return std::unexpected(StoreFailure::Invalid);
  return {};
}

// `at` moved by `seconds` and then `nanos` (below one second) later;
// `InvalidInput` outside the instants a timestamp holds.
std::expected<contracts::Timestamp, StoreFailure> shifted(contracts::Timestamp at,
                                                          std::int64_t seconds,
                                                          std::uint32_t nanos) {
  // Clamping the stored part keeps the sum at or below 1,999,999,998. That fits in 32 bits and
  // means one carry into the seconds is enough. For example, 10 s and 700,000,000 ns moved by 0 s
  // and 500,000,000 ns gives 1,200,000,000 ns, which becomes 11 s and 200,000,000 ns.
  std::uint32_t total_nanos = std::min<std::uint32_t>(at.nanos(), 999'999'999) + nanos;
  std::int64_t total_seconds = 0;
  if (__builtin_add_overflow(at.seconds(), seconds, &total_seconds)) {
    return std::unexpected(StoreFailure::InvalidInput);
  }
  if (total_nanos >= 1'000'000'000) {
    total_nanos -= 1'000'000'000;
    // The carry needs its own overflow check, since the first addition may have landed exactly on
    // the largest 64-bit value.
    if (__builtin_add_overflow(total_seconds, std::int64_t{1}, &total_seconds)) {
      return std::unexpected(StoreFailure::InvalidInput);
    }
  }
  const auto moved = contracts::Timestamp::from_parts(total_seconds, total_nanos);
  if (!moved) return std::unexpected(StoreFailure::InvalidInput);
  return *moved;
}

// Takes a random version 4 UUID and drops the hyphens, which leaves a token of hex digits alone.
std::string fresh_claim_token() {
  std::string token;
  for (const char c : contracts::Uuid::new_v4().to_string()) {
    if (c != '-') token += c;
  }
  return token;
}

// The test on 'pending' makes a claim take effect once: a row that has left that state gives a
// change count of 0 and fails the whole claim.
constexpr std::string_view kClaimRow =
    "UPDATE reminder_deliveries SET state = 'in_flight', claim_token = ?2, claim_expires_at = ?3, "
    "updated_at = ?4 WHERE delivery_id = ?1 AND state = 'pending'";

}  // namespace

// Negative seconds move the time back, which the retention sweep uses to find its cut-off.
std::expected<contracts::Timestamp, StoreFailure> delivery_time_after(contracts::Timestamp at,
                                                                      std::int64_t seconds) {
  return shifted(at, seconds, 0);
}

// Takes back expired claims, selects due pending rows, marks them in flight under one token and
// returns them, all in one immediate transaction. The attempt count is not raised here; that
// happens when an attempt fails or its claim expires.
std::expected<std::vector<ReminderDelivery>, StoreFailure> claim_due_reminder_deliveries(
    sql::Connection& db, std::span<const DeliveryChannel> channels, contracts::Timestamp now,
    DeliveryLease lease, std::uint32_t limit) {
  // One placeholder per distinct channel.
  std::vector<DeliveryChannel> wanted;
  for (const DeliveryChannel channel : channels) {
    // Dropping repeats bounds the number of placeholders by the number of channels, which the
    // fixed bind calls below depend on.
    if (std::find(wanted.begin(), wanted.end(), channel) == wanted.end()) wanted.push_back(channel);
  }
  // SQL would get an empty IN list without this return. It also means that with no channels asked
  // for, expired claims are not taken back.
  if (wanted.empty()) return std::vector<ReminderDelivery>{};
  const std::string now_text = TRY(delivery_time_text(now));

  sql::Transaction tx = TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
  // Must run before the selection. A reclaimed row with attempts left gets `now_text` as its next
  // attempt time, so the query below can hand it out again in this same call.
  TRY(reclaim_expired_claims(db, now_text));

  std::string select =
      "SELECT delivery_id, task_id, due_at, channel, state, attempts, claim_token "
      "FROM reminder_deliveries WHERE state = 'pending' AND next_attempt_at <= ?1 "
      "AND channel IN (";
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (i > 0) select += ", ";
    // ?1 holds the time, so channels start at ?2 and the limit comes after them. Two channels give
    // "IN (?2, ?3)" and "LIMIT ?4".
    select += '?' + std::to_string(i + 2);
  }
  // The longest waiting rows come first, and delivery_id settles ties so that the order is fixed
  // when several rows share a time.
  select += ") ORDER BY next_attempt_at, delivery_id LIMIT ?" + std::to_string(wanted.size() + 2);
  sql::Statement s = TRY(mapped(db.prepare(select)));
  const auto limit_value = std::int64_t{limit};
  // Each arm binds as many names as the SQL has channel placeholders. The default arm reads three
  // entries, so a further channel needs an arm of its own.
  switch (wanted.size()) {
    case 1:
      TRY(mapped(s.bind(now_text, name(wanted[0]), limit_value)));
      break;
    case 2:
      TRY(mapped(s.bind(now_text, name(wanted[0]), name(wanted[1]), limit_value)));
      break;
    default:
      TRY(mapped(s.bind(now_text, name(wanted[0]), name(wanted[1]), name(wanted[2]), limit_value)));
      break;
  }
  std::vector<ReminderDelivery> claimed;
  for (;;) {
    const bool more = TRY(mapped(s.step()));
    if (!more) break;
    std::optional<std::string> token = TRY(mapped(s.column_optional_text(6)));
    std::string id = TRY(mapped(s.column_text(0)));
    const std::string task_id = TRY(mapped(s.column_text(1)));
    const std::string due_at = TRY(mapped(s.column_text(2)));
    const std::string channel = TRY(mapped(s.column_text(3)));
    const std::string state = TRY(mapped(s.column_text(4)));
    const std::int64_t attempts = TRY(mapped(s.column_int64(5)));
    // A row that cannot be decoded fails the whole call; it is not skipped.
    ReminderDelivery row = TRY(decode_delivery_row(std::move(id), task_id, due_at, channel, state,
                                                   attempts, std::move(token)));
    if (row.state != DeliveryState::pending) return std::unexpected(StoreFailure::Invalid);
    claimed.push_back(std::move(row));
  }
  // Ends the read before the rows it walked over are updated.
  s.reset();

  // One token covers the whole batch. Later calls match on delivery_id and token together, so
  // sharing it does not mix up the rows.
  const std::string token = fresh_claim_token();
  // Judged inside the transaction, after the reclaims and the selection: a
  // store that cannot begin or read answers with its own failure. A lease
  // beyond 2^63 - 1 milliseconds is no time span.
  constexpr std::uint64_t kMaxLeaseSeconds =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 1000;
  // Passing this check is what makes the signed cast below keep its value: the bound is
  // 9,223,372,036,854,775 seconds. It also holds the nanoseconds under one second, as `shifted`
  // requires. An empty selection does not skip it.
  if (lease.seconds > kMaxLeaseSeconds || lease.nanos >= 1'000'000'000) {
    return std::unexpected(StoreFailure::Invalid);
  }
  const auto expiry = shifted(now, static_cast<std::int64_t>(lease.seconds), lease.nanos);
  // `shifted` reports InvalidInput, but an expiry that cannot be represented is answered as
  // Invalid here, like the other lease refusals.
  if (!expiry) return std::unexpected(StoreFailure::Invalid);
  const auto expiry_text = delivery_time_text(*expiry);
  // An expiry can be a valid instant and still have no 24-character text, which is refused too.
  if (!expiry_text) return std::unexpected(StoreFailure::Invalid);
  sql::Statement update = TRY(mapped(db.prepare(kClaimRow)));
  // The prepared statement is bound anew for each row. The first failure returns before the
  // commit, so no partly claimed batch is handed out.
  for (ReminderDelivery& delivery : claimed) {
    TRY(mapped(update.bind(delivery.delivery_id, token, *expiry_text, now_text)));
    const std::int64_t changed = TRY(mapped(update.execute()));
    TRY(require_one_change(changed));
    // The returned copy must carry the new token and state, because accepting, failing or dropping
    // the delivery later uses this token to find the row.
    delivery.claim_token = token;
    delivery.state = DeliveryState::in_flight;
  }
  // Reached with an empty batch as well, so that reclaims made above are kept even when nothing
  // was due.
  TRY(mapped(tx.commit()));
  return claimed;
}

// Closes a claim as delivered. It works only while the row is in flight under the caller's token:
// once the claim has been taken back the token is cleared, the update matches nothing and the
// answer is Invalid. The expiry itself is not tested here, so a late result still counts until a
// reclaim runs.
std::expected<void, StoreFailure> accept_reminder_delivery(sql::Connection& db,
                                                           const ReminderDelivery& delivery,
                                                           contracts::Timestamp now) {
  const std::string now_text = TRY(delivery_time_text(now));
  sql::Transaction tx = TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
  sql::Statement s = TRY(mapped(db.prepare(
      "UPDATE reminder_deliveries SET state = 'accepted', claim_token = NULL, "
      "claim_expires_at = NULL, next_attempt_at = NULL, error_code = NULL, updated_at = ?3 "
      "WHERE delivery_id = ?1 AND claim_token = ?2 AND state = 'in_flight'")));
  TRY(mapped(s.bind(delivery.delivery_id, delivery.claim_token, now_text)));
  const std::int64_t changed = TRY(mapped(s.execute()));
  TRY(require_one_change(changed));
  return mapped(tx.commit());
}

// Records a failed attempt and decides between a later retry and giving up. The returned state
// tells the caller which it was: pending or exhausted.
std::expected<DeliveryState, StoreFailure> fail_reminder_delivery(sql::Connection& db,
                                                                  const ReminderDelivery& delivery,
                                                                  DeliveryErrorCode code,
                                                                  contracts::Timestamp now) {
  const std::string now_text = TRY(delivery_time_text(now));
  sql::Transaction tx = TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
  std::int64_t attempts = 0;
  {
    // The inner scope ends the read statement before the update is prepared. Reading the count
    // again under the token avoids relying on the caller's copy of `attempts`.
    sql::Statement read = TRY(mapped(db.prepare(
        "SELECT attempts FROM reminder_deliveries WHERE delivery_id = ?1 AND claim_token = ?2 "
        "AND state = 'in_flight'")));
    TRY(mapped(read.bind(delivery.delivery_id, delivery.claim_token)));
    const bool found = TRY(mapped(read.step()));
    if (!found) return std::unexpected(StoreFailure::Invalid);
    attempts = TRY(mapped(read.column_int64(0)));
  }
  // A row in flight must have at least one attempt left. The check also keeps the sum below within
  // 32 bits.
  if (attempts < 0 || attempts >= std::int64_t{kMaxDeliveryAttempts}) {
    return std::unexpected(StoreFailure::Invalid);
  }
  const auto new_attempts = static_cast<std::uint32_t>(attempts + 1);
  // Exhausted is the starting assumption, and having a delay is what turns it into a retry. With 1
  // failure stored, `new_attempts` is 2 and, while that is below the limit, the retry falls 8
  // seconds after `now`.
  DeliveryState state = DeliveryState::exhausted;
  std::optional<std::string> next_attempt;
  if (const auto delay = delivery_retry_delay_seconds(new_attempts)) {
    state = DeliveryState::pending;
    const contracts::Timestamp next = TRY(delivery_time_after(now, *delay));
    next_attempt = TRY(delivery_time_text(next));
  }
  sql::Statement s = TRY(mapped(
      db.prepare("UPDATE reminder_deliveries SET state = ?3, attempts = ?4, next_attempt_at = ?5, "
                 "claim_token = NULL, claim_expires_at = NULL, error_code = ?6, updated_at = ?7 "
                 "WHERE delivery_id = ?1 AND claim_token = ?2 AND state = 'in_flight'")));
  // `next_attempt` is empty for an exhausted row, so no retry time is stored with it. Clearing the
  // token in the same update ends the claim.
  TRY(mapped(s.bind(delivery.delivery_id, delivery.claim_token, name(state),
                    std::int64_t{new_attempts}, next_attempt, name(code), now_text)));
  const std::int64_t changed = TRY(mapped(s.execute()));
  TRY(require_one_change(changed));
  TRY(mapped(tx.commit()));
  return state;
}

}  // namespace kova::task_schema
