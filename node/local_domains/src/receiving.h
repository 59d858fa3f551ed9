// The steps every receiver of a paired device's change shares (memory,
// notes, communications and tasks): the heads and whether the change
// conflicts with them, the answer for a change received before (asked
// before anything is chosen, so that a change applied once is never refused
// on a later delivery), the store's admission, the receive identifier, and
// the outcome of the submission.
//
//   const Heads heads = TRY(read_heads(store, change));
//   if (const auto earlier = TRY(earlier_outcome(store, change, heads))) return *earlier;
//   if (removed_here) road = over_removal(heads, change);   // RemoveAgain or Restore
//   auto admitted = TRY(admit(store, change, heads.ids, selected_text));
//   if (auto* earlier = std::get_if<contracts::ReceiptOutcome>(&admitted)) return *earlier;
//   const auto intent_id = TRY(receive_id(store, change.change_id));
//   return submitted(Facade(std::get<store::SqliteStore>(std::move(admitted))).submit(...));
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/local_domains/runtime.h"
#include "kova/sql/vocabulary.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/sync.h"

namespace kova::local_domains::receiving {

struct Heads {
  // The identifiers of the entity's head changes, ascending.
  std::vector<contracts::Uuid> ids;
  // There is at least one head and the heads are not exactly the change's
  // bases (as ordered lists). Without heads nothing conflicts.
  bool conflict = false;
  // Some head is a deletion.
  bool deletion = false;
  // The heads that are deletions, ascending.
  std::vector<contracts::Uuid> deletions;
};

[[nodiscard]] std::expected<Heads, sql::StoreError> read_heads(const store::SqliteStore& store,
                                                               const store::sync::Change& change);

// The outcome of the operation that applied this very change before; none
// for a change not received yet. `Conflict` for other content under its
// identifier, `Rejected` when that operation has no receipt yet or the
// heads moved since `heads` was read.
[[nodiscard]] std::expected<std::optional<contracts::ReceiptOutcome>, sql::StoreError>
earlier_outcome(const store::SqliteStore& store, const store::sync::Change& change,
                const Heads& heads);

// For a record this device no longer holds while its history has heads
// (this device removed it): whether the change leaves it removed. Of a
// deletion and an edit the later one by the causal order wins, the deletion
// when neither is later; so a deletion leaves it removed, and so does an
// edit that does not name every deletion head here among its bases.
[[nodiscard]] bool stays_removed(const Heads& heads, const store::sync::Change& change);

// How a change applies to a record this device holds removed. Either way
// one operation with the origin "sync" applies it, so that the change enters
// this device's log: it is acknowledged, the changes that name it validate,
// a second delivery is answered from that operation, and the heads move.
enum class OverRemoval : std::uint8_t {
  // The removal stands (stays_removed): the record is removed again with the
  // value it holds, which changes nothing the user sees.
  RemoveAgain,
  // The change comes after every removal here: it brings the record back
  // with the received value.
  Restore,
};
[[nodiscard]] OverRemoval over_removal(const Heads& heads, const store::sync::Change& change);

// What a receiver answers for a deletion of a record this device never
// held: applied, by no operation, since there is nothing to remove. A
// record removed here is answered through over_removal instead.
[[nodiscard]] ReceiveResult settled();

// The handle that records the change with the next operation admitted
// through it, or the outcome of the operation that applied the identical
// change before (`Rejected` when that operation has no receipt yet). The
// store refuses with `Rejected` when the heads moved since `heads` was read.
using Admitted = std::variant<store::SqliteStore, contracts::ReceiptOutcome>;
[[nodiscard]] std::expected<Admitted, sql::StoreError> admit(
    const store::SqliteStore& store, const store::sync::Change& change,
    const std::vector<contracts::Uuid>& heads, const std::string& selected);

// The version-5 identifier of the change identifier's 16 bytes under
// `own`: the same change gives the same identifier on one device, and
// different ones on two devices.
[[nodiscard]] contracts::Uuid receive_id(const contracts::Uuid& own,
                                         const contracts::Uuid& change_id);
// The same under this store's sync identity.
[[nodiscard]] std::expected<contracts::Uuid, sql::StoreError> receive_id(
    const store::SqliteStore& store, const contracts::Uuid& change_id);

// The outcome of an operation the engine ended; `Rejected` for an engine error
// or an operation that did not end.
[[nodiscard]] ReceiveResult submitted(const engine::EngineResult<engine::OperationOutcome>& result);

}  // namespace kova::local_domains::receiving
