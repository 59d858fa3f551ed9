#include "kova/store/integrity.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "journal_internal.h"
#include "kova/base/try.h"
#include "kova/core/domain_registry.h"
#include "kova/meeting_storage/schema.h"
#include "kova/project_storage/schema.h"
#include "kova/sql/connection.h"
#include "kova/sql/schema.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/store/effects.h"
#include "kova/store/journal_columns.h"
#include "kova/store/journal_record.h"
#include "kova/store/knowledge_memory.h"
#include "kova/store/sync.h"
#include "kova/work_storage/schema.h"
#include "store_sql.h"

namespace kova::store {
namespace {

using sql::mapped;
using sql::Statement;

std::expected<void, StoreFailure> refuse_if_any(Connection& db, const std::string& query) {
  Statement statement = TRY(mapped(db.prepare(query)));
  TRY(mapped(statement.step_row()));
  if (TRY(mapped(statement.column_int64(0))) != 0) return std::unexpected(StoreFailure::Invalid);
  return {};
}

std::expected<void, StoreFailure> verify_current_records(Connection& db) {
  return verify_operation_records(db, DecoderMode::Current);
}

// Each draft is checked against its operation and project with the draft
// reader; until it is built, the table must be empty.
std::expected<void, StoreFailure> verify_automation_drafts(Connection& db) {
  const std::string_view tables[] = {"automation_drafts"};
  return sql::require_empty_tables(db, tables);
}

constexpr std::array<SemanticCheck, 8> kSemanticChecks = {{
    {"sync log", sync::verify_sync_log},
    {"journal shapes", verify_journal_shapes},
    {"journal records", verify_current_records},
    {"knowledge tables", knowledge_memory::verify_domain_tables},
    {"projects", project_storage::verify_semantic},
    {"people and meetings", meeting_storage::verify_semantic},
    {"work memory", work_storage::memory::verify_semantic},
    {"automation drafts", verify_automation_drafts},
}};

}  // namespace

std::expected<void, StoreFailure> startup_quick_check(Connection& db) {
  Statement quick = TRY(mapped(db.prepare("PRAGMA quick_check")));
  int rows = 0;
  bool ok = false;
  while (TRY(mapped(quick.step()))) {
    ++rows;
    ok = TRY(mapped(quick.column_text(0))) == "ok";
  }
  if (rows != 1 || !ok) return std::unexpected(StoreFailure::Invalid);
  Statement foreign = TRY(mapped(db.prepare("PRAGMA foreign_key_check")));
  if (TRY(mapped(foreign.step()))) return std::unexpected(StoreFailure::Invalid);
  return {};
}

std::span<const SemanticCheck> semantic_checks() {
  return kSemanticChecks;
}

std::expected<void, StoreFailure> run_semantic_checks(Connection& db,
                                                      std::span<const SemanticCheck> checks) {
  for (const SemanticCheck& check : checks) TRY(check.check(db));
  return {};
}

std::expected<void, StoreFailure> startup_semantic_checks(Connection& db) {
  // Outside a transaction (the open path) the checks read one snapshot under
  // one read transaction, rather than taking and dropping the file's read
  // lock for every statement they run; inside one (a migration run) they
  // read the caller's.
  std::optional<sql::Transaction> snapshot;
  if (!db.in_transaction()) {
    snapshot.emplace(TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Deferred))));
  }
  // The records of remembered episodes that were deleted since ask for the
  // latest deletion: one pass over the journal answers them all.
  const knowledge_memory::DeletionScan deletions(db);
  TRY(run_semantic_checks(db, semantic_checks()));
  // Then the tables of the registered modules, in the order of the domains.
  for (std::size_t index = 0; index < contracts::kContractDomainCount; ++index) {
    const DomainTables* tables =
        core::domain_module(static_cast<contracts::ContractDomain>(index)).store_tables;
    if (tables != nullptr && tables->check_tables != nullptr) TRY(tables->check_tables(db));
  }
  if (snapshot) TRY(mapped(snapshot->commit()));
  return {};
}

