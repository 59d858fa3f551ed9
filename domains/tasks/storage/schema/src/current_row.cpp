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

// The columns of a statement's current row in place.
struct RowView {
  std::string_view task_id;
  std::int64_t task_revision = 0;
  std::string_view day_id;
  std::string_view created_at;
  std::string_view updated_at;
  std::string_view projection_json;
};

RowView view_of(const CurrentTaskRow& row) {
  return {row.task_id,    row.task_revision, row.day_id,
          row.created_at, row.updated_at,    row.projection_json};
}

bool same_text(const CurrentTaskRow& kept, const RowView& row) {
  return kept.task_revision == row.task_revision && kept.projection_json == row.projection_json &&
         kept.task_id == row.task_id && kept.day_id == row.day_id &&
         kept.created_at == row.created_at && kept.updated_at == row.updated_at;
}

// What a row decodes to depends on its text alone, and a version row is
// written once and never changed: the rows decoded last are remembered
// whole, so that reading a large day again (each write to it reads it)
// parses only the rows it has not seen. They are found by task and revision
// and used only when every column's text is the one remembered; a row whose
// text differs in any column (another store holding the same task and
// revision) is decoded and checked afresh and takes the place of the one
// remembered. A row that fails is never remembered.
class DecodedRows {
 public:
  static constexpr std::size_t kCapacity = 2048;

  std::optional<contracts::day::TaskProjection> find(const RowView& row) {
    const std::lock_guard lock(mutex_);
    const auto found = index_.find(Key{row.task_id, row.task_revision});
    if (found == index_.end() || !same_text(found->second->row, row)) return std::nullopt;
    order_.splice(order_.begin(), order_, found->second);
    return found->second->task;
  }
  void keep(CurrentTaskRow row, const contracts::day::TaskProjection& task) {
    const std::lock_guard lock(mutex_);
    if (const auto found = index_.find(Key{row.task_id, row.task_revision});
        found != index_.end()) {
      if (same_text(found->second->row, view_of(row))) return;
      const auto entry = found->second;
      index_.erase(found);
      order_.erase(entry);
    }
    order_.push_front(Entry{std::move(row), task});
    index_.emplace(Key{order_.front().row.task_id, order_.front().row.task_revision},
                   order_.begin());
    if (order_.size() > kCapacity) {
      index_.erase(Key{order_.back().row.task_id, order_.back().row.task_revision});
      order_.pop_back();
    }
  }

 private:
  struct Entry {
    CurrentTaskRow row;
    contracts::day::TaskProjection task;
  };
  // Views into the entry's own row.
  struct Key {
    std::string_view task_id;
    std::int64_t task_revision = 0;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept {
      return std::hash<std::string_view>{}(key.task_id) ^
             (static_cast<std::size_t>(key.task_revision) * 0x9e3779b97f4a7c15ULL);
    }
  };
  std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
};

DecodedRows& decoded_rows() {
  static DecodedRows rows;
  return rows;
}

}  // namespace

std::expected<contracts::day::TaskProjection, sql::StoreFailure> decode_current_task_row(
    CurrentTaskRow row) {
  if (auto known = decoded_rows().find(view_of(row))) return std::move(*known);
  auto decoded = decode_row(row);
  if (decoded) decoded_rows().keep(std::move(row), *decoded);
  return decoded;
}

std::expected<contracts::day::TaskProjection, sql::StoreFailure> decode_current_task_at(
    const sql::Statement& s) {
  using sql::mapped;
  const RowView row{.task_id = TRY(mapped(s.column_text_view(0))),
                    .task_revision = TRY(mapped(s.column_int64(1))),
                    .day_id = TRY(mapped(s.column_text_view(2))),
                    .created_at = TRY(mapped(s.column_text_view(3))),
                    .updated_at = TRY(mapped(s.column_text_view(4))),
                    .projection_json = TRY(mapped(s.column_text_view(5)))};
  if (auto known = decoded_rows().find(row)) return std::move(*known);
  CurrentTaskRow copied{.task_id = std::string(row.task_id),
                        .task_revision = row.task_revision,
                        .day_id = std::string(row.day_id),
                        .created_at = std::string(row.created_at),
                        .updated_at = std::string(row.updated_at),
                        .projection_json = std::string(row.projection_json)};
  auto decoded = decode_row(copied);
  if (decoded) decoded_rows().keep(std::move(copied), *decoded);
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
