#include "kova/tasks_module/module.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "kova/base/try.h"
#include "kova/contracts/day.h"
#include "kova/store/effects.h"
#include "kova/task_storage/checks.h"
#include "kova/task_storage/day_route.h"
#include "kova/task_storage/proofs.h"
#include "kova/tasks/planning.h"
#include "kova/tasks/policy.h"

namespace kova::tasks_module {
namespace {

contracts::ReceiptVerification transactional_projection(const contracts::Evidence&) {
  return contracts::ReceiptVerification::TransactionalProjection;
}

core::EffectLane store_lane(const contracts::Effect&) {
  return core::EffectLane::Store;
}

const store::EffectRoute kRoute{&task_storage::materialise_day_effect,
                                &task_storage::verify_day_effect};

// The task version the operation wrote must be the one its evidence
// describes, and a success must carry the day projection it proves.
std::expected<void, sql::StoreFailure> check_day_rows(sql::Connection& db,
                                                      const engine::JournalRecord& record) {
  const auto* evidence = record.evidence->as<contracts::day::Evidence>();
  if (evidence == nullptr) return std::unexpected(sql::StoreFailure::Invalid);
  return task_storage::validate_legacy_storage_binding(db, record.prepared, record.state,
                                                       record.projection, *evidence,
                                                       store::walked_evidence_text(record));
}

// Each part of the start-up journal walk proves its operations' versions
// from one scan of them in operation order.
void* begin_walk_part(sql::Connection& db, const std::optional<std::string>& from,
                      const std::optional<std::string>& to) noexcept {
  try {
    return new (std::nothrow) task_storage::VersionScan(db, from, to);
  } catch (const std::bad_alloc&) {
    // The bounds could not be copied: the walk searches for each version.
    return nullptr;
  }
}

void end_walk_part(void* state) noexcept {
  delete static_cast<task_storage::VersionScan*>(state);
}

// Every version of the part's range was written by a day-task operation of
// the journal, which the table check leaves to the walk.
std::expected<void, sql::StoreFailure> finish_walk_part(void* state, sql::Connection& db,
                                                        const std::optional<std::string>& from,
                                                        const std::optional<std::string>& to) {
  if (state == nullptr) return task_storage::verify_version_operations_between(db, from, to);
  return static_cast<task_storage::VersionScan*>(state)->finish(db, from, to);
}

// Every part of the walk on one connection of the pass reads the days'
// revisions once.
void* begin_pass(sql::Connection& db) noexcept {
  return new (std::nothrow) task_storage::DayRevisionsOnce(db);
}

void end_pass(void* state) noexcept {
  delete static_cast<task_storage::DayRevisionsOnce*>(state);
}

// The start-up check of the tables: the version tables beside the journal
// walk, and the keys of the tasks table.
std::expected<void, sql::StoreFailure> check_startup_tables(sql::Connection& db) {
  TRY(task_storage::check_startup_tables(db));
  return task_storage::verify_task_keys(db);
}

// The table check proves every current task's pointer to its version;
// the walk proves each version's journaled operation (the check refusing a
// key that is not a text) and the day it names: a version the walk asks
// about reads its day's revision, and one it passes must name a day too.
// The table check proves the tasks' operations and days as well.
constexpr std::string_view kKeysChecked[] = {"task_current", "task_versions", "tasks"};

// At start-up the journal walk runs check_day_rows on every day-task
// operation before the table check relies on it.
const store::DomainTables kTables{.check_rows = &check_day_rows,
                                  .check_tables = &check_startup_tables,
                                  .check_migrated = &task_storage::check_migrated,
                                  .begin_walk_part = &begin_walk_part,
                                  .end_walk_part = &end_walk_part,
                                  .finish_walk_part = &finish_walk_part,
                                  .keys_checked = kKeysChecked,
                                  .begin_pass = &begin_pass,
                                  .end_pass = &end_pass};

const core::DomainModule kModule{
    .domain = contracts::ContractDomain::Day,
    .planner = &tasks::day::plan_day_intent,
    .effect_builder = &tasks::day::day_effect,
    .policy = &tasks::judge,
    .store_local = true,
    .verification = &transactional_projection,
    .store_route = &kRoute,
    .store_tables = &kTables,
    .lane = &store_lane,
};

}  // namespace

const core::DomainModule& module() noexcept {
  return kModule;
}

}  // namespace kova::tasks_module
