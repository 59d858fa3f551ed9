// The VPN screens: the tunnel with its state and server, the refusal of the
// last attempt, the answer that the state is not known, the decision before
// a switch and the screen while it runs. The state is what the node's VPN
// lane last answered (kova/node_host/vpn_facts.h).
//
//   session::Offers offers;
//   wire::NodeView view = vpn_answer_view(answer, offers);   // tunnel, refusal or not sure
#pragma once

#include <cstdint>
#include <string_view>

#include "kova/node_host/vpn_facts.h"
#include "kova/session/offers.h"
#include "kova/session/session_action.h"
#include "kova/vpn_rules/presentation.h"
#include "kova/wire/view.h"

namespace kova::place_vpn {

inline constexpr std::string_view kPlaceName = "vpn";

// The one button kind of the VPN screens, by its argument.
struct VpnStep {
  enum class Arg : std::uint8_t { Check = 0, Ask = 1, Confirm = 2, NetworkSettings = 3 };
  Arg arg = Arg::Check;
  friend bool operator==(const VpnStep&, const VpnStep&) = default;
};

[[nodiscard]] inline session::SessionAction vpn_step(VpnStep::Arg arg) {
  return session::action::PlaceStep::of(kPlaceName, VpnStep{.arg = arg});
}

// What the screen shows of the lane's facts: the refusal of the last
// attempt, else running or not known while the lane holds the tunnel on,
// else off.
[[nodiscard]] vpn_rules::TunnelState shown_state(const node_host::vpn::VpnScreenFacts& facts);

// "VPN": the state line, the state word and the server (its label, else
// its address), "Включить" or "Выключить" and "Проверить".
[[nodiscard]] wire::NodeView vpn_screen(const node_host::vpn::VpnScreenFacts& facts,
                                        session::Offers& offers);
// The refusal's line; "Открыть настройки сети" first where the settings
// may mend it.
[[nodiscard]] wire::NodeView vpn_refusal_screen(vpn_rules::VpnRefusal refusal,
                                                session::Offers& offers);
// "Не знаю, работает ли туннель. Сам повторять не буду." with "Проверить".
[[nodiscard]] wire::NodeView vpn_unknown_screen(session::Offers& offers);
// The lane's answer: the tunnel screen for facts (or the refusal they
// carry), the refusal of a known code, else the not-sure screen.
[[nodiscard]] wire::NodeView vpn_answer_view(const node_host::vpn::VpnAnswer& answer,
                                             session::Offers& offers);
// The decision before the switch, from the state held.
[[nodiscard]] wire::NodeView vpn_switch_view(const node_host::vpn::VpnScreenFacts& facts,
                                             session::Offers& offers);
// While the switch runs.
[[nodiscard]] wire::NodeView vpn_switching_view();

}  // namespace kova::place_vpn
