// The change log: validating and recording changes, heads, the device
// identity, paired devices, and the outbox and inbox lookups.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/sync.h"
#include "sync_support.h"

namespace kova::store::sync {

namespace {

using Failure = sql::StoreFailure;
using sql::mapped;

// The highest value "PRAGMA user_version" can hold (an unsigned 32-bit stamp).
constexpr std::int64_t kMaxUserVersion = 4294967295;
// The schema version that created the sync tables.
constexpr std::int64_t kSyncSchemaVersion = 28;

}  // namespace

// The answer depends on the schema stamp alone: 27 gives false, 28 gives true and -1 gives
// Invalid. On false, record_operation_change records nothing and still succeeds.
std::expected<bool, Failure> sync_tables_present(sql::Connection& db) {
  sql::StatementLease s = TRY(mapped(db.prepare_cached("PRAGMA user_version")));
  TRY(mapped(s->step_row()));
  const std::int64_t version = TRY(mapped(s->column_int64(0)));
  // A negative stamp is a damaged one, as the migration runner holds it too:
  // taken for a store before the sync tables, it would let an operation on a
  // store that has them execute without recording its change.
  if (version < 0 || version > kMaxUserVersion) return std::unexpected(Failure::Invalid);
  return version >= kSyncSchemaVersion;
}

// Text that does not parse as a canonical identifier counts as damage in the store, hence Invalid
// and not a missing row.
std::expected<Uuid, Failure> uuid_column(std::string_view text) {
  auto id = Uuid::parse_canonical(text);
  if (!id) return std::unexpected(Failure::Invalid);
  return *id;
}

// The order matters: record_operation_change takes this list as the bases of a new change, and
// check_change_shape accepts bases only in strictly ascending order. An entity with no heads gives
// an empty list, which is not a failure.
std::expected<std::vector<Uuid>, Failure> read_heads(sql::Connection& db, const Entity& entity) {
  sql::StatementLease s = TRY(mapped(db.prepare_cached(
      "SELECT change_id FROM sync_heads WHERE entity_key = ?1 ORDER BY change_id")));
  TRY(mapped(s->bind(entity.key())));
  std::vector<Uuid> heads;
  while (TRY(mapped(s->step()))) {
    // The view points into the statement's current row, so it is parsed into an identifier before
    // the next step invalidates it.
    const std::string_view text = TRY(mapped(s->column_text_view(0)));
    heads.push_back(TRY(uuid_column(text)));
  }
  return heads;
}

// The identifier, entity key and author are stored twice, in their own columns and inside the
// body. Queries select by the columns while callers use the decoded body, so a row where the two
// disagree is refused as Invalid.
std::expected<Change, Failure> change_of_row(std::string_view change_id,
                                             std::string_view entity_key, std::string_view author,
                                             std::string_view body) {
  auto change = read_change(body);
  if (!change || change->change_id.to_string() != change_id ||
      change->author.to_string() != author || !change->entity.has_key(entity_key)) {
    return std::unexpected(Failure::Invalid);
  }
  return std::move(*change);
}

std::expected<std::optional<Change>, Failure> read_sync_change_body(sql::Connection& db,
                                                                    const Uuid& change_id) {
  sql::StatementLease s = TRY(mapped(db.prepare_cached(
      "SELECT change_id, entity_key, author, body FROM sync_changes WHERE change_id = ?1")));
  TRY(mapped(s->bind(change_id.to_string())));
  // A missing row is an empty result and not a failure, because its meaning depends on the caller:
  // validate_change_stored turns a missing base into NotFound, while sync_heads treats a missing
  // head as Invalid.
  if (!TRY(mapped(s->step()))) return std::nullopt;
  const std::string_view id = TRY(mapped(s->column_text_view(0)));
  const std::string_view entity_key = TRY(mapped(s->column_text_view(1)));
  const std::string_view author = TRY(mapped(s->column_text_view(2)));
  const std::string_view body = TRY(mapped(s->column_text_view(3)));
  return TRY(change_of_row(id, entity_key, author, body));
}

// These checks need no database, and a breach of any of them gives Stale. validate_change_stored
// runs them before its first read.
std::expected<void, Failure> check_change_shape(const Change& change) {
  const auto refuse = std::unexpected(Failure::Stale);
  if (change.change_id.is_nil() || change.author.is_nil() || change.entity.id.is_nil()) {
    return refuse;
  }
  if (change.bases.size() > kMaxBases) return refuse;
  if (change.value.size() > kMaxValueBytes) return refuse;
  for (std::size_t i = 0; i < change.bases.size(); ++i) {
    if (change.bases[i] == change.change_id) return refuse;
  }
  for (const Uuid& base : change.bases) {
    if (base.is_nil()) return refuse;
  }
  // Strict order also rules out duplicates: [a, a] fails because a < a is false, and [b, a] fails
  // as out of order. One set of bases thus has one form, which the comparison with a stored change
  // of the same identifier relies on. Lists of zero or one base skip the loop.
  for (std::size_t i = 1; i < change.bases.size(); ++i) {
    if (!(change.bases[i - 1] < change.bases[i])) return refuse;
  }
  if (change.schema != 1) return refuse;
  return {};
}

namespace {

// validate_change's checks; true when the log holds the very change already.
std::expected<bool, Failure> validate_change_stored(sql::Connection& db, const Change& change) {
  TRY(check_change_shape(change));
  // Bases must be in the log before the change that names them. A change that arrives ahead of its
  // base gets NotFound, and a base belonging to another entity gets Conflict, so an entity's
  // history stays its own.
  for (const Uuid& base : change.bases) {
    const std::optional<Change> stored = TRY(read_sync_change_body(db, base));
    if (!stored) return std::unexpected(Failure::NotFound);
    if (stored->entity != change.entity) return std::unexpected(Failure::Conflict);
  }
  // An identifier stands for one content for good. An equal stored change makes the result true,
  // so record_change can stop there; a different one under the same identifier is a Conflict.
  const std::optional<Change> same_id = TRY(read_sync_change_body(db, change.change_id));
  if (same_id && *same_id != change) return std::unexpected(Failure::Conflict);
  return same_id.has_value();
}

}  // namespace

// Writes nothing and drops the flag, so a change that is already logged with equal content passes
// as valid.
std::expected<void, Failure> validate_change(sql::Connection& db, const Change& change) {
  TRY(validate_change_stored(db, change));
  return {};
}

// No transaction is opened here, so the caller's must cover all the writes. Without one, a failure
// midway could leave a logged change with no head or no outbox or inbox row.
std::expected<void, Failure> record_change(sql::Connection& db, const Change& change,
                                           std::string_view operation_id, ChangeOrigin origin) {
  // A repeat must leave the heads alone. If the change has since been replaced by a later one,
  // writing its head again would bring the old value back beside the new.
  if (TRY(validate_change_stored(db, change))) return {};

  const std::string body = TRY(write_change(change));
  const std::string change_id = change.change_id.to_string();
  const std::string entity_key = change.entity.key();
  sql::StatementLease insert = TRY(mapped(db.prepare_cached(
      "INSERT INTO sync_changes (change_id, entity_key, author, body, operation_id) "
      "VALUES (?1, ?2, ?3, ?4, ?5)")));
  TRY(mapped(insert->bind(change_id, entity_key, change.author.to_string(), body, operation_id)));
  TRY(mapped(insert->execute()));

  sql::StatementLease drop = TRY(
      mapped(db.prepare_cached("DELETE FROM sync_heads WHERE entity_key = ?1 AND change_id = ?2")));
  // The new change replaces just the heads it was based on. With heads {A, B}, a change C based on
  // A leaves {B, C}, two concurrent heads; based on both, it leaves {C}. A base that is no longer
  // a head deletes no row, which is fine.
  for (const Uuid& base : change.bases) {
    TRY(mapped(drop->bind(entity_key, base.to_string())));
    TRY(mapped(drop->execute()));
  }
  sql::StatementLease head = TRY(
      mapped(db.prepare_cached("INSERT INTO sync_heads (entity_key, change_id) VALUES (?1, ?2)")));
  TRY(mapped(head->bind(entity_key, change_id)));
  TRY(mapped(head->execute()));

  // sync_pending reads from the outbox, so a change recorded as incoming is not offered to paired
  // devices from here. Its inbox row instead ties it to the operation that applied it.
  if (origin == ChangeOrigin::Local) {
    sql::StatementLease out =
        TRY(mapped(db.prepare_cached("INSERT INTO sync_outbox (change_id) VALUES (?1)")));
    TRY(mapped(out->bind(change_id)));
    TRY(mapped(out->execute()));
  } else {
    sql::StatementLease in = TRY(mapped(
        db.prepare_cached("INSERT INTO sync_inbox (change_id, operation_id) VALUES (?1, ?2)")));
    TRY(mapped(in->bind(change_id, operation_id)));
    TRY(mapped(in->execute()));
  }
  return {};
}

std::expected<Uuid, Failure> read_sync_device_id(sql::Connection& db) {
  sql::StatementLease s =
      TRY(mapped(db.prepare_cached("SELECT device_id FROM sync_identity WHERE singleton = 1")));
  TRY(mapped(s->step_row()));  // no row: Unavailable
  return uuid_column(TRY(mapped(s->column_text_view(0))));
}

// An unknown device and a revoked one both give Stale, so a caller cannot tell them apart by the
// result.
std::expected<void, Failure> device_is_active(sql::Connection& db, const Uuid& device_id) {
  sql::StatementLease s =
      TRY(mapped(db.prepare_cached("SELECT active FROM sync_devices WHERE device_id = ?1")));
  TRY(mapped(s->bind(device_id.to_string())));
  if (!TRY(mapped(s->step()))) return std::unexpected(Failure::Stale);
  if (TRY(mapped(s->column_int64(0))) == 0) return std::unexpected(Failure::Stale);
  return {};
}

// EXISTS yields one row in either case, which is why step_row is used. False covers an unknown
// change as well as one recorded as incoming.
std::expected<bool, Failure> outbox_has_change(sql::Connection& db, const Uuid& change_id) {
  sql::StatementLease s = TRY(
      mapped(db.prepare_cached("SELECT EXISTS (SELECT 1 FROM sync_outbox WHERE change_id = ?1)")));
  TRY(mapped(s->bind(change_id.to_string())));
  TRY(mapped(s->step_row()));
  return TRY(mapped(s->column_int64(0))) != 0;
}

}  // namespace kova::store::sync
