// Cost of the calendar's overlap test over a year of events (eight a day,
// 2,920 in all, each overlapping its neighbours), beside a bare nested loop
// over the same intervals in the same run. The figure to watch is the ratio
// of the two times; the test compares every pair of blocking events, so both
// are quadratic.
//
// Also the first operation-history page (64 entries) over journals of 1k and
// 100k rows: the p99 of the two should stay close, as a page reads only its
// own rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench_smoke.h"
#include "kova/calendar/validation.h"
#include "kova/history/page.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace {

namespace cal = kova::contracts::calendar;

constexpr std::int64_t kFirstDay = 20'157;  // 2025-03-10 in days since the epoch

std::vector<cal::CalendarEvent> year_of_events() {
  const int days = kova::bench::sized(365, 5);
  std::vector<cal::CalendarEvent> events;
  events.reserve(static_cast<std::size_t>(days) * 8);
  for (int day = 0; day < days; ++day) {
    for (int slot = 0; slot < 8; ++slot) {
      cal::CalendarEvent event;
      event.uid = "event-" + std::to_string(day) + "-" + std::to_string(slot);
      event.title = "Встреча";
      const std::int64_t start = (kFirstDay + day) * 86'400 + (8 + slot) * 3600;
      event.start = *kova::contracts::Timestamp::from_parts(start, 0);
      event.end = *kova::contracts::Timestamp::from_parts(start + 75 * 60, 0);
      if (slot == 7) event.availability = cal::EventAvailability::Free;
      events.push_back(std::move(event));
    }
  }
  return events;
}

const std::vector<cal::CalendarEvent>& events() {
  static const std::vector<cal::CalendarEvent> kEvents = year_of_events();
  return kEvents;
}

void BM_Conflicts(benchmark::State& state) {
  std::size_t pairs = 0;
  for (auto _ : state) {
    auto found = kova::calendar::validation::conflicts(events());
    pairs = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_Conflicts)->Unit(benchmark::kMillisecond);

// The same pairs from bare second intervals: no uids, no availability.
void BM_BareNestedLoop(benchmark::State& state) {
  std::vector<std::pair<std::int64_t, std::int64_t>> intervals;
  for (const auto& event : events()) {
    if (kova::calendar::validation::blocks(event)) {
      intervals.emplace_back(event.start.seconds(), event.end.seconds());
    }
  }
  std::size_t pairs = 0;
  for (auto _ : state) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t i = 0; i < intervals.size(); ++i) {
      for (std::size_t j = i + 1; j < intervals.size(); ++j) {
        if (intervals[i].first < intervals[j].second && intervals[j].first < intervals[i].second) {
          found.emplace_back(i, j);
        }
      }
    }
    pairs = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_BareNestedLoop)->Unit(benchmark::kMillisecond);

// A journal file of `rows` operations with the columns the page reads.
kova::sql::Connection journal_of(std::int64_t rows) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("kova-history-bench-" + std::to_string(rows) + ".sqlite3");
  std::filesystem::remove(path);
  auto db = std::move(*kova::sql::Connection::open(path.string()));
  (void)db.execute_batch(
      "CREATE TABLE operation_journal (operation_id TEXT PRIMARY KEY NOT NULL, "
      "plan_json TEXT NOT NULL, state TEXT NOT NULL, claimed_at TEXT, terminal_at TEXT, "
      "origin TEXT); BEGIN;");
  auto insert =
      std::move(*db.prepare("INSERT INTO operation_journal VALUES(?1,?2,'succeeded',"
                            "'2025-03-10T09:00:00Z','2025-03-10T09:00:01.250Z','manual')"));
  for (std::int64_t i = 0; i < rows; ++i) {
    char id[48];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012lld", static_cast<long long>(i));
    (void)insert.bind(std::string_view(id),
                      std::string_view(R"({"payload":{"capability":"day.task.create"}})"));
    (void)insert.step_done();
    insert.reset();
  }
  (void)db.execute_batch("COMMIT;");
  return db;
}

void BM_ReadFirstHistoryPage(benchmark::State& state) {
  auto db = journal_of(state.range(0));
  for (auto _ : state) {
    auto page = kova::history::page::read_page(db, 64, std::nullopt);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ReadFirstHistoryPage)
    ->Arg(kova::bench::sized<std::int64_t>(1'000, 100))
    ->Arg(kova::bench::sized<std::int64_t>(100'000, 200))
    ->Repetitions(kova::bench::sized(30, 2))
    ->ComputeStatistics("p99",
                        [](const std::vector<double>& times) {
                          std::vector<double> sorted = times;
                          std::sort(sorted.begin(), sorted.end());
                          return sorted[(sorted.size() * 99 - 1) / 100];
                        })
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
