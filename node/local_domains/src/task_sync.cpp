// Receiving a task from a paired device.
//
// Every receiver follows the same steps (receiving.h): check the kind and
// read the value; read this device's record and the entity's heads; the change conflicts
// with this device's history when there are heads and they are not exactly
// the change's bases; a change received before reports that outcome; choose
// the value to hold (a task removed here stays removed against a change that
// does not come after the removal, by an edit that keeps the removal, and a
// deletion of a task never held here leaves nothing to do);
// let the store admit the
// change against those heads (it refuses an author that is not an active
// paired device, a change it holds with other content, and heads that moved
// since they were read); then apply the choice by one operation with the
// origin "sync", whose intent identifier is the version-5 UUID of the
// change identifier's 16 bytes in this store's sync identity, so that one
// change is applied at most once on each device.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kova/base/try.h"
#include "kova/local_domains/tasks.h"
#include "kova/task_storage/reads.h"
#include "kova/tasks/value.h"
#include "receiving.h"

namespace kova::local_domains {
namespace {

namespace cd = contracts::day;

}  // namespace

ReceiveResult Tasks::receive(store::sync::Change change) {
  if (change.entity.kind != store::sync::SyncEntityKind::Task) {
    return std::unexpected(sql::StoreError::Rejected);
  }
  auto received = tasks::value::Value::from_json(change.value);
  if (!received) return std::unexpected(sql::StoreError::Corrupt);

  const contracts::TaskId task_id{change.entity.id};
  // The stored task, a removed one included.
  const std::optional<cd::TaskProjection> stored =
      TRY(sql::converted<sql::StoreError>(task(task_id, task_storage::RemovedTask::Included)));
  const bool removed = stored && stored->removed_at;
  const std::optional<cd::TaskProjection> local = removed ? std::nullopt : stored;

  const receiving::Heads heads = TRY(receiving::read_heads(store_, change));
  if (const auto earlier = TRY(receiving::earlier_outcome(store_, change, heads))) return *earlier;
  // A deletion of a task never held here asks for what already holds.
  if (!stored && change.deleted) return receiving::settled();
  // A task removed here is edited with what it holds, which keeps it
  // removed, while its removal stands.
  const bool remove_again =
      removed && receiving::over_removal(heads, change) == receiving::OverRemoval::RemoveAgain;

  tasks::value::Value selected = std::move(*received);
  if ((heads.conflict && local) || remove_again) selected = tasks::value::Value::from(*stored);
  const std::string selected_text = selected.to_json();

  receiving::Admitted admitted = TRY(receiving::admit(store_, change, heads.ids, selected_text));
  if (const auto* earlier = std::get_if<contracts::ReceiptOutcome>(&admitted)) return *earlier;
  Tasks through(std::get<store::SqliteStore>(std::move(admitted)));

  const contracts::Uuid intent_id = TRY(receiving::receive_id(store_, change.change_id));
  std::optional<cd::Intent> intent;
  contracts::CivilDate day = selected.day_id;
  if (change.deleted && local) {
    day = local->day_id;
    intent = cd::Intent{cd::DeleteTaskIntent{.intent_id = intent_id,
                                             .task_id = task_id,
                                             .day_id = local->day_id,
                                             .expected_task_revision = local->task_revision}};
  } else {
    // A task removed here that the change comes after cannot come back: an
    // edit keeps a removal, and a creation over it is refused.
    const std::optional<cd::TaskProjection>& edited = remove_again ? stored : local;
    intent = cd::Intent{cd::EditTaskIntent{
        .intent_id = intent_id,
        .task_id = task_id,
        .day_id = selected.day_id,
        .expected_task_revision =
            edited ? std::optional<std::uint64_t>(edited->task_revision) : std::nullopt,
        .title = selected.title,
        .due_at = selected.due_at,
        .state = selected.state,
        .recurrence = selected.recurrence,
        .project_id = selected.project_id,
    }};
  }
  return receiving::submitted(
      through.submit(*std::move(intent), task_id, day, types::OperationOrigin::sync()));
}

}  // namespace kova::local_domains
