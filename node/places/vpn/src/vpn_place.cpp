// The VPN screens' handlers: each read and switch runs on the local-domains
// reader, where the node's VPN lane lives, and its answer is shown when it
// comes back.
#include <string>
#include <utility>
#include <variant>

#include "kova/node_host/vpn_lane.h"
#include "kova/place_vpn/place.h"

namespace kova::place_vpn {
namespace {

using node_host::Answer;
using Arg = VpnStep::Arg;

// "Смотрю компьютер".
constexpr auto kVpnJob = static_cast<node_host::JobKind>(66);

const node_host::PlaceModule kVpnModule{.name = kPlaceName,
                                        .make = node_host::make_place<VpnPlace>};

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kVpnModule;
}

node_host::PlaceRoutes VpnPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.palette.push_back(session::PaletteKind::Vpn);
  return routes;
}

Answer VpnPlace::open(const session::PaletteEntry&) {
  return vpn_action(Arg::Check);
}

Answer VpnPlace::act(const session::SessionAction& action) {
  const auto* step = std::get_if<session::action::PlaceStep>(&action);
  const VpnStep* vpn = step != nullptr ? step->get<VpnStep>() : nullptr;
  if (vpn == nullptr) return std::unexpected(wire::Refusal::Stale);
  return vpn_action(vpn->arg);
}

void VpnPlace::show_answer(const node_host::vpn::VpnAnswer& answer) {
  if (const auto* facts = std::get_if<node_host::vpn::VpnScreenFacts>(&answer)) held_ = *facts;
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  node_.present(vpn_answer_view(answer, offers));
}

Answer VpnPlace::vpn_action(Arg arg) {
  session::Offers& offers = node_.screen_offers();
  switch (arg) {
    case Arg::Check:
      node_.set_current_place(wire::Place::Talk);
      // Read again whatever the submission answers: a refused read leaves
      // the screen as it was.
      (void)node_.submit_domain_job(
          kVpnJob,
          node_host::reader_job(
              [](node_host::ReaderWork& work) { return node_host::vpn::vpn_read_status(work.vpn); },
              [this](const node_host::vpn::VpnAnswer& answer) { show_answer(answer); }));
      return {};
    case Arg::Ask:
      if (!held_) return std::unexpected(wire::Refusal::Stale);
      offers.clear();
      node_.present(vpn_switch_view(*held_, offers));
      return {};
    case Arg::Confirm: {
      if (!held_) return std::unexpected(wire::Refusal::Stale);
      const bool on = !held_->running;
      Answer submitted = node_.submit_domain_job(
          kVpnJob,
          node_host::reader_job(
              [on](node_host::ReaderWork& work) {
                // A refused switch answers a bare code; the reason is the
                // lane's last error, which its status carries.
                node_host::vpn::VpnAnswer answer = node_host::vpn::vpn_set_enabled(work.vpn, on);
                if (std::holds_alternative<std::string>(answer)) {
                  node_host::vpn::VpnAnswer status = node_host::vpn::vpn_read_status(work.vpn);
                  const auto* facts = std::get_if<node_host::vpn::VpnScreenFacts>(&status);
                  if (facts != nullptr && facts->refusal) return status;
                }
                return answer;
              },
              [this](const node_host::vpn::VpnAnswer& answer) { show_answer(answer); }));
      // The switching screen only for a switch under way; a refused one
      // leaves the decision on screen.
      if (submitted) {
        offers.clear();
        node_.present(vpn_switching_view());
      }
      return submitted;
    }
    case Arg::NetworkSettings: {
      const bool opened = node_host::vpn::network_settings::open_network_settings().has_value();
      offers.clear();
      node_.say(wire::NodeView::Kind::Ack,
                opened ? "Открыл системные настройки." : "Не удалось открыть настройки.",
                opened ? wire::Mark::Done : wire::Mark::Failed);
      return {};
    }
  }
  return std::unexpected(wire::Refusal::Stale);
}

}  // namespace kova::place_vpn
