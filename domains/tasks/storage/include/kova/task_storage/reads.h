// The read side of the task tables: a day with its revision and current
// tasks, every current task, one task, one stored version, and the text forms
// that every writer and reader of these tables compares on.
//
//   DayProjection day = TRY(read_day_projection_v4(db, date));   // revision 0, no tasks if new
//   std::optional<TaskProjection> task = TRY(read_task_projection_v4(db, task_id));
//
// Every read cross-checks the columns of a row with the projection JSON it
// carries: a row whose columns and projection disagree, a projection that
// does not parse, or a current pointer to a version that does not exist
// (anywhere in the tables, not only in the rows asked for) is `Invalid`, never
// skipped. SQL failures pass through `map_sqlite_error`.
//
// The reads take no lock and open no transaction: they run under the
// caller's lock, inside the caller's transaction when it has one.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/timestamp.h"
#include "kova/sql/error.h"
#include "kova/task_schema/current_row.h"
#include "kova/task_schema/stored_version.h"
#include "kova/task_storage/rows.h"

namespace kova::task_storage {

using contracts::day::DayProjection;
using contracts::day::TaskProjection;

// The read of one stored version sits with the schema, below the store, so
// that the conversion steps of the migrations share it.
using task_schema::kMaxStoredRevision;
using task_schema::read_task_version;
using task_schema::StoredTaskVersion;

// The column form of a time: RFC 3339 in UTC with the offset "+00:00", and a
// fraction of 3, 6 or 9 digits (the fewest that hold it) only when not zero.
[[nodiscard]] std::string time_column_text(contracts::Timestamp at);
// The column form of a day: "YYYY-MM-DD".
[[nodiscard]] std::string day_column_text(contracts::CivilDate day);

// The day's revision (0 without a day row) and its current, not removed
// tasks in creation order. Tasks of a day without a day row, or a negative
// revision, are `Invalid`.
[[nodiscard]] std::expected<DayProjection, sql::StoreFailure> read_day_projection_v4(
    sql::Connection& db, contracts::CivilDate day);

// What the task tables were like when a day was read on a connection: that
// connection, the commits of others it had seen, the schema and the last
// version written. Versions are never changed or removed (the schema's
// triggers), and the store's writers move a task's pointer only onto the
// version they write with it; so with nothing committed by another
// connection and the schema as it was, any change to the tasks on this
// connection since then shows as versions written after `last_version`.
struct TaskTablesMark {
  std::uint64_t connection = 0;
  std::int64_t data_version = 0;
  std::int64_t schema_version = 0;
  std::int64_t last_version = 0;  // the highest rowid of task_versions, 0 when none
  friend bool operator==(const TaskTablesMark&, const TaskTablesMark&) = default;
};

// A day as read_day_projection_v4 read it, with the mark of the state it was
// read in.
struct MarkedDay {
  DayProjection day;
  TaskTablesMark mark;
};

// read_day_projection_v4 with the mark of the tables it read; no mark when
// another connection committed while it read (the rows may then come from
// two states).
[[nodiscard]] std::expected<std::pair<DayProjection, std::optional<TaskTablesMark>>,
                            sql::StoreFailure>
read_marked_day_v4(sql::Connection& db, contracts::CivilDate day);

// What read_day_projection_v4 reads now, row for row, worked out from
// `shown` without reading the day again: `shown` itself when nothing was
// written to the task tables since it was read, and `shown` with the task
// `created` added in its place when the one change since is that task's
// creation on that day, on this connection; marked anew. None when that
// cannot be shown (another connection, another connection's commit, a
// schema change, any other version written, a day revision not one on): the
// day must then be read whole.
[[nodiscard]] std::optional<MarkedDay> day_after_creation_v4(sql::Connection& db, MarkedDay shown,
                                                             const contracts::TaskId& created);

// Whether a read of one task gives its current version when that is a
// removal.
enum class RemovedTask : std::uint8_t { Left, Included };

// The day's revision as read_day_projection_v4 reads it, with of its tasks
// only the current, not removed version of `task_id` when that is on the
// day (a removed one too with RemovedTask::Included): what a write to that
// one task needs, read without the rest of the day, so that its cost does
// not grow with the day.
[[nodiscard]] std::expected<DayProjection, sql::StoreFailure> read_day_with_task_v4(
    sql::Connection& db, contracts::CivilDate day, const contracts::TaskId& task_id,
    RemovedTask removed = RemovedTask::Left);

// Every current task, removed ones included, in creation order.
[[nodiscard]] std::expected<std::vector<TaskProjection>, sql::StoreFailure> read_all_current_tasks(
    sql::Connection& db);

// Where a slice of read_all_current_tasks's list ended: the creation time
// and the task id of its last task, as stored.
struct CurrentTasksAfter {
  std::string created_at;
  std::string task_id;
};
// The next `limit` tasks of read_all_current_tasks's list after `after`
// (from its start without), and where they ended; reading the list slice
// by slice, each in its own statement, gives it whole.
[[nodiscard]] std::expected<
    std::pair<std::vector<TaskProjection>, std::optional<CurrentTasksAfter>>, sql::StoreFailure>
read_current_tasks_slice(sql::Connection& db, const std::optional<CurrentTasksAfter>& after,
                         std::uint32_t limit);

// The first `limit` of read_all_current_tasks's list, read without the
// rest: its cost follows `limit`, not the number of tasks.
[[nodiscard]] std::expected<std::vector<TaskProjection>, sql::StoreFailure>
read_first_current_tasks(sql::Connection& db, std::uint32_t limit);

// The current version of the task; none when there is no such task or it
// has been removed.
[[nodiscard]] std::expected<std::optional<TaskProjection>, sql::StoreFailure>
read_task_projection_v4(sql::Connection& db, const contracts::TaskId& task_id);

// The current version of the task, a removal too; none when there is no such
// task.
[[nodiscard]] std::expected<std::optional<TaskProjection>, sql::StoreFailure>
read_stored_task_projection_v4(sql::Connection& db, const contracts::TaskId& task_id);

// The legacy tables' reads, for a store without the version tables. A day
// is its `day_projections` revision (0 without a row) and every `tasks` row
// of the day, whose number must equal the revision; removed tasks are kept.
[[nodiscard]] std::expected<DayProjection, sql::StoreFailure> read_day_projection(
    sql::Connection& db, contracts::CivilDate day);
// The task's legacy row, removed or not; none without a row.
[[nodiscard]] std::expected<std::optional<TaskProjection>, sql::StoreFailure> read_task_projection(
    sql::Connection& db, const contracts::TaskId& task_id);

}  // namespace kova::task_storage
