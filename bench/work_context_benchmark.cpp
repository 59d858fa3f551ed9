// Cost of the work lane's store reads, each beside the bare work it cannot
// avoid, measured in turns in the same run on the same file:
//
// - search: SqliteStore::search_work_materials (limit 16) of a work item
//   with four links over 100,000 mirrored notes of Russian text, beside its
//   bare full-text query plus 16 resolve_reference calls of the matches;
//   p50 and p99 per call as counters. Target: within 1.5 times the bare work.
// - claim: SqliteStore::claim_coding_task with 1,024 queued tasks, which
//   parses every row under the store's lock; the claimed task is put back
//   between calls, untimed. Target: p50 under 50 ms.
// - work one: coding_lane::queue::work_one over the same 1,024 tasks, each
//   claimed and settled (their repository does not resolve, so no job
//   runs: the claim, the reads of the queue, the status query and the
//   settling save), beside the bare claim in turns; the settled task is put
//   back between calls, untimed. Target: at most 3 times the bare claim.
// - claim against a held file: another connection holds the write lock for
//   the whole call, so the claim begins its transaction four times, 25 ms
//   apart, each attempt waiting out the connection's busy timeout (50 and
//   250 ms here; the daemon's is 2 s), all under the store's lock: the
//   time a read of the queue from another thread waits behind it.
//
// The notes are written straight into their table (the work mirror's
// triggers fill `work_materials`), the work item's head and version too,
// with foreign keys off while filling; nothing here reopens the store. The
// smoke run (bench_smoke.h) fills 200 notes and 32 tasks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_smoke.h"
#include "bench_timing.h"
#include "day_lifecycle.h"
#include "kova/code_storage/queue.h"
#include "kova/contracts/json/code_queue.h"
#include "kova/contracts/json/work.h"
#include "kova/json/api.h"
#include "kova/node_code/code_lane.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/testkit/temp_dir.h"
#include "kova/work_storage/context.h"

