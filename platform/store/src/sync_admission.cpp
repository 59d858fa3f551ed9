// The sync part of admitting an operation: the heads of its sync input, the
// synced effect kinds, and the input stored with the operation.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kova/base/try.h"
#include "kova/contracts/capability.h"
#include "kova/contracts/day.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/json/envelope.h"
#include "kova/contracts/json/operation.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/sync.h"
#include "sync_support.h"

namespace kova::store::sync {

namespace {

using contracts::Capability;
using Failure = sql::StoreFailure;
using sql::mapped;

// The capabilities whose effects change a synced record.
constexpr Capability kSyncedCapabilities[] = {
    Capability::DayTaskCreate,
    Capability::DayTaskDelete,
    Capability::DayTaskDueFire,
    Capability::DayTaskDueSet,
    Capability::DayTaskEdit,
    Capability::DayTaskStateSet,
    Capability::KnowledgeNoteCreate,
    Capability::KnowledgeNoteDelete,
    Capability::KnowledgeNoteUpdate,
    Capability::MemoryEpisodeDelete,
    Capability::MemoryEpisodeImport,
    Capability::MemoryEpisodeRemember,
    Capability::MemoryEpisodeUpdate,
    Capability::PersonRecordCreate,
    Capability::PersonRecordImport,
    Capability::CommunicationDraftCreate,
    Capability::CommunicationDraftImport,
};

// Scans the fixed list above, so a capability missing from it counts as unsynced. A new kind of
// synced effect has to be added there, or admission refuses its operations with `Stale` as soon as
// they carry a sync context.
bool is_synced(Capability capability) {
  for (Capability c : kSyncedCapabilities) {
    if (c == capability) return true;
  }
  return false;
}

// The effect changes a synced record; `Stale` otherwise.
std::expected<void, Failure> check_sync_effect(const contracts::Effect& effect) {
  if (!is_synced(effect.capability())) return std::unexpected(Failure::Stale);
  return {};
}

// Imports bring records from elsewhere; only a sync context may carry them.
bool is_import(Capability capability) {
  // These three are in the synced list too, so with a context, local or incoming, they pass
  // `check_sync_effect`.
  return capability == Capability::MemoryEpisodeImport ||
         capability == Capability::PersonRecordImport ||
         capability == Capability::CommunicationDraftImport;
}

// A task edit that does not name the revision it expects.
bool is_unguarded_task_edit(const contracts::Effect& effect) {
  // `as` gives null for an effect outside the day family and `get_if` gives null for a day effect
  // other than an edit, so both count as guarded.
  const auto* day_effect = effect.as<contracts::day::Effect>();
  if (day_effect == nullptr) return false;
  const auto* edit = std::get_if<contracts::day::EditTaskEffect>(&day_effect->v);
  return edit != nullptr && !edit->expected_task_revision.has_value();
}

// Takes the effect from the operation's journal row, which must therefore be written before the
// sync checks run. Text that does not parse as a prepared effect gives `Invalid`.
std::expected<contracts::Effect, Failure> read_effect(sql::Connection& db,
                                                      const contracts::OperationId& operation_id) {
  sql::StatementLease s = TRY(mapped(
      db.prepare_cached("SELECT effect_json FROM operation_journal WHERE operation_id = ?1")));
  TRY(mapped(s->bind(operation_id.to_string())));
  TRY(mapped(s->step_row()));  // no row: Unavailable
  auto prepared = json::from_text<contracts::PreparedEffect>(TRY(mapped(s->column_text_view(0))));
  if (!prepared) return std::unexpected(Failure::Invalid);
  return std::move(prepared->effect);
}

// An operation applies an incoming change exactly when its origin is "sync".
std::expected<void, Failure> require_origin_fits(
    const std::optional<SyncInput>& context, const std::optional<types::OperationOrigin>& origin) {
  // A missing origin counts as not sync and a missing context as not incoming. Both missing
  // therefore fits, as does a local input without an origin, while an incoming change without an
  // origin, or a sync origin with a local input, is `Stale`.
  const bool from_sync = origin && origin->kind() == types::OperationOrigin::Kind::Sync;
  const bool incoming = context && context->is_incoming();
  return require(from_sync == incoming, Failure::Stale);
}

}  // namespace

// Both kinds of input name an entity and the heads it was prepared against. An incoming change
// must first have an active author and pass validation. The two pointers refer into `input` and
// are set on either branch before use.
std::expected<void, Failure> check_input_heads(sql::Connection& db, const SyncInput& input) {
  const Entity* entity = nullptr;
  const std::vector<Uuid>* heads = nullptr;
  if (const auto* incoming = std::get_if<SyncInput::Incoming>(&input.v)) {
    TRY(device_is_active(db, incoming->change.author));
    TRY(validate_change(db, incoming->change));
    entity = &incoming->change.entity;
    heads = &incoming->heads;
  } else {
    const auto& local = std::get<SyncInput::Local>(input.v);
    entity = &local.entity;
    heads = &local.heads;
  }
  // Vectors compare element by element, so order counts: stored heads A, B do not match an input
  // that lists B, A.
  const std::vector<Uuid> stored = TRY(read_heads(db, *entity));
  return require(stored == *heads, Failure::Stale);
}

std::expected<void, Failure> check_sync_effect(sql::Connection& db,
                                               const contracts::OperationId& operation_id) {
  return check_sync_effect(TRY(read_effect(db, operation_id)));
}

std::expected<void, Failure> admit_sync_input(sql::Connection& db,
                                              const contracts::OperationId& operation_id,
                                              const std::optional<SyncInput>& context,
                                              const std::optional<types::OperationOrigin>& origin) {
  // Without the sync tables admission succeeds at once, and a context that was passed is neither
  // checked nor stored.
  if (!TRY(sync_tables_present(db))) return {};
  TRY(require_origin_fits(context, origin));
  const contracts::Effect effect = TRY(read_effect(db, operation_id));
  return admit_sync_input(db, operation_id, effect, context, origin);
}

// Every check comes before the insert, so a refused admission adds no row to `sync_inputs`.
std::expected<void, Failure> admit_sync_input(sql::Connection& db,
                                              const contracts::OperationId& operation_id,
                                              const contracts::Effect& effect,
                                              const std::optional<SyncInput>& context,
                                              const std::optional<types::OperationOrigin>& origin) {
  if (!TRY(sync_tables_present(db))) return {};

  TRY(require_origin_fits(context, origin));
  const bool incoming = context && context->is_incoming();

  // An operation without a context leaves no row in `sync_inputs`. A task creation passes here,
  // but a task edit naming no expected revision, or an import, is `Stale`.
  if (!context) {
    const bool refused = is_unguarded_task_edit(effect) || is_import(effect.capability());
    return require(!refused, Failure::Stale);
  }
  // Only an incoming change may carry a task edit without an expected revision; a local input may
  // not.
  if (!incoming) TRY(require(!is_unguarded_task_edit(effect), Failure::Stale));
  TRY(check_sync_effect(effect));
  // This also runs when the operation is admitted again, so a repeat made after the entity's heads
  // have moved ends in `Stale` before the stored row is looked at.
  TRY(check_input_heads(db, *context));

  const std::string body = TRY(write_sync_input(*context));
  const std::string id = operation_id.to_string();
  sql::Statement read =
      TRY(mapped(db.prepare("SELECT body FROM sync_inputs WHERE operation_id = ?1")));
  TRY(mapped(read.bind(id)));
  // Admitting the same operation twice is harmless when the text is identical: the stored row
  // stays and nothing is inserted. A different body under the same id is a `Conflict`.
  if (TRY(mapped(read.step()))) {
    return require(TRY(mapped(read.column_text_view(0))) == body, Failure::Conflict);
  }
  if (incoming) {
    // One incoming change is applied by one operation: a second operation
    // admitted with it (two receivers racing) would leave the change's
    // inbox row naming only one of them.
    sql::Statement other =
        TRY(mapped(db.prepare("SELECT EXISTS (SELECT 1 FROM sync_inputs WHERE operation_id <> ?1 "
                              "AND json_extract(body, '$.change.changeId') = ?2)")));
    // A stored body without this path yields NULL from `json_extract`, which equals no id, so it
    // is not counted.
    const auto& change = std::get<SyncInput::Incoming>(context->v).change;
    TRY(mapped(other.bind(id, change.change_id.to_string())));
    // `EXISTS` returns one row whether or not anything matches, so the value read is 0 or 1.
    TRY(mapped(other.step_row()));
    const std::int64_t taken = TRY(mapped(other.column_int64(0)));
    TRY(require(taken == 0, Failure::Stale));
  }
  // No transaction is opened here, so the lookups above and this insert act as one step only
  // inside a transaction the caller holds.
  sql::Statement insert =
      TRY(mapped(db.prepare("INSERT INTO sync_inputs (operation_id, body) VALUES (?1, ?2)")));
  TRY(mapped(insert.bind(id, body)));
  TRY(mapped(insert.execute()));
  return {};
}

}  // namespace kova::store::sync
