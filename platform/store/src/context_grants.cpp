// Context grants: the text codecs of kova/store/context.h and the grant
// methods of SqliteStore. Each method holds the store's mutex for its whole
// run; the writes are single statements, except the revocation of one
// grant, which runs in its own immediate transaction.

#include <string>
#include <utility>
#include <vector>

#include "kova/base/hex.h"
#include "kova/base/try.h"
#include "kova/contracts/json/context.h"
#include "kova/json/api.h"
#include "kova/routine_storage/workflows.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/store/context.h"
#include "kova/store/sqlite_store.h"

namespace kova::store {
namespace context {
namespace {

namespace c = kova::contracts;
using sql::mapped;

}  // namespace

std::string digest_to_hex(const cx::Sha256Bytes& digest) {
  return base::hex_encode(digest);
}

// The text is also a lookup key: `active_context_grant_for` and `revoke_context_consumer` compare
// it with `consumer_json` for equality. A change in how the writer orders or spells the fields
// would stop new texts from matching rows already stored.
std::expected<std::string, StoreFailure> consumer_text(const cx::ContextConsumer& consumer) {
  // The writer has no failure of its own for these shapes; an empty text
  // would be one.
  std::string text = json::to_json(consumer);
  if (text.empty()) return std::unexpected(StoreFailure::InvalidInput);
  return text;
}

// `active_context_grant_for` matches `source_json` by this exact text, so it has to stay as stable
// as the consumer's.
std::expected<std::string, StoreFailure> source_text(const cx::ObservationSource& source) {
  std::string text = json::to_json(source);
  if (text.empty()) return std::unexpected(StoreFailure::InvalidInput);
  return text;
}

}  // namespace context

namespace {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
using sql::mapped;
using sql::StoreFailure;

// `tail` goes into the SQL as it is, so callers pass fixed clauses with placeholders and bind the
// values afterwards. The shared column list keeps each query in the order `read_grant_row` reads.
std::string grant_select(std::string_view tail) {
  return "SELECT " + std::string(context::kGrantColumns) + " FROM context_grants " +
         std::string(tail);
}

// Every row the bound statement gives, decoded; the first that does not
// decode fails the whole list.
std::expected<std::vector<cx::ContextGrant>, StoreFailure> grant_rows(sql::Statement& select) {
  // Rows keep the order of the query, and a query without rows gives an empty list, not a failure.
  std::vector<cx::ContextGrant> grants;
  while (TRY(mapped(select.step()))) {
    const context::RawGrantRow raw = TRY(context::read_grant_row(select));
    grants.push_back(TRY(context::context_grant_from_row(raw)));
  }
  return grants;
}

std::expected<std::optional<cx::ContextGrant>, StoreFailure> first_grant(sql::Statement& select) {
  // No row is an empty optional, while a row that does not decode is a failure, so callers can
  // tell an absent grant from an unreadable one. Further rows are not looked at; the query has to
  // put the wanted one first.
  if (!TRY(mapped(select.step()))) return std::nullopt;
  const context::RawGrantRow raw = TRY(context::read_grant_row(select));
  return TRY(context::context_grant_from_row(raw));
}

}  // namespace

std::expected<void, StoreFailure> SqliteStore::insert_context_grant(
    const cx::ContextGrant& grant) const {
  // Both texts are made before the connection is taken, so a consumer or source that cannot be
  // written ends the call with the database untouched.
  const std::string consumer = TRY(context::consumer_text(grant.consumer()));
  const std::string source = TRY(context::source_text(grant.source()));
  std::optional<std::string> revoked_at;
  // The value stays unset for a grant that is not revoked, since the queries below take a null
  // `revoked_at` to mean the grant still stands.
  if (grant.revoked_at()) revoked_at = routine_storage::time_text(*grant.revoked_at());
  return with_connection([&](sql::Connection& db) -> std::expected<void, StoreFailure> {
    sql::Statement insert =
        TRY(mapped(db.prepare("INSERT INTO context_grants (" + std::string(context::kGrantColumns) +
                              ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)")));
    // Values are bound by position, so their order must follow `kGrantColumns`, and a new column
    // needs both a placeholder and a value here.
    TRY(mapped(
        insert.bind(grant.grant_id().to_string(), static_cast<std::int64_t>(grant.revision()),
                    consumer, source, cx::name(grant.data_kind()), cx::name(grant.purpose()),
                    cx::name(grant.destination()), static_cast<std::int64_t>(grant.byte_limit()),
                    routine_storage::time_text(grant.issued_at()),
                    routine_storage::time_text(grant.expires_at()), revoked_at)));
    TRY(mapped(insert.execute()));
    return {};
  });
}

std::expected<std::optional<cx::ContextGrant>, StoreFailure> SqliteStore::context_grant(
    const c::Uuid& grant_id) const {
  return with_connection(
      [&](sql::Connection& db) -> std::expected<std::optional<cx::ContextGrant>, StoreFailure> {
        // The lookup is by identifier alone, so revoked and expired grants are returned too; the
        // caller has to look at their times.
        sql::Statement select = TRY(mapped(db.prepare(grant_select("WHERE grant_id = ?1"))));
        TRY(mapped(select.bind(grant_id.to_string())));
        return first_grant(select);
      });
}

std::expected<bool, sql::StoreError> SqliteStore::revoke_context_grant(const c::Uuid& grant_id,
                                                                       c::Timestamp at) const {
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db)
                                                             -> std::expected<bool, StoreFailure> {
    sql::Transaction tx = TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
    // The `revoked_at IS NULL` test keeps the first revocation. A grant revoked at 10:00 and again
    // at 11:00 matches no row the second time, so it keeps 10:00 and the call gives false. An
    // unknown identifier also gives false.
    sql::Statement update = TRY(mapped(db.prepare(
        "UPDATE context_grants SET revoked_at = ?2 WHERE grant_id = ?1 AND revoked_at IS NULL")));
    TRY(mapped(update.bind(grant_id.to_string(), routine_storage::time_text(at))));
    const std::int64_t changed = TRY(mapped(update.execute()));
    // The commit comes before the answer, so true is never given for a revocation that failed to
    // commit.
    TRY(mapped(tx.commit()));
    return changed == 1;
  }));
}

