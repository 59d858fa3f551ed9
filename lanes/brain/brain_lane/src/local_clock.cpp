#include "kova/brain_lane/local_clock.h"

#include <ctime>

#include "kova/contracts/wall_clock.h"

namespace kova::brain_lane {

core::LocalNow local_now() noexcept {
  core::LocalNow now{};
  now.utc = contracts::wall_clock_now();
  const auto t = static_cast<std::time_t>(now.utc.seconds());
  std::tm local{};
  if (::localtime_r(&t, &local) != nullptr) {
    now.offset_seconds = static_cast<std::int32_t>(local.tm_gmtoff);
  }
  return now;
}

}  // namespace kova::brain_lane
