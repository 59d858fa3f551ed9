/*
 * Turns rows of the SQLite store into task and day projections, along two separate paths. One
 * reads task_current joined to task_versions, where the pointer table picks which version of a
 * task counts; the other reads the older tasks and day_projections tables. The version readers run
 * refuse_dangling_pointers before they decode anything, and a row that contradicts itself or its
 * day ends the read as StoreFailure::Invalid instead of being skipped. read_marked_day_v4 pairs a
 * day with a mark of the tables' state, and day_after_creation_v4 uses that pair to add one new
 * task without reading the whole day again.
 */
#include "kova/task_storage/reads.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/json/day.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/connection_serial.h"
#include "kova/sql/statement.h"

namespace kova::task_storage {
namespace {

using sql::mapped;
using sql::Statement;
using sql::StoreFailure;

// Readers depend on the order of these columns: current_day_tasks appends version.rowid after the
// six listed here and reads it back as column 6, so a column added here shifts that index. The
// closing space lets a WHERE or ORDER BY clause be joined on directly.
constexpr std::string_view kCurrentRowColumns =
    "SELECT current.task_id, current.task_revision, version.day_id, version.created_at, "
    "version.updated_at, version.projection_json FROM task_current AS current "
    "JOIN task_versions AS version ON version.task_id = current.task_id "
    "AND version.task_revision = current.task_revision ";

// Turns a failed check into an Invalid error, so that TRY(require_row(...)) leaves the calling
// reader at once.
std::expected<void, StoreFailure> require_row(bool condition) {
  if (!condition) return std::unexpected(StoreFailure::Invalid);
  return {};
}

// Steps the bound statement, decoding each current row as it comes.
std::expected<std::vector<TaskProjection>, StoreFailure> decode_all(Statement& s) {
  // The first row that fails to step or decode ends the read with its error, and the tasks
  // gathered until then are dropped.
  std::vector<TaskProjection> tasks;
  while (TRY(mapped(s.step()))) tasks.push_back(TRY(task_schema::decode_current_task_at(s)));
  return tasks;
}

}  // namespace

// The older readers compare this text with the created_at column, and day_after_creation_v4 sorts
// by it in place of that column. Another form here would make the first refuse good rows and the
// second insert tasks in the wrong place.
std::string time_column_text(contracts::Timestamp at) {
  return contracts::format_timestamp(at, contracts::TimestampForm::Offset);
}

// Used both as the bound key of day queries and as the expected value when a stored day_id is
// checked.
std::string day_column_text(contracts::CivilDate day) {
  return contracts::format_date(day);
}

namespace {

// The day's stored revision; none for a day that was never changed.
std::expected<std::optional<std::int64_t>, StoreFailure> stored_day_revision(
    sql::Connection& db, const std::string& day_text) {
  // A missing row is an answer here and not a failure, so NoRow is told apart before the other
  // errors are mapped. Callers need the difference between no row and a stored 0, because a day
  // without a row may hold no tasks.
  auto revision = read_day_revision(db, day_text);
  if (!revision && revision.error().kind == sql::SqlErrorKind::NoRow) {
    return std::optional<std::int64_t>();
  }
  return std::optional<std::int64_t>(TRY(mapped(std::move(revision))));
}

}  // namespace

namespace {

// Whether SQLite's JSON reads the version's projection as not removed, for a
// row that did not decode: such a row is left out of the day, unread, when
// removed, and fails the read otherwise.
std::expected<bool, StoreFailure> undecoded_row_not_removed(sql::Connection& db,
                                                            std::int64_t version_rowid) {
  // json_extract gives SQL NULL both for a missing key and for a JSON null, so either counts as
  // not removed. Malformed JSON makes SQLite raise an error instead, which comes back from
  // step_row as a failure and not as a yes or no.
  static const std::string kNotRemoved =
      "SELECT json_extract(projection_json, '$.removedAt') IS NULL FROM task_versions "
      "WHERE rowid = ?1";
  sql::StatementLease s = TRY(mapped(db.prepare_cached(kNotRemoved)));
  TRY(mapped(s->bind(version_rowid)));
  TRY(mapped(s->step_row()));
  return TRY(mapped(s->column_int64(0))) != 0;
}

// The day's current, not removed tasks in creation order. The rows are read
// without asking SQLite to parse each projection for its removal: a decoded
// row tells it, and only a row that does not decode is asked. A JSON error
// in any row fails the read before a row that does not check, as the
// filtered statement did.
std::expected<std::vector<TaskProjection>, StoreFailure> current_day_tasks(
    sql::Connection& db, const std::string& day_text) {
  // The insert goes just before the first " FROM ", which gives "..., version.projection_json,
  // version.rowid FROM task_current ...". The rowid lets a row that fails to decode be looked up
  // again by itself.
  static const std::string kDayRows =
      std::string(kCurrentRowColumns).insert(kCurrentRowColumns.find(" FROM "), ", version.rowid") +
      "WHERE version.day_id = ?1 "
      "ORDER BY version.created_at, version.task_id";
  sql::StatementLease s = TRY(mapped(db.prepare_cached(kDayRows)));
  TRY(mapped(s->bind(day_text)));
  std::vector<TaskProjection> tasks;
  // Failures are held until the rows run out, because a later JSON error outranks an earlier row
  // failure. If row 2 does not decode but reads as not removed, and row 5 holds malformed JSON,
  // the caller gets the error of row 5. Within each kind the first failure is kept.
  std::optional<StoreFailure> json_failure;
  std::optional<StoreFailure> row_failure;
  while (TRY(mapped(s->step()))) {
    auto task = task_schema::decode_current_task_at(*s);
    if (task) {
      // A removed task leaves no trace in the result, so a day whose tasks were all removed looks
      // empty to the caller.
      if (!task->removed_at) tasks.push_back(std::move(*task));
      continue;
    }
    // When SQLite reads the row as removed, neither failure is set and the decode error is
    // dropped.
    const auto not_removed = undecoded_row_not_removed(db, TRY(mapped(s->column_int64(6))));
    if (!not_removed) {
      if (!json_failure) json_failure = not_removed.error();
    } else if (*not_removed && !row_failure) {
      row_failure = task.error();
    }
  }
  if (json_failure) return std::unexpected(*json_failure);
  if (row_failure) return std::unexpected(*row_failure);
  return tasks;
}

}  // namespace

std::expected<DayProjection, StoreFailure> read_day_projection_v4(sql::Connection& db,
                                                                  contracts::CivilDate day) {
  TRY(task_schema::refuse_dangling_pointers(db));
  const std::string day_text = day_column_text(day);
  std::optional<std::int64_t> revision = TRY(stored_day_revision(db, day_text));
  std::vector<TaskProjection> tasks = TRY(current_day_tasks(db, day_text));
  // The query matched the column text, so this confirms that the decoded task names the same day.
  for (const TaskProjection& task : tasks) TRY(require_row(task.day_id == day));
  // A day without a stored revision is reported as revision 0, and it must not hold any task that
  // is still shown.
  if (!revision) {
    TRY(require_row(tasks.empty()));
    revision = 0;
  }
  // The cast below needs this: a stored -1 would turn into 18446744073709551615.
  TRY(require_row(*revision >= 0));
  return DayProjection{day, static_cast<std::uint64_t>(*revision), std::move(tasks)};
}

namespace {

// Takes the first column of the first row and reads NULL as 0. max(rowid) over an empty
// task_versions gives one row holding NULL, so an empty table is marked with 0 and does not count
// as a failure.
std::expected<std::int64_t, StoreFailure> single_integer(sql::Connection& db,
                                                         std::string_view query) {
  sql::StatementLease s = TRY(mapped(db.prepare_cached(query)));
  TRY(mapped(s->step_row()));
  if (TRY(mapped(s->column_is_null(0)))) return 0;
  return TRY(mapped(s->column_int64(0)));
}

// None when the connection has no serial or a part cannot be read.
std::optional<TaskTablesMark> mark_task_tables(sql::Connection& db) {
  TaskTablesMark mark{.connection = sql::connection_serial(db)};
  if (mark.connection == 0) return std::nullopt;
  const auto data = single_integer(db, "PRAGMA data_version");
  const auto schema = single_integer(db, "PRAGMA schema_version");
  const auto last = single_integer(db, "SELECT max(rowid) FROM task_versions");
  if (!data || !schema || !last) return std::nullopt;
  mark.data_version = *data;
  mark.schema_version = *schema;
  mark.last_version = *last;
  return mark;
}

// Whether the version at `rowid` is the creation of `task_id` on `day_text`
// that took the day from `day_revision` to the next.
std::expected<bool, StoreFailure> is_creation_on_day(sql::Connection& db, std::int64_t rowid,
                                                     const std::string& task_id,
                                                     const std::string& day_text,
                                                     std::uint64_t day_revision) {
  // The comparison gives 1, 0 or NULL, and only 1 counts as a match. A day shown at revision 3
  // needs a version row that carries day_revision 4. The caller has already refused revisions at
  // the int64 maximum, so neither the addition nor the cast can overflow.
  sql::StatementLease s = TRY(mapped(db.prepare_cached(
      "SELECT task_id = ?2 AND task_revision = 0 AND day_id = ?3 AND day_revision = ?4 "
      "FROM task_versions WHERE rowid = ?1")));
  TRY(mapped(s->bind(rowid, task_id, day_text, static_cast<std::int64_t>(day_revision + 1))));
  if (!TRY(mapped(s->step()))) return false;
  if (TRY(mapped(s->column_is_null(0)))) return false;
  return TRY(mapped(s->column_int64(0))) == 1;
}

}  // namespace

std::expected<std::pair<DayProjection, std::optional<TaskTablesMark>>, StoreFailure>
read_marked_day_v4(sql::Connection& db, contracts::CivilDate day) {
  // The read runs between two marks, and the mark is handed out only if both exist and are equal.
  // If something moved in between, the day is still returned but without a mark, so it cannot
  // serve as the base for day_after_creation_v4.
  const std::optional<TaskTablesMark> before = mark_task_tables(db);
  DayProjection read = TRY(read_day_projection_v4(db, day));
  std::optional<TaskTablesMark> after = mark_task_tables(db);
  if (!before || before != after) after.reset();
  return std::pair{std::move(read), std::move(after)};
}

// Has two ways to succeed: the tables still match the mark and the day is returned as given, or
// exactly one version was added and it proves to be this creation. With last_version 41 and
// revision 3 in hand, the second way needs rowid 42 and stored revision 4. Every other outcome is
// none, including any read error, so none does not mean that the store is damaged.
std::optional<MarkedDay> day_after_creation_v4(sql::Connection& db, MarkedDay shown,
                                               const contracts::TaskId& created) {
  // Serial 0 stands for a connection without one, whose marks cannot be compared. The upper bound
  // keeps revision + 1 within int64 for the casts further down.
  if (shown.mark.connection == 0 ||
      shown.day.revision >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  const std::optional<TaskTablesMark> now = mark_task_tables(db);
  const std::string day_text = day_column_text(shown.day.day_id);
  // Nothing written since (a creation refused, or one replayed): the day
  // stands as it was read, with the same checks passing.
  if (now && *now == shown.mark) {
    if (!task_schema::refuse_dangling_pointers(db)) return std::nullopt;
    const auto revision = stored_day_revision(db, day_text);
    // A day without a row counts as 0, matching what read_day_projection_v4 reports for it. The
    // revision is compared separately because the mark does not hold it, and the mark is taken
    // once more so that a change during these checks gives none.
    if (!revision || revision->value_or(0) != static_cast<std::int64_t>(shown.day.revision) ||
        mark_task_tables(db) != now) {
      return std::nullopt;
    }
    return shown;
  }
  // Only last_version may differ from the old mark. A commit by another connection also moves
  // data_version, so this shortcut serves creations written through the same connection.
  TaskTablesMark one_on = shown.mark;
  ++one_on.last_version;
  if (!now || *now != one_on) return std::nullopt;
  // The one version written since is the task's creation on this day, and
  // the day's revision went one on with it, as the full read will find.
  const std::string task_text = created.to_string();
  const auto creation =
      is_creation_on_day(db, now->last_version, task_text, day_text, shown.day.revision);
  if (!creation || !*creation) return std::nullopt;
  const auto revision = stored_day_revision(db, day_text);
  // This compares an optional with a number, so a day that has no stored row is unequal and gives
  // none as well.
  if (!revision || *revision != static_cast<std::int64_t>(shown.day.revision + 1)) {
    return std::nullopt;
  }
  // This reader runs refuse_dangling_pointers itself, so this branch gets the check that the
  // unchanged branch calls directly.
  auto task = read_task_projection_v4(db, created);
  if (!task || !*task) return std::nullopt;
  TaskProjection& added = **task;
  if (added.day_id != shown.day.day_id || added.task_revision != 0 || added.removed_at) {
    return std::nullopt;
  }
  // A task that is already listed would otherwise appear twice, since the insertion below does not
  // look for equal ids.
  if (std::ranges::any_of(shown.day.tasks,
                          [&](const TaskProjection& held) { return held.task_id == created; })) {
    return std::nullopt;
  }
  // Nothing else was committed while these were read.
  if (mark_task_tables(db) != now) return std::nullopt;
  // In its place in the full read's order: the creation time's column text,
  // then the task's, compared byte for byte.
  const std::string added_at = time_column_text(added.created_at);
  using Key = std::pair<std::string_view, std::string_view>;
  // The search relies on shown.day.tasks being in the order of the full read's ORDER BY. It stops
  // at the first held task that sorts after the new one: with tasks at 09:00 and 11:00, one
  // created at 10:00 goes between them. Equal times are settled by the task id text.
  const auto place =
      std::upper_bound(shown.day.tasks.begin(), shown.day.tasks.end(), Key(added_at, task_text),
                       [](const Key& key, const TaskProjection& held) {
                         const std::string held_at = time_column_text(held.created_at);
                         const int by_time = key.first.compare(held_at);
                         if (by_time != 0) return by_time < 0;
                         return key.second.compare(held.task_id.to_string()) < 0;
                       });
  // The place found above holds because the list has not changed since. The views in the search
  // key point at added_at and task_text, which are strings of their own, so moving the task out
  // does not disturb them.
  shown.day.tasks.insert(place, std::move(added));
  ++shown.day.revision;
  // The fresh mark goes out with the longer day, so the result can be passed back in as shown for
  // the next creation.
  return MarkedDay{std::move(shown.day), *now};
}

// Gives the day's revision together with at most one task, for callers that need a single task and
// not the whole list.
std::expected<DayProjection, StoreFailure> read_day_with_task_v4(sql::Connection& db,
                                                                 contracts::CivilDate day,
                                                                 const contracts::TaskId& task_id,
                                                                 RemovedTask removed) {
  TRY(task_schema::refuse_dangling_pointers(db));
  std::optional<std::int64_t> revision = TRY(stored_day_revision(db, day_column_text(day)));
  std::vector<TaskProjection> tasks;
  auto task = removed == RemovedTask::Included ? TRY(read_stored_task_projection_v4(db, task_id))
                                               : TRY(read_task_projection_v4(db, task_id));
  // A task that is stored under another day is left out without an error, and the day comes back
  // with an empty list.
  if (task && task->day_id == day) {
    tasks.push_back(std::move(*task));
  }
  if (!revision) {
    TRY(require_row(tasks.empty()));
    revision = 0;
  }
  TRY(require_row(*revision >= 0));
  return DayProjection{day, static_cast<std::uint64_t>(*revision), std::move(tasks)};
}

// The query has no filter on removal and no limit, so the result grows with the table and can hold
// tasks whose removed_at is set.
std::expected<std::vector<TaskProjection>, StoreFailure> read_all_current_tasks(
    sql::Connection& db) {
  TRY(task_schema::refuse_dangling_pointers(db));
  Statement s = TRY(mapped(db.prepare(std::string(kCurrentRowColumns) +
                                      "ORDER BY version.created_at, version.task_id")));
  return decode_all(s);
}

std::expected<std::pair<std::vector<TaskProjection>, std::optional<CurrentTasksAfter>>,
              StoreFailure>
read_current_tasks_slice(sql::Connection& db, const std::optional<CurrentTasksAfter>& after,
                         std::uint32_t limit) {
  TRY(task_schema::refuse_dangling_pointers(db));
  // The limit is ?1 in both texts, so only the follow-up query needs the two cursor values. The
  // row comparison goes by time first and then by id: after the cursor (10:00, b) come (10:00, c)
  // and then (10:01, a). Being strict, it does not return the cursor row again.
  static const std::string kFirst =
      std::string(kCurrentRowColumns) + "ORDER BY version.created_at, version.task_id LIMIT ?1";
  static const std::string kNext = std::string(kCurrentRowColumns) +
                                   "WHERE (version.created_at, version.task_id) > (?2, ?3) "
                                   "ORDER BY version.created_at, version.task_id LIMIT ?1";
  sql::StatementLease s = TRY(mapped(db.prepare_cached(after ? kNext : kFirst)));
  if (after) {
    TRY(mapped(s->bind(std::int64_t{limit}, after->created_at, after->task_id)));
  } else {
    TRY(mapped(s->bind(std::int64_t{limit})));
  }
  std::pair<std::vector<TaskProjection>, std::optional<CurrentTasksAfter>> slice;
  while (TRY(mapped(s->step()))) {
    task_schema::CurrentTaskRow row = TRY(task_schema::current_task_row_of(*s));
    // The cursor has to be copied before the row is moved into the decoder. It keeps the column
    // texts as stored, so the next query compares exactly the values that SQLite sorted by.
    CurrentTasksAfter last{.created_at = row.created_at, .task_id = row.task_id};
    slice.first.push_back(TRY(task_schema::decode_current_task_row(std::move(row))));
    slice.second = std::move(last);
  }
  // The cursor is none only when no row was returned. A last slice that is exactly full still
  // carries one, and the call after it comes back empty.
  return slice;
}

std::expected<std::vector<TaskProjection>, StoreFailure> read_first_current_tasks(
    sql::Connection& db, std::uint32_t limit) {
  TRY(task_schema::refuse_dangling_pointers(db));
  sql::StatementLease s = TRY(mapped(db.prepare_cached(task_schema::first_current_rows_sql())));
  TRY(mapped(s->bind(std::int64_t{limit})));
  return decode_all(*s);
}

std::expected<std::optional<TaskProjection>, StoreFailure> read_task_projection_v4(
    sql::Connection& db, const contracts::TaskId& task_id) {
  TRY(task_schema::refuse_dangling_pointers(db));
  auto row = read_current_task_row(db, task_id.to_string());
  // An unknown id is an empty optional, while any other failure goes on through mapped as an
  // error.
  if (!row && row.error().kind == sql::SqlErrorKind::NoRow) return std::optional<TaskProjection>();
  task_schema::CurrentTaskRow current = TRY(mapped(std::move(row)));
  return std::optional<TaskProjection>(
      TRY(task_schema::decode_current_task_row(std::move(current))));
}

std::expected<std::optional<TaskProjection>, StoreFailure> read_stored_task_projection_v4(
    sql::Connection& db, const contracts::TaskId& task_id) {
  TRY(task_schema::refuse_dangling_pointers(db));
  // Selects by id alone, so a removed task is found too; read_day_with_task_v4 uses this for
  // RemovedTask::Included.
  static const std::string query = std::string(kCurrentRowColumns) + "WHERE current.task_id = ?1";
  sql::StatementLease s = TRY(mapped(db.prepare_cached(query)));
  TRY(mapped(s->bind(task_id.to_string())));
  if (!TRY(mapped(s->step()))) return std::optional<TaskProjection>();
  task_schema::CurrentTaskRow row = TRY(task_schema::current_task_row_of(*s));
  return std::optional<TaskProjection>(TRY(task_schema::decode_current_task_row(std::move(row))));
}

std::expected<DayProjection, StoreFailure> read_day_projection(sql::Connection& db,
                                                               contracts::CivilDate day) {
  const std::string day_text = day_column_text(day);
  // Holds the column texts as they came, so that all checks happen after the statement is done. An
  // empty optional stands for SQL NULL.
  struct Row {
    std::int64_t revision = 0;
    std::array<std::optional<std::string>, 5> task;  // id, operation, day, created, projection
  };
  std::vector<Row> rows;
  {
    // The one-row seed with two left joins gives at least one row for any day. A day with two
    // tasks gives two rows that repeat its revision, a day without tasks gives one row with five
    // NULLs, and a day without a stored row gives revision 0.
    Statement s = TRY(mapped(db.prepare(
        "SELECT COALESCE(day.revision, 0), task.task_id, task.operation_id, task.day_id, "
        "task.created_at, task.projection_json FROM (SELECT 1) AS seed "
        "LEFT JOIN day_projections AS day ON day.day_id = ?1 "
        "LEFT JOIN tasks AS task ON task.day_id = ?1 ORDER BY task.created_at, task.task_id")));
    TRY(mapped(s.bind(day_text)));
    while (TRY(mapped(s.step()))) {
      Row row;
      row.revision = TRY(mapped(s.column_int64(0)));
      // Column 0 is the revision, so columns 1 to 5 land in slots 0 to 4.
      for (int column = 1; column <= 5; ++column) {
        const bool null = TRY(mapped(s.column_is_null(column)));
        if (!null)
          row.task[static_cast<std::size_t>(column - 1)] = TRY(mapped(s.column_text(column)));
      }
      rows.push_back(std::move(row));
    }
  }
  const std::int64_t revision = rows.empty() ? 0 : rows.front().revision;
  TRY(require_row(revision >= 0));
  std::vector<TaskProjection> tasks;
  for (const Row& row : rows) {
    const auto present =
        std::ranges::count_if(row.task, [](const auto& c) { return c.has_value(); });
    if (present == 0) continue;  // the seed row of a day without tasks
    // A row has either all five task columns or none; a task with, say, a NULL operation_id has
    // four and fails the read.
    TRY(require_row(present == 5));
    auto task = json::from_text<TaskProjection>(*row.task[4]);
    if (!task) return std::unexpected(StoreFailure::Invalid);
    // The columns repeat what the JSON says, and each copy must agree to the byte. The operation
    // id in slot 1 has no counterpart here and only has to be present.
    TRY(require_row(*row.task[0] == task->task_id.to_string() && task->day_id == day &&
                    *row.task[2] == day_text &&
                    *row.task[3] == time_column_text(task->created_at)));
    tasks.push_back(std::move(*task));
  }
  // Each legacy creation raised the day by one, and nothing was removed.
  TRY(require_row(tasks.size() == static_cast<std::uint64_t>(revision)));
  return DayProjection{day, static_cast<std::uint64_t>(revision), std::move(tasks)};
}

std::expected<std::optional<TaskProjection>, StoreFailure> read_task_projection(
    sql::Connection& db, const contracts::TaskId& task_id) {
  const std::string id = task_id.to_string();
  auto row = read_legacy_task_row(db, id);
  if (!row) {
    if (row.error().kind == sql::SqlErrorKind::NoRow) return std::optional<TaskProjection>();
    return std::unexpected(sql::map_sqlite_error(std::move(row).error()));
  }
  auto task = json::from_text<TaskProjection>(row->projection_json);
  if (!task) return std::unexpected(StoreFailure::Invalid);
  // The same agreement between columns and JSON that read_day_projection asks for, plus a check
  // that the task is the one requested.
  TRY(require_row(task->task_id == task_id && row->task_id == id &&
                  row->day_id == day_column_text(task->day_id) &&
                  row->created_at == time_column_text(task->created_at)));
  return std::optional<TaskProjection>(std::move(*task));
}

}  // namespace kova::task_storage
