// The start-up check of the project tables against the journal.
#include <array>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/base/try.h"
#include "kova/project_storage/reads.h"
#include "kova/project_storage/rows.h"
#include "kova/project_storage/verify.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::project_storage {
namespace {

namespace c = kova::contracts;
using sql::mapped;

// The tables looked for before a check queries any of them. A store with none of the three passes,
// while one with only some of them is `Invalid` through `count_present_tables`.
constexpr std::array<std::string_view, 3> kPortfolio = {"projects", "project_selections",
                                                        "project_portfolio"};

std::unexpected<StoreFailure> refused() {
  return std::unexpected(StoreFailure::Invalid);
}

// Turns a condition into a result that TRY can return early on, so a broken rule ends the whole
// check with `Invalid`. The argument is evaluated before the call, so conditions that look through
// an iterator, pointer or optional must test it first within the same `&&` chain.
std::expected<void, StoreFailure> holds(bool condition) {
  if (!condition) return refused();
  return {};
}

// The journal row's effect and evidence, read and bound to each other; the
// evidence must be there.
struct Operation {
  c::PreparedEffect prepared;
  c::Evidence evidence;
};

// Both texts must decode and `check_evidence_binding` must accept them together before any caller
// compares fields. An operation without evidence is refused here, so a table row that names such
// an operation fails its check. The replay skips those journal rows itself before calling.
std::expected<Operation, StoreFailure> agreeing_operation(
    std::string_view effect_json, const std::optional<std::string>& evidence_json) {
  c::PreparedEffect prepared = TRY(read_prepared_json(effect_json));
  if (!evidence_json) return refused();
  c::Evidence evidence = TRY(read_evidence_json(*evidence_json));
  TRY(check_evidence_binding(prepared, evidence));
  return Operation{std::move(prepared), std::move(evidence)};
}

// The project effect and evidence of the named kinds, else none.
template <class Effect, class Evidence>
std::optional<std::pair<const Effect*, const Evidence*>> project_pair(const Operation& operation) {
  const auto* effect = operation.prepared.effect.as<p::Effect>();
  const auto* evidence = operation.evidence.as<p::Evidence>();
  if (effect == nullptr || evidence == nullptr) return std::nullopt;
  const auto* typed_effect = std::get_if<Effect>(&effect->v);
  const auto* typed_evidence = std::get_if<Evidence>(&evidence->v);
  if (typed_effect == nullptr || typed_evidence == nullptr) return std::nullopt;
  return std::pair{typed_effect, typed_evidence};
}

// What the journal says a project should look like after the operations replayed so far. The
// archive time and operation are set and cleared together with an archive or a restore, so that
// they can be compared directly with the two archive columns.
struct ReplayEntry {
  std::string name;
  bool archived = false;
  std::optional<c::Timestamp> archived_at;
  std::optional<std::string> archived_operation;
};

}  // namespace

