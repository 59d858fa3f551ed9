// Causal synchronisation of the records that paired devices share.
//
// Every change of a synced record (a task, a note, a memory episode, a person
// record or a mail draft) is kept in a causal log: a `Change` carries the
// record's whole new state and names the changes it supersedes (its bases).
// The heads of an entity are its recorded changes that no recorded change
// names as a base; two changes that name the same base are concurrent and
// both stay heads until a later change names both.
//
// A change made here is recorded in the transaction that executes the
// operation that made it (`record_operation_change`) and enters the outbox;
// a change from another device is applied by an operation with the origin
// "sync", admitted through a handle that carries the change as its sync
// context (`SqliteStore::sync_incoming`), and enters the inbox.
//
//   auto input = sync::SyncInput{sync::SyncInput::Incoming{change, heads, selected}};
//   TRY(sync::admit_sync_input(db, operation_id, input, types::OperationOrigin::sync()));
//   ...                                      // later, in the executing transaction:
//   TRY(sync::record_operation_change(db, operation_id, evidence));
//
// Every routine takes the store connection; its caller holds the handle's
// mutex and, for the writing routines, the open transaction, which it rolls
// back on failure. Routines gated on the schema version do nothing on a store
// below version 28.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/json/api.h"
#include "kova/sql/error.h"
#include "kova/types/origin.h"

namespace kova::sql {
class Connection;
}
namespace kova::contracts {
class Evidence;
}

namespace kova::store::sync {

using contracts::Uuid;

// ---------------------------------------------------------------- records

// The synced record kinds, in this order.
enum class SyncEntityKind : std::uint8_t { Task, Note, Memory, Person, MailDraft };
inline constexpr std::size_t kEntityKindCount = 5;

// "task", "note", "memory", "person", "mailDraft".
[[nodiscard]] std::string_view kind_name(SyncEntityKind kind) noexcept;
[[nodiscard]] std::optional<SyncEntityKind> kind_from_name(std::string_view name) noexcept;

// A synced record: {"kind":"note","id":"..."}.
struct Entity {
  SyncEntityKind kind = SyncEntityKind::Task;
  Uuid id;

  // The kind name, ":" and the identifier in canonical text.
  [[nodiscard]] std::string key() const;
  // Whether `text` is key(), without making it.
  [[nodiscard]] bool has_key(std::string_view text) const noexcept;

  friend bool operator==(const Entity&, const Entity&) = default;
};

// The most bases a change may name, and the longest value text in bytes.
inline constexpr std::size_t kMaxBases = 64;
inline constexpr std::size_t kMaxValueBytes = 524288;
// The most changes one `SqliteStore::sync_pending` call hands out.
inline constexpr std::size_t kPendingBatch = 128;

// One new state of one entity. JSON form (compact, keys in this order):
// {"changeId":..,"entity":{"kind":..,"id":..},"author":..,"bases":[..],
//  "schema":1,"deleted":false,"value":"<value text>"}.
struct Change {
  Uuid change_id;
  Entity entity;
  Uuid author;              // the device that made the change
  std::vector<Uuid> bases;  // the changes it supersedes, strictly ascending
  std::uint32_t schema = 1;
  bool deleted = false;
  std::string value;  // the record's state after the change, compact JSON text

  friend bool operator==(const Change&, const Change&) = default;
};

// What an operation on a synced record was admitted with. JSON form, tagged
// by "kind" (written first):
//   {"kind":"incoming","change":{..},"heads":[..],"selected":"<value text>"}
//   {"kind":"local","entity":{..},"heads":[..],"deleted":false}
struct SyncInput {
  // A change from another device, with the heads the receiver saw when it
  // chose how to apply it, and the value text the entity is to have.
  struct Incoming {
    Change change;
    std::vector<Uuid> heads;
    std::string selected;
    friend bool operator==(const Incoming&, const Incoming&) = default;
  };
  // A change made here, with the entity's heads as the caller saw them.
  struct Local {
    Entity entity;
    std::vector<Uuid> heads;
    bool deleted = false;
    friend bool operator==(const Local&, const Local&) = default;
  };

