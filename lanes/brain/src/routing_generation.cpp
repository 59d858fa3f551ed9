/*
 * Lets running work find out that it has been overtaken, through one process-wide counter and
 * cancel flag. Work begins by noting the count; invalidating raises the count and sets the flag.
 */
#include "kova/brain/routing_generation.h"

#include <mutex>
#include <utility>

namespace kova::brain::ryx_lane {
namespace {

struct RoutingState {
  std::mutex mutex;
  std::uint64_t count = 0;  // guarded by mutex
  CancelFlag in_flight;     // guarded by mutex
};

RoutingState& routing_state() {
  static RoutingState state;
  return state;
}

}  // namespace

Generation Generation::begin(CancelFlag flag) {
  RoutingState& state = routing_state();
  const std::lock_guard lock(state.mutex);
  // Replaces the flag of an earlier generation, which invalidate then no longer sets; that
  // generation still notices through the count.
  state.in_flight = flag;
  return Generation(std::move(flag), state.count);
}

bool Generation::current() const {
  if (flag_ && flag_->load(std::memory_order_acquire)) return false;
  RoutingState& state = routing_state();
  const std::lock_guard lock(state.mutex);
  return state.count == number_;
}

void invalidate() {
  RoutingState& state = routing_state();
  CancelFlag flag;
  {
    const std::lock_guard lock(state.mutex);
    ++state.count;
    // Taken out under the lock, so each registration is signalled at most once.
    flag = std::exchange(state.in_flight, nullptr);
  }
  if (flag) flag->store(true, std::memory_order_seq_cst);
}

std::uint64_t count() {
  RoutingState& state = routing_state();
  const std::lock_guard lock(state.mutex);
  return state.count;
}

}  // namespace kova::brain::ryx_lane
