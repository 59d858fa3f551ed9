// Cost of the operation journal: the whole life of one day-task operation
// (admit, claim, execute, finish: four committed transactions, as the engine
// drives them; the execution writes the task rows through the store's day
// route and observes the operation, and the evidence is verified against
// them before the finish) on a store that already holds 0, 10,000 and
// 100,000 ended operations with their task rows (lived through the same
// road; every operation's task goes to one of 300 days in turn, so a day
// holds 333 tasks at 100,000), in alternating turns with a bare SQLite loop
// of one INSERT and COMMIT per transaction on a file with the same settings
// (WAL, synchronous FULL), and with four bare commits that write as much as
// the operation does. The process's allocator is set as kovad's main sets
// it; beside, the operation alternates with itself under the allocator's
// own bound on the free top of a heap, to show what that setting is worth.
// The smoke run (bench_smoke.h) fills at most 100.
//
// Targets: a journal transaction costs at most twice a bare one
// (commits_per_second at least half the bare rate), and the life of an
// operation at 100,000 rows is at most 20% slower than at 0.
//
// Beside them, the JSON columns of one ended operation read back into their
// values, as the store's start-up checks read every row (bytes per second).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bench_folder.h"
#include "bench_smoke.h"
#include "bench_timing.h"
#include "day_lifecycle.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/testing/kit.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/store/admission.h"
#include "kova/store/journal_columns.h"
#include "kova/store/journal_record.h"
#include "kova/store/sqlite_store.h"
#include "kova/tasks_module/module.h"
#include "kova/testkit/temp_dir.h"

