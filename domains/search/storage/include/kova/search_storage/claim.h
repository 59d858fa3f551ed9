// The one-time claim of a web search's context grant: in one "BEGIN
// IMMEDIATE" transaction the grant row is read again, judged against the
// caller's copy by the search admission rule and, when admitted, recorded in
// web_search_claims. A grant id with a claim row is never admitted again,
// whatever its revision.
//
//   auto outcome = store.with_connection([&](sql::Connection& db) {
//     return search_storage::claim(db, expected, now);
//   });
//   if (std::holds_alternative<search_storage::Admitted>(outcome)) send_query();
//
// Every exit that does not commit rolls back; the connection is never left
// inside a transaction (as long as ROLLBACK itself works).
#pragma once

#include <variant>

#include "kova/contracts/context.h"
#include "kova/contracts/settings.h"
#include "kova/contracts/timestamp.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}  // namespace kova::sql

namespace kova::search_storage {

// The claim row is committed; the caller may send the query.
struct Admitted {
  friend bool operator==(const Admitted&, const Admitted&) = default;
};
// The grant may not be claimed: Denied or Revoked. Nothing was written.
struct Refused {
  contracts::settings::ContextRefusalReason reason;
  friend bool operator==(const Refused&, const Refused&) = default;
};
// The store failed (busy past its timeout, I/O), or the grant row does not
// read (Invalid). Nothing was written.
struct Failed {
  sql::StoreFailure failure;
  friend bool operator==(const Failed&, const Failed&) = default;
};

using ClaimOutcome = std::variant<Admitted, Refused, Failed>;

// Claims `expected` at `now`, which is also the claim time written.
// REQUIRES: no transaction is open on `db`; the caller holds the store's lock.
[[nodiscard]] ClaimOutcome claim(sql::Connection& db,
                                 const contracts::context::ContextGrant& expected,
                                 contracts::Timestamp now);

}  // namespace kova::search_storage
