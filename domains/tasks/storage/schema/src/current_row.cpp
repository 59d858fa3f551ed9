#include "kova/task_schema/current_row.h"

#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/json/day.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::task_schema {

namespace {

std::expected<contracts::day::TaskProjection, sql::StoreFailure> decode_row(
    const CurrentTaskRow& row) {
  auto parsed = json::from_text<contracts::day::TaskProjection>(row.projection_json);
  if (!parsed) return std::unexpected(sql::StoreFailure::Invalid);
  const contracts::day::TaskProjection& task = *parsed;
  const auto column_time = [](contracts::Timestamp at) {
    return contracts::format_timestamp(at, contracts::TimestampForm::Offset);
  };
  if (row.task_id != task.task_id.to_string() || row.task_revision < 0 ||
      static_cast<std::uint64_t>(row.task_revision) != task.task_revision ||
      row.day_id != contracts::format_date(task.day_id) ||
      row.created_at != column_time(task.created_at) ||
      row.updated_at != column_time(task.updated_at)) {
    return std::unexpected(sql::StoreFailure::Invalid);
  }
  return std::move(*parsed);
}

// What a row decodes to depends on its text alone, and a version row is
// written once and never changed: the rows decoded last are remembered
// whole, so that reading a large day again (each write to it reads it)
// parses only the rows it has not seen. A row whose text differs in any
// column is another key and is decoded and checked afresh; a row that
// fails is never remembered.
class DecodedRows {
 public:
  static constexpr std::size_t kCapacity = 2048;

  std::optional<contracts::day::TaskProjection> find(const std::string& key) {
    const std::lock_guard lock(mutex_);
    const auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, found->second);
    return found->second->second;
  }
  void keep(std::string key, const contracts::day::TaskProjection& task) {
    const std::lock_guard lock(mutex_);
    if (index_.contains(key)) return;
    order_.emplace_front(std::move(key), task);
    index_.emplace(order_.front().first, order_.begin());
    if (order_.size() > kCapacity) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
  }

 private:
  using Entry = std::pair<std::string, contracts::day::TaskProjection>;
  std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
};

DecodedRows& decoded_rows() {
  static DecodedRows rows;
  return rows;
}

// Every column, each led by its length, so that no two rows share a key.
std::string row_key(const CurrentTaskRow& row) {
  std::string key;
  key.reserve(row.task_id.size() + row.day_id.size() + row.created_at.size() +
              row.updated_at.size() + row.projection_json.size() + 64);
  const auto put = [&key](std::string_view part) {
    key += std::to_string(part.size());
    key += ':';
    key += part;
  };
  put(row.task_id);
  put(std::to_string(row.task_revision));
  put(row.day_id);
  put(row.created_at);
  put(row.updated_at);
  put(row.projection_json);
  return key;
}

}  // namespace

std::expected<contracts::day::TaskProjection, sql::StoreFailure> decode_current_task_row(
    CurrentTaskRow row) {
  std::string key = row_key(row);
  if (auto known = decoded_rows().find(key)) return std::move(*known);
  auto decoded = decode_row(row);
  if (decoded) decoded_rows().keep(std::move(key), *decoded);
  return decoded;
}

std::expected<CurrentTaskRow, sql::StoreFailure> current_task_row_of(const sql::Statement& s) {
  using sql::mapped;
  CurrentTaskRow row;
  row.task_id = TRY(mapped(s.column_text(0)));
  row.task_revision = TRY(mapped(s.column_int64(1)));
  row.day_id = TRY(mapped(s.column_text(2)));
  row.created_at = TRY(mapped(s.column_text(3)));
  row.updated_at = TRY(mapped(s.column_text(4)));
  row.projection_json = TRY(mapped(s.column_text(5)));
  return row;
}

std::string_view first_current_rows_sql() noexcept {
  // The versions lead (CROSS JOIN keeps them outside) and are walked in the
  // index's order; each is kept when it is its task's current one.
  return "SELECT current.task_id, current.task_revision, version.day_id, version.created_at, "
         "version.updated_at, version.projection_json FROM task_versions AS version "
         "INDEXED BY task_versions_by_created CROSS JOIN task_current AS current "
         "ON current.task_id = version.task_id AND current.task_revision = version.task_revision "
         "ORDER BY version.created_at, version.task_id LIMIT ?1";
}

std::expected<void, sql::StoreFailure> refuse_dangling_pointers(sql::Connection& db) {
  // The pointers' foreign key keeps a passed scan true until the connection
  // says otherwise.
  if (db.still_holds("task_current")) return {};
  sql::Statement s = TRY(sql::mapped(db.prepare(
      "SELECT EXISTS (SELECT 1 FROM task_current AS current LEFT JOIN task_versions AS version "
      "ON version.task_id = current.task_id AND version.task_revision = current.task_revision "
      "WHERE version.task_id IS NULL)")));
  TRY(sql::mapped(s.step_row()));
  const std::int64_t dangling = TRY(sql::mapped(s.column_int64(0)));
  if (dangling != 0) return std::unexpected(sql::StoreFailure::Invalid);
  db.note_passed("task_current");  // with `s` open: the snapshot it scanned
  return {};
}

}  // namespace kova::task_schema
