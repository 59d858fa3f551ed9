// Cost of a thinking step's context gathering: everything the work lane
// does before it hands the snapshot to the cortex worker (the item's head,
// the project in focus, its operations, the material search, the user's
// turn recorded, the context events and the choices among the other work
// items), on a store of 1,000 work items and 10,000 mirrored notes of
// Russian text. Each call records one more turn of the same item, as the
// user asking again would. Target: p50 under 100 ms.
//
// The notes and the work items are written straight into their tables
// (the work mirror's triggers fill `work_materials`) with foreign keys off
// while filling. The smoke run (bench_smoke.h) fills 200 notes and 20
// items.
#include <atomic>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "bench_timing.h"
#include "day_lifecycle.h"
#include "kova/contracts/json/work.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/testkit/temp_dir.h"
#include "kova/work_lane/controller.h"

namespace {

using namespace kova;
namespace c = kova::contracts;
namespace w = kova::contracts::work;
using bench::must;
using bench::numbered_id;

constexpr std::uint8_t kPrefix = 0x78;
enum Role : std::uint8_t { kNote = 1, kOperation, kWork, kRequest };

const char* const kWords[] = {"огород",  "полив",  "рассада", "теплица", "поездка", "отчёт",
                              "встреча", "бюджет", "ремонт",  "кухня",   "дача",    "письмо",
                              "счёт",    "врач",   "школа",   "поход",   "книга",   "проект",
                              "задача",  "план",   "забор",   "краска",  "крыша",   "сад"};

std::string words(std::mt19937& random, int count) {
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::string text;
  for (int word = 0; word < count; ++word) {
    if (word != 0) text += ' ';
    text += kWords[pick(random)];
  }
  return text;
}

struct Filled {
  testkit::TempDir dir;
  std::unique_ptr<store::SqliteStore> store;
};

store::SqliteStore& filled(std::uint32_t notes, std::uint32_t items) {
  static Filled f;
  if (f.store) return *f.store;
  f.store = std::make_unique<store::SqliteStore>(
      must(store::admission::open(f.dir.file("work.sqlite3")), "open"));
  f.store->with_connection([&](sql::Connection& db) {
    must(db.execute_batch("PRAGMA foreign_keys = OFF; BEGIN"), "begin");
    std::mt19937 random(11);
    auto note = must(db.prepare("INSERT INTO knowledge_notes VALUES (?1, 1, ?2, "
                                "'2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00', ?3)"),
                     "prepare");
    for (std::uint32_t n = 1; n <= notes; ++n) {
      must(note.bind(numbered_id(kPrefix, kNote, n).to_string(),
                     numbered_id(kPrefix, kOperation, n).to_string(),
                     "{\"title\":\"" + words(random, 24) + "\"}"),
           "bind");
      must(note.execute(), "note");
    }
    auto head = must(db.prepare("INSERT INTO work_heads (work_id, revision, body, operation_id) "
                                "VALUES (?1, 1, ?2, ?3)"),
                     "prepare");
    auto version = must(db.prepare("INSERT INTO work_versions VALUES (?1, 1, ?2, ?3)"), "prepare");
    for (std::uint32_t n = 1; n <= items; ++n) {
      const w::WorkText goal = *w::WorkText::try_new("Подготовить " + words(random, 3));
      const w::Work work{c::WorkId{numbered_id(kPrefix, kWork, n)},
                         1,
                         w::Goal{goal,
                                 std::nullopt,
                                 {},
                                 {w::Criterion{0, goal, w::CriterionVerification{w::OwnerVerifies{}}}}},
                         w::WorkState::Active,
                         {},
                         {},
                         false};
      const std::string body = json::to_json(work);
      const std::string operation = numbered_id(kPrefix, kOperation, notes + n).to_string();
      must(head.bind(work.id.to_string(), body, operation), "bind");
      must(head.execute(), "head");
      must(version.bind(work.id.to_string(), operation, body), "bind");
      must(version.execute(), "version");
    }
    must(db.execute_batch("COMMIT; PRAGMA foreign_keys = ON"), "commit");
  });
  return *f.store;
}

void BM_ContextGathering(benchmark::State& state) {
  const auto notes = bench::sized<std::uint32_t>(10000, 200);
  const auto items = bench::sized<std::uint32_t>(1000, 20);
  store::SqliteStore& store = filled(notes, items);
  const c::WorkId item{numbered_id(kPrefix, kWork, 1)};
  std::vector<double> times;
  std::uint32_t request = 0;
  std::size_t entities = 0;
  std::size_t choices = 0;
  const std::atomic<bool> cancel{false};
  for (auto _ : state) {
    const c::Uuid request_id = numbered_id(kPrefix, kRequest, ++request);
    times.push_back(bench::micros_of([&] {
      auto gathered = work_lane::gather_context(store, item, "теплица рассада полив", request_id,
                                                std::chrono::steady_clock::now() +
                                                    work_lane::kStepDeadline,
                                                cancel);
      if (!gathered) {
        state.SkipWithError("the context was not gathered");
        return;
      }
      entities = gathered->snapshot.entities.size();
      choices = gathered->snapshot.work_choices.size();
      benchmark::DoNotOptimize(gathered);
    }));
  }
  const bench::Percentiles p = bench::percentiles(std::move(times));
  state.counters["p50_ms"] = p.p50 / 1000;
  state.counters["p99_ms"] = p.p99 / 1000;
  state.counters["entities"] = static_cast<double>(entities);
  state.counters["choices"] = static_cast<double>(choices);
}

BENCHMARK(BM_ContextGathering)
    ->Iterations(bench::sized<benchmark::IterationCount>(100, 2))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