namespace {

using namespace kova;
using engine::testing::Samples;

using bench::must;
using bench::numbered_id;
using bench::numbered_token;

contracts::Timestamp at_second(std::int64_t seconds) {
  static const contracts::Timestamp t0 = engine::testing::at("2025-03-01T09:00:00Z");
  return *contracts::Timestamp::from_parts(t0.seconds() + seconds, 0);
}

// The whole life of day-task sample operation `seed`, through the journal and
// the day route: the task rows that the journal checks every day record
// against are written as the engine writes them.
// The timed operations go to the prefilled operations' days in turn.
constexpr std::int64_t kPrefillDays = 300;
const bench::DayLifecycle kLifecycle{
    0x7b, [](std::uint32_t seed, std::int64_t step) {
      return at_second(step - static_cast<std::int64_t>(seed % kPrefillDays) * 86'400);
    }};

// The values of ended day-task sample operation `seed`, as the journal
// stores them for a success.
struct EndedDayOperation {
  contracts::Plan plan;
  contracts::PreparedEffect prepared;
  contracts::Evidence evidence;
  engine::VerifiedEffect verified;
  contracts::Receipt receipt;
};

EndedDayOperation ended_day_operation(std::uint32_t seed) {
  contracts::Plan plan = Samples::day_create(seed, at_second(0));
  contracts::PreparedEffect prepared{numbered_id(0x7b, 1, seed),
                                     plan.operation_id(),
                                     plan.plan_id(),
                                     plan.capability(),
                                     plan.risk(),
                                     plan.confirmation(),
                                     at_second(1),
                                     store::journal::system_core().effect_for_plan(plan)};
  contracts::Evidence evidence =
      Samples::evidence_for(prepared, numbered_id(0x7b, 2, seed), at_second(3));
  engine::VerifiedEffect verified = Samples::verified_for(evidence);
  contracts::Receipt receipt{numbered_id(0x7b, 3, seed),
                             plan.operation_id(),
                             prepared.effect_id,
                             plan.capability(),
                             contracts::ReceiptOutcome::Succeeded,
                             verified.verification,
                             verified.observed,
                             std::nullopt,
                             at_second(4)};
  return EndedDayOperation{std::move(plan), std::move(prepared), std::move(evidence),
                           std::move(verified), std::move(receipt)};
}

// Runs `count` whole day-task lives from seed `first`, as the timed loop
// runs them, so that the store holds their journal rows and their task,
// current and day rows alike. The file is written without waiting for the
// disk meanwhile (synchronous OFF), then set back and checkpointed.
void prefill(store::SqliteStore& journal, std::uint32_t first, std::uint32_t count) {
  journal.with_connection(
      [](sql::Connection& db) { must(db.execute_batch("PRAGMA synchronous = OFF;"), "fast"); });
  for (std::uint32_t seed = first; seed < first + count; ++seed) kLifecycle.run(journal, seed);
  journal.with_connection([](sql::Connection& db) {
    must(db.execute_batch("PRAGMA synchronous = FULL;"), "durable");
    // The filled pages go into the file now, not during the timed loop.
    must(db.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"), "checkpoint");
  });
}

// The store prefilled with `rows` ended operations (at most 100 in the
// smoke run), made once per size; its effects go through the day route.
store::SqliteStore& store_with(std::uint32_t rows) {
  // The tasks module's route writes the day effects.
  static core::DomainRegistry domains;
  static const bool routed = domains.add(tasks_module::module());
  if (!routed) throw std::runtime_error("day route");
  static std::map<std::uint32_t, std::unique_ptr<store::SqliteStore>> stores;
  auto& slot = stores[rows];
  if (!slot) {
    auto opened =
        store::admission::open(bench::run_folder().file("journal-" + std::to_string(rows)));
    if (!opened) throw std::runtime_error("open");
    slot = std::make_unique<store::SqliteStore>(opened->with_effect_routes(domains));
    prefill(*slot, 1, kova::bench::sized(rows, std::min<std::uint32_t>(rows, 100)));
  }
  return *slot;
}

// The bytes of the row each of the four sized bare commits replaces, in the
// proportions of the pages that the operation's admission, claim, execution
// and end write (4, 2, 31 to 48 and 5 frames of the write-ahead log on a
// store of the benchmark's operations), so that the four write about as
// many bytes as the operation (sized_written_bytes beside written_bytes).
constexpr std::array<std::size_t, 4> kSizedBodies = {5'000, 200, 80'000, 7'500};

// The bare anchors: one INSERT per "BEGIN IMMEDIATE" ... "COMMIT" on a file
// configured as the store configures its own, and the sized ones: one row
// of kSizedBodies replaced per commit, writing the operation's volume.
class BareCommits {
 public:
  BareCommits()
      : db_(must(sql::Connection::open(bench::run_folder().file("bare.sqlite3")), "open")) {
    must(db_.execute_batch("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                           "CREATE TABLE IF NOT EXISTS rows (id INTEGER PRIMARY KEY, body TEXT);"
                           "CREATE TABLE IF NOT EXISTS sized (id INTEGER PRIMARY KEY, body BLOB);"),
         "setup");
    std::uint32_t state = 7;
    sized_body_.resize(kSizedBodies[2]);
    for (std::uint8_t& byte : sized_body_) {
      state = state * 1'103'515'245U + 12'345U;
      byte = static_cast<std::uint8_t>(state >> 24);
    }
  }
  void commit_sized(std::size_t step) {
    auto transaction = must(sql::Transaction::begin(db_, sql::TransactionKind::Immediate), "begin");
    auto replace = must(
        db_.prepare_cached("INSERT OR REPLACE INTO sized (id, body) VALUES (?1, ?2)"), "prepare");
    must(replace->bind(static_cast<std::int64_t>(step),
                       std::span<const std::uint8_t>(sized_body_.data(), kSizedBodies[step])),
         "bind");
    must(replace->execute(), "replace");
    must(transaction.commit(), "commit");
  }
  void commit_one() {
    auto transaction =
        must(sql::Transaction::begin(db_, sql::TransactionKind::Immediate), "begin");
    auto insert = must(db_.prepare_cached("INSERT INTO rows (body) VALUES (?1)"), "prepare");
    must(insert->bind(body_), "bind");
    must(insert->execute(), "insert");
    must(transaction.commit(), "commit");
  }

 private:
  sql::Connection db_;
  std::string body_ = std::string(512, 'x');
  std::vector<std::uint8_t> sized_body_;
};

// The allocator's settings of kovad's main: blocks of a megabyte or more
// mapped on their own, and half a megabyte kept free at a heap's top; and
// the allocator's own bound on that top (glibc's 128 KB), for the turn that
// shows the difference.
constexpr int kJournalMappedBlock = 1 << 20;
constexpr int kJournalDaemonKeptTop = 512 << 10;
constexpr int kJournalAllocatorKeptTop = 128 << 10;

void journal_keep_top(int bytes) {
  (void)::mallopt(M_MMAP_THRESHOLD, kJournalMappedBlock);
  (void)::mallopt(M_TRIM_THRESHOLD, bytes);
}

// The page faults the calling thread has taken so far.
double journal_thread_faults() {
  rusage usage{};
  if (::getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
  return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

// The calling thread's processor time (user and system), in seconds.
double journal_thread_cpu_seconds() {
  timespec now{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The bytes the process has handed to write calls so far ("wchar" of
// /proc/self/io: the WAL frames, the only writes of a turn); -1 when
// unreadable.
double journal_written_bytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  double value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return -1;
}

// One operation's life (four commits), four bare commits and four sized
// bare commits, in turns whose order rotates: commits_per_second is the
// journal's rate, bare_commits_per_second the bare one's in the same run,
// x_bare the first over the second, and x_sized the same for the sized
// commits, which write as much as the operation. The operation's time alone
// is the iteration's. Beside them, per operation and per four (sized) bare
// commits: the median processor time (cpu_us, bare_cpu_us, sized_cpu_us),
// the median page faults of an operation (faults) and the mean bytes
// written (written_bytes, bare_written_bytes, sized_written_bytes).
void BM_OperationLifecycle(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  store::SqliteStore& journal = store_with(rows);
  static BareCommits bare;
  static std::uint32_t next_seed = 1'000'000'000;
  using Clock = std::chrono::steady_clock;
  double journal_seconds = 0;
  double bare_seconds = 0;
  double sized_seconds = 0;
  std::vector<double> journal_cpu;
  std::vector<double> bare_cpu;
  std::vector<double> sized_cpu;
  std::vector<double> journal_faults;
  double journal_bytes = 0;
  double bare_bytes = 0;
  double sized_bytes = 0;
  int turn = 0;
  journal_keep_top(kJournalDaemonKeptTop);
  const auto run_journal = [&] {
    const double cpu = journal_thread_cpu_seconds();
    const double faults = journal_thread_faults();
    const double bytes = journal_written_bytes();
    const auto start = Clock::now();
    kLifecycle.run(journal, next_seed++);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    journal_seconds += took;
    journal_cpu.push_back(journal_thread_cpu_seconds() - cpu);
    journal_faults.push_back(journal_thread_faults() - faults);
    journal_bytes += journal_written_bytes() - bytes;
    return took;
  };
  const auto run_bare = [&] {
    const double cpu = journal_thread_cpu_seconds();
    const double bytes = journal_written_bytes();
    const auto start = Clock::now();
    for (int i = 0; i < 4; ++i) bare.commit_one();
    bare_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    bare_cpu.push_back(journal_thread_cpu_seconds() - cpu);
    bare_bytes += journal_written_bytes() - bytes;
  };
  const auto run_sized = [&] {
    const double cpu = journal_thread_cpu_seconds();
    const double bytes = journal_written_bytes();
    const auto start = Clock::now();
    for (std::size_t step = 0; step < kSizedBodies.size(); ++step) bare.commit_sized(step);
    sized_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    sized_cpu.push_back(journal_thread_cpu_seconds() - cpu);
    sized_bytes += journal_written_bytes() - bytes;
  };
  for (auto _ : state) {
    double took = 0;
    for (int part = 0; part < 3; ++part) {
      switch ((turn + part) % 3) {
        case 0:
          took = run_journal();
          break;
        case 1:
          run_bare();
          break;
        default:
          run_sized();
          break;
      }
    }
    turn = (turn + 1) % 3;
    state.SetIterationTime(took);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["operations_per_second"] = n / journal_seconds;
  state.counters["commits_per_second"] = 4 * n / journal_seconds;
  state.counters["bare_commits_per_second"] = 4 * n / bare_seconds;
  state.counters["x_bare"] = bare_seconds / journal_seconds;
  state.counters["x_sized"] = sized_seconds / journal_seconds;
  state.counters["faults"] = bench::percentile(journal_faults, 50);
  state.counters["sized_cpu_us"] = 1e6 * bench::percentile(sized_cpu, 50);
  state.counters["sized_written_bytes"] = sized_bytes / n;
  state.counters["cpu_us"] = 1e6 * bench::percentile(journal_cpu, 50);
  state.counters["bare_cpu_us"] = 1e6 * bench::percentile(bare_cpu, 50);
  state.counters["written_bytes"] = journal_bytes / n;
  state.counters["bare_written_bytes"] = bare_bytes / n;
}
BENCHMARK(BM_OperationLifecycle)
    ->Arg(0)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// One operation's life under kovad's allocator settings and one under the
// allocator's own bound on the free top of a heap, in alternating turns on
// the same store: x_default is the operation's rate under the allocator's
// bound over its rate under kovad's (below 1: kovad's setting is faster);
// beside it each one's median processor time (cpu_us, default_cpu_us) and
// page faults (faults, default_faults) per operation. The first's time is
// the iteration's.
void BM_OperationAllocator(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  store::SqliteStore& journal = store_with(rows);
  static std::uint32_t next_seed = 1'500'000'000;
  using Clock = std::chrono::steady_clock;
  std::array<double, 2> seconds{};
  std::array<std::vector<double>, 2> cpu;
  std::array<std::vector<double>, 2> faults;
  constexpr std::array<int, 2> kept_top = {kJournalDaemonKeptTop, kJournalAllocatorKeptTop};
  int turn = 0;
  for (auto _ : state) {
    double took = 0;
    for (int part = 0; part < 2; ++part) {
      const auto which = static_cast<std::size_t>((turn + part) % 2);
      journal_keep_top(kept_top[which]);
      const double cpu_before = journal_thread_cpu_seconds();
      const double faults_before = journal_thread_faults();
      const auto start = Clock::now();
      kLifecycle.run(journal, next_seed++);
      const double spent = std::chrono::duration<double>(Clock::now() - start).count();
      seconds[which] += spent;
      cpu[which].push_back(journal_thread_cpu_seconds() - cpu_before);
      faults[which].push_back(journal_thread_faults() - faults_before);
      if (which == 0) took = spent;
    }
    journal_keep_top(kJournalDaemonKeptTop);
    turn = (turn + 1) % 2;
    state.SetIterationTime(took);
  }
  state.counters["x_default"] = seconds[0] / seconds[1];
  state.counters["cpu_us"] = 1e6 * bench::percentile(cpu[0], 50);
  state.counters["default_cpu_us"] = 1e6 * bench::percentile(cpu[1], 50);
  state.counters["faults"] = bench::percentile(faults[0], 50);
  state.counters["default_faults"] = bench::percentile(faults[1], 50);
}
BENCHMARK(BM_OperationAllocator)
    ->Arg(0)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Reading one ended day-task operation's JSON columns back into their
// values, as the start-up pass reads every row: the plan, the prepared
// effect, the evidence, the receipt and the projection.
void BM_ReadDayColumns(benchmark::State& state) {
  namespace j = store::journal;
  const auto [plan, prepared, evidence, verified, receipt] = ended_day_operation(7);
  const std::string plan_text = j::column_text(plan);
  const std::string effect_text = j::column_text(prepared);
  const std::string evidence_text = j::column_text(evidence);
  const std::string receipt_text = j::column_text(receipt);
  const std::string projection_text = j::column_text(verified.projection);
  for (auto _ : state) {
    benchmark::DoNotOptimize(must(j::read_column<contracts::Plan>(plan_text), "plan"));
    benchmark::DoNotOptimize(
        must(j::read_column<contracts::PreparedEffect>(effect_text), "effect"));
    benchmark::DoNotOptimize(must(j::read_column<contracts::Evidence>(evidence_text), "evidence"));
    benchmark::DoNotOptimize(must(j::read_column<contracts::Receipt>(receipt_text), "receipt"));
    benchmark::DoNotOptimize(
        must(j::read_column<contracts::Projection>(projection_text), "projection"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(plan_text.size() + effect_text.size() +
                                                    evidence_text.size() + receipt_text.size() +
                                                    projection_text.size()));
}
BENCHMARK(BM_ReadDayColumns);

// The same columns one at a time (0 plan, 1 prepared effect, 2 evidence,
// 3 receipt, 4 projection): where the reading cost of a row lies.
void BM_ReadDayColumn(benchmark::State& state) {
  namespace j = store::journal;
  const auto [plan, prepared, evidence, verified, receipt] = ended_day_operation(7);
  const auto measure = [&state](const std::string& text, auto read) {
    for (auto _ : state) benchmark::DoNotOptimize(must(read(text), "column"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
  };
  switch (state.range(0)) {
    case 0:
      state.SetLabel("plan");
      measure(j::column_text(plan), j::read_column<contracts::Plan>);
      break;
    case 1:
      state.SetLabel("effect");
      measure(j::column_text(prepared), j::read_column<contracts::PreparedEffect>);
      break;
    case 2:
      state.SetLabel("evidence");
      measure(j::column_text(evidence), j::read_column<contracts::Evidence>);
      break;
    case 3:
      state.SetLabel("receipt");
      measure(j::column_text(receipt), j::read_column<contracts::Receipt>);
      break;
    default:
      state.SetLabel("projection");
      measure(j::column_text(verified.projection), j::read_column<contracts::Projection>);
      break;
  }
}
BENCHMARK(BM_ReadDayColumn)->DenseRange(0, 4);

}  // namespace

BENCHMARK_MAIN();
