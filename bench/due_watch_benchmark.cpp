// The due watch's store reads at 10k and 100k task versions: the two due
// reads of 16 tasks and a claim of 4 deliveries, with their p99. The due
// reads go through the expression index of open tasks by due time and the
// claim through the index of ready deliveries, so the p99 at 100k should
// stay within 1.5x of that at 10k.
//
// The stores are filled with plain SQL in one transaction: half the tasks
// completed with a past due time, half open and due later, and 64 open
// tasks due in the past (32 not fired, 32 fired in the last day without
// deliveries); 64 pending deliveries of other tasks, reset after each claim.
//
// BM_FireAndRoll: firing the due time of a daily task through the engine,
// with the roll that creates its next occurrence, on stores of 100 and
// 10,000 current tasks seeded the same way; the target is a p50 at 10,000
// within 2x of that at 100. Each firing's task is created beforehand,
// untimed, on a day of its own (and rolls to the next, also empty), so only
// the store's size differs. Each size runs a second time with the work
// material mirror's triggers on `task_current` dropped; the difference is
// reported as the mirror's share of the firing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "bench_smoke.h"
#include "bench_timing.h"
#include "kova/contracts/day.h"
#include "kova/contracts/json/day.h"
#include "kova/json/api.h"
#include "kova/node_due/due_watch.h"
#include "kova/node_host/task_operations.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/task_schema/delivery.h"

