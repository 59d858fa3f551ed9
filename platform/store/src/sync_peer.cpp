// The store handle's sync methods: identity, pairing, the outbox per paired
// device and heads. The admission of changes from other devices is the
// handle's sync context (sync_binding.cpp).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/vocabulary.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/sync.h"
#include "sync_support.h"

namespace kova::store {

namespace {

using Failure = sql::StoreFailure;
using Error = sql::StoreError;
using sql::mapped;

}  // namespace

std::expected<contracts::Uuid, Error> SqliteStore::sync_identity() const {
  return sql::converted<Error>(
      with_connection([](sql::Connection& db) { return sync::read_sync_device_id(db); }));
}

// Pairing an active device again succeeds and changes nothing. The nil identifier is rejected
// before a connection is used.
std::expected<void, Error> SqliteStore::sync_pair(const contracts::Uuid& device) const {
  if (device.is_nil()) return std::unexpected(Error::Rejected);
  return sql::converted<Error>(
      with_connection([&](sql::Connection& db) -> std::expected<void, Failure> {
        // A data folder copied to a second machine keeps this store's identity;
        // pairing the two would make this store a peer of itself, taking its own
        // changes back as another device's. Its own identity is never a peer.
        if (TRY(sync::read_sync_device_id(db)) == device) return std::unexpected(Failure::Stale);
        // An existing row is left as it is, so pairing does not reactivate a revoked device: its
        // row keeps active = 0 and the check that follows returns Stale.
        sql::Statement s = TRY(mapped(
            db.prepare("INSERT OR IGNORE INTO sync_devices (device_id, active) VALUES (?1, 1)")));
        TRY(mapped(s.bind(device.to_string())));
        TRY(mapped(s.execute()));
        return sync::device_is_active(db, device);
      }));
}

// The row is kept with its flag cleared, since deleting it would let a later sync_pair insert the
// device afresh as active. Revoking an unknown device updates no row and still succeeds.
std::expected<void, Error> SqliteStore::sync_revoke(const contracts::Uuid& device) const {
  return sql::converted<Error>(
      with_connection([&](sql::Connection& db) -> std::expected<void, Failure> {
        sql::Statement s =
            TRY(mapped(db.prepare("UPDATE sync_devices SET active = 0 WHERE device_id = ?1")));
        TRY(mapped(s.bind(device.to_string())));
        TRY(mapped(s.execute()));
        return {};
      }));
}

// Reading marks nothing as sent. The same changes come back on the next call until
// sync_acknowledge records them for this device, so a transfer that breaks off can simply be
// repeated.
std::expected<std::vector<sync::Change>, Error> SqliteStore::sync_pending(
    const contracts::Uuid& device, std::optional<std::span<const sync::SyncEntityKind>> kinds,
    std::size_t limit) const {
  // The kinds as a JSON array of their names (fixed identifiers of ours),
  // matched against the kind part of each entity key; without kinds (NULL)
  // every row matches.
  std::optional<std::string> kind_names;
  // An absent list and an empty one differ: absent stays NULL and lets all kinds through, while an
  // empty list becomes "[]" and matches no row.
  if (kinds) {
    kind_names = "[";
    for (const sync::SyncEntityKind kind : *kinds) {
      // A size above 1 means a name already follows the opening bracket, so two kinds x and y give
      // ["x","y"] with no leading comma.
      if (kind_names->size() > 1) *kind_names += ',';
      *kind_names += '"';
      *kind_names += sync::kind_name(kind);
      *kind_names += '"';
    }
    *kind_names += ']';
  }
  // The limit is cut to kPendingBatch before it reaches SQL. Cast directly, a huge size_t could
  // turn negative, which SQLite reads as no limit. A limit of 0 gives an empty list.
  const auto most = static_cast<std::int64_t>(std::min(limit, sync::kPendingBatch));
  return sql::converted<Error>(with_connection(
      [&](sql::Connection& db) -> std::expected<std::vector<sync::Change>, Failure> {
        TRY(sync::device_is_active(db, device));
        // The kind is the part of the key before its first colon: for "abc:1", instr gives 4 and
        // substr takes 3 characters, "abc". Rowid order follows the order of recording, so a base
        // that is itself pending comes before the change built on it, as the receiver's
        // validate_change needs.
        sql::Statement s = TRY(mapped(
            db.prepare("SELECT c.change_id, c.entity_key, c.author, c.body FROM sync_outbox o "
                       "JOIN sync_changes c USING (change_id) "
                       "WHERE NOT EXISTS (SELECT 1 FROM sync_acknowledgements a "
                       "WHERE a.change_id = o.change_id AND a.device_id = ?1) "
                       "AND (?3 IS NULL OR substr(c.entity_key, 1, instr(c.entity_key, ':') - 1) "
                       "IN (SELECT value FROM json_each(?3))) "
                       "ORDER BY c.rowid LIMIT ?2")));
        TRY(mapped(s.bind(device.to_string(), most, kind_names)));
        std::vector<sync::Change> changes;
        while (TRY(mapped(s.step()))) {
          const std::string_view change_id = TRY(mapped(s.column_text_view(0)));
          const std::string_view entity_key = TRY(mapped(s.column_text_view(1)));
          const std::string_view author = TRY(mapped(s.column_text_view(2)));
          const std::string_view body = TRY(mapped(s.column_text_view(3)));
          // One row whose columns and body disagree fails the whole call, so the caller gets no
          // partial list that silently skips a change.
          changes.push_back(TRY(sync::change_of_row(change_id, entity_key, author, body)));
        }
        return changes;
      }));
}

// An acknowledgement belongs to one device and leaves the outbox row in place, so other paired
// devices still get the change. Repeating it is harmless, as the second insert is ignored.
std::expected<void, Error> SqliteStore::sync_acknowledge(const contracts::Uuid& device,
                                                         const contracts::Uuid& change_id) const {
  return sql::converted<Error>(
      with_connection([&](sql::Connection& db) -> std::expected<void, Failure> {
        TRY(sync::device_is_active(db, device));
        // The change is read and decoded in full, not just looked up, so a damaged row fails as
        // Invalid while an unknown identifier gives NotFound.
        if (!TRY(sync::read_sync_change_body(db, change_id))) {
          return std::unexpected(Failure::NotFound);
        }
        sql::Statement s = TRY(mapped(db.prepare(
            "INSERT OR IGNORE INTO sync_acknowledgements (device_id, change_id) VALUES (?1, ?2)")));
        TRY(mapped(s.bind(device.to_string(), change_id.to_string())));
        TRY(mapped(s.execute()));
        return {};
      }));
}

// More than one result means concurrent changes that no later change has joined yet; an entity
// without changes gives an empty list.
std::expected<std::vector<sync::Change>, Error> SqliteStore::sync_heads(
    const sync::Entity& entity) const {
  return sql::converted<Error>(with_connection(
      [&](sql::Connection& db) -> std::expected<std::vector<sync::Change>, Failure> {
        std::vector<sync::Change> changes;
        for (const contracts::Uuid& head : TRY(sync::read_heads(db, entity))) {
          std::optional<sync::Change> change = TRY(sync::read_sync_change_body(db, head));
          // record_change inserts a change before its head, so a head without a logged change is
          // damage in the store and not an ordinary NotFound.
          if (!change) return std::unexpected(Failure::Invalid);
          changes.push_back(std::move(*change));
        }
        return changes;
      }));
}

}  // namespace kova::store
