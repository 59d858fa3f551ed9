/*
 * Keeps person records in the `person_records` table and reads them back, each row holding a JSON
 * projection beside its person id, operation id and creation time. `read::read` is the gate for
 * stored people: it checks the columns against the JSON, and the listing functions first gather
 * ids and then pass each one through it. `create` and `import` also read the row before they
 * decide whether to write. The check and the write are separate statements on the caller's
 * connection, and no transaction is begun here. Broken stored data surfaces as a `StoreFailure`, a
 * request the rules turn down as a `Refusal`.
 */
#include "kova/people_storage/people.h"

#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/json/communications_meetings.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::people_storage {
namespace {

namespace c = kova::contracts;
using sql::mapped;

std::unexpected<StoreFailure> invalid() {
  return std::unexpected(StoreFailure::Invalid);
}

// The people of `ids`, each read whole and checked.
std::expected<std::vector<cm::PersonRecordProjection>, StoreFailure> read_people(
    Connection& db, const std::vector<std::string>& ids) {
  std::vector<cm::PersonRecordProjection> people;
  people.reserve(ids.size());
  // The result keeps the order of `ids`, and one bad row fails the whole call instead of being
  // left out.
  for (const std::string& text : ids) {
    const auto id = c::Uuid::parse_canonical(text);
    if (!id) return invalid();
    auto record = TRY(read::read(db, c::PersonId(*id)));
    // The ids were just taken from the table, so a missing row counts as a store failure here,
    // unlike in `read`, where it is an ordinary empty result.
    if (!record) return invalid();
    people.push_back(std::move(record->person));
  }
  return people;
}

// The query must select the person id as its first column; `values` are bound in order from ?1.
std::expected<std::vector<cm::PersonRecordProjection>, StoreFailure> read_listed(
    Connection& db, std::string_view query, const auto&... values) {
  std::vector<std::string> ids;
  {
    // The inner block destroys this statement before `read_people` starts its own lookups, so just
    // the collected ids outlive it.
    sql::Statement rows = TRY(mapped(db.prepare(query)));
    TRY(mapped(rows.bind(values...)));
    while (TRY(mapped(rows.step()))) ids.push_back(TRY(mapped(rows.column_text(0))));
  }
  return read_people(db, ids);
}

}  // namespace

Refusal Refusal::error(c::OperationErrorCode code) noexcept {
  // The second member is true for `VersionConflict` and false for every other code.
  return Refusal(c::OperationError{code, code == c::OperationErrorCode::VersionConflict});
}

std::string projection_text(const cm::PersonRecordProjection& person) {
  return json::to_json(person);
}

// `read` compares this text with the column character by character, so a writer of `created_at`
// has to go through this function. The same instant spelled with `+00:00` in place of `Z` would
// make the row unreadable.
std::string created_at_text(c::Timestamp at) {
  return c::format_timestamp(at, c::TimestampForm::Automatic);
}