namespace {

using namespace kova;
namespace cd = contracts::day;
using contracts::Timestamp;

// 2026-03-01T12:00:00Z.
const Timestamp kNow = *Timestamp::from_parts(1772366400, 0);

Timestamp seconds_from_now(std::int64_t seconds) {
  return *Timestamp::from_parts(kNow.seconds() + seconds, 0);
}

contracts::Uuid numbered(std::uint8_t role, std::uint32_t n) {
  contracts::Uuid::Bytes bytes{};
  bytes[0] = 0x5e;
  bytes[1] = role;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  for (int i = 0; i < 4; ++i) bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return contracts::Uuid(bytes);
}

void must(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

void seed(sql::Connection& db, std::uint32_t tasks) {
  auto tx = sql::Transaction::begin(db, sql::TransactionKind::Immediate);
  must(tx.has_value(), "begin");
  auto journal = db.prepare(
      "INSERT INTO operation_journal (operation_id, intent_id, plan_json, effect_json, state, "
      "claim_token, receipt_json, claimed_at, terminal_at) VALUES (?1, ?2, '{}', '{}', "
      "'failed', '00000000000000000000000000000000', '{}', 't', 't')");
  auto version = db.prepare("INSERT INTO task_versions VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6, ?7)");
  auto current = db.prepare("INSERT INTO task_current VALUES (?1, 0)");
  auto delivery = db.prepare(
      "INSERT INTO reminder_deliveries (delivery_id, task_id, due_at, channel, state, attempts, "
      "next_attempt_at, enqueued_at, updated_at) VALUES (?1, ?2, ?3, 'notification', 'pending', "
      "0, ?4, ?4, ?4)");
  must(journal && version && current && delivery, "prepare");
  std::map<std::string, std::int64_t> day_revisions;
  const Timestamp created = seconds_from_now(-40 * 86400);
  for (std::uint32_t n = 0; n < tasks; ++n) {
    const contracts::TaskId task_id(numbered(1, n));
    const auto i = static_cast<std::int64_t>(n);
    std::optional<Timestamp> due;
    std::optional<Timestamp> fired;
    cd::TaskState state = cd::TaskState::Open;
    if (n < 32) {
      due = seconds_from_now(-60 - i);
    } else if (n < 64) {
      due = seconds_from_now(-3600 - i);
      fired = seconds_from_now(-3000);
    } else if (n % 2 == 0) {
      due = seconds_from_now(-86400 * (i % 30 + 1));
      state = cd::TaskState::Completed;
    } else {
      due = seconds_from_now(600 + i);
    }
    const contracts::CivilDate day = due->utc_date();
    cd::TaskProjection projection{.task_id = task_id,
                                  .day_id = day,
                                  .title = *cd::TaskTitle::try_new("задача"),
                                  .due_at = due,
                                  .state = state,
                                  .task_revision = 0,
                                  .created_at = created,
                                  .updated_at = created,
                                  .completed_at = state == cd::TaskState::Completed
                                                      ? std::optional<Timestamp>(created)
                                                      : std::nullopt,
                                  .due_fired_at = fired,
                                  .recurrence = std::nullopt,
                                  .project_id = std::nullopt,
                                  .removed_at = std::nullopt};
    const std::string operation = numbered(2, n).to_string();
    const std::string day_text = contracts::format_date(day);
    const std::int64_t day_revision = ++day_revisions[day_text];
    const std::string column_time =
        contracts::format_timestamp(created, contracts::TimestampForm::Offset);
    must(journal->bind(operation, numbered(3, n).to_string()) && journal->execute(), "journal");
    must(version->bind(task_id.to_string(), day_revision, operation, day_text, column_time,
                       column_time, json::to_json(projection)) &&
             version->execute(),
         "version");
    must(current->bind(task_id.to_string()) && current->execute(), "current");
    if (n >= 64 && n < 128) {
      const std::string due_text =
          contracts::format_timestamp(*due, contracts::TimestampForm::Automatic);
      must(delivery->bind(task_schema::delivery_id(task_id, due_text,
                                                   task_schema::DeliveryChannel::notification),
                          task_id.to_string(), due_text,
                          *task_schema::delivery_time_text(seconds_from_now(-5))) &&
               delivery->execute(),
           "delivery");
    }
  }
  auto days = db.prepare("INSERT INTO day_projections VALUES (?1, ?2)");
  must(days.has_value(), "prepare days");
  for (const auto& [day, revision] : day_revisions) {
    must(days->bind(day, revision) && days->execute(), "day");
  }
  must(tx->commit().has_value(), "commit");
}

store::SqliteStore& store_of(std::uint32_t tasks) {
  static std::map<std::uint32_t, store::SqliteStore> stores;
  auto found = stores.find(tasks);
  if (found != stores.end()) return found->second;
  auto opened =
      store::admission::open(bench::run_folder().file("due-" + std::to_string(tasks) + ".sqlite3"));
  must(opened.has_value(), "open");
  opened->with_connection([&](sql::Connection& db) { seed(db, tasks); });
  return stores.emplace(tasks, std::move(*opened)).first->second;
}

void BM_DueReadsAndClaim(benchmark::State& state) {
  store::SqliteStore& store = store_of(static_cast<std::uint32_t>(state.range(0)));
  constexpr std::array kChannels = {task_schema::DeliveryChannel::notification,
                                    task_schema::DeliveryChannel::speech};
  std::vector<double> due_times, fired_times, claim_times;
  for (auto _ : state) {
    store.with_connection([&](sql::Connection& db) {
      due_times.push_back(bench::micros_of([&] {
        auto due = task_schema::due_tasks_to_fire(db, kNow, 16);
        if (!due) throw std::runtime_error("due: " + std::string(sql::name(due.error())));
        must(due->size() == 16, "due count");
      }));
      fired_times.push_back(bench::micros_of([&] {
        auto fired = task_schema::fired_due_without_delivery(db, kNow, 16);
        must(fired && fired->size() == 16, "fired");
      }));
      claim_times.push_back(bench::micros_of([&] {
        auto claimed = task_schema::claim_due_reminder_deliveries(
            db, kChannels, kNow, task_schema::DeliveryLease{30, 0}, 4);
        must(claimed && claimed->size() == 4, "claim");
      }));
      state.PauseTiming();
      must(db.execute_batch("UPDATE reminder_deliveries SET state = 'pending', claim_token = NULL, "
                            "claim_expires_at = NULL WHERE state = 'in_flight'")
               .has_value(),
           "reset");
      state.ResumeTiming();
    });
  }
  state.counters["due_p99_ms"] = bench::percentiles(due_times).p99 / 1000;
  state.counters["fired_p99_ms"] = bench::percentiles(fired_times).p99 / 1000;
  state.counters["claim_p99_ms"] = bench::percentiles(claim_times).p99 / 1000;
}
// The smoke run seeds a few hundred tasks: enough for the 128 the reads and
// the claim need, without paying for 110,000 under the sanitizers.
BENCHMARK(BM_DueReadsAndClaim)
    ->Arg(bench::sized<std::int64_t>(10000, 200))
    ->Arg(bench::sized<std::int64_t>(100000, 400))
    ->Unit(benchmark::kMillisecond);

std::atomic<std::int64_t> fire_clock_seconds{0};
Timestamp fire_clock() noexcept {
  return *Timestamp::from_parts(fire_clock_seconds.load(), 0);
}

// The p50 of each (size, mirror) run so far, for the ratios.
std::map<std::pair<std::int64_t, bool>, double>& fire_p50s() {
  static std::map<std::pair<std::int64_t, bool>, double> p50s;
  return p50s;
}

void BM_FireAndRoll(benchmark::State& state) {
  const auto tasks = static_cast<std::uint32_t>(state.range(0));
  const bool mirror = state.range(1) != 0;
  const std::string name =
      "fire-" + std::to_string(tasks) + (mirror ? "" : "-without-mirror") + ".sqlite3";
  auto opened = store::admission::open(bench::run_folder().file(name));
  must(opened.has_value(), "open");
  store::SqliteStore store = std::move(*opened);
  store.with_connection([&](sql::Connection& db) {
    seed(db, tasks);
    if (!mirror) {
      must(db.execute_batch("DROP TRIGGER work_index_task_insert; "
                            "DROP TRIGGER work_index_task_update; "
                            "DROP TRIGGER work_index_task_delete;")
               .has_value(),
           "drop mirror");
    }
  });
  const std::filesystem::path data_dir = bench::run_folder().path();

  std::vector<double> times;
  std::uint32_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Days 60, 62, ... from now, each holding this firing's task alone.
    ++n;
    const Timestamp due = seconds_from_now(86400 * (60 + 2 * static_cast<std::int64_t>(n)));
    const contracts::CivilDate day = due.utc_date();
    const contracts::TaskId task_id(numbered(9, n));
    const tasks::presentation::TaskRequest create{
        cd::Intent{cd::CreateTaskIntent{numbered(8, n), *cd::TaskTitle::try_new("полить цветы"),
                                        due, cd::TaskRecurrence::Daily, std::nullopt}},
        tasks::day::PlanningTarget{task_id, day}};
    const session::DomainOutcome created = node_host::dispatch_task_request(
        store, create, types::OperationOrigin::manual(), seconds_from_now(-3600));
    must(std::holds_alternative<session::DomainOutcome::Finished>(created.v), "create");
    fire_clock_seconds = due.seconds() + 1;
    const node_host::due_watch::DueFireRequest request{
        .intent_id = node_host::due_watch::fire_intent_id(task_id, due, 0),
        .task_id = task_id,
        .expected_task_revision = 0,
        .due_at = due,
        .day = day};
    state.ResumeTiming();

    times.push_back(bench::micros_of([&] {
      must(node_host::due_watch::fire_due(store, data_dir, request, &fire_clock) ==
               node_host::due_watch::DueFireOutcome::Fired,
           "fire");
    }));
  }
  const bench::Percentiles p = bench::percentiles(times);
  state.counters["p50_ms"] = p.p50 / 1000;
  state.counters["p99_ms"] = p.p99 / 1000;
  auto& p50s = fire_p50s();
  p50s[{tasks, mirror}] = p.p50;
  if (const auto small = p50s.find({100, mirror}); tasks != 100 && small != p50s.end()) {
    state.counters["p50_vs_100"] = p.p50 / small->second;
  }
  if (const auto with = p50s.find({tasks, true}); !mirror && with != p50s.end()) {
    state.counters["mirror_share"] = 1 - p.p50 / with->second;
  }
}
BENCHMARK(BM_FireAndRoll)
    ->Args({100, 1})
    ->Args({100, 0})
    ->Args({bench::sized<std::int64_t>(10000, 200), 1})
    ->Args({bench::sized<std::int64_t>(10000, 200), 0})
    ->Iterations(bench::sized<benchmark::IterationCount>(40, 2))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
