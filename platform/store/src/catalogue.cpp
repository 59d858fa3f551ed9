// The migration catalogue: every entry's name, frozen SQL and hooks.

#include <array>

#include "kova/base/hex.h"
#include "kova/base/try.h"
#include "kova/code_storage/schema.h"
#include "kova/conversation_storage/schema.h"
#include "kova/files_storage/schema.h"
#include "kova/meeting_storage/schema.h"
#include "kova/memory_storage/schema.h"
#include "kova/project_storage/schema.h"
#include "kova/routine_storage/schema.h"
#include "kova/sql/connection.h"
#include "kova/sql/index.h"
#include "kova/sql/schema.h"
#include "kova/store/integrity.h"
#include "kova/store/journal_columns.h"
#include "kova/store/migration.h"
#include "kova/store/schema_fingerprint.h"
#include "kova/task_schema/current_row.h"
#include "kova/task_schema/delivery.h"
#include "kova/task_schema/schema.h"
#include "kova/work_storage/schema.h"
#include "platform_index.h"
#include "store_sql.h"
#include "sync_backfill.h"

namespace kova::store {
namespace {

// A domain hook that needs only the connection.
template <std::expected<void, StoreFailure> (*Check)(Connection&)>
std::expected<void, StoreFailure> on_connection(Connection& db, const MigrationContext&) {
  // The check is a template argument, so each use in the table becomes an ordinary function with
  // the same two parameters as the hand-written hooks; the context is dropped here.
  return Check(db);
}

// The domains' own check of the data migration `Version` leaves.
template <std::uint32_t Version>
std::expected<void, StoreFailure> domain_data(Connection& db, const MigrationContext&) {
  return verify_domain_data(db, Version);
}

// Data check of entries 1 and 2. The journal's shapes come first, then its records, then the
// domains' data for `Version`, and the first failure ends the check.
template <std::uint32_t Version>
std::expected<void, StoreFailure> verify_wave_one_data(Connection& db, const MigrationContext&) {
  TRY(verify_legacy_journal_shapes(db));
  TRY(verify_legacy_records(db));
  return verify_domain_data(db, Version);
}

// At version 3 the journal's shapes go through the ordinary check while its records are still
// decoded in Legacy mode, so neither verify_wave_one_data nor domain_data would do. The 3 is
// written out because one entry uses this function.
std::expected<void, StoreFailure> verify_confirmation_data(Connection& db,
                                                           const MigrationContext&) {
  TRY(verify_journal_shapes(db));
  TRY(verify_operation_records(db, DecoderMode::Legacy));
  return verify_domain_data(db, 3);
}

// Whether the work is due depends on where the store started. A managed store coming from 1 or 2
// gives true, as does a LegacyWaveOne store at any `from_version`; a managed store starting at 0
// gives false. The task code is called in both cases and gets the answer as a flag.
std::expected<void, StoreFailure> normalize_v3(Connection& db, const MigrationContext& context) {
  const bool due = context.store_kind == StoreKind::LegacyWaveOne ||
                   (context.store_kind == StoreKind::Managed &&
                    (context.from_version == 1 || context.from_version == 2));
  return task_schema::normalize_v3_terminal_projections_frozen(db, due);
}

std::expected<void, StoreFailure> verify_knowledge_v5(Connection& db, const MigrationContext&) {
  return verify_knowledge_tables_v5(db);
}

// Migration 8 may run only over sound project tables.
std::expected<void, StoreFailure> automation_preflight(Connection& db, const MigrationContext&) {
  constexpr std::array<std::string_view, 3> kTables = {"projects", "project_selections",
                                                       "project_portfolio"};
  // The three tables must be there together: a store with none or just some of them is Invalid,
  // and verify_v6 is not reached.
  if (TRY(sql::tables_present(db, kTables)) != sql::TablePresence::All) {
    return std::unexpected(StoreFailure::Invalid);
  }
  // The same check entry 6 runs on its own result, repeated because a store may reach entry 8 in a
  // later start than the one that ran entry 6.
  return project_storage::verify_v6(db);
}

// Entry 8's own SQL is the reference, so the check holds no second description of the table that
// would have to be kept in step.
std::expected<void, StoreFailure> automation_verify(Connection& db, const MigrationContext&) {
  const std::string_view reference[] = {schema_sql::automation_agent_drafts()};
  const std::string_view tables[] = {"automation_drafts"};
  return sql::matches_reference(db, reference, tables);
}

// The context family's checks: the listed migrations replayed in memory, the
// listed tables compared byte for byte.
template <std::size_t Versions, std::size_t Tables>
std::expected<void, StoreFailure> context_compare(
    Connection& db, const std::array<std::string_view (*)(), Versions>& versions,
    const std::array<std::string_view, Tables>& tables) {
  std::array<std::string_view, Versions> reference{};
  // The functions are called in the order listed and their texts keep it. A script that alters a
  // table has to follow the one that creates it.
  for (std::size_t i = 0; i < Versions; ++i) reference[i] = versions[i]();
  return sql::matches_reference(db, reference, tables);
}

std::expected<void, StoreFailure> verify_context_v10(Connection& db, const MigrationContext&) {
  return context_compare(db, std::array{&schema_sql::context_grants},
                         std::array<std::string_view, 2>{"context_grants", "context_observations"});
}

std::expected<void, StoreFailure> verify_context_v12(Connection& db, const MigrationContext&) {
  return context_compare(db, std::array{&schema_sql::run_context_usage},
                         std::array<std::string_view, 1>{"run_context_usage"});
}

// Two scripts for one table: the reference is built by entry 12's text and then entry 13's, while
// verify_context_v12 stops at the first and describes the table before 13.
std::expected<void, StoreFailure> verify_context_v13(Connection& db, const MigrationContext&) {
  return context_compare(
      db, std::array{&schema_sql::run_context_usage, &schema_sql::run_context_usage_bounds},
      std::array<std::string_view, 1>{"run_context_usage"});
}

// The context_grants script is replayed ahead of entry 15's own, but its tables are left out of
// the comparison: this check judges web_search_claims alone.
std::expected<void, StoreFailure> verify_context_v15(Connection& db, const MigrationContext&) {
  return context_compare(db,
                         std::array{&schema_sql::context_grants, &schema_sql::web_search_claims},
                         std::array<std::string_view, 1>{"web_search_claims"});
}

// Compares context_grants and context_observations again, now against the scripts of entries 10,
// 15 and 21 together. The check of entry 10 knows just the first script, so it cannot stand in for
// this one.
std::expected<void, StoreFailure> verify_context_v21(Connection& db, const MigrationContext&) {
  return context_compare(db,
                         std::array{&schema_sql::context_grants, &schema_sql::web_search_claims,
                                    &schema_sql::context_reading_method},
                         std::array<std::string_view, 3>{"context_grants", "context_observations",
                                                         "web_search_claims"});
}

// The list grows by entry 22's script and social_metric_history. Entries 12 and 13 are not
// replayed, as run_context_usage is not among the compared tables and has its own checks.
std::expected<void, StoreFailure> verify_context_v22(Connection& db, const MigrationContext&) {
  return context_compare(
      db,
      std::array{&schema_sql::context_grants, &schema_sql::web_search_claims,
                 &schema_sql::context_reading_method, &schema_sql::social_observations},
      std::array<std::string_view, 4>{"context_grants", "context_observations", "web_search_claims",
                                      "social_metric_history"});
}

// SQLite refuses to prepare a statement that names a missing table or column, so preparing is
// enough to show that origin is there. LIMIT 0 means the text asks for no rows.
std::expected<void, StoreFailure> verify_origin_v20(Connection& db, const MigrationContext&) {
  return sql::prepares(db, "SELECT origin FROM operation_journal LIMIT 0");
}

std::expected<void, StoreFailure> verify_sync_columns(Connection& db, const MigrationContext&) {
  return sql::prepares(
      db, "SELECT change_id, entity_key, author, body, operation_id FROM sync_changes LIMIT 0");
}

std::expected<void, StoreFailure> backfill_sync(Connection& db, const MigrationContext&) {
  return backfill_sync_log(db);
}

std::expected<void, StoreFailure> backfill_index(Connection& db, const MigrationContext&) {
  return backfill_memory_index(db);
}

std::expected<void, StoreFailure> verify_index(Connection& db, const MigrationContext&) {
  return verify_platform_index(db);
}

// The recovery pages' query reads through the index of unfinished rows.
std::expected<void, StoreFailure> verify_unfinished_index(Connection& db, const MigrationContext&) {
  // The text comes from a shared function and not from a copy, so this check and the query it
  // stands for cannot drift apart.
  return sql::prepares(db, journal::unfinished_rows_sql());
}

// The search's query reads each match's key through the index by text row.
std::expected<void, StoreFailure> verify_search_rows_index(Connection& db,
                                                           const MigrationContext&) {
  return sql::prepares(db, sql::index::text_candidates_sql());
}

// The first current tasks are read through the index by creation time.
std::expected<void, StoreFailure> verify_created_index(Connection& db, const MigrationContext&) {
  return sql::prepares(db, task_schema::first_current_rows_sql());
}

// The queue and the due-watch index are as migrations 9, 27 and 35 make
// them, and the due reads prepare over them.
std::expected<void, StoreFailure> verify_due_watch_index(Connection& db, const MigrationContext&) {
  // The schema goes first, so a wrong index is reported by the check meant for it, and the three
  // statements are prepared over tables already found right.
  TRY(task_schema::verify_v35_schema(db));
  TRY(sql::prepares(db, task_schema::due_tasks_to_fire_sql()));
  TRY(sql::prepares(db, task_schema::fired_due_without_delivery_sql()));
  return sql::prepares(db, task_schema::next_due_time_sql());
}

// One entry for each version, in rising order from 1. The array's length is kLatestVersion: a
// surplus entry does not compile, but the compiler need not catch a missing one, so raise the
// constant and add the entry together.
std::array<Migration, kLatestVersion> build_catalogue() {
  constexpr Hook none = no_op_hook;
  // The data check shared by entries 5 to 35. Entries 1 to 4 name checks tied to their own version
  // number.
  constexpr Hook when_current = verify_data_when_current;
  // Fields go by position: version, name, SQL, the hook that must pass before the SQL, the hook
  // that changes data, the schema check, the data check, then two flags. The hooks have the same
  // signature, so two of them swapped would still compile. An entry that leaves the flags out
  // takes their defaults; entries 9, 34 and 35 have to write false for the first to set the
  // second, and entry 25 sets the first.
  return {{
      {1, "wave_one_baseline", schema_sql::wave_one_baseline(), none, none,
       on_connection<task_schema::verify_v1>, verify_wave_one_data<1>},
      {2, "state_shape_and_projection_fks", schema_sql::state_shape_and_projection_fks(), none,
       none, on_connection<task_schema::verify_v2_plus>, verify_wave_one_data<2>},
      {3, "durable_confirmation", schema_sql::durable_confirmation(), none, normalize_v3,
       on_connection<task_schema::verify_v2_plus>, verify_confirmation_data},
      {4, "day_task_versions", task_schema::kDayTaskVersionsSql, none,
       on_connection<task_schema::backfill_v4>, on_connection<task_schema::verify_v4_schema>,
       domain_data<4>},
      {5, "knowledge_memory_local_records", schema_sql::knowledge_memory_local_records(), none,
       none, verify_knowledge_v5, when_current},
      {6, "projects_portfolio", project_storage::kProjectsPortfolioSql, none, none,
       on_connection<project_storage::verify_v6>, when_current},
      {7, "communications_meetings_local_records", meeting_storage::kCommunicationsMeetingsSql,
       none, none, on_connection<meeting_storage::verify_presence>, when_current},
      {8, "automation_agent_drafts", schema_sql::automation_agent_drafts(), automation_preflight,
       none, automation_verify, when_current},
      {9, "reminder_deliveries", task_schema::kReminderDeliveriesSql, none, none,
       on_connection<task_schema::verify_v9_schema>, when_current, false, true},
      {10, "context_grants", schema_sql::context_grants(), none, none, verify_context_v10,
       when_current},
      {11, "workflow_runs", routine_storage::kWorkflowRunsSql, none, none,
       on_connection<routine_storage::verify_v11>, when_current},
      {12, "run_context_usage", schema_sql::run_context_usage(), none, none, verify_context_v12,
       when_current},
      {13, "run_context_usage_bounds", schema_sql::run_context_usage_bounds(), none, none,
       verify_context_v13, when_current},
      {14, "knowledge_memory_associations", memory_storage::kKnowledgeMemoryAssociationsSql, none,
       none, on_connection<memory_storage::verify_v14>, when_current},
      {15, "web_search_claims", schema_sql::web_search_claims(), none, none, verify_context_v15,
       when_current},
      {16, "discovery_index", files_storage::kDiscoveryIndexSql, none, none,
       on_connection<files_storage::verify>, when_current},
      {17, "conversation_context", conversation_storage::kConversationContextSql, none, none,
       on_connection<conversation_storage::verify_v17_schema>, when_current},
      {18, "project_records", project_storage::kProjectRecordsSql,
       on_connection<project_storage::preflight_v18>, none,
       on_connection<project_storage::verify_v18>, when_current},
      {19, "project_lifecycle", project_storage::kProjectLifecycleSql,
       on_connection<project_storage::preflight_v19>, none,
       on_connection<project_storage::verify_v19>, when_current},
      {20, "operation_origin", schema_sql::operation_origin(), none, none, verify_origin_v20,
       when_current},
      {21, "context_reading_method", schema_sql::context_reading_method(), none, none,
       verify_context_v21, when_current},
      {22, "social_observations", schema_sql::social_observations(), none, none, verify_context_v22,
       when_current},
      {23, "coding_checkpoints", code_storage::kCodingCheckpointsSql, none, none,
       on_connection<code_storage::verify_checkpoints_schema>, when_current},
      {24, "coding_queue", code_storage::kCodingQueueSql, none, none,
       on_connection<code_storage::verify_queue_schema>, when_current},
      {25, "work_memory", work_storage::work_memory_sql(), none, none,
       on_connection<work_storage::verify_schema>, when_current, true},
      {26, "work_execution_provenance", work_storage::kWorkExecutionProvenanceSql, none, none,
       on_connection<work_storage::verify_execution_schema>, when_current},
      {27, "reminder_delivery_phone_push", task_schema::kReminderDeliveryPhonePushSql, none, none,
       on_connection<task_schema::verify_v27_schema>, when_current},
      {28, "causal_sync_outbox", schema_sql::causal_sync_outbox(), none, backfill_sync,
       verify_sync_columns, when_current},
      {29, "platform_index", sql::index::kTablesSql, none, backfill_index, verify_index,
       when_current},
      {30, "work_material_keys", work_storage::material_keys_sql(), none, none,
       on_connection<work_storage::verify_material_keys>, when_current},
      {31, "search_keys", search_keys_sql(), none, none, on_connection<verify_search_keys>,
       when_current},
      {32, "journal_unfinished_index", schema_sql::journal_unfinished_index(), none, none,
       verify_unfinished_index, when_current},
      {33, "search_rows_index", sql::index::kRowsSql, none, none, verify_search_rows_index,
       when_current},
      {34, "task_versions_by_created", task_schema::kTaskVersionsByCreatedSql, none, none,
       verify_created_index, when_current, false, true},
      {35, "due_watch_index", task_schema::kDueWatchIndexSql, none, none, verify_due_watch_index,
       when_current, false, true},
  }};
}

// The digests of the entries above (catalogue_digest) and of the schema
// their replay makes at the latest version (schema_digest), which spare a
// current store's start the replay. A new entry changes both: the golden
// test gives the new texts. While they are not this catalogue's, every
// start replays it.
constexpr std::string_view kCatalogueDigest =
    "b227351e6ece230643dd80092836f3a17273af389cf201f15971bafdf03a23c9";
// Both texts are 64 hexadecimal digits, the 32 bytes that recorded_schema decodes. Editing an
// entry, and not just adding one, also changes the catalogue's digest.
constexpr std::string_view kLatestSchemaDigest =
    "77e0c5e50bdaa647bdd3eabfb18df9c3617964573661da3d10d65bf0faccb38d";

}  // namespace

RecordedSchema recorded_schema() {
  // Decoded once, on the first call, and handed out as a copy. A text that does not decode to 32
  // bytes gives a default-constructed digest instead of an error here.
  static const RecordedSchema recorded{
      base::hex_decode_fixed<32>(kCatalogueDigest).value_or(base::Sha256Digest{}),
      base::hex_decode_fixed<32>(kLatestSchemaDigest).value_or(base::Sha256Digest{})};
  return recorded;
}

// The view points into static storage, so callers may keep it for as long as the program runs. The
// entry for version n is at index n - 1: migration 8 is at index 7.
std::span<const Migration> catalogue() {
  // Built on the first call; C++ makes other threads wait for that to end. This matters because
  // admission::open may take the catalogue's digests on a second thread while the opening one goes
  // on to the migrations.
  static const std::array<Migration, kLatestVersion> entries = build_catalogue();
  return entries;
}

}  // namespace kova::store
