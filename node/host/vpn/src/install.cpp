#include "kova/node_vpn/install.h"

#include <memory>

#include "kova/node_vpn/vpn_runtime.h"

namespace kova::node_vpn {

bool install() noexcept {
  return node_host::vpn::register_lane_maker(+[]() -> std::shared_ptr<node_host::vpn::VpnLane> {
    return std::make_shared<node_host::vpn::VpnLane>();
  });
}

}  // namespace kova::node_vpn
