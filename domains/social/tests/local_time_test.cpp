// Local wall times under fixed zones set through TZ: the scheduled moment of
// a draft and the short moment the screens show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "kova/social/presentation.h"
#include "kova/social/text.h"

namespace local_time_test {

using namespace kova::social;
namespace c = kova::contracts;
namespace cs = kova::contracts::social;

// Central European time, with its daylight-saving rules spelled out so that
// no zone database is needed.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// The third argument makes setenv replace a zone left by an earlier case, and tzset makes the C
// library take it over before the next conversion. The setting belongs to the whole process and
// stays until the next call, so every expectation on local time needs its zone chosen first.
void use_zone(const char* zone) {
  ::setenv("TZ", zone, 1);
  ::tzset();
}

// Dereferences the result without a check, so it is meant only for seconds that from_parts
// accepts.
c::Timestamp unix_at(std::int64_t seconds) {
  return *c::Timestamp::from_parts(seconds, 0);
}

TEST(LocalTime, MomentIsTheLocalDayMonthAndTime) {
  use_zone("UTC-3");  // three hours ahead of UTC
  EXPECT_EQ(presentation::moment(unix_at(1'767'223'800)), "01.01 02:30");  // 2025-12-31T23:30Z
  use_zone("UTC0");
  EXPECT_EQ(presentation::moment(unix_at(1'767'223'800)), "31.12 23:30");
  use_zone(kCentralEurope);
  // The two moments lie 10800 seconds apart while the wall clock moves only from 01:30 to 03:30,
  // because the hour from 02:00 to 03:00 passes twice that night.
  EXPECT_EQ(presentation::moment(unix_at(1'919'287'800)), "27.10 01:30");  // summer time
  EXPECT_EQ(presentation::moment(unix_at(1'919'298'600)), "27.10 03:30");  // winter time
}

TEST(LocalTime, ScheduleWindowNamesOneFutureLocalMoment) {
  const c::Timestamp now = unix_at(1'767'225'600);  // 2026-01-01T00:00Z
  struct Case {
    std::string name;
    const char* zone;
    std::string text;
    // Empty when the text must be refused.
    std::optional<std::int64_t> start;  // Unix seconds
  };
  // 02:30 does not exist on the spring day and comes twice on the autumn day, so neither names one
  // moment. The neighbours at 01:30 and 03:30 do: in spring they are 3600 seconds apart, in autumn
  // 10800. The one-digit hour 9:05 is 14 hours 54 minutes before 23:59.
  const std::vector<Case> cases = {
      {"UTC", "UTC0", "31.12.2030 23:59", 1'924'991'940},
      {"trimmed", "UTC0", " \t31.12.2030 23:59\n", 1'924'991'940},
      {"three hours ahead", "UTC-3", "01.01.2031 02:59", 1'924'991'940},
      {"one-digit fields", "UTC0", "31.12.2030 9:05", 1'924'991'940 - 14 * 3600 - 54 * 60},
      {"seconds added", "UTC0", "31.12.2030 23:59:00", std::nullopt},
      {"two-digit year", "UTC0", "31.12.30 23:59", std::nullopt},
      {"no such day", "UTC0", "31.02.2030 10:00", std::nullopt},
      {"hour 24", "UTC0", "30.12.2030 24:00", std::nullopt},
      {"two spaces", "UTC0", "31.12.2030  23:59", std::nullopt},
      {"equal to now", "UTC0", "01.01.2026 00:00", std::nullopt},
      {"before now", "UTC0", "31.12.2025 23:59", std::nullopt},
      {"a minute after now", "UTC0", "01.01.2026 00:01", 1'767'225'660},
      {"before the spring gap", kCentralEurope, "31.03.2030 01:30", 1'901'147'400},
      {"inside the spring gap", kCentralEurope, "31.03.2030 02:30", std::nullopt},
      {"after the spring gap", kCentralEurope, "31.03.2030 03:30", 1'901'151'000},
      {"before the autumn overlap", kCentralEurope, "27.10.2030 01:30", 1'919'287'800},
      {"inside the autumn overlap", kCentralEurope, "27.10.2030 02:30", std::nullopt},
      {"after the autumn overlap", kCentralEurope, "27.10.2030 03:30", 1'919'298'600},
  };
  // Inside the loop the name c is the case and hides the namespace alias.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_zone(c.zone);
    const auto window = schedule::window(c.text, now);
    if (!c.start) {
      EXPECT_EQ(window, std::nullopt);
      continue;
    }
    // Stops the test here, since the next lines dereference the window.
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->not_before, unix_at(*c.start));
    // The window closes 300 seconds after it opens.
    EXPECT_EQ(window->expires_at, unix_at(*c.start + 300));
  }
  // Tests that run later in the same process inherit this zone, not the last case's.
  use_zone("UTC0");
}

}  // namespace local_time_test