namespace read {

// Three outcomes: an empty optional when there is no row, `Invalid` when the row contradicts
// itself, otherwise the person with the operation that last wrote it.
std::expected<std::optional<PersonRecord>, StoreFailure> read(Connection& db,
                                                              const c::PersonId& person_id) {
  // The listings call this once per id, up to a hundred times for `list`, so the prepared
  // statement is taken from the connection's cache.
  auto lease =
      TRY(mapped(db.prepare_cached("SELECT operation_id, created_at, projection_json FROM "
                                   "person_records WHERE person_id = ?1")));
  sql::Statement& row = *lease;
  TRY(mapped(row.bind(person_id.to_string())));
  if (!TRY(mapped(row.step()))) return std::optional<PersonRecord>();
  const std::string operation_text = TRY(mapped(row.column_text(0)));
  const std::string created_at = TRY(mapped(row.column_text(1)));
  const std::string projection_json = TRY(mapped(row.column_text(2)));
  auto person = json::from_text<cm::PersonRecordProjection>(projection_json);
  // The key and the creation time are stored twice, as columns and inside the JSON. Queries filter
  // and sort by the columns while callers receive the JSON, so the two copies must agree.
  if (!person || person->person_id != person_id ||
      created_at_text(person->created_at) != created_at) {
    return invalid();
  }
  const auto operation_id = c::de_identity(operation_text);
  if (!operation_id) return invalid();
  return std::optional<PersonRecord>(
      PersonRecord{.person = std::move(*person), .operation_id = *operation_id});
}

std::expected<void, Refusal> require_people(Connection& db, std::span<const c::PersonId> ids) {
  // The list itself is judged before any row is read: an empty list or a repeated id is
  // `InvalidIntent` even if the people exist.
  if (!people::valid_people(ids))
    return std::unexpected(Refusal::error(c::OperationErrorCode::InvalidIntent));
  for (const c::PersonId& id : ids) {
    // Stops at the first unknown id; a store failure inside `read` leaves through TRY as a
    // `Refusal` too.
    if (!TRY(read(db, id))) {
      return std::unexpected(Refusal::error(c::OperationErrorCode::EntityNotFound));
    }
  }
  return {};
}

std::expected<std::vector<cm::PersonRecordProjection>, StoreFailure> list(Connection& db) {
  // `person_id` breaks ties, so people created at the same instant come back in a stable order.
  return read_listed(
      db, "SELECT person_id FROM person_records ORDER BY created_at DESC,person_id LIMIT 100");
}

std::expected<std::vector<cm::PersonRecordProjection>, StoreFailure> named(Connection& db,
                                                                           std::string_view name) {
  // Equality is exact, with no folding of case or spaces. Two rows are enough for a caller to tell
  // no match, one match and an ambiguous name apart.
  return read_listed(db,
                     "SELECT person_id FROM person_records WHERE "
                     "json_extract(projection_json,'$.displayName')=?1 ORDER BY person_id LIMIT 2",
                     name);
}

std::expected<std::vector<cm::PersonRecordProjection>, StoreFailure> named_where(
    Connection& db, const std::function<bool(std::string_view)>& matches, std::size_t limit) {
  std::vector<std::string> ids;
  {
    sql::Statement rows = TRY(mapped(db.prepare(
        "SELECT person_id, json_extract(projection_json,'$.displayName') FROM person_records "
        "ORDER BY person_id")));
    // The limit is tested before the step, so a limit of 0 reads no row and `matches` isn't called
    // again once enough ids are found.
    while (ids.size() < limit && TRY(mapped(rows.step()))) {
      if (matches(TRY(mapped(rows.column_text(1)))))
        ids.push_back(TRY(mapped(rows.column_text(0))));
    }
  }
  return read_people(db, ids);
}

// Loads every id and name before ranking, since the closest match may stand in the last row; a
// LIMIT in the SQL would cut by id instead of by closeness.
std::expected<std::vector<cm::PersonRecordProjection>, StoreFailure> named_like(
    Connection& db, const people::names::Query& query, std::size_t limit) {
  std::vector<std::string> ids;
  std::vector<std::string> names;
  {
    sql::Statement rows = TRY(mapped(db.prepare(
        "SELECT person_id, json_extract(projection_json,'$.displayName') FROM person_records "
        "ORDER BY person_id")));
    while (TRY(mapped(rows.step()))) {
      // Both vectors grow together, so an index that `find_names` returns for a name also picks
      // that person's id.
      ids.push_back(TRY(mapped(rows.column_text(0))));
      names.push_back(TRY(mapped(rows.column_text(1))));
    }
  }
  // The views point into `names`, which must stay unchanged while they are in use.
  const std::vector<std::string_view> views(names.begin(), names.end());
  std::vector<std::string> found;
  for (const std::size_t at : people::names::find_names(query, views)) {
    if (found.size() == limit) break;
    // Moving empties the source string, which relies on each index being returned at most once.
    found.push_back(std::move(ids[at]));
  }
  return read_people(db, found);
}

}  // namespace read

