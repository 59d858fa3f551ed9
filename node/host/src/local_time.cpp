#include "kova/node_host/local_time.h"

#include "kova/brain_lane/local_clock.h"

namespace kova::node_host {

core::LocalNow local_now() noexcept {
  return brain_lane::local_now();
}

}  // namespace kova::node_host
