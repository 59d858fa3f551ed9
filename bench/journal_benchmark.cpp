// Cost of the operation journal: the whole life of one day-task operation
// (admit, claim, execute, finish: four committed transactions, as the engine
// drives them; the execution writes the task rows through the store's day
// route and observes the operation, and the evidence is verified against
// them before the finish) on a store whose journal already holds 0, 10,000
// and 100,000 ended operations, beside a bare SQLite loop of one INSERT and
// COMMIT per transaction on a file with the same settings (WAL, synchronous
// FULL), in the same run. The smoke run (bench_smoke.h) fills at most 100.
//
// Targets: a journal transaction costs at most twice a bare one
// (commits_per_second at least half the bare rate), and the life of an
// operation at 100,000 rows is at most 20% slower than at 0.
//
// Beside them, the JSON columns of one ended operation read back into their
// values, as the store's start-up checks read every row (bytes per second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "bench_folder.h"
#include "bench_smoke.h"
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
const bench::DayLifecycle kLifecycle{
    0x7b, [](std::uint32_t, std::int64_t step) { return at_second(step); }};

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

// Inserts `count` ended operations in one transaction, as the journal
// writes them, with seeds from `first`.
void prefill(store::SqliteStore& journal, std::uint32_t first, std::uint32_t count) {
  journal.with_connection([&](sql::Connection& db) {
    auto transaction = must(sql::Transaction::begin(db, sql::TransactionKind::Immediate), "begin");
    auto insert =
        must(db.prepare("INSERT INTO operation_journal (operation_id, intent_id, plan_json, "
                        "effect_json, state, claim_token, evidence_json, receipt_json, "
                        "projection_json, claimed_at, observed_at, terminal_at) VALUES "
                        "(?1, ?2, ?3, ?4, 'succeeded', ?5, ?6, ?7, ?8, ?9, ?10, ?11)"),
             "prepare");
    for (std::uint32_t seed = first; seed < first + count; ++seed) {
      const auto [plan, prepared, evidence, verified, receipt] = ended_day_operation(seed);
      namespace j = store::journal;
      must(insert.bind(plan.operation_id().to_string(), plan.intent_id().to_string(),
                       j::column_text(plan), j::column_text(prepared),
                       j::claim_token_text(numbered_token(seed)), j::column_text(evidence),
                       j::column_text(receipt), j::column_text(verified.projection),
                       j::column_time_text(at_second(2)), j::column_time_text(at_second(3)),
                       j::column_time_text(at_second(4))),
           "bind");
      must(insert.execute(), "insert");
    }
    must(transaction.commit(), "commit");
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

void BM_OperationLifecycle(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  store::SqliteStore& journal = store_with(rows);
  static std::uint32_t next_seed = 1'000'000'000;
  for (auto _ : state) kLifecycle.run(journal, next_seed++);
  state.counters["operations_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["commits_per_second"] = benchmark::Counter(
      4.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OperationLifecycle)
    ->Arg(0)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseRealTime()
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

// One INSERT per "BEGIN IMMEDIATE" ... "COMMIT", on a file configured as the
// store configures its own.
void BM_BareInsertCommit(benchmark::State& state) {
  auto db = must(sql::Connection::open(bench::run_folder().file("bare.sqlite3")), "open");
  must(db.execute_batch("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                        "CREATE TABLE IF NOT EXISTS rows (id INTEGER PRIMARY KEY, body TEXT);"),
       "setup");
  auto insert = must(db.prepare("INSERT INTO rows (body) VALUES (?1)"), "prepare");
  const std::string body(512, 'x');
  for (auto _ : state) {
    auto transaction = must(sql::Transaction::begin(db, sql::TransactionKind::Immediate), "begin");
    must(insert.bind(body), "bind");
    must(insert.execute(), "insert");
    must(transaction.commit(), "commit");
  }
  state.counters["commits_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareInsertCommit)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
