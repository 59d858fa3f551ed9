// The checks of the legacy layout and the data steps of migrations 3 and 4
// that convert it. The walks read one row per query with a keyset cursor
// and hold nothing but the row at the cursor, whatever the size of the
// tables; every update is a compare-and-set on what the walk read.

#include <cstdint>
#include <string>
#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/json/day.h"
#include "kova/contracts/json/envelope.h"
#include "kova/contracts/operation.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/task_schema/legacy_checks.h"
#include "kova/task_schema/legacy_records.h"
#include "kova/task_schema/rows.h"
#include "kova/task_schema/schema.h"
#include "kova/task_schema/stored_version.h"

namespace kova::task_schema {
namespace {

using contracts::day::TaskProjection;
using sql::mapped;
using sql::Statement;

std::expected<void, StoreFailure> holds_or_invalid(bool holds) {
  if (!holds) return std::unexpected(StoreFailure::Invalid);
  return {};
}

// The statement gave a row; none is `Invalid`.
std::expected<void, StoreFailure> row_or_invalid(Statement& s) {
  const bool row = TRY(mapped(s.step()));
  return holds_or_invalid(row);
}

const contracts::day::LegacyTaskCreatedEvidence* legacy_form(
    const contracts::day::Evidence& evidence) {
  return std::get_if<contracts::day::Evidence::kLegacyCreated>(&evidence.v);
}

// The column form of a time: "+00:00" in place of "Z".
std::string legacy_column_time(contracts::Timestamp at) {
  return contracts::format_timestamp(at, contracts::TimestampForm::Offset);
}

// An update that must change exactly the one row it names.
template <class... Values>
std::expected<void, StoreFailure> compare_and_set(Connection& db, std::string_view sql,
                                                  const Values&... values) {
  Statement update = TRY(mapped(db.prepare(sql)));
  TRY(mapped(update.bind(values...)));
  const std::int64_t changed = TRY(mapped(update.execute()));
  return holds_or_invalid(changed == 1);
}

struct LegacyTaskRowText {
  std::string task_id;
  std::string operation_id;
  std::string day_id;
  std::string created_at;
  std::string projection_json;
};

// The `tasks` row after `cursor` in task order; none after the last.
std::expected<std::optional<LegacyTaskRowText>, StoreFailure> next_legacy_task(
    Connection& db, const std::string& cursor) {
  Statement s = TRY(mapped(
      db.prepare("SELECT task_id, operation_id, day_id, created_at, projection_json FROM tasks "
                 "WHERE task_id > ?1 ORDER BY task_id LIMIT 1")));
  TRY(mapped(s.bind(cursor)));
  if (!TRY(mapped(s.step()))) return std::optional<LegacyTaskRowText>();
  LegacyTaskRowText row;
  row.task_id = TRY(mapped(s.column_text(0)));
  row.operation_id = TRY(mapped(s.column_text(1)));
  row.day_id = TRY(mapped(s.column_text(2)));
  row.created_at = TRY(mapped(s.column_text(3)));
  row.projection_json = TRY(mapped(s.column_text(4)));
  return std::optional<LegacyTaskRowText>(std::move(row));
}

struct JournalEvidenceRow {
  std::string operation_id;
  std::string state;
  std::string evidence_json;
  std::optional<std::string> projection_json;
  std::optional<std::string> observed_at;
};

// The journal row with evidence after `cursor` in operation order.
std::expected<std::optional<JournalEvidenceRow>, StoreFailure> next_evidence_row(
    Connection& db, const std::string& cursor) {
  Statement s = TRY(mapped(
      db.prepare("SELECT operation_id, state, evidence_json, projection_json, observed_at FROM "
                 "operation_journal WHERE evidence_json IS NOT NULL AND operation_id > ?1 "
                 "ORDER BY operation_id LIMIT 1")));
  TRY(mapped(s.bind(cursor)));
  if (!TRY(mapped(s.step()))) return std::optional<JournalEvidenceRow>();
  JournalEvidenceRow row;
  row.operation_id = TRY(mapped(s.column_text(0)));
  row.state = TRY(mapped(s.column_text(1)));
  row.evidence_json = TRY(mapped(s.column_text(2)));
  row.projection_json = TRY(mapped(s.column_optional_text(3)));
  row.observed_at = TRY(mapped(s.column_optional_text(4)));
  return std::optional<JournalEvidenceRow>(std::move(row));
}

using SucceededRow = SucceededOperationRow;

// The next succeeded operation after `cursor`; none after the last one.
std::expected<std::optional<SucceededRow>, StoreFailure> next_succeeded_row(
    Connection& db, const std::string& cursor) {
  auto row = read_next_succeeded_operation(db, cursor);
  if (!row && row.error().kind == sql::SqlErrorKind::NoRow) return std::optional<SucceededRow>();
  return std::optional<SucceededRow>(TRY(mapped(std::move(row))));
}

// The legacy task that the evidence created is the row's own record.
bool same_legacy_task(const LegacyV3Task& a, const LegacyV3Task& b) {
  return a.task_id == b.task_id && a.day_id == b.day_id && a.title == b.title &&
         a.due_at == b.due_at && a.created_at == b.created_at;
}

std::expected<void, StoreFailure> backfill_one(Connection& db, const LegacyTaskRowText& row) {
  LegacyV3Task task = TRY(decode_legacy_task(row.projection_json));
  TRY(holds_or_invalid(task.task_id == row.task_id && task.day_id == row.day_id));
  const contracts::Timestamp created = TRY(LegacyTimestamp::parse(task.created_at));
  TRY(holds_or_invalid(legacy_column_time(created) == row.created_at));
  TRY(holds_or_invalid(task.state == contracts::day::TaskState::Open));

  std::string evidence_json;
  {
    Statement s = TRY(
        mapped(db.prepare("SELECT evidence_json FROM operation_journal WHERE operation_id = ?1 AND "
                          "evidence_json IS NOT NULL")));
    TRY(mapped(s.bind(row.operation_id)));
    // No evidence: the statement's missing row, `Unavailable`.
    TRY(mapped(s.step_row()));
    evidence_json = TRY(mapped(s.column_text(0)));
  }
  const LegacyV3Created created_by = TRY(decode_legacy_evidence(evidence_json));
  TRY(LegacyV3Evidence::validate(created_by));
  TRY(holds_or_invalid(created_by.operation_id == row.operation_id));
  TRY(holds_or_invalid(same_legacy_task(created_by.task, task) &&
                       created_by.task.state == contracts::day::TaskState::Open));
  TRY(holds_or_invalid(created_by.day.revision <= kLegacyMaxRevision));
  const auto day_revision = static_cast<std::int64_t>(created_by.day.revision);

  const TaskProjection first = TRY(std::move(task).into_v4());
  const std::string projection_json = json::to_json(first);
  TRY(compare_and_set(db,
                      "UPDATE tasks SET projection_json = ?2 WHERE task_id = ?1 AND "
                      "projection_json = ?3",
                      row.task_id, projection_json, row.projection_json));
  Statement version = TRY(mapped(db.prepare(
      "INSERT INTO task_versions (task_id, task_revision, day_revision, operation_id, day_id, "
      "created_at, updated_at, projection_json) VALUES (?1, 0, ?2, ?3, ?4, ?5, ?5, ?6)")));
  TRY(mapped(version.bind(row.task_id, day_revision, row.operation_id, row.day_id, row.created_at,
                          projection_json)));
  TRY(mapped(version.execute()));
  Statement current =
      TRY(mapped(db.prepare("INSERT INTO task_current (task_id, task_revision) VALUES (?1, 0)")));
  TRY(mapped(current.bind(row.task_id)));
  TRY(mapped(current.execute()));
  return {};
}

std::expected<void, StoreFailure> rewrite_one(Connection& db, const JournalEvidenceRow& row) {
  const LegacyV3Created created = TRY(decode_legacy_evidence(row.evidence_json));
  TRY(LegacyV3Evidence::validate(created));
  TRY(holds_or_invalid(created.operation_id == row.operation_id));
  const contracts::Timestamp observed = TRY(LegacyTimestamp::parse(created.observed_at));
  TRY(holds_or_invalid(row.observed_at && *row.observed_at == legacy_column_time(observed)));
  LegacyV3Task task = created.task;
  const TaskProjection after = TRY(std::move(task).into_v4());

  // The version the backfill wrote for the task.
  const StoredTaskVersion version = TRY(read_task_version(db, after));
  const std::uint64_t revision = created.day.revision;
  TRY(holds_or_invalid(revision <= kLegacyMaxRevision && version.operation_id == row.operation_id &&
                       version.day_revision == revision && version.projection == after));

  contracts::day::TaskCreatedV4Evidence current{
      .evidence_id = TRY(parse_legacy_id(created.evidence_id, LegacyIdKind::Evidence)),
      .operation_id = TRY(parse_legacy_id(created.operation_id, LegacyIdKind::Operation)),
      .effect_id = TRY(parse_legacy_id(created.effect_id, LegacyIdKind::Effect)),
      .observed_at = observed,
      .before = std::nullopt,
      .after = after,
      .day_revision = revision,
  };
  using Variant = decltype(contracts::day::Evidence::v);
  const std::string evidence_json = json::to_json(contracts::Evidence(contracts::day::Evidence{
      Variant(std::in_place_index<contracts::day::Evidence::kCreated>, std::move(current))}));

  std::optional<std::string> projection_json;
  if (row.state == "succeeded") {
    TRY(holds_or_invalid(row.projection_json.has_value()));
    const LegacyV3Day day = TRY(decode_legacy_projection(*row.projection_json));
    TRY(holds_or_invalid(day.revision == revision && day.day_id == created.day.day_id &&
                         day.tasks == created.day.tasks));
    projection_json = json::to_json(contracts::Projection(
        contracts::day::Projection{contracts::day::TaskProofProjection{after, revision}}));
  } else if (row.state == "failed" || row.state == "unknown" || row.state == "observed") {
    TRY(holds_or_invalid(!row.projection_json.has_value()));
  } else {
    return std::unexpected(StoreFailure::Invalid);
  }
  return compare_and_set(db,
                         "UPDATE operation_journal SET evidence_json = ?2, projection_json = ?3 "
                         "WHERE operation_id = ?1 AND state = ?4 AND evidence_json = ?5 AND "
                         "projection_json IS ?6 AND observed_at IS ?7",
                         row.operation_id, evidence_json, projection_json, row.state,
                         row.evidence_json, row.projection_json, row.observed_at);
}

std::expected<void, StoreFailure> freeze_one(Connection& db, const SucceededRow& row) {
  const LegacyV3Created created = TRY(decode_legacy_evidence(row.evidence_json));
  TRY(LegacyV3Evidence::validate(created));
  TRY(holds_or_invalid(created.operation_id == row.operation_id));
  const LegacyV3Day stored = TRY(decode_legacy_projection(row.projection_json));
  TRY(stored.validate());
  TRY(holds_or_invalid(stored.day_id == created.day.day_id &&
                       stored.revision >= created.day.revision));
  for (const LegacyV3Task& task : created.day.tasks) {
    bool found = false;
    for (const LegacyV3Task& kept : stored.tasks) found = found || kept == task;
    TRY(holds_or_invalid(found));
  }
  const std::string frozen = write_legacy_projection(created.day);
  if (frozen == row.projection_json) return {};
  return compare_and_set(db,
                         "UPDATE operation_journal SET projection_json = ?2 WHERE operation_id = "
                         "?1 AND projection_json = ?3 AND state = 'succeeded' AND evidence_json = "
                         "?4 AND confirmation_json IS NULL",
                         row.operation_id, frozen, row.projection_json, row.evidence_json);
}

}  // namespace

std::expected<void, StoreFailure> validate_legacy_task_creator(
    Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::day::Evidence& evidence) {
  const auto* legacy = legacy_form(evidence);
  TRY(holds_or_invalid(legacy != nullptr));
  Statement s = TRY(mapped(db.prepare("SELECT operation_id FROM tasks WHERE task_id = ?1")));
  TRY(mapped(s.bind(legacy->task.task_id.to_string())));
  TRY(row_or_invalid(s));
  const std::string creator = TRY(mapped(s.column_text(0)));
  return holds_or_invalid(creator == prepared.operation_id.to_string());
}

std::expected<void, StoreFailure> validate_legacy_evidence_binding(
    const contracts::PreparedEffect& prepared, const contracts::day::Evidence& evidence) {
  const auto* effect = prepared.effect.as<contracts::day::Effect>();
  const auto* create =
      effect != nullptr ? std::get_if<contracts::day::CreateTaskEffect>(&effect->v) : nullptr;
  const auto* legacy = legacy_form(evidence);
  TRY(holds_or_invalid(create != nullptr && legacy != nullptr));
  TRY(holds_or_invalid(legacy->operation_id == prepared.operation_id &&
                       legacy->effect_id == prepared.effect_id));
  const TaskProjection& task = legacy->task;
  TRY(holds_or_invalid(task.task_id == create->task_id && task.day_id == create->day_id &&
                       task.title == create->title && task.due_at == create->due_at));
  TRY(holds_or_invalid(task.state == contracts::day::TaskState::Open && task.task_revision == 0 &&
                       !task.completed_at && task.created_at == legacy->observed_at &&
                       task.updated_at == legacy->observed_at));
  for (const TaskProjection& listed : legacy->day.tasks) {
    if (listed == task) return {};
  }
  return std::unexpected(StoreFailure::Invalid);
}

std::expected<void, StoreFailure> validate_legacy_projection_cross_copy(
    Connection& db, const std::optional<contracts::Projection>& projection) {
  if (!projection) return {};
  const auto* held = projection->as<contracts::day::Projection>();
  const auto* day =
      held != nullptr ? std::get_if<contracts::day::DayProjection>(&held->v) : nullptr;
  TRY(holds_or_invalid(day != nullptr));
  const std::string day_text = contracts::format_date(day->day_id);
  Statement s =
      TRY(mapped(db.prepare("SELECT day_id, projection_json FROM tasks WHERE task_id = ?1")));
  for (const TaskProjection& listed : day->tasks) {
    s.reset();
    TRY(mapped(s.bind(listed.task_id.to_string())));
    TRY(row_or_invalid(s));
    const std::string row_day = TRY(mapped(s.column_text(0)));
    const std::string_view text = TRY(mapped(s.column_text_view(1)));
    LegacyV3Task record = TRY(decode_legacy_task(text));
    const TaskProjection converted = TRY(std::move(record).into_v4());
    TRY(holds_or_invalid(row_day == day_text && converted == listed));
  }
  return {};
}

std::expected<void, StoreFailure> backfill_task_versions(Connection& db) {
  std::string cursor;
  while (const auto row = TRY(next_legacy_task(db, cursor))) {
    TRY(backfill_one(db, *row));
    cursor = row->task_id;
  }
  return {};
}

std::expected<void, StoreFailure> rewrite_legacy_day_proofs(Connection& db) {
  std::string cursor;
  while (const auto row = TRY(next_evidence_row(db, cursor))) {
    if (TRY(wire_kind(row->evidence_json)) == "dayTaskCreated") TRY(rewrite_one(db, *row));
    cursor = row->operation_id;
  }
  return {};
}

std::expected<void, StoreFailure> normalize_v3_terminal_projections_frozen(Connection& db,
                                                                           bool conversion_due) {
  if (!conversion_due) return {};
  std::string cursor;
  while (const auto row = TRY(next_succeeded_row(db, cursor))) {
    TRY(freeze_one(db, *row));
    cursor = row->operation_id;
  }
  return {};
}

std::expected<void, StoreFailure> backfill_v4(Connection& db) {
  TRY(backfill_task_versions(db));
  return rewrite_legacy_day_proofs(db);
}

}  // namespace kova::task_schema
