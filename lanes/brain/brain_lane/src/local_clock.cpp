#include "kova/brain_lane/local_clock.h"

#include <chrono>
#include <ctime>

namespace kova::brain_lane {

core::LocalNow local_now() noexcept {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  core::LocalNow now{};
  if (auto instant = contracts::Timestamp::from_parts(seconds.count(),
                                                      static_cast<std::uint32_t>(nanos.count()))) {
    now.utc = *instant;
  }
  const auto t = static_cast<std::time_t>(seconds.count());
  std::tm local{};
  if (::localtime_r(&t, &local) != nullptr) {
    now.offset_seconds = static_cast<std::int32_t>(local.tm_gmtoff);
  }
  return now;
}

}  // namespace kova::brain_lane
