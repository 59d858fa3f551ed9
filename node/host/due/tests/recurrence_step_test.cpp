// The repeating task's step and the wall-time rule under Europe/Berlin's
// clock changes of 2026 (forward on 29 March, back on 25 October), a fixed
// offset, and Apia's skipped day of 2011.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "kova/contracts/day.h"
#include "kova/node_due/due_watch.h"
#include "kova/node_host/local_time.h"
#include "kova/testkit/scoped_env.h"

namespace kova::node_host {
namespace recurrence_step_test {

using contracts::Timestamp;
namespace cd = contracts::day;

class RecurrenceStep : public ::testing::Test {
 protected:
  void zone(const char* name) {
    tz_.reset();
    tz_.emplace("TZ", std::string(name));
    tzset();
  }
  void SetUp() override { zone("Europe/Berlin"); }
  void TearDown() override {
    tz_.reset();
    tzset();
  }
  std::optional<testkit::ScopedEnv> tz_;
};

Timestamp recurrence_at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return *Timestamp::from_parts(seconds, nanos);
}

TEST_F(RecurrenceStep, TheNextDueIsTheSameLocalTimeOnTheNextDayOrWeek) {
  struct Case {
    const char* name;
    Timestamp due;
    cd::TaskRecurrence step;
    Timestamp next;
  };
  const Case cases[] = {
      {"08:00 before the clocks go forward: 23 hours on", recurrence_at(1774681200),
       cd::TaskRecurrence::Daily, recurrence_at(1774681200 + 23 * 3600)},
      {"08:00 in the week the clocks go back: 169 hours on", recurrence_at(1792476000),
       cd::TaskRecurrence::Weekly, recurrence_at(1792476000 + 169 * 3600)},
      {"the part of a second is kept", recurrence_at(1774681200, 250'000'000),
       cd::TaskRecurrence::Daily, recurrence_at(1774681200 + 23 * 3600, 250'000'000)},
      {"31 December 21:00 to 1 January 21:00", recurrence_at(1798747200), cd::TaskRecurrence::Daily,
       recurrence_at(1798833600)},
      {"a plain week", recurrence_at(1768035600), cd::TaskRecurrence::Weekly,
       recurrence_at(1768035600 + 7 * 86400)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(due_watch::next_occurrence(c.due, c.step), c.next) << c.name;
  }
}

TEST_F(RecurrenceStep, AWallTimeSkippedOrRepeatedIsResolvedByTheOneRule) {
  struct Case {
    const char* name;
    WallZone zone;
    std::int64_t wall;  // the wall time as seconds of its own clock
    std::int64_t instant;
  };
  const Case cases[] = {
      // 02:30 on 29 March does not exist: 01:30 local is 00:30 UTC, an hour on.
      {"skipped 02:30", SystemZone{}, 1774751400, 1774747800},
      // 02:30 on 25 October comes twice: the first, at 00:30 UTC.
      {"repeated 02:30", SystemZone{}, 1792895400, 1792888200},
      {"plain winter 09:00", SystemZone{}, 1768035600, 1768035600 - 3600},
      {"fixed +3 hours, 10 January 09:00", FixedOffset{10800}, 1768035600, 1768024800},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_local_wall_time(c.zone, c.wall, 7), recurrence_at(c.instant, 7)) << c.name;
  }

  // Apia skipped 30 December 2011 whole: noon and the hour before are both
  // missing, so the wall time is read as UTC.
  zone("Pacific/Apia");
  EXPECT_EQ(resolve_local_wall_time(SystemZone{}, 1325246400, 0), recurrence_at(1325246400));
}

}  // namespace recurrence_step_test
}  // namespace kova::node_host
