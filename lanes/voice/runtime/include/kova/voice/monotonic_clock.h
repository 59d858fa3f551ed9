// The monotonic clock the audio ports read, injectable for tests.
#pragma once

#include <chrono>
#include <functional>

namespace kova::voice {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

[[nodiscard]] inline MonotonicClock system_monotonic_clock() {
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace kova::voice