  std::variant<Incoming, Local> v;

  [[nodiscard]] bool is_incoming() const noexcept { return v.index() == 0; }
  friend bool operator==(const SyncInput&, const SyncInput&) = default;
};

// The compact JSON text of a change; `InvalidInput` when it cannot be
// written (a value text that is not UTF-8).
[[nodiscard]] std::expected<std::string, sql::StoreFailure> write_change(const Change& change);
// Reads a change: all seven keys, no other and none twice; UUIDs in any
// usual textual form. The reader's error text on refusal.
[[nodiscard]] std::expected<Change, std::string> read_change(std::string_view text);

[[nodiscard]] std::expected<std::string, sql::StoreFailure> write_sync_input(
    const SyncInput& input);
[[nodiscard]] std::expected<SyncInput, std::string> read_sync_input(std::string_view text);

// The identifier of the change that operation `operation_id` makes on this
// device: the version-5 UUID of the 11 bytes "sync-change" in the operation
// identifier's namespace.
[[nodiscard]] Uuid local_change_id(const contracts::OperationId& operation_id) noexcept;

// ---------------------------------------------------------------- entity values

// A synced record that an operation's evidence determines, with its value text.
struct SyncedRecord {
  Entity entity;
  std::string value;
  friend bool operator==(const SyncedRecord&, const SyncedRecord&) = default;
};

// The value of a task or note from its projection JSON text: the object
// without the identifier key (which gives the entity), "createdAt",
// "updatedAt", "taskRevision", "version" (and "removedAt" for a note), keys
// in ascending byte order. `Invalid` for another kind, a text that is not an
// object, or an identifier that is missing or not a UUID.
[[nodiscard]] std::expected<SyncedRecord, sql::StoreFailure> sync_value_from_projection(
    SyncEntityKind kind, std::string_view projection_json);

// Whether two value texts of `kind` describe the same state: byte for byte,
// except that two task objects are compared as JSON without "completedAt"
// and "dueFiredAt". `Invalid` when a task text is not a JSON object.
[[nodiscard]] std::expected<bool, sql::StoreFailure> sync_values_agree(SyncEntityKind kind,
                                                                       std::string_view a,
                                                                       std::string_view b);

// The synced record that `evidence` leaves behind, or none for evidence of
// records that are not synced.
[[nodiscard]] std::expected<std::optional<SyncedRecord>, sql::StoreFailure>
sync_projection_of_evidence(const contracts::Evidence& evidence);

// Whether `evidence` removes its record: a deleted task, a deleted note, a
// deleted memory episode, or a memory import that carries no episode.
[[nodiscard]] bool evidence_is_deletion(const contracts::Evidence& evidence);

// ---------------------------------------------------------------- change log

// The entity's head change identifiers, ascending.
[[nodiscard]] std::expected<std::vector<Uuid>, sql::StoreFailure> read_heads(sql::Connection& db,
                                                                             const Entity& entity);

// The stored change, none when it is not in the log; `Invalid` when its body
// does not read.
[[nodiscard]] std::expected<std::optional<Change>, sql::StoreFailure> read_sync_change_body(
    sql::Connection& db, const Uuid& change_id);

// The rules of a change that need no store (nil identifiers, bases, value
// length, schema): `Stale` on the first that fails.
[[nodiscard]] std::expected<void, sql::StoreFailure> check_change_shape(const Change& change);

// The shape rules, then each base must be stored (`NotFound`) and of the same
// entity (`Conflict`), and a change stored under the same identifier must
// equal this one (`Conflict`).
[[nodiscard]] std::expected<void, sql::StoreFailure> validate_change(sql::Connection& db,
                                                                     const Change& change);

// Where a recorded change goes besides the log.
enum class ChangeOrigin : std::uint8_t {
  Local,     // made here: the outbox
  Incoming,  // from another device: the inbox, with the applying operation
};

// Validates and records a change made or applied by the operation whose
// identifier text is `operation_id`: the log row, its bases leave the
// entity's heads and the change joins them, and the outbox or inbox row.
// A change already stored (and equal) writes nothing.
[[nodiscard]] std::expected<void, sql::StoreFailure> record_change(sql::Connection& db,
                                                                   const Change& change,
                                                                   std::string_view operation_id,
                                                                   ChangeOrigin origin);

// This store's own device identifier; `Unavailable` without the identity row.
[[nodiscard]] std::expected<Uuid, sql::StoreFailure> read_sync_device_id(sql::Connection& db);

// Success for a paired device that was not revoked; `Stale` otherwise.
[[nodiscard]] std::expected<void, sql::StoreFailure> device_is_active(sql::Connection& db,
                                                                      const Uuid& device_id);

[[nodiscard]] std::expected<bool, sql::StoreFailure> outbox_has_change(sql::Connection& db,
                                                                       const Uuid& change_id);

// ---------------------------------------------------------------- operations

// An incoming input's author must be active and its change valid; then the
// entity's heads must equal the input's heads in number and order (`Stale`).
[[nodiscard]] std::expected<void, sql::StoreFailure> check_input_heads(sql::Connection& db,
                                                                       const SyncInput& input);

// The effect of the operation's journal row must change a synced record
// (a task, note, memory episode, person record or communication draft):
// `Stale` otherwise, `Unavailable` without the row, `Invalid` when its
// effect does not read.
[[nodiscard]] std::expected<void, sql::StoreFailure> check_sync_effect(
    sql::Connection& db, const contracts::OperationId& operation_id);

// The sync part of admitting an operation, after its journal row was
// inserted, in the admission's transaction: the origin must fit the sync
// context, imports and unguarded task edits need one, and a context is
// checked and stored once (a different one stored before is `Conflict`).
[[nodiscard]] std::expected<void, sql::StoreFailure> admit_sync_input(
    sql::Connection& db, const contracts::OperationId& operation_id,
    const std::optional<SyncInput>& context, const std::optional<types::OperationOrigin>& origin);

// The same with the effect of the operation's row at hand (the admission's
// own, just written or read back), which is then not read again.
[[nodiscard]] std::expected<void, sql::StoreFailure> admit_sync_input(
    sql::Connection& db, const contracts::OperationId& operation_id,
    const contracts::Effect& effect, const std::optional<SyncInput>& context,
    const std::optional<types::OperationOrigin>& origin);

// Whether the operation applies a change received from a paired device: its
// journal row's origin is "sync". `Unavailable` without the row. A record
// removed here changes again only by such an operation.
[[nodiscard]] std::expected<bool, sql::StoreFailure> applies_received_change(
    sql::Connection& db, const contracts::OperationId& operation_id);

// The sync part of executing an operation, after its records were written and
// before its journal row is observed, in the execution's transaction: records
// the change that the evidence shows, local or incoming by the stored input.
[[nodiscard]] std::expected<void, sql::StoreFailure> record_operation_change(
    sql::Connection& db, const contracts::OperationId& operation_id,
    const contracts::Evidence& evidence);

// The start-up check of the log: replays every change in recorded order,
// rebuilds the heads and compares them with the stored ones, and checks each
// change against its operation. Every breach is `Invalid`.
[[nodiscard]] std::expected<void, sql::StoreFailure> verify_sync_log(sql::Connection& db);
// The same check for a pass whose journal walk reads every evidence column
// with the full column reader (and refuses any text but the writer's): the
// evidence of each change is then read without being written back. It
// holds each change against its operation as soon as it has read it and
// keeps nothing per change but the names of its bases (verify_sync_log
// reads the whole log first), with the same verdict.
[[nodiscard]] std::expected<void, sql::StoreFailure> verify_sync_log_beside_journal_walk(
    sql::Connection& db);

}  // namespace kova::store::sync

KOVA_JSON_EXTERN(kova::store::sync::Entity);
KOVA_JSON_EXTERN(kova::store::sync::Change);
KOVA_JSON_EXTERN(kova::store::sync::SyncInput);
