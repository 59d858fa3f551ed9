// The person records table: one row per person, keyed by its id, holding
// the operation that last wrote it, the creation time and the projection.
//
//   auto record = TRY(people_storage::read::read(db, person_id));     // none when absent
//   auto people = TRY(people_storage::read::list(db));                // newest first, 100 at most
//   auto evidence = people_storage::materialize::create(db, prepared, effect, evidence_id, now);
//
// Every function runs on the store's connection inside whatever the caller
// has open, under the store's lock; none opens a transaction. Reads check
// each row against its own projection and report a disagreement as
// `Invalid`; nothing is repaired.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/contracts/communications_meetings.h"
#include "kova/contracts/error.h"
#include "kova/contracts/operation.h"
#include "kova/people/names.h"
#include "kova/people/people.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::people_storage {

namespace cm = contracts::communications_meetings;
using people::PersonRecord;
using sql::Connection;
using sql::StoreFailure;

// Why a write or a check did not pass: the operation's own error (the
// operation fails with it), or a store failure.
struct Refusal {
  Refusal(contracts::OperationError error) noexcept : v(error) {}  // NOLINT: implicit by design
  Refusal(StoreFailure failure) noexcept : v(failure) {}           // NOLINT: implicit by design
  // The operation error `code`, never recoverable but for "versionConflict".
  [[nodiscard]] static Refusal error(contracts::OperationErrorCode code) noexcept;
  std::variant<contracts::OperationError, StoreFailure> v;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// The stored forms: the projection as compact JSON ("personId",
// "displayName", "createdAt"), and the creation time as the "Z" form of
// contract JSON, which is also the `created_at` column.
[[nodiscard]] std::string projection_text(const cm::PersonRecordProjection& person);
[[nodiscard]] std::string created_at_text(contracts::Timestamp at);

namespace read {

// The person's record; none without a row; `Invalid` when the row
// disagrees with its projection or its operation is not a canonical,
// non-nil id.
[[nodiscard]] std::expected<std::optional<PersonRecord>, StoreFailure> read(
    Connection& db, const contracts::PersonId& person_id);

// Success when `ids` is a valid people list and every person has a row;
// "invalidIntent" for a list that is not, "entityNotFound" for the first
// person without a row.
[[nodiscard]] std::expected<void, Refusal> require_people(Connection& db,
                                                          std::span<const contracts::PersonId> ids);

// Up to 100 people, newest creation first, then by id.
[[nodiscard]] std::expected<std::vector<cm::PersonRecordProjection>, StoreFailure> list(
    Connection& db);

// The people whose display name is exactly `name` (bytes, case and all), at
// most 2, by id: two tell the caller the name is ambiguous.
[[nodiscard]] std::expected<std::vector<cm::PersonRecordProjection>, StoreFailure> named(
    Connection& db, std::string_view name);

// Up to `limit` people, by id, whose display name `matches` accepts: for a
// caller that compares names in a form of its own (letter case folded).
[[nodiscard]] std::expected<std::vector<cm::PersonRecordProjection>, StoreFailure> named_where(
    Connection& db, const std::function<bool(std::string_view)>& matches, std::size_t limit);

// The people `query` names (people::names::find_names over every stored
// display name, the rows by id), the first `limit` of them.
[[nodiscard]] std::expected<std::vector<cm::PersonRecordProjection>, StoreFailure> named_like(
    Connection& db, const people::names::Query& query, std::size_t limit);

}  // namespace read

namespace materialize {

// Writes the new person, created at `now`: "entityAlreadyExists" when the
// id has a row.
[[nodiscard]] std::expected<cm::PersonRecordCreatedEvidence, Refusal> create(
    Connection& db, const contracts::PreparedEffect& prepared,
    const cm::CreatePersonRecordEffect& effect, const contracts::EvidenceId& evidence_id,
    contracts::Timestamp now);

}  // namespace materialize

namespace import {

// Writes the received person as a compare-and-set on the row's operation:
// "effectMismatch" when the effect is not the prepared record's import or
// the stored person was created at another time; "versionConflict" when
// the expected operation is given for a person without a row, missing for
// one with a row, or not the row's operation. An existing row keeps its
// `created_at`.
[[nodiscard]] std::expected<cm::PersonRecordImportedEvidence, Refusal> import(
    Connection& db, const contracts::PreparedEffect& prepared,
    const cm::ImportPersonRecordEffect& effect, const contracts::EvidenceId& evidence_id,
    contracts::Timestamp now);

}  // namespace import

}  // namespace kova::people_storage
