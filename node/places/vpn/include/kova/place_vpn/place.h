// The VPN as a place of the node: the tunnel's screen read from the node's
// VPN lane on the local-domains reader, the switch on or off after a
// decision, and the system's network settings where a port or the proxy is
// the problem. The node never switches the tunnel again by itself: an
// uncertain state only offers to read it again.
//
//   register_place(place_vpn::module());   // once, by the composition root
#pragma once

#include <optional>
#include <string_view>

#include "kova/node_host/place.h"
#include "kova/place_vpn/vpn_screens.h"

namespace kova::place_vpn {

class VpnPlace final : public node_host::Place {
 public:
  explicit VpnPlace(node_host::PlaceContext& node) : node_(node) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  node_host::Answer open(const session::PaletteEntry& entry) override;

  node_host::Answer vpn_action(VpnStep::Arg arg);

  // The state the last read or switch answered; none before the first.
  [[nodiscard]] const std::optional<node_host::vpn::VpnScreenFacts>& held() const noexcept {
    return held_;
  }

 private:
  void show_answer(const node_host::vpn::VpnAnswer& answer);

  node_host::PlaceContext& node_;
  std::optional<node_host::vpn::VpnScreenFacts> held_;
};

[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_vpn
