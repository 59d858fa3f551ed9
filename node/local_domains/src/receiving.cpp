// The receivers' shared steps.
#include "receiving.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "kova/base/try.h"
#include "kova/sql/vocabulary.h"

namespace kova::local_domains::receiving {

// Works out how a received change stands to the history held here and takes it through the store.
// The heads gathered first show whether the change conflicts, and the deletions among them decide
// the fate of a removed record. Admission then yields either a store handle for the operation or
// the outcome of an earlier one. The same list of heads has to reach admit, since the store
// refuses the change when the heads have moved since.
std::expected<Heads, sql::StoreError> read_heads(const store::SqliteStore& store,
                                                 const store::sync::Change& change) {
  Heads heads;
  const auto stored = TRY(store.sync_heads(change.entity));
  for (const store::sync::Change& head : stored) {
    heads.ids.push_back(head.change_id);
    if (head.deleted) heads.deletions.push_back(head.change_id);
  }
  heads.deletion = !heads.deletions.empty();
  // With heads [A, B], bases [A, B] agree, while [A] or [B, A] conflict, as the lists are compared
  // in order.
  heads.conflict = !heads.ids.empty() && heads.ids != change.bases;
  return heads;
}

std::expected<std::optional<contracts::ReceiptOutcome>, sql::StoreError> earlier_outcome(
    const store::SqliteStore& store, const store::sync::Change& change, const Heads& heads) {
  // The store tells a change it admitted before from a new one ahead of the
  // value it would hold, so the change's own value stands in for the choice;
  // the handle it gives for a new change is dropped unused.
  const Admitted admitted = TRY(admit(store, change, heads.ids, change.value));
  if (const auto* earlier = std::get_if<contracts::ReceiptOutcome>(&admitted)) return *earlier;
  return std::nullopt;
}

bool stays_removed(const Heads& heads, const store::sync::Change& change) {
  if (change.deleted) return true;
  // With deletions [D1, D2], an edit based on [D1] leaves the record removed and one based on [D1,
  // D2] does not. Without deletion heads all_of holds for the empty list, so an edit restores the
  // record.
  return !std::ranges::all_of(heads.deletions, [&change](const contracts::Uuid& deletion) {
    return std::ranges::find(change.bases, deletion) != change.bases.end();
  });
}

OverRemoval over_removal(const Heads& heads, const store::sync::Change& change) {
  return stays_removed(heads, change) ? OverRemoval::RemoveAgain : OverRemoval::Restore;
}

ReceiveResult settled() {
  return contracts::ReceiptOutcome::Succeeded;
}

std::expected<Admitted, sql::StoreError> admit(const store::SqliteStore& store,
                                               const store::sync::Change& change,
                                               const std::vector<contracts::Uuid>& heads,
                                               const std::string& selected) {
  store::SyncAdmission admission = TRY(store.sync_incoming(change, heads, selected));
  if (auto* through = std::get_if<store::SyncAdmission::Admitted>(&admission.v)) {
    return Admitted{std::move(through->store)};
  }
  const auto& earlier = std::get<store::SyncAdmission::Duplicate>(admission.v);
  const auto receipt = TRY(store.receipt(earlier.operation_id));
  // never_applies counts Rejected as passing, so the envelope stays unacknowledged and a later
  // delivery can find the receipt.
  if (!receipt) return std::unexpected(sql::StoreError::Rejected);
  return Admitted{receipt->outcome};
}

contracts::Uuid receive_id(const contracts::Uuid& own, const contracts::Uuid& change_id) {
  const auto& bytes = change_id.bytes();
  // The length is given explicitly because the raw bytes may contain zeros.
  return contracts::Uuid::new_v5(
      own, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::expected<contracts::Uuid, sql::StoreError> receive_id(const store::SqliteStore& store,
                                                           const contracts::Uuid& change_id) {
  return receive_id(TRY(store.sync_identity()), change_id);
}

ReceiveResult submitted(const engine::EngineResult<engine::OperationOutcome>& result) {
  const auto outcome = ended_outcome(result);
  if (!outcome) return std::unexpected(sql::StoreError::Rejected);
  return *outcome;
}

}  // namespace kova::local_domains::receiving