// Shows that the portfolio version is accounted for by the writes that raised it. Each selection
// and each draft holds the version it committed, so for versions from 1 up the count, the distinct
// count and the highest must all equal the portfolio's version. Versions 1, 2, 3 give 3, 3, 3 and
// pass at version 3; 1, 2, 4 give 3, 3, 4 and fail for the gap; 1, 2, 2 give 3, 2, 2 and fail for
// the duplicate.
std::expected<void, StoreFailure> verify_portfolio_state(Connection& db) {
  const PortfolioState state = TRY(read_portfolio_state(db));
  // The drafts table belongs to another domain and may not exist in this store. Its presence is
  // asked first because preparing a statement that names a missing table fails in SQLite.
  sql::Statement drafts =
      TRY(mapped(db.prepare("SELECT EXISTS(\n"
                            "SELECT 1 FROM sqlite_schema\n"
                            "WHERE type = 'table' AND name = 'automation_drafts'\n"
                            ")")));
  TRY(mapped(drafts.step_row()));
  const bool with_drafts = TRY(mapped(drafts.column_int64(0))) != 0;
  // `UNION ALL` keeps duplicates, so a version taken by both a selection and a draft is counted
  // twice and shows up as a difference from the distinct count; a plain `UNION` would merge the
  // two and hide it. `COALESCE` turns the null maximum of empty tables into 0, which matches a
  // portfolio that still stands at version 0.
  sql::Statement counted = TRY(mapped(db.prepare(
      with_drafts ? "SELECT COUNT(*), COUNT(DISTINCT version), COALESCE(MAX(version), 0)\n"
                    "FROM (\n"
                    "SELECT version FROM project_selections\n"
                    "UNION ALL\n"
                    "SELECT portfolio_version AS version FROM automation_drafts\n"
                    ")"
                  : "SELECT COUNT(*), COUNT(DISTINCT version), COALESCE(MAX(version), 0)\n"
                    "FROM project_selections")));
  TRY(mapped(counted.step_row()));
  const std::int64_t count = TRY(mapped(counted.column_int64(0)));
  const std::int64_t distinct = TRY(mapped(counted.column_int64(1)));
  const std::int64_t highest = TRY(mapped(counted.column_int64(2)));
  TRY(holds(count == distinct && count == highest &&
            static_cast<std::uint64_t>(count) == state.version));
  if (state.version == 0) return holds(!state.selection.has_value());
  // The newest selection may lie below the portfolio's version, since a draft raises the version
  // without selecting. With selections at 1 and 3 and drafts at 2 and 4, the portfolio stands at 4
  // and must name the selection written at 3.
  const auto latest = TRY(read_selection_in_force(db, state.version));
  return holds(latest && state.selection && latest->project_id == state.selection->project_id &&
               latest->selected_at == state.selection->selected_at);
}

// Ties each project row to the operation that created it. Only the identifier and the creation
// time are compared with the evidence, because a later rename, archive or restore rewrites the
// summary; the name and archive state are left to `replay_lifecycle`.
std::expected<void, StoreFailure> verify_project_rows(Connection& db) {
  sql::Statement rows = TRY(mapped(
      db.prepare("SELECT project.project_id, project.create_operation_id, project.created_at,\n"
                 "project.projection_json, operation.effect_json, operation.evidence_json\n"
                 "FROM projects AS project\n"
                 "JOIN operation_journal AS operation\n"
                 "ON operation.operation_id = project.create_operation_id\n"
                 "ORDER BY project.project_id")));
  while (TRY(mapped(rows.step()))) {
    const std::string project_id = TRY(mapped(rows.column_text(0)));
    const std::string created_by = TRY(mapped(rows.column_text(1)));
    const std::string created_at = TRY(mapped(rows.column_text(2)));
    const std::string projection = TRY(mapped(rows.column_text(3)));
    const std::string effect_json = TRY(mapped(rows.column_text(4)));
    const auto evidence_json = TRY(mapped(rows.column_optional_text(5)));
    const p::ProjectSummary summary = TRY(read_summary_json(projection));
    const Operation operation = TRY(agreeing_operation(effect_json, evidence_json));
    const auto pair = project_pair<p::CreateProjectEffect, p::ProjectCreatedEvidence>(operation);
    // `created_at` is compared as text after `column_time` formats the summary's time, so a column
    // that means the same instant in another spelling, such as one ending in "Z", is refused. The
    // pair is tested first, as the later terms read through it.
    TRY(holds(pair.has_value() && project_id == summary.project_id.to_string() &&
              created_by == operation.prepared.operation_id.to_string() &&
              created_at == column_time(summary.created_at) &&
              pair->first->project_id == summary.project_id &&
              pair->second->project.project_id == summary.project_id &&
              pair->second->project.created_at == summary.created_at));
  }
  return {};
}

