// The VPN screens.
#include "kova/place_vpn/vpn_screens.h"

#include <string>
#include <utility>

#include "kova/base/overloaded.h"

namespace kova::place_vpn {
namespace {

using Arg = VpnStep::Arg;
using Kind = wire::NodeView::Kind;
using node_host::vpn::VpnScreenFacts;
using wire::Role;

constexpr std::string_view kReadFromMachine = "Состояние прочитаю с машины.";

wire::Action button(session::Offers& offers, Arg arg, std::string_view verb, Role role) {
  return offers.action(vpn_step(arg), std::string(verb), role);
}

bool shows_running(const VpnScreenFacts& facts) {
  return std::holds_alternative<vpn_rules::TunnelOn>(shown_state(facts));
}

}  // namespace

vpn_rules::TunnelState shown_state(const VpnScreenFacts& facts) {
  if (facts.refusal) return *facts.refusal;
  if (!facts.enabled) return vpn_rules::TunnelOff{};
  if (facts.running) return vpn_rules::TunnelOn{};
  return vpn_rules::TunnelUnknown{};
}

wire::NodeView vpn_screen(const VpnScreenFacts& facts, session::Offers& offers) {
  const vpn_rules::TunnelState state = shown_state(facts);
  wire::NodeView view{.kind = Kind::Object,
                      .name = "VPN",
                      .line = {.text = vpn_rules::presentation::state_line(state)}};
  view.facts.push_back(wire::Fact{
      .label = "Состояние", .value = std::string(vpn_rules::presentation::state_word(state))});
  if (const auto& server = facts.server_label ? facts.server_label : facts.server) {
    view.facts.push_back(wire::Fact{.label = "Сервер", .value = *server});
  }
  view.actions.push_back(
      button(offers, Arg::Ask, shows_running(facts) ? "Выключить" : "Включить", Role::Primary));
  view.actions.push_back(button(offers, Arg::Check, "Проверить", Role::Quiet));
  return view;
}

wire::NodeView vpn_refusal_screen(vpn_rules::VpnRefusal refusal, session::Offers& offers) {
  wire::NodeView view{
      .kind = Kind::Ack,
      .line = {.text = vpn_rules::presentation::state_line(refusal), .mark = wire::Mark::Failed}};
  if (refusal.network_settings_help()) {
    view.actions.push_back(
        button(offers, Arg::NetworkSettings, "Открыть настройки сети", Role::Primary));
    view.actions.push_back(button(offers, Arg::Check, "Проверить", Role::Quiet));
  } else {
    view.actions.push_back(button(offers, Arg::Check, "Проверить", Role::Primary));
  }
  return view;
}

wire::NodeView vpn_unknown_screen(session::Offers& offers) {
  wire::NodeView view{
      .kind = Kind::Ack,
      .line = {.text = vpn_rules::presentation::state_line(vpn_rules::TunnelUnknown{}),
               .mark = wire::Mark::Unknown}};
  view.actions.push_back(button(offers, Arg::Check, "Проверить", Role::Primary));
  return view;
}

wire::NodeView vpn_answer_view(const node_host::vpn::VpnAnswer& answer, session::Offers& offers) {
  return std::visit(base::Overloaded{
                        [&offers](const VpnScreenFacts& facts) {
                          if (facts.refusal) return vpn_refusal_screen(*facts.refusal, offers);
                          return vpn_screen(facts, offers);
                        },
                        [&offers](const std::string& slug) {
                          if (auto refusal = vpn_rules::VpnRefusal::from_slug(slug)) {
                            return vpn_refusal_screen(*refusal, offers);
                          }
                          return vpn_unknown_screen(offers);
                        },
                    },
                    answer);
}

wire::NodeView vpn_switch_view(const VpnScreenFacts& facts, session::Offers& offers) {
  const bool running = facts.running;
  wire::NodeView view{.kind = Kind::Decision,
                      .name = "VPN",
                      .line = {.text = running ? "Выключаю туннель и возвращаю прокси как было."
                                               : "Включаю туннель и переключаю системный прокси."}};
  view.body = types::Body{types::Change{.before = running ? "работает" : "выключен",
                                        .after = running ? "выключен" : "работает",
                                        .note = std::string(kReadFromMachine)}};
  view.actions.push_back(
      button(offers, Arg::Confirm, running ? "Выключить" : "Включить", Role::Primary));
  view.actions.push_back(button(offers, Arg::Check, "Отмена", Role::Quiet));
  return view;
}

wire::NodeView vpn_switching_view() {
  return wire::NodeView{
      .kind = Kind::Process,
      .line = {.text = std::string(kReadFromMachine), .mark = wire::Mark::Loading}};
}

}  // namespace kova::place_vpn
