// The local time of the system clock and time zone.
#include "kova/node_host/local_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace kova::node_host {
namespace {

TEST(LocalNowTest, CarriesTheOffsetOfTheSystemZone) {
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> before =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  struct Case {
    const char* zone;
    std::int32_t offset;
  };
  // POSIX zone texts: the offset is west of Greenwich, so "-5:30" is east.
  for (const Case& c : {Case{"UTC0", 0}, Case{"<+0530>-5:30", 19800}, Case{"<-03>3", -10800}}) {
    SCOPED_TRACE(c.zone);
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    const auto wall = std::chrono::system_clock::now();
    const core::LocalNow now = local_now();
    EXPECT_EQ(now.offset_seconds, c.offset);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(wall.time_since_epoch()).count();
    EXPECT_LE(std::abs(now.utc.seconds() - seconds), 1);
  }
  if (before) {
    ::setenv("TZ", before->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// A task due at 15:00 moved to a day past a daylight-saving change is due at
// 15:00 on the clocks of that day; a time the change skips is placed after it.
TEST(LocalTimeTest, TheSameTimeOfDayOnAnotherDayIsTheWallClocksTime) {
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> before =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  const auto at = [](std::int64_t seconds, std::int32_t offset = 0) {
    return contracts::OffsetDateTime{contracts::Timestamp::from_parts(seconds, 0).value(), offset};
  };
  struct Case {
    const char* name;
    contracts::Timestamp due;
    contracts::OffsetDateTime day;  // the day's start at the offset the command had
    std::int64_t expected;
  };
  const Case cases[] = {
      // 2026-03-27 15:00 CET to 2026-03-30, where CEST holds: 15:00 CEST.
      {"into summer time", at(1774620000).utc, at(1774825200, 3600), 1774875600},
      // 2026-10-23 15:00 CEST to 2026-10-26: 15:00 CET.
      {"into winter time", at(1792760400).utc, at(1792965600, 7200), 1793023200},
      // 02:30 to 2026-03-29, when the clocks go from 02:00 to 03:00: 03:30.
      {"into the skipped hour", at(1774575000).utc, at(1774738800, 3600), 1774747800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<contracts::Timestamp> moved = local_time_of_day_on(c.due, c.day);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->seconds(), c.expected);
  }
  // At a fixed offset the time of day is read and placed with that offset,
  // its fraction of a second kept: 17:00 at +03:00 on 2026-03-30.
  const auto due = contracts::Timestamp::from_parts(1774620000, 500'000'000).value();
  const auto moved = same_time_of_day_on(due, 10800, *contracts::CivilDate::from_ymd(2026, 3, 30),
                                         FixedOffset{10800});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->seconds(), 1774879200);
  EXPECT_EQ(moved->nanos(), 500'000'000U);
  if (before) {
    ::setenv("TZ", before->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace kova::node_host