// A selection row comes from either of two operations, as creating a project also selects it. In
// both cases the projection must equal the one the evidence reports in full, not just in its
// identifiers.
std::expected<void, StoreFailure> verify_selection_rows(Connection& db) {
  sql::Statement rows = TRY(
      mapped(db.prepare("SELECT selection.operation_id, selection.version, selection.project_id,\n"
                        "selection.selected_at, selection.projection_json,\n"
                        "operation.effect_json, operation.evidence_json\n"
                        "FROM project_selections AS selection\n"
                        "JOIN operation_journal AS operation\n"
                        "ON operation.operation_id = selection.operation_id\n"
                        "ORDER BY selection.version")));
  while (TRY(mapped(rows.step()))) {
    const std::string operation_id = TRY(mapped(rows.column_text(0)));
    const std::int64_t version = TRY(mapped(rows.column_int64(1)));
    const std::string project_id = TRY(mapped(rows.column_text(2)));
    const std::string selected_at = TRY(mapped(rows.column_text(3)));
    const std::string projection = TRY(mapped(rows.column_text(4)));
    const std::string effect_json = TRY(mapped(rows.column_text(5)));
    const auto evidence_json = TRY(mapped(rows.column_optional_text(6)));
    const p::ProjectSelectionProjection selection = TRY(read_selection_json(projection));
    const Operation operation = TRY(agreeing_operation(effect_json, evidence_json));
    // Stays null when the operation is neither a create nor a select, and the check below then
    // refuses the row.
    const p::ProjectSelectionProjection* reported = nullptr;
    if (auto created = project_pair<p::CreateProjectEffect, p::ProjectCreatedEvidence>(operation)) {
      reported = &created->second->selection;
    } else if (auto selected =
                   project_pair<p::SelectProjectEffect, p::ProjectSelectedEvidence>(operation)) {
      reported = &selected->second->selection;
    }
    // The sign is tested before the cast: a stored -1 would otherwise turn into 2^64 - 1. The null
    // test comes first because `*reported` is read last.
    TRY(holds(reported != nullptr && operation_id == operation.prepared.operation_id.to_string() &&
              version >= 0 && static_cast<std::uint64_t>(version) == selection.version &&
              project_id == selection.project_id.to_string() &&
              selected_at == column_time(selection.selected_at) && *reported == selection));
  }
  return {};
}

namespace {

// Each record row with the journal row that `join_column` names.
template <class Check>
std::expected<void, StoreFailure> each_record(Connection& db, std::string_view statement_text,
                                              Check&& check) {
  sql::Statement rows = TRY(mapped(db.prepare(statement_text)));
  while (TRY(mapped(rows.step()))) {
    const std::string record_id = TRY(mapped(rows.column_text(0)));
    const std::string project_id = TRY(mapped(rows.column_text(1)));
    const std::string kind = TRY(mapped(rows.column_text(2)));
    const std::string created_at = TRY(mapped(rows.column_text(3)));
    const auto resolved_at = TRY(mapped(rows.column_optional_text(4)));
    const std::string projection = TRY(mapped(rows.column_text(5)));
    const std::string effect_json = TRY(mapped(rows.column_text(6)));
    const auto evidence_json = TRY(mapped(rows.column_optional_text(7)));
    const p::ProjectRecordProjection record =
        TRY(decode_record_row(record_id, project_id, kind, created_at, resolved_at, projection));
    const Operation operation = TRY(agreeing_operation(effect_json, evidence_json));
    TRY(holds(check(record, operation)));
  }
  return {};
}

}  // namespace

// Compares the record with both the create effect and its evidence, so that all three agree on the
// identifiers, kind, title and due time. The creation time is compared with the evidence alone.
// State and resolution are left out, since resolving the record later changes them while this
// evidence stays as it was.
std::expected<void, StoreFailure> verify_record_create_rows(Connection& db) {
  return each_record(
      db,
      "SELECT record.record_id, record.project_id, record.kind,\n"
      "record.created_at, record.resolved_at, record.projection_json,\n"
      "operation.effect_json, operation.evidence_json\n"
      "FROM project_records AS record\n"
      "JOIN operation_journal AS operation\n"
      "ON operation.operation_id = record.create_operation_id\n"
      "ORDER BY record.record_id",
      [](const p::ProjectRecordProjection& record, const Operation& operation) {
        const auto pair =
            project_pair<p::CreateProjectRecordEffect, p::ProjectRecordCreatedEvidence>(operation);
        if (!pair) return false;
        const auto& effect = *pair->first;
        const auto& claimed = pair->second->record;
        return effect.record_id == record.record_id && effect.project_id == record.project_id &&
               effect.kind == record.kind && effect.title == record.title &&
               effect.due_at == record.due_at && claimed.record_id == record.record_id &&
               claimed.project_id == record.project_id && claimed.kind == record.kind &&
               claimed.title == record.title && claimed.due_at == record.due_at &&
               claimed.created_at == record.created_at;
      });
}

