/*
 * Claims a grant by reading its row, applying admit_claim and inserting a claim row, all in one
 * write transaction. Store errors become Failed and refusals by the rule become Refused. A grant
 * claimed earlier passes the rule and is caught only by the insert, whose change count decides the
 * final answer.
 */
#include "kova/search_storage/claim.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "kova/routine_storage/context_rows.h"
#include "kova/search/claim.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"

namespace kova::search_storage {
namespace {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
using sql::StoreFailure;

// read_grant takes the revision from column 1, so kGrantColumns must keep it second.
const std::string kSelectGrant = "SELECT " +
                                 std::string(routine_storage::context::kGrantColumns) +
                                 " FROM context_grants WHERE grant_id = ?1";
// The conflict target is the grant id alone, so a new revision does not allow another claim. A
// repeat changes 0 rows instead of raising an error.
constexpr std::string_view kInsertClaim =
    "INSERT INTO web_search_claims (grant_id, grant_revision, claimed_at)\n"
    "VALUES (?1, ?2, ?3) ON CONFLICT(grant_id) DO NOTHING";

// The stored grant, or none when the row is missing.
std::expected<std::optional<cx::ContextGrant>, StoreFailure> read_grant(
    sql::Connection& db, const std::string& grant_id) {
  auto select = sql::mapped(db.prepare(kSelectGrant));
  if (!select) return std::unexpected(select.error());
  if (auto bound = sql::mapped(select->bind(grant_id)); !bound) {
    return std::unexpected(bound.error());
  }
  auto row = sql::mapped(select->step());
  if (!row) return std::unexpected(row.error());
  // A missing row is a successful read of nothing; admit_claim turns it into Denied, so it does
  // not end as Failed.
  if (!*row) return std::optional<cx::ContextGrant>{};
  // A revision past 32 bits is a read error here, where the context store's
  // own reads take it as a row that does not decode.
  if (auto revision = sql::mapped(select->column_int64(1));
      !revision || !std::in_range<std::uint32_t>(*revision)) {
    return std::unexpected(StoreFailure::Unavailable);
  }
  auto raw = routine_storage::context::read_grant_row(*select);
  if (!raw) return std::unexpected(raw.error());
  auto grant = routine_storage::context::context_grant_from_row(*raw);
  if (!grant) return std::unexpected(grant.error());
  return std::optional<cx::ContextGrant>(std::move(*grant));
}

}  // namespace

ClaimOutcome claim(sql::Connection& db, const cx::ContextGrant& expected, c::Timestamp now) {
  // Immediate takes SQLite's write lock before the read, so no other connection can revoke or
  // claim the grant between the check and the insert. A deferred transaction would leave that gap.
  auto transaction = sql::mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate));
  if (!transaction) return Failed{transaction.error()};
  // From here every exit without a commit rolls back with the guard.
  const std::string grant_id = expected.grant_id().to_string();
  auto stored = read_grant(db, grant_id);
  if (!stored) return Failed{stored.error()};
  if (auto admitted = search::claim::admit_claim(expected, *stored, now); !admitted) {
    return Refused{admitted.error()};
  }
  // Kept outside the block because the insert statement is destroyed at the block's end, before
  // the commit, while the count is needed after it.
  std::int64_t changed = 0;
  {
    auto insert = sql::mapped(db.prepare(kInsertClaim));
    if (!insert) return Failed{insert.error()};
    // Admission has proved both revisions equal, so the caller's copy can be written.
    const auto revision = static_cast<std::int64_t>(expected.revision());
    auto bound = sql::mapped(
        insert->bind(grant_id, revision, c::format_timestamp(now, c::TimestampForm::Millis)));
    if (!bound) return Failed{bound.error()};
    auto executed = sql::mapped(insert->execute());
    if (!executed) return Failed{executed.error()};
    changed = *executed;
  }
  if (auto committed = sql::mapped(transaction->commit()); !committed) {
    return Failed{committed.error()};
  }
  // Admitted is returned only after the commit succeeded and one row was added. A count of 0 means
  // an earlier claim holds the id.
  if (changed == 1) return Admitted{};
  return Refused{c::settings::ContextRefusalReason::Denied};
}

}  // namespace kova::search_storage
