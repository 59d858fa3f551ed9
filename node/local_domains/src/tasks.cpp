// The day-task facade's reads.
#include "kova/local_domains/tasks.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/core/planning_context.h"
#include "kova/sql/statement.h"
#include "kova/store/schema_fingerprint.h"
#include "kova/store/sync.h"
#include "kova/task_storage/reads.h"

namespace kova::local_domains {
namespace {

using contracts::day::TaskProjection;
using sql::StoreFailure;

std::string entity_key(const contracts::TaskId& task_id) {
  return store::sync::Entity{.kind = store::sync::SyncEntityKind::Task, .id = task_id.uuid()}.key();
}

// The walk over the task entities' sync heads in key order, each beside its
// stored change, that finds the keys of the `asked` entities whose history
// ends in their deletion: exactly one head, and that head is a deletion.
// The heads of an asked entity are read as store::sync::read_heads reads
// them (each a canonical UUID) and its single head's change as
// read_sync_change_body does; a head whose change is not stored is a broken
// log. The heads may come in several statements, one after the other.
class DeletionWalk {
 public:
  explicit DeletionWalk(const std::unordered_set<std::string>& asked) : asked_(asked) {}

  // The next head, after every head before it in (key, change) order.
  std::expected<void, StoreFailure> head(std::string_view key, std::string_view change_id,
                                         std::optional<std::string_view> body) {
    if (key != entity_) {
      TRY(finish());
      entity_.assign(key);
      walking_ = asked_.contains(entity_);
      count_ = 0;
    }
    if (!walking_) return {};
    if (!contracts::Uuid::parse_canonical(change_id)) return std::unexpected(StoreFailure::Invalid);
    if (++count_ == 1) {
      first_change_.reset();
      if (body) first_change_ = std::string(*body);
    }
    return {};
  }
  // Every head was walked: the deleted keys.
  std::expected<std::unordered_set<std::string>, StoreFailure> end() {
    TRY(finish());
    return std::move(deleted_);
  }
  [[nodiscard]] const std::string& entity() const noexcept { return entity_; }

 private:
  std::expected<void, StoreFailure> finish() {
    if (!walking_ || count_ != 1) return {};
    if (!first_change_) return std::unexpected(StoreFailure::Invalid);
    const auto change = store::sync::read_change(*first_change_);
    if (!change) return std::unexpected(StoreFailure::Invalid);
    if (change->deleted) deleted_.insert(entity_);
    return {};
  }

  const std::unordered_set<std::string>& asked_;
  std::unordered_set<std::string> deleted_;
  std::string entity_;  // the entity being walked
  bool walking_ = false;
  std::size_t count_ = 0;                    // its heads so far
  std::optional<std::string> first_change_;  // its first head's change, when stored
};

// One head of the statement's current row into the walk.
std::expected<void, StoreFailure> walk_row(DeletionWalk& walk, sql::Statement& heads) {
  const std::string_view key = TRY(sql::mapped(heads.column_text_view(0)));
  const std::string_view change_id = TRY(sql::mapped(heads.column_text_view(1)));
  const bool stored = !TRY(sql::mapped(heads.column_is_null(2)));
  std::optional<std::string_view> body;
  if (stored) body = TRY(sql::mapped(heads.column_text_view(2)));
  return walk.head(key, change_id, body);
}

// The task entities' key range: every key starts "task:", and ';' follows ':'.
std::string task_keys_from() {
  return std::string(store::sync::kind_name(store::sync::SyncEntityKind::Task)) + ":";
}
std::string task_keys_to() {
  return std::string(store::sync::kind_name(store::sync::SyncEntityKind::Task)) + ";";
}

// The deleted keys among `asked`, in one walk over the heads rather than two
// lookups per task.
std::expected<std::unordered_set<std::string>, StoreFailure> deleted_by_sync(
    sql::Connection& db, const std::unordered_set<std::string>& asked) {
  if (asked.empty()) return std::unordered_set<std::string>{};
  sql::Statement heads = TRY(sql::mapped(
      db.prepare("SELECT head.entity_key, head.change_id, stored.body FROM sync_heads AS head "
                 "LEFT JOIN sync_changes AS stored ON stored.change_id = head.change_id "
                 "WHERE head.entity_key >= ?1 AND head.entity_key < ?2 "
                 "ORDER BY head.entity_key, head.change_id")));
  TRY(sql::mapped(heads.bind(task_keys_from(), task_keys_to())));
  DeletionWalk walk(asked);
  while (TRY(sql::mapped(heads.step()))) TRY(walk_row(walk, heads));
  return walk.end();
}

// The pause between two slices of a read beside the store's other users,
// and how long one slice aims to hold the store: its rows follow that aim
// (fewer while the pages come cold from the file, more once they are warm).
constexpr std::chrono::microseconds kBetweenSlices{200};
constexpr std::chrono::microseconds kSliceAim{250};
constexpr std::uint32_t kFirstSliceRows = 16;

// The rows of a read's slices, at most `most`: each next slice's count
// scaled by how its last one kept to kSliceAim.
class SliceRows {
 public:
  explicit SliceRows(std::uint32_t most) : most_(most), rows_(std::min(kFirstSliceRows, most)) {}
  [[nodiscard]] std::uint32_t rows() const noexcept { return rows_; }
  void took(std::chrono::steady_clock::duration held) noexcept {
    const auto micros = std::max<std::int64_t>(
        1, std::chrono::duration_cast<std::chrono::microseconds>(held).count());
    const auto next = static_cast<std::int64_t>(rows_) * kSliceAim.count() / micros;
    rows_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(
        next, std::max<std::int64_t>(rows_ / 4, 1), std::min<std::int64_t>(rows_ * 4, most_)));
  }