// Unlike after a creation, the whole record must equal the one in the evidence, including its
// state and resolution time. Records not yet resolved have a null operation and are left out by
// the query.
std::expected<void, StoreFailure> verify_record_resolve_rows(Connection& db) {
  return each_record(
      db,
      "SELECT record.record_id, record.project_id, record.kind,\n"
      "record.created_at, record.resolved_at, record.projection_json,\n"
      "operation.effect_json, operation.evidence_json\n"
      "FROM project_records AS record\n"
      "JOIN operation_journal AS operation\n"
      "ON operation.operation_id = record.resolve_operation_id\n"
      "WHERE record.resolve_operation_id IS NOT NULL\n"
      "ORDER BY record.record_id",
      [](const p::ProjectRecordProjection& record, const Operation& operation) {
        const auto pair =
            project_pair<p::ResolveProjectRecordEffect, p::ProjectRecordResolvedEvidence>(
                operation);
        return pair && pair->first->record_id == record.record_id &&
               record.state == p::ProjectRecordState::Resolved && pair->second->record == record;
      });
}

namespace {

// Whether the projects table has both archive columns (true), neither
// (false, a schema before them: nothing to replay against), else Invalid.
std::expected<bool, StoreFailure> has_archive_columns(Connection& db) {
  sql::Statement columns =
      TRY(mapped(db.prepare("SELECT COUNT(*) FROM pragma_table_info('projects')\n"
                            "WHERE name IN ('archived_at', 'archived_operation_id')")));
  TRY(mapped(columns.step_row()));
  const std::int64_t count = TRY(mapped(columns.column_int64(0)));
  if (count == 0) return false;
  if (count != 2) return refused();
  return true;
}

// The journal's project operations (`journal`, in rowid order) replayed
// against the projects table.
std::expected<void, StoreFailure> replay_lifecycle(Connection& db,
                                                   std::span<const LifecycleRow> journal) {
  std::map<c::Uuid, ReplayEntry> replay;
  for (const auto& [effect_json, evidence_json] : journal) {
    // An operation without evidence does not count as a change to the tables, so it is passed over
    // here instead of being refused.
    if (!evidence_json) continue;
    const Operation operation = TRY(agreeing_operation(effect_json, evidence_json));
    if (auto created = project_pair<p::CreateProjectEffect, p::ProjectCreatedEvidence>(operation)) {
      const p::ProjectSummary& project = created->second->project;
      TRY(holds(created->first->project_id == project.project_id));
      // The entry starts from the evidence's name and archive flag, with no archive time or
      // operation.
      replay[project.project_id] = ReplayEntry{project.name.str(), project.archived, {}, {}};
    } else if (auto renamed =
                   project_pair<p::RenameProjectEffect, p::ProjectRenamedEvidence>(operation)) {
      const auto entry = replay.find(renamed->first->project_id);
      TRY(holds(entry != replay.end()));
      // Only the name is taken over, so the replayed archive state carries on through a rename.
      entry->second.name = renamed->second->project.name.str();
    } else if (auto archived =
                   project_pair<p::ArchiveProjectEffect, p::ProjectArchivedEvidence>(operation)) {
      const auto entry = replay.find(archived->first->project_id);
      TRY(holds(archived->second->project.archived && entry != replay.end()));
      // The observation time and the operation's identifier are what the two archive columns must
      // hold. Archived by one operation, restored, then archived by a second, the project must
      // name the second.
      entry->second.archived = true;
      entry->second.archived_at = archived->second->observed_at;
      entry->second.archived_operation = operation.prepared.operation_id.to_string();
    } else if (auto restored =
                   project_pair<p::RestoreProjectEffect, p::ProjectRestoredEvidence>(operation)) {
      const auto entry = replay.find(restored->first->project_id);
      TRY(holds(!restored->second->project.archived && entry != replay.end()));
      // Clearing all three fields together matches a row whose archive columns are both null
      // again.
      entry->second.archived = false;
      entry->second.archived_at.reset();
      entry->second.archived_operation.reset();
    }
  }
  sql::Statement rows =
      TRY(mapped(db.prepare("SELECT project_id, created_at, archived_at, archived_operation_id, "
                            "projection_json\n"
                            "FROM projects\n"
                            "ORDER BY project_id")));
  while (TRY(mapped(rows.step()))) {
    const std::string project_id = TRY(mapped(rows.column_text(0)));
    const std::string created_at = TRY(mapped(rows.column_text(1)));
    const auto archived_text = TRY(mapped(rows.column_optional_text(2)));
    const auto archived_by = TRY(mapped(rows.column_optional_text(3)));
    const std::string projection = TRY(mapped(rows.column_text(4)));
    const p::ProjectSummary summary = TRY(read_summary_json(projection));
    std::optional<c::Timestamp> archived_at;
    if (archived_text) archived_at = TRY(parse_timestamp(*archived_text));
    const auto parsed_id = c::Uuid::parse_canonical(project_id);
    // The summary's flag and both archive columns must agree: all set or all clear. A row with an
    // archive time but no archiving operation fails here, before the journal's view is consulted.
    TRY(holds(parsed_id && project_id == summary.project_id.to_string() &&
              created_at == column_time(summary.created_at) &&
              summary.archived == archived_at.has_value() &&
              summary.archived == archived_by.has_value()));
    // A project row without a replayed create has no entry and is refused. Otherwise the name,
    // flag, time and operation must all equal what the replay ended with.
    const auto entry = replay.find(summary.project_id);
    TRY(holds(entry != replay.end() && entry->second.name == summary.name.str() &&
              entry->second.archived == summary.archived &&
              entry->second.archived_at == archived_at &&
              entry->second.archived_operation == archived_by));
  }
  return {};
}

}  // namespace