namespace materialize {

std::expected<cm::PersonRecordCreatedEvidence, Refusal> create(
    Connection& db, const c::PreparedEffect& prepared, const cm::CreatePersonRecordEffect& effect,
    const c::EvidenceId& evidence_id, c::Timestamp now) {
  // Looking first gives an existing person its own refusal code rather than a failed INSERT.
  if (TRY(read::read(db, effect.person_id))) {
    return std::unexpected(Refusal::error(c::OperationErrorCode::EntityAlreadyExists));
  }
  // `now` becomes the creation time in the JSON, the column and the evidence alike, which is what
  // lets `read` accept the row later.
  cm::PersonRecordProjection person{
      .person_id = effect.person_id, .display_name = effect.display_name, .created_at = now};
  sql::Statement insert =
      TRY(mapped(db.prepare("INSERT INTO person_records (person_id, operation_id, created_at, "
                            "projection_json) VALUES (?1, ?2, ?3, ?4)")));
  TRY(mapped(insert.bind(person.person_id.to_string(), prepared.operation_id.to_string(),
                         created_at_text(now), projection_text(person))));
  TRY(mapped(insert.step_done()));
  return cm::PersonRecordCreatedEvidence{.evidence_id = evidence_id,
                                         .operation_id = prepared.operation_id,
                                         .effect_id = prepared.effect_id,
                                         .observed_at = now,
                                         .person = std::move(person)};
}

}  // namespace materialize

namespace import {

std::expected<cm::PersonRecordImportedEvidence, Refusal> import(
    Connection& db, const c::PreparedEffect& prepared, const cm::ImportPersonRecordEffect& effect,
    const c::EvidenceId& evidence_id, c::Timestamp now) {
  // The effect arrives twice, inside the prepared record and as an argument. Both must say the
  // same before the database is touched.
  const auto* planned = prepared.effect.as<cm::Effect>();
  const auto* as_planned =
      planned != nullptr ? std::get_if<cm::ImportPersonRecordEffect>(&planned->v) : nullptr;
  if (prepared.capability != c::Capability::PersonRecordImport ||
      prepared.risk != c::RiskClass::LocalReversible ||
      prepared.confirmation != c::ConfirmationRequirement::NotRequired || as_planned == nullptr ||
      as_planned->expected_operation_id != effect.expected_operation_id ||
      as_planned->person != effect.person || effect.person.person_id.uuid().is_nil()) {
    return std::unexpected(Refusal::error(c::OperationErrorCode::EffectMismatch));
  }
  const auto stored = TRY(read::read(db, effect.person.person_id));
  const auto& expected = effect.expected_operation_id;
  // Compare-and-set on the operation: both absent means a first import, both present and equal
  // means a replacement. A row written by operation 110 refuses an import that expects 100 or
  // expects nothing.
  if (stored.has_value() != expected.has_value() || (stored && stored->operation_id != *expected)) {
    return std::unexpected(Refusal::error(c::OperationErrorCode::VersionConflict));
  }
  // The creation time of a stored person is fixed. The upsert leaves the `created_at` column
  // alone, so a JSON with another time would disagree with it and `read` would reject the row.
  if (stored && stored->person.created_at != effect.person.created_at) {
    return std::unexpected(Refusal::error(c::OperationErrorCode::EffectMismatch));
  }
  // Replacing `operation_id` along with the JSON makes this operation the one the next import has
  // to name.
  sql::Statement upsert = TRY(mapped(db.prepare(
      "INSERT INTO person_records (person_id, operation_id, created_at, projection_json) VALUES "
      "(?1, ?2, ?3, ?4) ON CONFLICT(person_id) DO UPDATE SET operation_id = excluded.operation_id, "
      "projection_json = excluded.projection_json")));
  TRY(mapped(upsert.bind(effect.person.person_id.to_string(), prepared.operation_id.to_string(),
                         created_at_text(effect.person.created_at),
                         projection_text(effect.person))));
  TRY(mapped(upsert.step_done()));
  return cm::PersonRecordImportedEvidence{.evidence_id = evidence_id,
                                          .operation_id = prepared.operation_id,
                                          .effect_id = prepared.effect_id,
                                          .observed_at = now,
                                          .person = effect.person};
}

}  // namespace import

}  // namespace kova::people_storage
