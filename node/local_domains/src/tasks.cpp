// The day-task facade's reads.
#include "kova/local_domains/tasks.h"

#include <string>
#include <string_view>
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

// The keys of the `asked` task entities whose sync history ends in their
// deletion: exactly one head, and that head is a deletion. One walk over the
// task entities' heads in key order, each beside its stored change, rather
// than two lookups per task. The heads of an asked entity are read as
// store::sync::read_heads reads them (each a canonical UUID) and its single
// head's change as read_sync_change_body does; a head whose change is not
// stored is a broken log.
std::expected<std::unordered_set<std::string>, StoreFailure> deleted_by_sync(
    sql::Connection& db, const std::unordered_set<std::string>& asked) {
  std::unordered_set<std::string> deleted;
  if (asked.empty()) return deleted;
  // Every task entity's key starts "task:", and ';' follows ':'.
  sql::Statement heads = TRY(sql::mapped(
      db.prepare("SELECT head.entity_key, head.change_id, stored.body FROM sync_heads AS head "
                 "LEFT JOIN sync_changes AS stored ON stored.change_id = head.change_id "
                 "WHERE head.entity_key >= ?1 AND head.entity_key < ?2 "
                 "ORDER BY head.entity_key, head.change_id")));
  const std::string kind(store::sync::kind_name(store::sync::SyncEntityKind::Task));
  TRY(sql::mapped(heads.bind(kind + ":", kind + ";")));
  // The entity being walked, when asked; its heads so far and the change of
  // its first head (none when not stored).
  std::string entity;
  bool walking = false;
  std::size_t count = 0;
  std::optional<std::string> first_change;
  const auto finish = [&]() -> std::expected<void, StoreFailure> {
    if (!walking || count != 1) return {};
    if (!first_change) return std::unexpected(StoreFailure::Invalid);
    const auto change = store::sync::read_change(*first_change);
    if (!change) return std::unexpected(StoreFailure::Invalid);
    if (change->deleted) deleted.insert(entity);
    return {};
  };
  while (TRY(sql::mapped(heads.step()))) {
    const std::string_view key = TRY(sql::mapped(heads.column_text_view(0)));
    if (key != entity) {
      TRY(finish());
      entity.assign(key);
      walking = asked.contains(entity);
      count = 0;
    }
    if (!walking) continue;
    if (!contracts::Uuid::parse_canonical(TRY(sql::mapped(heads.column_text_view(1))))) {
      return std::unexpected(StoreFailure::Invalid);
    }
    if (++count == 1) {
      if (TRY(sql::mapped(heads.column_is_null(2)))) {
        first_change.reset();
      } else {
        first_change = std::string(TRY(sql::mapped(heads.column_text_view(2))));
      }
    }
  }
  TRY(finish());
  return deleted;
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
                                core::DayContext{.task_id = task, .day_id = day}, origin,
                                "tasks");
}

}  // namespace kova::local_domains
