/*
 * Keeps and reads back social metric readings in one SQL table. Storing first checks the reading
 * in memory, then checks the grant, prunes, inserts and caps inside one transaction. Reading
 * prunes on its own, copies the rows out and then checks them against their observations. Both
 * sides share the time format and the retention length, and a stored row passes the read checks
 * only while those two stay the same.
 */
#include "kova/social_storage/metric_history.h"

#include <string>
#include <utility>

#include "kova/base/hex.h"
#include "kova/base/try.h"
#include "kova/contracts/json/context.h"
#include "kova/contracts/json/social.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"

namespace kova::social_storage {
namespace {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
namespace cs = kova::contracts::social;
using sql::mapped;
using sql::StoreFailure;

// A row whose expiry equals the bound time goes too, so a row is live only while its expiry is
// strictly later.
constexpr std::string_view kPrune = "DELETE FROM social_metric_history WHERE expires_at<=?1";
// The grant holds from its issue time inclusive to its expiry exclusive. The source is compared as
// JSON text, so the grant row matches only if its text equals what the writer gives for the
// observation's source.
constexpr std::string_view kGrantInForce =
    "SELECT EXISTS(SELECT 1 FROM context_grants WHERE grant_id=?1 AND revision=?2 AND "
    "revoked_at IS NULL AND issued_at<=?3 AND expires_at>?3 AND data_kind='socialStatistics' "
    "AND destination='localOnly' AND purpose='readSummary' AND source_json=?4)";
constexpr std::string_view kInsert =
    "INSERT INTO social_metric_history(observation_id,account_json,resource,snapshot_json,"
    "captured_at,expires_at) VALUES(?1,?2,?3,?4,?5,?6) ON CONFLICT(observation_id) DO NOTHING";
// In SQLite a LIMIT of -1 means no limit, so the inner query lists everything after the 4096
// newest rows. The number is written out here and must change together with kRowCap.
constexpr std::string_view kCap =
    "DELETE FROM social_metric_history WHERE observation_id IN (SELECT observation_id FROM "
    "social_metric_history ORDER BY captured_at DESC,observation_id DESC LIMIT -1 OFFSET 4096)";
// The column order is the one read_row counts by, and the LIMIT repeats kHistoryPage. The inner
// join brings in the observation's own digest, source and method, which checked_row holds against
// the row.
constexpr std::string_view kSelectHistory =
    "SELECT h.snapshot_json,o.content_digest,o.source_json,o.reading_method,o.truncated,"
    "h.captured_at,h.expires_at FROM social_metric_history h JOIN context_observations o "
    "USING(observation_id) WHERE h.account_json=?1 AND h.resource=?2 ORDER BY h.captured_at "
    "DESC,h.observation_id DESC LIMIT 128";

std::string time_text(c::Timestamp instant) {
  return c::format_timestamp(instant, c::TimestampForm::Millis);
}

// Keeps the fraction of a second, so the 60 s limit is exact below the millisecond; none when the
// sum is no valid timestamp.
std::optional<c::Timestamp> seconds_after(c::Timestamp instant, std::int64_t seconds) {
  return c::Timestamp::from_parts(instant.seconds() + seconds, instant.nanos());
}

// The snapshot of a JSON text holding one snapshot and white space.
std::optional<cs::Snapshot> read_snapshot(std::string_view text) {
  auto read = json::from_text<cs::Snapshot>(text);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// Binds one time and executes. It opens no transaction itself: within retain it belongs to the
// open one, and in history it stands alone.
std::expected<void, StoreFailure> run(sql::Connection& db, std::string_view statement,
                                      const std::string& time) {
  sql::Statement prune = TRY(mapped(db.prepare(statement)));
  TRY(mapped(prune.bind(time)));
  TRY(mapped(prune.execute()));
  return {};
}

// The checks of a reading before any statement runs.
bool acceptable(const std::optional<cx::ObservationRecord>& stored,
                const cx::Observation& observation, const cs::Snapshot& snapshot,
                c::Timestamp now) {
  if (!snapshot.validate()) return false;
  const cx::ObservationRecord& record = observation.fields();
  const auto* source = std::get_if<cx::SocialSource>(&record.source.value);
  if (source == nullptr || source->social_account != snapshot.account ||
      source->resource != snapshot.resource.str()) {
    return false;
  }
  if (record.reading_method != cx::ReadingMethod::SocialApi || record.truncated ||
      snapshot.reading != cs::ReadingMethod::Api) {
    return false;
  }
  const auto freshness_end = seconds_after(snapshot.captured_at, kFreshnessSeconds);
  // Both ends are included: a reading captured at 12:00:00 is accepted from 12:00:00 up to and
  // including 12:01:00.
  if (now < snapshot.captured_at || !freshness_end || *freshness_end < now) return false;
  const std::string& payload = observation.payload().bytes;
  const std::optional<cs::Snapshot> carried = read_snapshot(payload);
  // The payload bytes are what gets stored, not the snapshot argument, so they must parse to that
  // same snapshot and hash to the recorded digest. Otherwise the row would fail checked_row later
  // and block the whole history read.
  if (!carried || observation.payload().digest() != record.digest || *carried != snapshot) {
    return false;
  }
  if (!stored || *stored != observation.record()) return false;
  return payload.size() <= kMaxStoredReadingBytes;
}

// One row of the history query.
struct HistoryRow {
  std::string snapshot_json;
  std::string content_digest;
  std::string source_json;
  std::string reading_method;
  bool truncated = false;
  std::string captured_at;
  std::string expires_at;
};

// A column of the wrong type fails here with the mapped failure, before checked_row could call the
// row Invalid. The indexes follow the column order of kSelectHistory.
std::expected<HistoryRow, StoreFailure> read_row(const sql::Statement& select) {
  HistoryRow row;
  row.snapshot_json = TRY(mapped(select.column_text(0)));
  row.content_digest = TRY(mapped(select.column_text(1)));
  row.source_json = TRY(mapped(select.column_text(2)));
  row.reading_method = TRY(mapped(select.column_text(3)));
  row.truncated = TRY(mapped(select.column_int64(4))) != 0;
  row.captured_at = TRY(mapped(select.column_text(5)));
  row.expires_at = TRY(mapped(select.column_text(6)));
  return row;
}

// The snapshot of a stored row that passes every check, or none.
std::optional<cs::Snapshot> checked_row(const HistoryRow& row, const cs::Account& account,
                                        std::string_view resource) {
  // The size is checked before any parsing. The limit is wider than the 8192 bytes accepted on
  // writing, so every row within the write limit passes it.
  if (row.snapshot_json.size() > kMaxReadReadingBytes) return std::nullopt;
  auto source = json::from_text<cx::ObservationSource>(row.source_json);
  if (!source) return std::nullopt;
  const auto* social = std::get_if<cx::SocialSource>(&source->value);
  if (social == nullptr) return std::nullopt;
  const cx::ObservationPayload payload{row.snapshot_json};
  if (row.content_digest != base::hex_encode(payload.digest())) return std::nullopt;
  if (row.reading_method != cx::name(cx::ReadingMethod::SocialApi) || row.truncated) {
    return std::nullopt;
  }
  // The account and resource are checked in the observation's source here and in the snapshot
  // itself below, so the two must agree with each other and with the query.
  if (social->social_account != account || social->resource != resource) return std::nullopt;
  std::optional<cs::Snapshot> snapshot = read_snapshot(row.snapshot_json);
  if (!snapshot || !snapshot->validate() || snapshot->account != account ||
      snapshot->resource.str() != resource) {
    return std::nullopt;
  }
  // A row captured after `now` is no fault of the row: the reading was
  // taken a moment after the caller's clock was read, or the clock has
  // stepped back since. It stays and is listed in its place.
  const auto expires = seconds_after(snapshot->captured_at, kRetentionSeconds);
  // Compares text because the columns hold times cut to milliseconds: a snapshot captured at
  // .123456 s has .123 in its column and still matches. The expiry is recomputed from the capture,
  // so an edited expiry is noticed.
  if (!expires || row.captured_at != time_text(snapshot->captured_at) ||
      row.expires_at != time_text(*expires)) {
    return std::nullopt;
  }
  return snapshot;
}

}  // namespace

namespace retain {

std::expected<void, StoreFailure> retain(sql::Connection& connection,
                                         const std::optional<cx::ObservationRecord>& stored,
                                         const cx::Observation& observation,
                                         const cs::Snapshot& snapshot, c::Timestamp now) {
  if (!acceptable(stored, observation, snapshot, now)) {
    return std::unexpected(StoreFailure::Invalid);
  }
  // Worked out before the transaction opens, so a capture too late to carry an expiry is refused
  // without touching the database.
  const auto expires = seconds_after(snapshot.captured_at, kRetentionSeconds);
  if (!expires) return std::unexpected(StoreFailure::Invalid);
  const cx::ObservationRecord& record = observation.fields();
  const std::string account_json = json::to_json(snapshot.account);
  const std::string source_json = json::to_json(record.source);
  const std::string now_text = time_text(now);

  // From here every exit without a commit rolls back with the guard.
  sql::Transaction transaction =
      TRY(mapped(sql::Transaction::begin(connection, sql::TransactionKind::Immediate)));
  {
    // Each statement lives in its own block and is destroyed before the next step of the
    // transaction.
    sql::Statement grant = TRY(mapped(connection.prepare(kGrantInForce)));
    TRY(mapped(grant.bind(record.grant_id.to_string(),
                          static_cast<std::int64_t>(record.grant_revision), now_text,
                          source_json)));
    // SELECT EXISTS gives one row holding 0 or 1, so a missing grant shows in the value, not in a
    // missing row.
    TRY(mapped(grant.step_row()));
    if (TRY(mapped(grant.column_int64(0))) == 0) return std::unexpected(StoreFailure::Invalid);
  }
  TRY(run(connection, kPrune, now_text));
  {
    sql::Statement insert = TRY(mapped(connection.prepare(kInsert)));
    TRY(mapped(insert.bind(record.observation_id.to_string(), account_json, snapshot.resource.str(),
                           observation.payload().bytes, time_text(snapshot.captured_at),
                           time_text(*expires))));
    TRY(mapped(insert.execute()));
  }
  {
    // Runs after the insert so that the new row counts too. A reading older than the 4096 newest
    // rows is deleted here again, and the call still succeeds.
    sql::Statement cap = TRY(mapped(connection.prepare(kCap)));
    TRY(mapped(cap.execute()));
  }
  TRY(mapped(transaction.commit()));
  return {};
}

}  // namespace retain

namespace history {

std::expected<std::vector<cs::Snapshot>, StoreFailure> history(sql::Connection& connection,
                                                               const cs::Account& account,
                                                               std::string_view resource,
                                                               c::Timestamp now) {
  // Comes before the pruning, so a call with an invalid account changes nothing.
  if (!account.validate()) return std::unexpected(StoreFailure::Invalid);
  const std::string account_json = json::to_json(account);
  // Committed on its own: the expired rows stay deleted whatever follows.
  TRY(run(connection, kPrune, time_text(now)));
  // The rows are copied out first, so the statement is gone before the parsing and hashing begin.
  std::vector<HistoryRow> rows;
  {
    sql::Statement select = TRY(mapped(connection.prepare(kSelectHistory)));
    TRY(mapped(select.bind(account_json, resource)));
    while (TRY(mapped(select.step()))) rows.push_back(TRY(read_row(select)));
  }
  std::vector<cs::Snapshot> snapshots;
  snapshots.reserve(rows.size());
  for (const HistoryRow& row : rows) {
    std::optional<cs::Snapshot> snapshot = checked_row(row, account, resource);
    // One bad row fails the read instead of being skipped, so a caller never takes a shortened
    // list for the full one.
    if (!snapshot) return std::unexpected(StoreFailure::Invalid);
    snapshots.push_back(std::move(*snapshot));
  }
  return snapshots;
}

}  // namespace history

}  // namespace kova::social_storage
