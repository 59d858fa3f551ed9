// The daemon's start on a store that already holds many operations: the
// real `kovad` program, started on a copy of a store that holds 10,000 and
// 100,000 ended day-task operations, timed from its start to the moment its
// "door.json" appears (the store has been admitted and every start-up check
// has passed by then). Beside it, in the same run, the floor: a bare read of
// every journal row's columns with a plain SELECT on the same file.
//
// The stores are filled once through the real road (the journal's admit,
// claim, execute through the store's day route, verify, finish, as the
// engine drives them; 25 tasks a day) into a folder under the system's
// temporary folder that later runs reuse; a store is filled again when the
// schema version moved on. Filling grows worse than linearly (each task
// write scans every task pointer inside its transaction): 10,000 take under
// a minute, 100,000 the better part of an hour. Each start runs on a fresh
// copy of the store. The smoke run (bench_smoke.h) fills 20 operations into
// a folder of its own.
//
// KOVA_BENCH_KOVAD, when set, names another daemon program to start (an
// earlier build, to compare with).
//
// Targets: a start costs at most four times the bare read, and at most 2 s
// at 100,000 operations on two cores.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "bench_folder.h"
#include "bench_smoke.h"
#include "day_lifecycle.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/testing/kit.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/journal_record.h"
#include "kova/store/migration.h"
#include "kova/store/sqlite_store.h"
#include "kova/tasks_module/module.h"
#include "kova/wire/testing/daemon_process.h"
#include "kova_test_paths.h"

