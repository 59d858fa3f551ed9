// Cost of the project reads and checks, each beside the bare work it cannot
// avoid, measured in the same run on the same files:
//
// - activity: SqliteStore::project_activity (limit 30) of one project on a
//   journal of 10,000 and 100,000 rows, beside the bare LIKE scan of the
//   same pattern over the journal. Target: within 1.3 times the scan.
// - opening: admission::open of a store holding 10,000 project operations
//   (a creation every hundredth, renames between them) beside one holding
//   10,000 day-task creations. Target: within 2 times.
//
// The stores are filled through the store's journal and routes as the
// engine drives them (bench::DayLifecycle), once per size. The smoke run
// (bench_smoke.h) fills at most 200 operations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "bench_folder.h"
#include "bench_smoke.h"
#include "day_lifecycle.h"
#include "kova/contracts/projects.h"
#include "kova/core/domain_registry.h"
#include "kova/project_storage/reads.h"
#include "kova/projects/planning.h"
#include "kova/projects_module/module.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/tasks_module/module.h"
#include "kova/testkit/temp_dir.h"

namespace {

using namespace kova;
namespace c = kova::contracts;
namespace p = kova::contracts::projects;
using bench::must;
using bench::numbered_id;

constexpr std::uint8_t kPrefix = 0x6c;
enum Role : std::uint8_t { kOperation = 4, kPlan, kIntent };

const bool kRegistered = core::register_domain(tasks_module::module()) &&
                         core::register_domain(projects_module::module());

// Operation `seed` on a day of its own, so that no day holds many tasks.
c::Timestamp at(std::uint32_t seed, std::int64_t step) {
  static const c::Timestamp t0 = engine::testing::at("2025-03-01T09:00:00Z");
  return *c::Timestamp::from_parts(t0.seconds() + std::int64_t{seed} * 86400 + step, 0);
}

const bench::DayLifecycle kLifecycle{kPrefix, at};

std::uint32_t smoke_sized(std::uint32_t wanted) {
  return bench::sized(wanted, std::min<std::uint32_t>(wanted, 200));
}

// Operation `seed`: a new project every hundredth, else a rename of the
// latest one.
void project_operation(store::SqliteStore& store, std::uint32_t seed, std::uint64_t& version,
                       c::Uuid& latest) {
  const c::Uuid intent = numbered_id(kPrefix, kIntent, seed);
  const auto name = *p::ProjectName::try_new("Проект " + std::to_string(seed));
  p::Intent project_intent{p::RenameProjectIntent{intent, latest, name}};
  if (seed % 100 == 1) {
    project_intent = p::Intent{p::CreateProjectIntent{intent, version++, name}};
    latest = intent;
  }
  const p::Plan plan =
      must(projects::plan(project_intent,
                          projects::PlanContext{at(seed, 0), numbered_id(kPrefix, kOperation, seed),
                                                numbered_id(kPrefix, kPlan, seed)}),
           "plan");
  kLifecycle.run_plan(store, c::Plan{plan}, seed);
}

struct Filled {
  std::string path;
  std::unique_ptr<store::SqliteStore> store;
  c::Uuid watched;  // the project whose activity is read
};

// `operations` project operations, or day-task creations when `days`.
Filled& filled(std::uint32_t operations, bool days) {
  static std::map<std::pair<std::uint32_t, bool>, Filled> made;
  if (!kRegistered) throw std::runtime_error("modules");
  Filled& slot = made[{operations, days}];
  if (slot.store) return slot;
  slot.path = bench::run_folder().file((days ? "days-" : "projects-") + std::to_string(operations));
  slot.store =
      std::make_unique<store::SqliteStore>(must(store::admission::open(slot.path), "open"));
  slot.store->with_connection(
      [](sql::Connection& db) { must(db.execute_batch("PRAGMA synchronous = OFF;"), "pragmas"); });
  std::uint64_t version = 0;
  c::Uuid latest;
  for (std::uint32_t seed = 1; seed <= operations; ++seed) {
    if (days) {
      kLifecycle.run(*slot.store, seed);
    } else {
      project_operation(*slot.store, seed, version, latest);
      if (seed == 1) slot.watched = latest;
    }
  }
  slot.store->with_connection(
      [](sql::Connection& db) { must(db.execute_batch("PRAGMA synchronous = FULL;"), "pragmas"); });
  return slot;
}

void BM_ProjectActivity(benchmark::State& state) {
  Filled& store = filled(smoke_sized(static_cast<std::uint32_t>(state.range(0))), false);
  const project_storage::ProjectActivityRequest request{store.watched, 30};
  for (auto _ : state) {
    auto read = store.store->project_activity(request);
    if (!read) throw std::runtime_error("activity");
    benchmark::DoNotOptimize(read);
  }
}

// The scan the read cannot avoid: every journal row's effect against the
// project's pattern.
void BM_ProjectActivityBareScan(benchmark::State& state) {
  Filled& store = filled(smoke_sized(static_cast<std::uint32_t>(state.range(0))), false);
  const std::string pattern = project_storage::activity_pattern(store.watched);
  store.store->with_connection([&](sql::Connection& db) {
    sql::Statement scan = must(
        db.prepare("SELECT count(*) FROM operation_journal WHERE effect_json LIKE ?1"), "prepare");
    for (auto _ : state) {
      must(scan.bind(pattern), "bind");
      must(scan.step_row(), "scan");
      benchmark::DoNotOptimize(must(scan.column_int64(0), "count"));
    }
  });
}

void BM_OpenProjects(benchmark::State& state) {
  const Filled& store = filled(smoke_sized(10000), state.range(0) == 1);
  for (auto _ : state) {
    auto opened = store::admission::open(store.path);
    if (!opened) throw std::runtime_error("reopen");
    benchmark::DoNotOptimize(opened);
  }
}

BENCHMARK(BM_ProjectActivity)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectActivityBareScan)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// 0: project operations; 1: day-task creations.
BENCHMARK(BM_OpenProjects)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::sized<benchmark::IterationCount>(5, 1));

}  // namespace

BENCHMARK_MAIN();
