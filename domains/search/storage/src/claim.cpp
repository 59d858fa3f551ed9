#include "kova/search_storage/claim.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kova/contracts/json/context.h"
#include "kova/search/claim.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"

namespace kova::search_storage {
namespace {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
using sql::StoreFailure;

constexpr std::string_view kSelectGrant =
    "SELECT grant_id, revision, consumer_json, source_json, data_kind,\n"
    "purpose, destination, byte_limit, issued_at, expires_at, revoked_at\n"
    "FROM context_grants WHERE grant_id = ?1";
constexpr std::string_view kInsertClaim =
    "INSERT INTO web_search_claims (grant_id, grant_revision, claimed_at)\n"
    "VALUES (?1, ?2, ?3) ON CONFLICT(grant_id) DO NOTHING";

// A column that does not decode: the store's integrity failure.
constexpr StoreFailure kUndecodable = StoreFailure::Invalid;

std::expected<c::Timestamp, StoreFailure> read_time(std::string_view text) {
  auto parsed = c::parse_rfc3339_strict(text);
  if (!parsed) return std::unexpected(kUndecodable);
  return parsed->utc;
}

template <class T>
std::expected<T, StoreFailure> read_json(std::string_view text) {
  auto value = json::from_text<T>(text);
  if (!value) return std::unexpected(kUndecodable);
  return std::move(*value);
}

template <class T>
std::expected<T, StoreFailure> read_name(std::optional<T> value) {
  if (!value) return std::unexpected(kUndecodable);
  return *value;
}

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
  if (!*row) return std::optional<cx::ContextGrant>{};
  const sql::Statement& s = *select;

  // Column by column in order; the first that fails decides.
  auto id_text = sql::mapped(s.column_text(0));
  if (!id_text) return std::unexpected(id_text.error());
  const auto id = c::Uuid::parse_canonical(*id_text);
  if (!id) return std::unexpected(kUndecodable);
  auto revision = sql::mapped(s.column_int<std::uint32_t>(1));
  if (!revision) return std::unexpected(revision.error());
  auto consumer_text = sql::mapped(s.column_text(2));
  if (!consumer_text) return std::unexpected(consumer_text.error());
  auto consumer = read_json<cx::ContextConsumer>(*consumer_text);
  if (!consumer) return std::unexpected(consumer.error());
  auto source_text = sql::mapped(s.column_text(3));
  if (!source_text) return std::unexpected(source_text.error());
  auto source = read_json<cx::ObservationSource>(*source_text);
  if (!source) return std::unexpected(source.error());
  auto kind_text = sql::mapped(s.column_text(4));
  if (!kind_text) return std::unexpected(kind_text.error());
  auto kind = read_name(cx::data_kind_from_name(*kind_text));
  if (!kind) return std::unexpected(kind.error());
  auto purpose_text = sql::mapped(s.column_text(5));
  if (!purpose_text) return std::unexpected(purpose_text.error());
  auto purpose = read_name(cx::purpose_from_name(*purpose_text));
  if (!purpose) return std::unexpected(purpose.error());
  auto destination_text = sql::mapped(s.column_text(6));
  if (!destination_text) return std::unexpected(destination_text.error());
  auto destination = read_name(cx::destination_from_name(*destination_text));
  if (!destination) return std::unexpected(destination.error());
  auto byte_limit = sql::mapped(s.column_int<std::uint32_t>(7));
  if (!byte_limit) return std::unexpected(byte_limit.error());
  auto issued_text = sql::mapped(s.column_text(8));
  if (!issued_text) return std::unexpected(issued_text.error());
  auto issued_at = read_time(*issued_text);
  if (!issued_at) return std::unexpected(issued_at.error());
  auto expires_text = sql::mapped(s.column_text(9));
  if (!expires_text) return std::unexpected(expires_text.error());
  auto expires_at = read_time(*expires_text);
  if (!expires_at) return std::unexpected(expires_at.error());
  auto revoked_text = sql::mapped(s.column_optional_text(10));
  if (!revoked_text) return std::unexpected(revoked_text.error());
  std::optional<c::Timestamp> revoked_at;
  if (*revoked_text) {
    auto revoked = read_time(**revoked_text);
    if (!revoked) return std::unexpected(revoked.error());
    revoked_at = *revoked;
  }
  return cx::ContextGrant::from_stored(*id, *revision, std::move(*consumer), std::move(*source),
                                       *kind, *purpose, *destination, *byte_limit, *issued_at,
                                       *expires_at, revoked_at);
}

}  // namespace

ClaimOutcome claim(sql::Connection& db, const cx::ContextGrant& expected, c::Timestamp now) {
  auto transaction = sql::mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate));
  if (!transaction) return Failed{transaction.error()};
  // From here every exit without a commit rolls back with the guard.
  const std::string grant_id = expected.grant_id().to_string();
  auto stored = read_grant(db, grant_id);
  if (!stored) return Failed{stored.error()};
  if (auto admitted = search::claim::admit_claim(expected, *stored, now); !admitted) {
    return Refused{admitted.error()};
  }
  std::int64_t changed = 0;
  {
    auto insert = sql::mapped(db.prepare(kInsertClaim));
    if (!insert) return Failed{insert.error()};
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
  if (changed == 1) return Admitted{};
  return Refused{c::settings::ContextRefusalReason::Denied};
}

}  // namespace kova::search_storage