// Lets a caller that already walks the journal gather the same rows as the query in
// `verify_project_lifecycle`. It is only a first choice on the text: the pattern may match
// anywhere in it, and `replay_lifecycle` later decides by the decoded type, leaving a row of any
// other kind without effect.
bool lifecycle_candidate(std::string_view effect_json) noexcept {
  // As SQLite's LIKE reads the patterns: the text up to its first NUL, ASCII
  // letters in either case, every other byte as it is (no byte of a
  // multi-byte character is one of the patterns').
  const std::string_view text = effect_json.substr(0, effect_json.find('\0'));
  // Only the text is folded, so the patterns passed below must be written in lower case to match
  // at all.
  const auto fold = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  // Each pattern has its colon after its first six bytes: only where a
  // colon stands is the rest compared.
  constexpr std::size_t kColonAt = 6;
  const auto holds = [&text, &fold](std::string_view pattern) {
    // The search starts at byte 6, so `colon - kColonAt` cannot fall below zero. In
    // `{"kind":"projectCreate"}` the first colon is at 7, so the comparison starts at 1, on the
    // quote before `kind`.
    for (std::size_t colon = text.find(':', kColonAt); colon != std::string_view::npos;
         colon = text.find(':', colon + 1)) {
      const std::size_t start = colon - kColonAt;
      // Later colons leave an even shorter rest, so the search can stop here instead of trying
      // them.
      if (text.size() - start < pattern.size()) return false;
      bool same = true;
      for (std::size_t i = 0; same && i < pattern.size(); ++i) {
        same = fold(text[start + i]) == pattern[i];
      }
      if (same) return true;
    }
    return false;
  };
  // Each of the four longer patterns begins with this one, so a text without it is turned away
  // after one scan. The closing quote in the longer ones keeps a kind that merely starts with the
  // same word from matching.
  if (!holds(R"("kind":"project)")) return false;
  return holds(R"("kind":"projectcreate")") || holds(R"("kind":"projectrename")") ||
         holds(R"("kind":"projectarchive")") || holds(R"("kind":"projectrestore")");
}

std::expected<void, StoreFailure> verify_project_lifecycle(Connection& db) {
  // Without the archive columns the replay's query on `projects` could not be prepared, so an
  // older table passes here.
  if (!TRY(has_archive_columns(db))) return {};
  // The rows are copied out, and the inner block ends the journal statement before the replay
  // prepares its own.
  std::vector<LifecycleRow> journal;
  {
    // Each of the four patterns holds the first one's text, so the first
    // picks the same rows while scanning the other operations' texts once
    // instead of four times.
    sql::Statement rows =
        TRY(mapped(db.prepare("SELECT effect_json, evidence_json FROM operation_journal\n"
                              "WHERE effect_json LIKE ?5\n"
                              "AND (effect_json LIKE ?1\n"
                              "OR effect_json LIKE ?2\n"
                              "OR effect_json LIKE ?3\n"
                              "OR effect_json LIKE ?4)\n"
                              "ORDER BY rowid")));
    // The values bind by position, so the broad pattern must stay last to reach `?5`. A kind added
    // here needs the same pattern in `lifecycle_candidate` and a branch in `replay_lifecycle`.
    TRY(mapped(rows.bind(std::string_view("%\"kind\":\"projectCreate\"%"),
                         std::string_view("%\"kind\":\"projectRename\"%"),
                         std::string_view("%\"kind\":\"projectArchive\"%"),
                         std::string_view("%\"kind\":\"projectRestore\"%"),
                         std::string_view("%\"kind\":\"project%"))));
    while (TRY(mapped(rows.step()))) {
      journal.emplace_back(TRY(mapped(rows.column_text(0))),
                           TRY(mapped(rows.column_optional_text(1))));
    }
  }
  return replay_lifecycle(db, journal);
}

// Does the table and column checks itself, since the journal arrives ready-made and neither
// `verify_semantic_lifecycle` nor `verify_project_lifecycle` has run. An incomplete or reordered
// `journal` makes the replay refuse a sound store.
std::expected<void, StoreFailure> verify_project_lifecycle_of(
    Connection& db, std::span<const LifecycleRow> journal) {
  if (TRY(count_present_tables(db, kPortfolio)) == TablesPresent::None) return {};
  if (!TRY(has_archive_columns(db))) return {};
  return replay_lifecycle(db, journal);
}

std::expected<void, StoreFailure> verify_semantic_lifecycle(Connection& db) {
  if (TRY(count_present_tables(db, kPortfolio)) == TablesPresent::None) return {};
  return verify_project_lifecycle(db);
}

std::expected<void, StoreFailure> verify_semantic_before_lifecycle(Connection& db) {
  if (TRY(count_present_tables(db, kPortfolio)) == TablesPresent::None) return {};
  TRY(verify_portfolio_state(db));
  TRY(verify_project_rows(db));
  TRY(verify_selection_rows(db));
  constexpr std::array<std::string_view, 1> kRecords = {"project_records"};
  // Record rows are checked only where their table exists, as it comes with migration 18, later
  // than the three portfolio tables.
  if (TRY(count_present_tables(db, kRecords)) == TablesPresent::All) {
    TRY(verify_record_create_rows(db));
    TRY(verify_record_resolve_rows(db));
  }
  return {};
}

std::expected<void, StoreFailure> verify_semantic(Connection& db) {
  // The row checks run first, so a failure there ends the check before the journal is read for the
  // replay.
  TRY(verify_semantic_before_lifecycle(db));
  return verify_semantic_lifecycle(db);
}

}  // namespace kova::project_storage
