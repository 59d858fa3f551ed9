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

}  // namespace
}  // namespace kova::node_host