std::expected<void, StoreFailure> verify_journal_shapes(Connection& db) {
  static const std::string query =
      "SELECT EXISTS (SELECT 1 FROM operation_journal WHERE NOT coalesce((\n  " +
      schema_sql::journal_shape("") + "\n), 0))";
  return refuse_if_any(db, query);
}

std::expected<void, StoreFailure> verify_legacy_journal_shapes(Connection& db) {
  static const std::string query =
      "SELECT EXISTS (SELECT 1 FROM operation_journal WHERE NOT coalesce((\n  " +
      schema_sql::legacy_journal_shape("") + "\n), 0))";
  return refuse_if_any(db, query);
}

std::expected<void, StoreFailure> verify_operation_records(Connection& db, DecoderMode mode) {
  static const std::string query = "SELECT " + std::string(journal::kRowColumns) +
                                   " FROM operation_journal ORDER BY operation_id";
  Statement rows = TRY(mapped(db.prepare(query)));
  while (TRY(mapped(rows.step()))) {
    const journal::RowColumns row = TRY(journal::read_row_columns(rows));
    const auto operation_id = contracts::Uuid::parse_canonical(row.operation_id);
    if (!operation_id) return std::unexpected(StoreFailure::Invalid);
    if (mode == DecoderMode::Legacy) {
      const auto record =
          TRY(journal::decode_legacy_row(row, *operation_id, journal::system_core()));
      TRY(journal::check_legacy_binding(db, record));
    } else {
      const auto record = TRY(journal::decode_row(row, *operation_id, journal::system_core()));
      TRY(journal::check_domain_binding(db, record));
    }
  }
  return {};
}

std::expected<void, StoreFailure> verify_legacy_records(Connection& db) {
  // The journal of versions 1 and 2 has neither the intent nor the
  // confirmation column: the empty text and NULL stand in for them.
  Statement rows = TRY(mapped(db.prepare(
      "SELECT journal.operation_id, '', journal.plan_json, journal.effect_json, journal.state, "
      "NULL, journal.claim_token, journal.evidence_json, journal.receipt_json, "
      "journal.projection_json, journal.claimed_at, journal.observed_at, journal.terminal_at, "
      "task.operation_id, task.projection_json FROM operation_journal AS journal LEFT JOIN tasks "
      "AS task ON task.operation_id = journal.operation_id ORDER BY journal.operation_id")));
  while (TRY(mapped(rows.step()))) {
    const journal::RowColumns row = TRY(journal::read_row_columns(rows));
    const auto operation_id = contracts::Uuid::parse_canonical(row.operation_id);
    if (!operation_id) return std::unexpected(StoreFailure::Invalid);
    const auto record = TRY(journal::decode_legacy_row(row, *operation_id, journal::system_core()));
    TRY(journal::check_legacy_binding(db, record));
    // A creation's evidence has its task row; an operation without evidence none.
    const auto task_operation = TRY(mapped(rows.column_optional_text(13)));
    const bool task_json = !TRY(mapped(rows.column_is_null(14)));
    if (row.evidence_json) {
      if (task_operation != row.operation_id || !task_json) {
        return std::unexpected(StoreFailure::Invalid);
      }
    } else if (task_operation || task_json) {
      return std::unexpected(StoreFailure::Invalid);
    }
  }
  return {};
}

std::expected<void, StoreFailure> store_evidence_check(std::string_view plan_json,
                                                       std::string_view effect_json,
                                                       std::string_view evidence_json) {
  const auto plan = TRY(journal::read_column<contracts::Plan>(plan_json));
  const auto prepared = TRY(journal::read_column<contracts::PreparedEffect>(effect_json));
  const auto evidence = TRY(journal::read_column<contracts::Evidence>(evidence_json));
  const bool belongs = journal::effect_belongs_to_plan(journal::system_core(), plan, prepared) &&
                       evidence.operation_id() == prepared.operation_id &&
                       evidence.effect_id() == prepared.effect_id &&
                       prepared.effect.matches_evidence(evidence);
  if (!belongs) return std::unexpected(StoreFailure::Invalid);
  return {};
}

}  // namespace kova::store
