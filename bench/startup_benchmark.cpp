// The daemon's start on a store that already holds many operations: the
// real `kovad` program, started on a copy of a store that holds 10,000 and
// 100,000 ended day-task operations, timed from its start to the moment its
// "door.json" appears (the store has been admitted and every start-up check
// has passed by then), with the daemon's peak resident size by then. Beside
// it, in the same run, the floor: a bare read of every journal row's columns
// with a plain SELECT on the same file.
//
// The stores (seeded_store.h, shared with the create-task benchmark) are filled once through the
// real road (the journal's admit, claim, execute through the store's day route, verify, finish, as
// the engine drives them; 25 tasks a day) into a folder under the system's temporary folder that
// later runs reuse; a store is filled again when the schema version moved on. Filling grows worse
// than linearly (each task write scans every task pointer inside its transaction): 10,000 take
// under a minute, 100,000 the better part of an hour. Each start runs on a fresh copy of the store.
// The smoke run (bench_smoke.h) fills 20 operations into a folder of its own.
//
// KOVA_BENCH_KOVAD, when set, names another daemon program to start (an
// earlier build, to compare with).
//
// Beside them, the store's opening alone (admission::open of a copy, its
// start-up checks included) in the benchmark's own process.
//
// Targets: a start costs at most four times the bare read, and at most 2 s
// at 100,000 operations on one core; the store's opening at most 1 s there.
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
#include "kova/work_module/module.h"
#include "kova_test_paths.h"
#include "seeded_store.h"

namespace {

using namespace kova;
using Clock = std::chrono::steady_clock;
using engine::testing::Samples;
namespace fs = std::filesystem;

constexpr std::string_view kStoreFile = bench::kSeededStoreFile;

using bench::must;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using bench::SeededStore;

const SeededStore& seeded(std::uint32_t operations) {
  return bench::seeded_store(operations);
}

std::uint32_t operations_of(const benchmark::State& state) {
  return bench::sized(static_cast<std::uint32_t>(state.range(0)), std::uint32_t{20});
}

// The peak resident size of process `pid` in kB (VmHWM), 0 when unread.
std::int64_t peak_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::atoll(line.c_str() + 6);
  }
  return 0;
}

// A start of `kovad` on `folder`: the seconds to its "door.json" (negative
// when it ends or stays silent for a minute) and its peak resident size by
// then, the start-up pass being over once the door is there. The daemon is
// stopped (SIGTERM) before this returns.
struct Start {
  double seconds = -1;
  std::int64_t peak_kb = 0;
};

Start start_daemon(const fs::path& folder) {
  const char* other = std::getenv("KOVA_BENCH_KOVAD");
  const std::string program = other != nullptr && *other != '\0' ? other : KOVAD;
  const auto start = Clock::now();
  wire::testing::DaemonProcess daemon(program, folder, {}, {},
                                      wire::testing::Environment::Inherited);
  const auto door = daemon.wait_for_door(folder / "kovad" / "door.json", std::chrono::minutes(1),
                                         std::chrono::microseconds(500));
  const double took = seconds_since(start);
  const std::int64_t peak = peak_kb(daemon.pid());
  daemon.stop();
  return door ? Start{took, peak} : Start{};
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
  std::vector<double> peaks;
  for (auto _ : state) {
    state.PauseTiming();
    bench::Folder folder = store.copy();
    bare.push_back(bare_read(folder->path() / kStoreFile));
    state.ResumeTiming();
    const Start took = start_daemon(folder->path());
    state.PauseTiming();
    folder.reset();
    if (took.seconds < 0) {
      state.SkipWithError("kovad did not open its door");
      return;
    }
    starts.push_back(took.seconds);
    peaks.push_back(static_cast<double>(took.peak_kb) / 1024);
    state.SetIterationTime(took.seconds);
    state.ResumeTiming();
  }
  state.counters["start_ms"] = 1000 * mean(starts);
  state.counters["bare_read_ms"] = 1000 * mean(bare);
  state.counters["times_bare_read"] = mean(starts) / mean(bare);
  state.counters["peak_mb"] = mean(peaks);
}
BENCHMARK(BM_DaemonStartup)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(bench::sized<benchmark::IterationCount>(3, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The store's opening on its own, in this process: admission::open of a
// fresh copy of the store (its start-up checks included) with the modules
// kovad registers that check tables of their own, the bare read of the same
// copy beside it.
void BM_StoreOpening(benchmark::State& state) {
  static const bool registered =
      core::register_domain(tasks_module::module()) && core::register_domain(work_module::module());
  if (!registered) {
    state.SkipWithError("modules");
    return;
  }
  const SeededStore& store = seeded(operations_of(state));
  std::vector<double> opens;
  std::vector<double> bare;
  for (auto _ : state) {
    state.PauseTiming();
    bench::Folder folder = store.copy();
    const fs::path file = folder->path() / kStoreFile;
    bare.push_back(bare_read(file));
    state.ResumeTiming();
    const auto start = Clock::now();
    {
      auto opened = store::admission::open(file.string());
      if (!opened) {
        state.SkipWithError("the store did not open");
        return;
      }
    }
    const double took = seconds_since(start);
    opens.push_back(took);
    state.SetIterationTime(took);
  }
  state.counters["open_ms"] = 1000 * mean(opens);
  state.counters["bare_read_ms"] = 1000 * mean(bare);
  state.counters["times_bare_read"] = mean(opens) / mean(bare);
}
BENCHMARK(BM_StoreOpening)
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