namespace {

using namespace kova;
using Clock = std::chrono::steady_clock;
using engine::testing::Samples;
namespace fs = std::filesystem;

constexpr std::string_view kStoreFile = "kova.sqlite3";  // the daemon's store in its data folder
constexpr std::uint32_t kTasksPerDay = 25;

using bench::must;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Operation `seed` happens on day seed / 25 after 2021-01-01, ten seconds
// after the one before it on that day; `step` seconds into its life.
contracts::Timestamp moment(std::uint32_t seed, std::int64_t step) {
  static const contracts::Timestamp t0 = engine::testing::at("2021-01-01T08:00:00Z");
  const std::int64_t day = seed / kTasksPerDay;
  const std::int64_t slot = seed % kTasksPerDay;
  return *contracts::Timestamp::from_parts(t0.seconds() + day * 86'400 + slot * 10 + step, 0);
}

// The whole life of day-task operation `seed`, as the engine drives it.
const bench::DayLifecycle kLifecycle{0x5c, moment};

// The store with `operations` ended day-task operations, kept in a folder
// that later runs reuse (a smoke run's goes with the process).
class SeededStore {
 public:
  explicit SeededStore(std::uint32_t operations) {
    const bool smoke = bench::smoke_run();
    if (smoke) {
      temporary_ = bench::fresh_folder();
      folder_ = temporary_->path();
    } else {
      folder_ =
          fs::temp_directory_path() / ("kova-startup-bench-seed-" + std::to_string(operations));
      std::ifstream marker(folder_ / "seeded");
      std::string stamp;
      if (std::getline(marker, stamp) && stamp == stamp_of(operations)) return;
      std::error_code error;
      fs::remove_all(folder_, error);
      fs::create_directories(folder_);
    }
    seed(operations);
    std::ofstream(folder_ / "seeded") << stamp_of(operations) << "\n";
  }
  SeededStore(const SeededStore&) = delete;
  SeededStore& operator=(const SeededStore&) = delete;

  // A fresh data folder holding a copy of the store.
  [[nodiscard]] bench::Folder copy() const {
    bench::Folder folder = bench::fresh_folder();
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (entry.path().filename().string().starts_with(kStoreFile)) {
        fs::copy_file(entry.path(), folder->path() / entry.path().filename());
      }
    }
    return folder;
  }

 private:
  // What a kept store was filled for: its size and the schema version.
  static std::string stamp_of(std::uint32_t operations) {
    return std::to_string(operations) + " operations, schema " +
           std::to_string(store::kLatestVersion);
  }

  void seed(std::uint32_t operations) {
    // The tasks module's route writes the day effects.
    static core::DomainRegistry domains;
    static const bool routed = domains.add(tasks_module::module());
    if (!routed) throw std::runtime_error("day route");
    const auto start = Clock::now();
    {
      auto opened = store::admission::open((folder_ / kStoreFile).string());
      if (!opened) throw std::runtime_error("open");
      store::SqliteStore journal = opened->with_effect_routes(domains);
      // Filling is not what is measured: the rows are the same without the
      // wait for the disk after every commit.
      journal.with_connection([](sql::Connection& db) {
        must(db.execute_batch("PRAGMA synchronous = OFF;"), "synchronous");
      });
      for (std::uint32_t seed = 1; seed <= operations; ++seed) kLifecycle.run(journal, seed);
    }  // the store closes here: its file is whole before it is copied
    std::fprintf(stderr, "seeded %u operations in %.1f s into %s\n", operations,
                 seconds_since(start), folder_.c_str());
  }

  bench::Folder temporary_;  // a smoke run's store, not kept
  fs::path folder_;
};

const SeededStore& seeded(std::uint32_t operations) {
  static std::map<std::uint32_t, std::unique_ptr<SeededStore>> stores;
  auto& slot = stores[operations];
  if (!slot) slot = std::make_unique<SeededStore>(operations);
  return *slot;
}

std::uint32_t operations_of(const benchmark::State& state) {
  return bench::sized(static_cast<std::uint32_t>(state.range(0)), std::uint32_t{20});
}

// Seconds from the start of `kovad` on `folder` to its "door.json"; the
// daemon is stopped (SIGTERM) before this returns. Negative when it ends or
// stays silent for a minute.
double start_daemon(const fs::path& folder) {
  const char* other = std::getenv("KOVA_BENCH_KOVAD");
  const std::string program = other != nullptr && *other != '\0' ? other : KOVAD;
  const auto start = Clock::now();
  wire::testing::DaemonProcess daemon(program, folder, {}, {},
                                      wire::testing::Environment::Inherited);
  const auto door = daemon.wait_for_door(folder / "kovad" / "door.json", std::chrono::minutes(1),
                                         std::chrono::microseconds(500));
  const double took = seconds_since(start);
  daemon.stop();
  return door ? took : -1;
}

// Seconds for a plain SELECT of every journal row's columns on `store`,
// stepping all rows and touching every text.
double bare_read(const fs::path& store) {
  const auto start = Clock::now();
  sql::OpenOptions read_only;
  read_only.access = sql::Access::ReadOnly;
  sql::Connection db = must(sql::Connection::open(store.string(), read_only), "open");
  sql::Statement rows = must(
      db.prepare("SELECT " + std::string(store::journal::kRowColumns) + " FROM operation_journal"),
      "prepare");
  std::size_t bytes = 0;
  while (must(rows.step(), "step")) {
    for (int column = 0; column < 13; ++column) {
      if (!must(rows.column_is_null(column), "null")) {
        bytes += must(rows.column_text_view(column), "text").size();
      }
    }
  }
  benchmark::DoNotOptimize(bytes);
  return seconds_since(start);
}

double mean(const std::vector<double>& values) {
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// Start to "door.json" of kovad; the bare read of the same copy beside it.
void BM_DaemonStartup(benchmark::State& state) {
  const SeededStore& store = seeded(operations_of(state));
  std::vector<double> starts;
  std::vector<double> bare;
  for (auto _ : state) {
    state.PauseTiming();
    bench::Folder folder = store.copy();
    bare.push_back(bare_read(folder->path() / kStoreFile));
    state.ResumeTiming();
    const double took = start_daemon(folder->path());
    state.PauseTiming();
    folder.reset();
    if (took < 0) {
      state.SkipWithError("kovad did not open its door");
      return;
    }
    starts.push_back(took);
    state.SetIterationTime(took);
    state.ResumeTiming();
  }
  state.counters["start_ms"] = 1000 * mean(starts);
  state.counters["bare_read_ms"] = 1000 * mean(bare);
  state.counters["times_bare_read"] = mean(starts) / mean(bare);
}
BENCHMARK(BM_DaemonStartup)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(bench::sized<benchmark::IterationCount>(3, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The floor on its own: the bare read of every journal row.
void BM_BareJournalRead(benchmark::State& state) {
  const SeededStore& store = seeded(operations_of(state));
  const bench::Folder folder = store.copy();
  for (auto _ : state) state.SetIterationTime(bare_read(folder->path() / kStoreFile));
}
BENCHMARK(BM_BareJournalRead)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(bench::sized<benchmark::IterationCount>(5, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
