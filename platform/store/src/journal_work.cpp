// The journal's side of work provenance: which work item an admitted intent
// was started for (`work_intake`), and the "observed" event that records the
// end of such an operation in the item's log. Both run inside the journal's
// transaction, so a refused binding admits nothing and a failed observation
// leaves the operation unfinished. Operations that no work item started do
// not touch the work tables.

#include "journal_internal.h"
#include "kova/work_storage/execution.h"

namespace kova::store::journal {
namespace {

using work_storage::StorageError;

// A refused binding (the item stopped, moved on, or is missing) is a stale
// request; the other kinds keep their store meaning.
StoreFailure journal_failure(StorageError error) {
  switch (error) {
    case StorageError::Invalid:
    case StorageError::NotFound:
      return StoreFailure::Stale;
    default:
      return work_storage::store_failure(error);
  }
}

}  // namespace

std::expected<void, StoreFailure> bind_intake(Connection& db,
                                              const std::optional<WorkBinding>& work,
                                              const IntentId& intent_id) {
  std::optional<work_storage::execution::Binding> binding;
  if (work) binding = work_storage::execution::Binding{work->work_id, work->revision};
  if (auto bound = work_storage::execution::bind_intake(db, binding, intent_id); !bound) {
    return std::unexpected(journal_failure(bound.error()));
  }
  return {};
}

std::expected<void, StoreFailure> observe_terminal(Connection& db, const IntentId& intent_id,
                                                   const Receipt& receipt) {
  if (auto observed = work_storage::execution::observe_terminal(db, intent_id, receipt.operation_id,
                                                                receipt.created_at);
      !observed) {
    return std::unexpected(work_storage::store_failure(observed.error()));
  }
  return {};
}

}  // namespace kova::store::journal
