// The day-task facade's reads.
#include "kova/local_domains/tasks.h"

#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/core/planning_context.h"
#include "kova/store/schema_fingerprint.h"
#include "kova/store/sync.h"
#include "kova/task_storage/reads.h"

namespace kova::local_domains {
namespace {

using contracts::day::TaskProjection;
using sql::StoreFailure;

// Whether the task's sync history ends in its deletion: exactly one head,
// and that head is a deletion. A head whose change is not stored is a
// broken log.
std::expected<bool, StoreFailure> deleted_by_sync(sql::Connection& db,
                                                  const contracts::TaskId& task_id) {
  const store::sync::Entity entity{.kind = store::sync::EntityKind::Task, .id = task_id.uuid()};
  const std::vector<contracts::Uuid> heads = TRY(store::sync::read_heads(db, entity));
  if (heads.size() != 1) return false;
  const auto head = TRY(store::sync::read_sync_change_body(db, heads.front()));
  if (!head) return std::unexpected(StoreFailure::Invalid);
  return head->deleted;
}

}  // namespace

std::expected<std::vector<TaskProjection>, StoreFailure> Tasks::read() const {
  return store_.with_connection(
      [](sql::Connection& db) -> std::expected<std::vector<TaskProjection>, StoreFailure> {
        // The older layout has no current tasks to show.
        if (!TRY(store::task_schema_is_v4(db))) return std::vector<TaskProjection>{};
        std::vector<TaskProjection> shown;
        for (TaskProjection& task : TRY(task_storage::read_all_current_tasks(db))) {
          if (task.removed_at) continue;
          if (TRY(deleted_by_sync(db, task.task_id))) continue;
          shown.push_back(std::move(task));
        }
        return shown;
      });
}

std::expected<std::optional<TaskProjection>, StoreFailure> Tasks::task(
    const contracts::TaskId& task_id) const {
  return store_.with_connection([&task_id](sql::Connection& db)
                                    -> std::expected<std::optional<TaskProjection>, StoreFailure> {
    if (TRY(store::task_schema_is_v4(db))) {
      return task_storage::read_task_projection_v4(db, task_id);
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
