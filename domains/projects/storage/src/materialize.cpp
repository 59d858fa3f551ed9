/*
 * Turns a prepared project effect into rows in the project tables and returns evidence of what was
 * written. materialize hands the effect to a Writer overload, which checks it against stored
 * state, runs guarded SQL through run, and builds evidence from the values it wrote or from a
 * fresh read. Creating or selecting a project moves the portfolio version up by one; record,
 * rename, archive and restore effects leave it alone. commit_dependent_write takes the same
 * version step without touching the selection. No transaction is opened here, so after a failure
 * the caller must undo any statements that already ran.
 */
#include "kova/project_storage/materialize.h"

#include <string>
#include <utility>

#include "kova/base/try.h"
#include "kova/project_storage/rows.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::project_storage {
namespace {

namespace c = kova::contracts;
using c::OperationErrorCode;
using Code = c::OperationErrorCode;

// A refusal carries an operation error code: the request didn't fit the stored state. The other
// arm of WriteFailure, built by failed, means the store itself could not be read, written or
// believed.
std::unexpected<WriteFailure> refuse(Code code) {
  return std::unexpected(WriteFailure{c::OperationError{code, false}});
}
std::unexpected<WriteFailure> failed(StoreFailure failure) {
  return std::unexpected(WriteFailure{failure});
}

// Storage results seen as write results.
template <class T>
std::expected<T, WriteFailure> stored(std::expected<T, StoreFailure>&& result) {
  // The store failure is passed on unchanged inside WriteFailure, so the caller can still tell
  // which kind it was.
  if (!result) return failed(result.error());
  // A void result has no value to dereference, so it needs its own branch at compile time.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}
// Takes SQL results in two steps: sql::mapped turns the SqlError into a StoreFailure, then the
// overload above wraps that. Call sites can therefore use stored on both row readers and raw
// statements.
template <class T>
std::expected<T, WriteFailure> stored(std::expected<T, sql::SqlError>&& result) {
  return stored(sql::mapped(std::move(result)));
}

// A write must move the version by exactly one: expected 4 with committed 5 passes, 4 with 6 or 4
// with 4 does not. The upper bound is tested first, which also keeps expected + 1 from wrapping
// around.
bool version_rule(std::uint64_t expected, std::uint64_t committed) {
  return expected < kMaxVersion && committed == expected + 1;
}

// Runs a write statement and gives the number of rows it changed.
template <class... Values>
std::expected<std::int64_t, WriteFailure> run(Connection& db, std::string_view text,
                                              const Values&... values) {
  // Values bind by position, so the first argument after the text is ?1, the second ?2, and so on.
  // Reordering arguments at a call site changes which column they reach.
  auto statement = TRY(stored(db.prepare_cached(text)));
  TRY(stored(statement->bind(values...)));
  return stored(statement->execute());
}

// Moves the single portfolio row to the new version and selection in one statement. The WHERE
// clause compares the version again at write time, so a row that has moved on matches nothing.
std::expected<void, WriteFailure> update_portfolio(Connection& db, std::uint64_t expected,
                                                   const p::ProjectSelectionProjection& selection) {
  const std::int64_t changed =
      TRY(run(db,
              "UPDATE project_portfolio\n"
              "SET version = ?2, selected_project_id = ?3, selected_at = ?4\n"
              "WHERE singleton = 1 AND version = ?1",
              static_cast<std::int64_t>(expected), static_cast<std::int64_t>(selection.version),
              selection.project_id.to_string(), column_time(selection.selected_at)));
  // Zero changed rows means the portfolio was no longer at the expected version.
  if (changed != 1) return refuse(Code::VersionConflict);
  return {};
}

// Adds a history row for the selection, next to the portfolio row that holds the current one. The
// columns and the JSON projection come from the same object, so they agree.
std::expected<void, WriteFailure> insert_selection(Connection& db,
                                                   const c::PreparedEffect& prepared,
                                                   const p::ProjectSelectionProjection& selection) {
  TRY(run(db,
          "INSERT INTO project_selections (\n"
          "operation_id, version, project_id, selected_at, projection_json\n"
          ") VALUES (?1, ?2, ?3, ?4, ?5)",
          prepared.operation_id.to_string(), static_cast<std::int64_t>(selection.version),
          selection.project_id.to_string(), column_time(selection.selected_at),
          to_json_text(selection)));
  return {};
}

// Pairs the stored selection with the portfolio's present version, which can be later than the one
// at which the project was selected. If a project was selected at version 3 and a dependent write
// then moved the portfolio to 4, the result says 4 but keeps the old selected_at.
std::expected<p::ProjectSelectionProjection, WriteFailure> current_selection(Connection& db) {
  const PortfolioState state = TRY(stored(read_portfolio_state(db)));
  // Callers use this after finding a project, and creating a project also selects it, so an empty
  // selection here is treated as bad stored data and not as a refusal.
  if (!state.selection) return failed(StoreFailure::Invalid);
  return p::ProjectSelectionProjection{state.selection->project_id, state.version,
                                       state.selection->selected_at};
}

// Turns an absent row into EntityNotFound, so callers can work with a plain ProjectRow. Archived
// projects are returned too, as the archived flag isn't looked at.
std::expected<ProjectRow, WriteFailure> existing_project(Connection& db, const c::Uuid& id) {
  auto row = TRY(stored(read_project_row(db, id)));
  if (!row) return refuse(Code::EntityNotFound);
  return std::move(*row);
}

// Visitor with one overload for each kind of effect. It holds references, so it must not outlive
// the materialize call that builds it. The single now value goes into rows and evidence alike,
// which makes their times equal.
struct Writer {
  Connection& db;
  const c::PreparedEffect& prepared;
  const c::EvidenceId& evidence_id;
  c::Timestamp now;

  // Creates a project and selects it in the same step. The order of checks decides the error: an
  // id that already exists gives EntityAlreadyExists even when the version is stale too.
  std::expected<p::Evidence, WriteFailure> operator()(const p::CreateProjectEffect& effect) const {
    if (!version_rule(effect.expected_version, effect.committed_version)) {
      return refuse(Code::EffectMismatch);
    }
    if (TRY(stored(read_project_row(db, effect.project_id)))) {
      return refuse(Code::EntityAlreadyExists);
    }
    if (TRY(stored(read_portfolio_state(db))).version != effect.expected_version) {
      return refuse(Code::VersionConflict);
    }
    const p::ProjectSummary summary{effect.project_id, effect.name, now, false};
    // expected_version + 1 equals committed_version here, because version_rule has already passed.
    // With an expected version of 7, the new selection is stored as version 8.
    const p::ProjectSelectionProjection selection{effect.project_id, effect.expected_version + 1,
                                                  now};
    TRY(run(db,
            "INSERT INTO projects (\n"
            "project_id, create_operation_id, created_at, projection_json\n"
            ") VALUES (?1, ?2, ?3, ?4)",
            effect.project_id.to_string(), prepared.operation_id.to_string(), column_time(now),
            to_json_text(summary)));
    TRY(update_portfolio(db, effect.expected_version, selection));
    TRY(insert_selection(db, prepared, selection));
    return p::Evidence{p::ProjectCreatedEvidence{evidence_id, prepared.operation_id,
                                                 prepared.effect_id, now, summary, selection}};
  }

  // Selecting the project that is already selected is still a full write: the version goes up and
  // another history row is added.
  std::expected<p::Evidence, WriteFailure> operator()(const p::SelectProjectEffect& effect) const {
    if (!version_rule(effect.expected_version, effect.committed_version)) {
      return refuse(Code::EffectMismatch);
    }
    // A stale version wins over a missing project.
    if (TRY(stored(read_portfolio_state(db))).version != effect.expected_version) {
      return refuse(Code::VersionConflict);
    }
    TRY(existing_project(db, effect.project_id));
    const p::ProjectSelectionProjection selection{effect.project_id, effect.expected_version + 1,
                                                  now};
    TRY(update_portfolio(db, effect.expected_version, selection));
    TRY(insert_selection(db, prepared, selection));
    return p::Evidence{p::ProjectSelectedEvidence{evidence_id, prepared.operation_id,
                                                  prepared.effect_id, now, selection}};
  }

  // Adds an open record to an existing project. The effect carries no version check, so two
  // records can be added without conflicting over the portfolio.
  std::expected<p::Evidence, WriteFailure> operator()(
      const p::CreateProjectRecordEffect& effect) const {
    TRY(existing_project(db, effect.project_id));
    if (TRY(stored(read_record_row(db, effect.record_id)))) {
      return refuse(Code::EntityAlreadyExists);
    }
    // The Open state and empty resolved time in the projection match the NULL that the INSERT puts
    // in resolved_at. Change them together, since the row reader is given both the columns and the
    // JSON.
    const p::ProjectRecordProjection record{
        effect.record_id, effect.project_id,           effect.kind, effect.title,
        effect.due_at,    p::ProjectRecordState::Open, now,         std::nullopt};
    TRY(run(db,
            "INSERT INTO project_records (\n"
            "record_id, project_id, kind, create_operation_id,\n"
            "created_at, resolved_at, projection_json\n"
            ") VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6)",
            effect.record_id.to_string(), effect.project_id.to_string(),
            std::string(p::text(effect.kind)), prepared.operation_id.to_string(), column_time(now),
            to_json_text(record)));
    return p::Evidence{p::ProjectRecordCreatedEvidence{evidence_id, prepared.operation_id,
                                                       prepared.effect_id, now, record}};
  }

  // Moves a record from open to resolved, once. There is no overload that reopens it.
  std::expected<p::Evidence, WriteFailure> operator()(
      const p::ResolveProjectRecordEffect& effect) const {
    auto row = TRY(stored(read_record_row(db, effect.record_id)));
    if (!row) return refuse(Code::EntityNotFound);
    if (row->record.state == p::ProjectRecordState::Resolved) {
      return refuse(Code::InvalidStateTransition);
    }
    // Starting from the stored projection keeps the title, kind, due time and creation time; just
    // the state and resolved time are replaced.
    p::ProjectRecordProjection record = std::move(row->record);
    record.state = p::ProjectRecordState::Resolved;
    record.resolved_at = now;
    const std::int64_t changed =
        TRY(run(db,
                "UPDATE project_records\n"
                "SET resolve_operation_id = ?2, resolved_at = ?3, projection_json = ?4\n"
                "WHERE record_id = ?1 AND resolve_operation_id IS NULL",
                effect.record_id.to_string(), prepared.operation_id.to_string(), column_time(now),
                to_json_text(record)));
    // The read above has already turned away resolved records. This catches a row whose
    // resolve_operation_id was set even so, which the WHERE clause leaves untouched.
    if (changed != 1) return refuse(Code::InvalidStateTransition);
    return p::Evidence{p::ProjectRecordResolvedEvidence{evidence_id, prepared.operation_id,
                                                        prepared.effect_id, now, record}};
  }

  // The name is changed inside projection_json, the one column this UPDATE sets, so the whole
  // summary is read, edited and written back.
  std::expected<p::Evidence, WriteFailure> operator()(const p::RenameProjectEffect& effect) const {
    ProjectRow row = TRY(existing_project(db, effect.project_id));
    row.summary.name = effect.new_name;
    const std::int64_t changed = TRY(run(db,
                                         "UPDATE projects SET projection_json = ?2 "
                                         "WHERE project_id = ?1",
                                         effect.project_id.to_string(), to_json_text(row.summary)));
    if (changed != 1) return refuse(Code::EntityNotFound);
    // Evidence is built from a second read, so it reports what the store now holds. A name that
    // differs from the requested one is a store failure, not a refusal.
    auto back = TRY(stored(read_project_row(db, effect.project_id)));
    if (!back || back->summary.name != effect.new_name) return failed(StoreFailure::Invalid);
    const p::ProjectSelectionProjection selection = TRY(current_selection(db));
    return p::Evidence{p::ProjectRenamedEvidence{
        evidence_id, prepared.operation_id, prepared.effect_id, now, back->summary, selection}};
  }

  // Archiving is recorded twice, as a flag in the JSON and as the archived_at and
  // archived_operation_id columns. Both are set in one UPDATE so that filters on the column and
  // readers of the JSON agree.
  std::expected<p::Evidence, WriteFailure> operator()(const p::ArchiveProjectEffect& effect) const {
    ProjectRow row = TRY(existing_project(db, effect.project_id));
    row.summary.archived = true;
    const std::string operation = prepared.operation_id.to_string();
    const std::int64_t changed = TRY(
        run(db,
            "UPDATE projects\n"
            "SET archived_at = ?2, archived_operation_id = ?3, projection_json = ?4\n"
            "WHERE project_id = ?1 AND archived_at IS NULL",
            effect.project_id.to_string(), column_time(now), operation, to_json_text(row.summary)));
    // The project was found above, so no changed row means it was already archived. Archiving
    // twice is refused, and the first time and operation id stay as they were.
    if (changed != 1) return refuse(Code::InvalidStateTransition);
    auto back = TRY(stored(read_project_row(db, effect.project_id)));
    // Checks the flag and both columns against this very operation, since an archived flag alone
    // could come from an earlier one.
    if (!back || !back->summary.archived || back->archived_at != now ||
        back->archived_operation_id != operation) {
      return failed(StoreFailure::Invalid);
    }
    const p::ProjectSelectionProjection selection = TRY(current_selection(db));
    return p::Evidence{p::ProjectArchivedEvidence{
        evidence_id, prepared.operation_id, prepared.effect_id, now, back->summary, selection}};
  }

  // The reverse of archiving: the flag is cleared and both columns go back to NULL together. A
  // project that isn't archived matches no row and is refused.
  std::expected<p::Evidence, WriteFailure> operator()(const p::RestoreProjectEffect& effect) const {
    ProjectRow row = TRY(existing_project(db, effect.project_id));
    row.summary.archived = false;
    const std::int64_t changed =
        TRY(run(db,
                "UPDATE projects\n"
                "SET archived_at = NULL, archived_operation_id = NULL, projection_json = ?2\n"
                "WHERE project_id = ?1 AND archived_at IS NOT NULL",
                effect.project_id.to_string(), to_json_text(row.summary)));
    if (changed != 1) return refuse(Code::InvalidStateTransition);
    auto back = TRY(stored(read_project_row(db, effect.project_id)));
    // A leftover in the flag or in either column means the restore is only partly visible, so no
    // evidence is given.
    if (!back || back->summary.archived || back->archived_at || back->archived_operation_id) {
      return failed(StoreFailure::Invalid);
    }
    const p::ProjectSelectionProjection selection = TRY(current_selection(db));
    return p::Evidence{p::ProjectRestoredEvidence{
        evidence_id, prepared.operation_id, prepared.effect_id, now, back->summary, selection}};
  }

  // std::visit needs a callable for each alternative of the effect, so this overload must exist
  // even though it just refuses.
  std::expected<p::Evidence, WriteFailure> operator()(const p::ExportProjectEffect&) const {
    // An export writes a file, not the store.
    return refuse(Code::EffectMismatch);
  }
};

}  // namespace

// The effect passed here is the one carried out, while prepared supplies the operation and effect
// ids written to rows and evidence. The two are not compared here, so the caller must pass a
// matching pair.
std::expected<p::Evidence, WriteFailure> materialize(Connection& db,
                                                     const c::PreparedEffect& prepared,
                                                     const p::Effect& effect,
                                                     const c::EvidenceId& evidence_id,
                                                     c::Timestamp now) {
  return std::visit(Writer{db, prepared, evidence_id, now}, effect.v);
}

// Moves the portfolio version for a write that depends on a project but doesn't change the
// selection. Going from 5 to 6 leaves selected_project_id and selected_at as they were and adds no
// row to project_selections.
std::expected<void, WriteFailure> commit_dependent_write(Connection& db, const c::Uuid& project_id,
                                                         std::uint64_t expected,
                                                         std::uint64_t committed) {
  if (!version_rule(expected, committed)) return refuse(Code::EffectMismatch);
  if (TRY(stored(read_portfolio_state(db))).version != expected) {
    return refuse(Code::VersionConflict);
  }
  TRY(existing_project(db, project_id));
  const std::int64_t changed =
      TRY(run(db,
              "UPDATE project_portfolio\n"
              "SET version = ?2\n"
              "WHERE singleton = 1 AND version = ?1",
              static_cast<std::int64_t>(expected), static_cast<std::int64_t>(committed)));
  // The version was compared above, but the UPDATE compares it again, so the step is taken from
  // the expected version or not at all.
  if (changed != 1) return refuse(Code::VersionConflict);
  return {};
}

// Checks afterwards that a dependent write could have taken place, without writing anything.
// Failures are plain StoreFailure values here, as there is no operation to refuse.
std::expected<void, StoreFailure> verify_dependent_write(Connection& db, const c::Uuid& project_id,
                                                         std::uint64_t expected,
                                                         std::uint64_t committed) {
  if (!version_rule(expected, committed) || !TRY(read_project_row(db, project_id))) {
    return std::unexpected(StoreFailure::Invalid);
  }
  // Later writes may have moved the version further, so a higher one is accepted: for a committed
  // version of 6, a portfolio at 6 or 9 passes and one at 5 fails.
  if (TRY(read_portfolio_state(db)).version < committed) {
    return std::unexpected(StoreFailure::Invalid);
  }
  return {};
}

}  // namespace kova::project_storage
