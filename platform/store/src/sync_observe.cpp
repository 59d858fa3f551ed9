// The sync part of executing an operation: the change its evidence shows,
// recorded in the executing transaction, and whether the operation applies
// a change received from a paired device.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/sync.h"
#include "sync_support.h"

namespace kova::store::sync {

namespace {

using Failure = sql::StoreFailure;
using sql::mapped;

// The stored input of the operation whose identifier text is `operation_id`.
std::expected<std::optional<SyncInput>, Failure> read_stored_input(sql::Connection& db,
                                                                   std::string_view operation_id) {
  sql::StatementLease s =
      TRY(mapped(db.prepare_cached("SELECT body FROM sync_inputs WHERE operation_id = ?1")));
  TRY(mapped(s->bind(operation_id)));
  // No row means the operation carries no sync input, which record_operation_change handles as a
  // plain local operation.
  if (!TRY(mapped(s->step()))) return std::nullopt;
  auto input = read_sync_input(TRY(mapped(s->column_text_view(0))));
  // An unreadable input must fail here. Passed on as absent, it would let an operation applying a
  // received change be recorded as a new local one.
  if (!input) return std::unexpected(Failure::Invalid);
  return std::move(*input);
}

}  // namespace

std::expected<bool, Failure> applies_received_change(sql::Connection& db,
                                                     const contracts::OperationId& operation_id) {
  sql::StatementLease s = TRY(
      mapped(db.prepare_cached("SELECT origin FROM operation_journal WHERE operation_id = ?1")));
  TRY(mapped(s->bind(operation_id.to_string())));
  TRY(mapped(s->step_row()));  // no row: Unavailable
  // A null origin is a journal row with no origin text, so it is answered before the column is
  // read as text.
  if (TRY(mapped(s->column_is_null(0)))) return false;
  return TRY(mapped(s->column_text_view(0))) == "sync";
}

std::expected<void, Failure> record_operation_change(sql::Connection& db,
                                                     const contracts::OperationId& operation_id,
                                                     const contracts::Evidence& evidence) {
  // Without the sync tables the statements below could not be prepared, so an older store executes
  // its operation with nothing logged.
  if (!TRY(sync_tables_present(db))) return {};

  const std::string id = operation_id.to_string();
  const std::optional<SyncInput> input = TRY(read_stored_input(db, id));
  // The input is checked while the heads still stand as they were, before record_change moves
  // them.
  if (input) TRY(check_input_heads(db, *input));

  const std::optional<SyncedRecord> record = TRY(sync_projection_of_evidence(evidence));
  // Evidence that shows no synced record is fine for an operation without sync input. With an
  // input, a change was expected, so the result is Stale.
  if (!record) return require(!input, Failure::Stale);

  // The received change is logged as it came, with its own identifier, author and bases. What the
  // operation wrote is compared with the input's selected value, not with the value inside the
  // change.
  if (input && input->is_incoming()) {
    const auto& incoming = std::get<SyncInput::Incoming>(input->v);
    TRY(require(record->entity == incoming.change.entity, Failure::Stale));
    const bool agree =
        TRY(sync_values_agree(record->entity.kind, record->value, incoming.selected));
    TRY(require(agree, Failure::Stale));
    return record_change(db, incoming.change, id, ChangeOrigin::Incoming);
  }

  bool deleted = evidence_is_deletion(evidence);
  if (input) {
    const auto& local = std::get<SyncInput::Local>(input->v);
    TRY(require(record->entity == local.entity, Failure::Stale));
    deleted = local.deleted;
  }
  // For this kind the evidence must confirm the input's deletion flag. For other kinds the input's
  // flag stands as given; without an input the two are equal already.
  if (record->entity.kind == SyncEntityKind::Memory) {
    TRY(require(evidence_is_deletion(evidence) == deleted, Failure::Stale));
  }
  // Taking all current heads as bases makes this change the sole head afterwards: {A, B} becomes
  // just the new one. An entity's first change has no bases, and more than kMaxBases heads make
  // check_change_shape refuse it with Stale.
  Change change{
      .change_id = local_change_id(operation_id),
      .entity = record->entity,
      .author = TRY(read_sync_device_id(db)),
      .bases = TRY(read_heads(db, record->entity)),
      .schema = 1,
      .deleted = deleted,
      .value = record->value,
  };
  return record_change(db, change, id, ChangeOrigin::Local);
}

}  // namespace kova::store::sync
