// A month of 500 events read from the desktop's calendar (a private
// Evolution Data Server) through the calendar store, beside the bare
// e_cal_client_get_object_list_as_comps_sync of the same month on the same
// calendar in the same run. The figure to watch is the ratio of the two
// times: the store's read (every enabled calendar, the records and their
// rules) should stay within twice the bare one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "kova/os/calendar/testing/private_calendar.h"
#include "kova/os/calendar_store.h"

namespace {

namespace eds = kova::os::calendar::testing;

// 2031-03-01T00:00:00Z and the 31 days after it.
constexpr std::int64_t kMonth = 1930089600;
constexpr std::int64_t kMonthLength = 31 * 86400;

std::string utc(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
  return text;
}

std::size_t events_in_month() {
  return kova::bench::sized<std::size_t>(500, 20);
}

// The private calendar with the month's events, made once.
bool prepared() {
  static const bool ready = [] {
    if (!eds::use_private_calendar()) return false;
    std::vector<std::string> events;
    const std::size_t count = events_in_month();
    for (std::size_t i = 0; i < count; ++i) {
      const std::int64_t start =
          kMonth + static_cast<std::int64_t>(i) * (kMonthLength / static_cast<std::int64_t>(count));
      events.push_back("BEGIN:VEVENT\r\nUID:bench-" + std::to_string(i) +
                       "\r\nSUMMARY:Встреча " + std::to_string(i) + "\r\nDTSTART:" + utc(start) +
                       "\r\nDTEND:" + utc(start + 1800) +
                       "\r\nLOCATION:Переговорная\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
                       "DESCRIPTION:Встреча\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n");
    }
    return eds::create_raw_events(events);
  }();
  return ready;
}

void BM_StoreReadsTheMonth(benchmark::State& state) {
  if (!prepared()) {
    state.SkipWithError("Evolution Data Server did not start");
    return;
  }
  auto store = kova::os::calendar::system_calendar_store();
  const auto from = *kova::contracts::Timestamp::from_parts(kMonth, 0);
  const auto to = *kova::contracts::Timestamp::from_parts(kMonth + kMonthLength, 0);
  std::size_t read = 0;
  for (auto _ : state) {
    auto events = store->read_events(from, to);
    if (!events) {
      state.SkipWithError("the store's read failed");
      return;
    }
    read = events->size();
    benchmark::DoNotOptimize(events);
  }
  state.counters["events"] = static_cast<double>(read);
}
BENCHMARK(BM_StoreReadsTheMonth)->Unit(benchmark::kMillisecond);

void BM_BareObjectListOfTheMonth(benchmark::State& state) {
  if (!prepared()) {
    state.SkipWithError("Evolution Data Server did not start");
    return;
  }
  std::size_t read = 0;
  for (auto _ : state) {
    const auto count = eds::bare_read(kMonth, kMonth + kMonthLength);
    if (!count) {
      state.SkipWithError("the bare read failed");
      return;
    }
    read = *count;
  }
  state.counters["events"] = static_cast<double>(read);
}
BENCHMARK(BM_BareObjectListOfTheMonth)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