 private:
  std::uint32_t most_;
  std::uint32_t rows_;
};

// The current tasks as Tasks::read gives them, for a caller beside which
// others use the store: at most `slice` rows at a time, each slice in a
// statement of its own under the store's lock, so that no one waits for
// the whole.
std::expected<std::vector<TaskProjection>, StoreFailure> shown_in_slices(
    const store::SqliteStore& store, std::uint32_t slice) {
  const bool v4 =
      TRY(store.with_connection([](sql::Connection& db) { return store::task_schema_is_v4(db); }));
  if (!v4) return std::vector<TaskProjection>{};
  // Between two slices the lock is let go long enough for another thread
  // that waits for it to take it (a mutex hands it to no one in
  // particular).
  SliceRows rows(slice);
  auto with_slice = [&store, &rows, first = true](auto work) mutable {
    if (!std::exchange(first, false)) std::this_thread::sleep_for(kBetweenSlices);
    const auto began = std::chrono::steady_clock::now();
    auto done = store.with_connection(std::move(work));
    rows.took(std::chrono::steady_clock::now() - began);
    return done;
  };

  std::vector<TaskProjection> current;
  std::optional<task_storage::CurrentTasksAfter> after;
  for (;;) {
    const std::uint32_t asked = rows.rows();
    auto [tasks, last] = TRY(with_slice([&after, asked](sql::Connection& db) {
      return task_storage::read_current_tasks_slice(db, after, asked);
    }));
    const bool full = tasks.size() == asked;
    current.insert(current.end(), std::make_move_iterator(tasks.begin()),
                   std::make_move_iterator(tasks.end()));
    if (!full || !last) break;
    after = std::move(last);
  }
  std::unordered_set<std::string> kept;
  for (const TaskProjection& task : current) {
    if (!task.removed_at) kept.insert(entity_key(task.task_id));
  }
  std::unordered_set<std::string> deleted;
  if (!kept.empty()) {
    DeletionWalk walk(kept);
    std::string from_key = task_keys_from();
    std::string from_change;
    for (;;) {
      const std::uint32_t asked = rows.rows();
      std::uint32_t walked_rows = 0;
      std::string last_change;
      const std::expected<void, StoreFailure> walked =
          with_slice([&](sql::Connection& db) -> std::expected<void, StoreFailure> {
            sql::StatementLease heads = TRY(sql::mapped(db.prepare_cached(
                "SELECT head.entity_key, head.change_id, stored.body FROM sync_heads AS head "
                "LEFT JOIN sync_changes AS stored ON stored.change_id = head.change_id "
                "WHERE (head.entity_key, head.change_id) > (?1, ?2) AND head.entity_key < ?3 "
                "ORDER BY head.entity_key, head.change_id LIMIT ?4")));
            TRY(sql::mapped(
                heads->bind(from_key, from_change, task_keys_to(), std::int64_t{asked})));
            while (TRY(sql::mapped(heads->step()))) {
              TRY(walk_row(walk, *heads));
              last_change.assign(TRY(sql::mapped(heads->column_text_view(1))));
              ++walked_rows;
            }
            return {};
          });
      if (!walked) return std::unexpected(walked.error());
      if (walked_rows < asked) break;
      from_key = walk.entity();
      from_change = std::move(last_change);
    }
    deleted = TRY(walk.end());
  }
  std::vector<TaskProjection> shown;
  for (TaskProjection& task : current) {
    if (task.removed_at || deleted.contains(entity_key(task.task_id))) continue;
    shown.push_back(std::move(task));
  }
  return shown;
}

}  // namespace

std::expected<std::vector<TaskProjection>, StoreFailure> Tasks::read() const {
  return store_.with_connection(
      [](sql::Connection& db) -> std::expected<std::vector<TaskProjection>, StoreFailure> {
        // The older layout has no current tasks to show.
        if (!TRY(store::task_schema_is_v4(db))) return std::vector<TaskProjection>{};
        std::vector<TaskProjection> current = TRY(task_storage::read_all_current_tasks(db));
        std::unordered_set<std::string> kept;
        for (const TaskProjection& task : current) {
          if (!task.removed_at) kept.insert(entity_key(task.task_id));
        }
        const std::unordered_set<std::string> deleted = TRY(deleted_by_sync(db, kept));
        std::vector<TaskProjection> shown;
        for (TaskProjection& task : current) {
          if (task.removed_at || deleted.contains(entity_key(task.task_id))) continue;
          shown.push_back(std::move(task));
        }
        return shown;
      });
}

std::expected<std::vector<TaskProjection>, StoreFailure> Tasks::read_in_slices(
    std::uint32_t slice) const {
  return shown_in_slices(store_, slice == 0 ? 1 : slice);
}

std::expected<std::optional<TaskProjection>, StoreFailure> Tasks::task(
    const contracts::TaskId& task_id, task_storage::RemovedTask removed) const {
  return store_.with_connection(
      [&task_id,
       removed](sql::Connection& db) -> std::expected<std::optional<TaskProjection>, StoreFailure> {
        if (TRY(store::task_schema_is_v4(db))) {
          return removed == task_storage::RemovedTask::Included
                     ? task_storage::read_stored_task_projection_v4(db, task_id)
                     : task_storage::read_task_projection_v4(db, task_id);
        }
        return task_storage::read_task_projection(db, task_id);
      });
}

engine::EngineResult<engine::OperationOutcome> Tasks::submit(contracts::day::Intent intent,
                                                             const contracts::TaskId& task,
                                                             const contracts::CivilDate& day,
                                                             const types::OperationOrigin& origin) {
  return dispatch_domain_intent(store_, contracts::Intent{std::move(intent)},
                                core::DayContext{.task_id = task, .day_id = day}, origin, "tasks");
}

}  // namespace kova::local_domains