std::expected<std::vector<cx::ContextGrant>, sql::StoreError> SqliteStore::active_context_grants(
    c::Timestamp now, std::uint32_t limit) const {
  return sql::converted<sql::StoreError>(with_connection(
      [&](sql::Connection& db) -> std::expected<std::vector<cx::ContextGrant>, StoreFailure> {
        // Times are compared as text, so the test is right only while `time_text` gives texts that
        // sort in time order. The bound is strict: a grant that expires at 10:00 is no longer
        // listed at 10:00. The oldest come first, with `grant_id` settling equal times so that the
        // limit cuts at the same place on each call.
        sql::Statement select =
            TRY(mapped(db.prepare(grant_select("WHERE revoked_at IS NULL AND expires_at > ?1 "
                                               "ORDER BY issued_at, grant_id LIMIT ?2"))));
        TRY(mapped(select.bind(routine_storage::time_text(now), static_cast<std::int64_t>(limit))));
        return grant_rows(select);
      }));
}

std::expected<std::vector<cx::ContextGrant>, sql::StoreError> SqliteStore::recent_context_grants(
    std::uint32_t limit) const {
  return sql::converted<sql::StoreError>(with_connection(
      [&](sql::Connection& db) -> std::expected<std::vector<cx::ContextGrant>, StoreFailure> {
        // Nothing is filtered, so revoked and expired grants count towards the limit as well. The
        // newest come first.
        sql::Statement select = TRY(
            mapped(db.prepare(grant_select("ORDER BY issued_at DESC, grant_id DESC LIMIT ?1"))));
        TRY(mapped(select.bind(static_cast<std::int64_t>(limit))));
        return grant_rows(select);
      }));
}

std::expected<std::optional<cx::ContextGrant>, sql::StoreError>
SqliteStore::active_context_grant_for(c::Timestamp now, const cx::ContextConsumer& consumer,
                                      const cx::ObservationSource& source, cx::DataKind data_kind,
                                      cx::ContextPurpose purpose) const {
  const std::string consumer_json =
      TRY(sql::converted<sql::StoreError>(context::consumer_text(consumer)));
  const std::string source_json =
      TRY(sql::converted<sql::StoreError>(context::source_text(source)));
  return sql::converted<sql::StoreError>(with_connection(
      [&](sql::Connection& db) -> std::expected<std::optional<cx::ContextGrant>, StoreFailure> {
        // A grant holds from its issue up to, but not including, its expiry: issued at 09:00 and
        // expiring at 10:00, it matches at 09:00 and not at 10:00. If several match, the one
        // issued last wins, then the higher `grant_id`. Destination and byte limit take no part in
        // the match, so the caller must read them from the grant returned.
        sql::Statement select = TRY(mapped(db.prepare(grant_select(
            "WHERE revoked_at IS NULL AND issued_at <= ?1 AND expires_at > ?1 AND "
            "consumer_json = ?2 AND source_json = ?3 AND data_kind = ?4 AND purpose = ?5 "
            "ORDER BY issued_at DESC, grant_id DESC LIMIT 1"))));
        TRY(mapped(select.bind(routine_storage::time_text(now), consumer_json, source_json,
                               cx::name(data_kind), cx::name(purpose))));
        return first_grant(select);
      }));
}

std::expected<void, sql::StoreError> SqliteStore::revoke_context_consumer(
    const cx::ContextConsumer& consumer, c::Timestamp at) const {
  const std::string consumer_json =
      TRY(sql::converted<sql::StoreError>(context::consumer_text(consumer)));
  return sql::converted<sql::StoreError>(with_connection([&](sql::Connection& db)
                                                             -> std::expected<void, StoreFailure> {
    // One statement covers all of the consumer's unrevoked grants, expired ones included, so
    // either all of them are marked or none. Grants revoked earlier keep their time.
    sql::Statement update = TRY(mapped(db.prepare(
        "UPDATE context_grants SET revoked_at = ?1 WHERE consumer_json = ?2 AND revoked_at IS "
        "NULL")));
    TRY(mapped(update.bind(routine_storage::time_text(at), consumer_json)));
    // The number of changed rows is not looked at, so a consumer without open grants is a success.
    TRY(mapped(update.execute()));
    return {};
  }));
}

}  // namespace kova::store