namespace {

using namespace kova;
namespace c = kova::contracts;
namespace w = kova::contracts::work;
namespace cc = kova::contracts::coding;
using bench::must;
using bench::numbered_id;

constexpr std::uint8_t kPrefix = 0x77;
enum Role : std::uint8_t { kNote = 1, kOperation, kWork, kIntent };

const c::Timestamp kNow = *c::Timestamp::from_parts(1'780'000'000, 0);
const char* const kWords[] = {"огород",  "полив",  "рассада", "теплица", "поездка", "отчёт",
                              "встреча", "бюджет", "ремонт",  "кухня",   "дача",    "письмо",
                              "счёт",    "врач",   "школа",   "поход",   "книга",   "проект",
                              "задача",  "план",   "забор",   "краска",  "крыша",   "сад"};

std::string note_text(std::mt19937& random) {
  std::string text = "{\"title\":\"";
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  for (int word = 0; word < 24; ++word) {
    if (word != 0) text += ' ';
    text += kWords[pick(random)];
  }
  return text + "\"}";
}

w::WorkRef note_ref(std::uint32_t n) {
  w::WorkRef reference;
  reference.v.emplace<3>(numbered_id(kPrefix, kNote, n));
  return reference;
}

const c::WorkId kItem{numbered_id(kPrefix, kWork, 1)};

struct Filled {
  testkit::TempDir dir;
  std::unique_ptr<store::SqliteStore> store;
};

// A store with `notes` mirrored notes and one work item linking four.
store::SqliteStore& materials(std::uint32_t notes) {
  static Filled filled;
  if (filled.store) return *filled.store;
  filled.store = std::make_unique<store::SqliteStore>(
      must(store::admission::open(filled.dir.file("work.sqlite3")), "open"));
  filled.store->with_connection([&](sql::Connection& db) {
    must(db.execute_batch("PRAGMA foreign_keys = OFF; BEGIN"), "begin");
    std::mt19937 random(7);
    auto insert = must(db.prepare("INSERT INTO knowledge_notes VALUES (?1, 1, ?2, "
                                  "'2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00', ?3)"),
                       "prepare");
    for (std::uint32_t n = 1; n <= notes; ++n) {
      must(insert.bind(numbered_id(kPrefix, kNote, n).to_string(),
                       numbered_id(kPrefix, kOperation, n).to_string(), note_text(random)),
           "bind");
      must(insert.execute(), "note");
    }
    w::Work work{kItem,
                 1,
                 w::Goal{*w::WorkText::try_new("Подготовить дачу к лету"),
                         std::nullopt,
                         {},
                         {w::Criterion{0, *w::WorkText::try_new("готово"),
                                       w::CriterionVerification{w::OwnerVerifies{}}}}},
                 w::WorkState::Active,
                 {note_ref(1), note_ref(2), note_ref(3), note_ref(4)},
                 {},
                 false};
    const std::string body = json::to_json(work);
    const std::string operation = numbered_id(kPrefix, kOperation, notes + 1).to_string();
    auto head = must(db.prepare("INSERT INTO work_heads (work_id, revision, body, operation_id) "
                                "VALUES (?1, 1, ?2, ?3)"),
                     "prepare");
    must(head.bind(kItem.to_string(), body, operation), "bind");
    must(head.execute(), "head");
    auto version = must(db.prepare("INSERT INTO work_versions VALUES (?1, 1, ?2, ?3)"), "prepare");
    must(version.bind(kItem.to_string(), operation, body), "bind");
    must(version.execute(), "version");
    must(db.execute_batch("COMMIT; PRAGMA foreign_keys = ON"), "commit");
  });
  return *filled.store;
}

using bench::micros_of;
using bench::Percentiles;
using bench::percentiles;

// Search and its bare work, in turns: the same full-text query, then a
// window of each of the 16 first matches.
void BM_Search(benchmark::State& state) {
  const auto notes = bench::sized<std::uint32_t>(100000, 200);
  store::SqliteStore& store = materials(notes);
  const std::string query = "теплица рассада";
  const std::string expression = work_storage::context::cache::material_match(query);
  const w::Work work = must(store.read_work(kItem), "read").value();
  std::vector<double> search;
  std::vector<double> bare;
  std::size_t found = 0;
  for (auto _ : state) {
    search.push_back(micros_of([&] {
      const auto materials = must(store.search_work_materials(kItem, query, 16, kNow), "search");
      found = materials.size();
      benchmark::DoNotOptimize(materials);
    }));
    bare.push_back(micros_of([&] {
      store.with_connection([&](sql::Connection& db) {
        auto select = must(
            db.prepare("SELECT kind,identity FROM work_materials WHERE work_materials MATCH ?1 "
                       "AND project IS ?2 ORDER BY bm25(work_materials) LIMIT ?3"),
            "prepare");
        must(select.bind(expression, sql::Null{}, std::int64_t{16}), "bind");
        std::vector<w::WorkRef> matches;
        while (must(select.step(), "step")) {
          w::WorkRef reference;
          reference.v.emplace<3>(
              *c::Uuid::parse_canonical(must(select.column_text_view(1), "identity")));
          matches.push_back(std::move(reference));
        }
        for (const w::WorkRef& reference : matches) {
          benchmark::DoNotOptimize(
              must(work_storage::context::resolve_reference(db, work, reference, kNow, 0, 384),
                   "resolve"));
        }
      });
    }));
  }
  const Percentiles s = percentiles(std::move(search));
  const Percentiles b = percentiles(std::move(bare));
  state.counters["search_p50_us"] = s.p50;
  state.counters["search_p99_us"] = s.p99;
  state.counters["bare_p50_us"] = b.p50;
  state.counters["bare_p99_us"] = b.p99;
  state.counters["found"] = static_cast<double>(found);
  if (b.p50 > 0) state.counters["ratio_p50"] = s.p50 / b.p50;
  if (b.p99 > 0) state.counters["ratio_p99"] = s.p99 / b.p99;
}

cc::Task queued(std::uint32_t n) {
  return cc::Task{1,
                  cc::Intent{cc::RunAgentIntent{
                      numbered_id(kPrefix, kIntent, n), *cc::WorkspacePath::try_new("/src/kova"),
                      *cc::CodingName::try_new("task-" + std::to_string(n)),
                      *cc::AgentGoal::try_new("Починить вход и проверить тесты"),
                      cc::AgentProvider::KovaRuvov, std::nullopt}},
                  "/src/kova/task-" + std::to_string(n),
                  n % 3 == 0 ? cc::QueuePriority::High : cc::QueuePriority::Normal,
                  cc::QueuePhase::Planning,
                  std::nullopt,
                  std::nullopt,
                  false};
}

// Each call claims the best of 1,024 waiting tasks; the claimed one is put
// back to waiting before the next call, untimed.
void BM_Claim(benchmark::State& state) {
  const auto tasks = bench::sized<std::uint32_t>(1024, 32);
  testkit::TempDir dir;
  store::SqliteStore store = must(store::admission::open(dir.file("queue.sqlite3")), "open");
  for (std::uint32_t n = 1; n <= tasks; ++n) must(store.save_coding_task(0, queued(n)), "save");
  std::vector<double> claims;
  for (auto _ : state) {
    std::optional<cc::Task> claimed;
    claims.push_back(micros_of([&] { claimed = must(store.claim_coding_task(), "claim"); }));
    state.PauseTiming();
    if (!claimed) throw std::runtime_error("nothing claimed");
    cc::Task back = *claimed;
    back.phase = cc::QueuePhase::Planning;
    back.revision = claimed->revision + 1;
    must(store.save_coding_task(claimed->revision, back), "put back");
    state.ResumeTiming();
  }
  const Percentiles p = percentiles(std::move(claims));
  state.counters["claim_p50_us"] = p.p50;
  state.counters["claim_p99_us"] = p.p99;
}

// Puts a claimed or settled task back to waiting.
void put_back(store::SqliteStore& store, const cc::Task& task) {
  cc::Task back = task;
  back.phase = cc::QueuePhase::Planning;
  back.status.reset();
  back.decision.reset();
  back.revision = task.revision + 1;
  must(store.save_coding_task(task.revision, back), "put back");
}

// In turns: a bare claim, then work_one's claim and settle of the best task.
void BM_WorkOne(benchmark::State& state) {
  const auto tasks = bench::sized<std::uint32_t>(1024, 32);
  testkit::TempDir dir;
  store::SqliteStore store = must(store::admission::open(dir.file("queue.sqlite3")), "open");
  for (std::uint32_t n = 1; n <= tasks; ++n) must(store.save_coding_task(0, queued(n)), "save");
  const node_host::coding_lane::NativeCodeState code_state;
  std::vector<double> claims;
  std::vector<double> worked;
  for (auto _ : state) {
    std::optional<cc::Task> claimed;
    claims.push_back(micros_of([&] { claimed = must(store.claim_coding_task(), "claim"); }));
    state.PauseTiming();
    if (!claimed) throw std::runtime_error("nothing claimed");
    put_back(store, *claimed);
    state.ResumeTiming();

    bool did = false;
    worked.push_back(micros_of([&] {
      did = must(node_host::coding_lane::queue::work_one(store, code_state), "work one");
    }));
    state.PauseTiming();
    if (!did) throw std::runtime_error("nothing worked");
    // The one task it settled goes back to waiting.
    for (const cc::Task& task : must(store.coding_queue(), "read")) {
      if (task.phase == cc::QueuePhase::Interrupted) put_back(store, task);
    }
    state.ResumeTiming();
  }
  const Percentiles b = percentiles(std::move(claims));
  const Percentiles w = percentiles(std::move(worked));
  state.counters["claim_p50_us"] = b.p50;
  state.counters["work_one_p50_us"] = w.p50;
  state.counters["work_one_p99_us"] = w.p99;
  if (b.p50 > 0) state.counters["ratio_p50"] = w.p50 / b.p50;
}

// A claim while another connection holds the file, and a queue read that a
// second thread starts just after it: both wait out the four attempts.
void BM_ClaimAgainstAHeldFile(benchmark::State& state) {
  const std::chrono::milliseconds busy(state.range(0));
  testkit::TempDir dir;
  const std::string path = dir.file("held.sqlite3");
  store::SqliteStore store = must(store::admission::open(path), "open");
  must(store.save_coding_task(0, queued(1)), "save");
  store.with_connection([&](sql::Connection& db) { must(db.set_busy_timeout(busy), "busy"); });
  sql::Connection holder = must(sql::Connection::open(path), "holder");
  std::vector<double> claims;
  std::vector<double> reads;
  for (auto _ : state) {
    auto held = must(sql::Transaction::begin(holder, sql::TransactionKind::Immediate), "hold");
    double read = 0;
    std::thread reader;
    claims.push_back(micros_of([&] {
      reader = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        read = micros_of([&] { benchmark::DoNotOptimize(store.coding_queue()); });
      });
      if (store.claim_coding_task().has_value()) throw std::runtime_error("claimed a held file");
    }));
    reader.join();
    reads.push_back(read);
    must(held.rollback(), "release");
  }
  state.counters["claim_p50_ms"] = percentiles(std::move(claims)).p50 / 1000;
  state.counters["read_behind_p50_ms"] = percentiles(std::move(reads)).p50 / 1000;
}

BENCHMARK(BM_Search)
    ->Iterations(bench::sized<benchmark::IterationCount>(200, 2))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Claim)
    ->Iterations(bench::sized<benchmark::IterationCount>(200, 2))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkOne)
    ->Iterations(bench::sized<benchmark::IterationCount>(100, 2))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClaimAgainstAHeldFile)
    ->Arg(50)
    ->Arg(250)
    ->Iterations(bench::sized<benchmark::IterationCount>(5, 1))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
