// The refusal codes and the state lines as tables.
#include "kova/vpn_rules/presentation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace presentation_test {

using kova::vpn_rules::TunnelOff;
using kova::vpn_rules::TunnelOn;
using kova::vpn_rules::TunnelState;
using kova::vpn_rules::TunnelUnknown;
using kova::vpn_rules::VpnRefusal;
namespace presentation = kova::vpn_rules::presentation;

TEST(VpnRefusal, FromSlugMatchesWholeCodesOnly) {
  struct Case {
    std::string slug;
    std::optional<VpnRefusal> refusal;
  };
  const std::vector<Case> cases = {
      {"vpn.core_missing", VpnRefusal::CoreMissing},
      {"vpn.port_busy", VpnRefusal::PortBusy},
      {"vpn.port_busy_foreign", VpnRefusal::PortBusyForeign},
      {"vpn.restore_failed", VpnRefusal::RestoreFailed},
      {"vpn.stop_unresolved", VpnRefusal::StopUnresolved},
      {"vpn.interrupted", VpnRefusal::Interrupted},
      {"vpn.cancelled", VpnRefusal::Cancelled},
      {"vpn.core_spawn_failed", VpnRefusal::CoreSpawnFailed},
      {"vpn.core_not_listening", VpnRefusal::CoreNotListening},
      {"VPN.PORT_BUSY", std::nullopt},
      {"vpn.port_busy ", std::nullopt},
      {" vpn.port_busy", std::nullopt},
      {"vpn.port_bus", std::nullopt},
      {"vpn.spawn_failed", std::nullopt},
      {"vpn.command_timeout", std::nullopt},
      {"vpn.proxy_changed", std::nullopt},
      {"vpn.restore_unverified", std::nullopt},
      {"vpn.state_store_failed", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slug);
    EXPECT_EQ(VpnRefusal::from_slug(c.slug), c.refusal);
    if (c.refusal) {
      EXPECT_EQ(c.refusal->slug(), c.slug);
    }
  }
}

TEST(VpnStateLine, RefusalsAndPlainStates) {
  struct Case {
    TunnelState state;
    std::string line;
  };
  const std::vector<Case> cases = {
      {VpnRefusal::CoreMissing, "Ядро туннеля не найдено."},
      {VpnRefusal::PortBusy, "Порт туннеля занят."},
      {VpnRefusal::PortBusyForeign, "Порт занят чужим процессом."},
      {VpnRefusal::RestoreFailed, "Прежний прокси не вернулся."},
      {VpnRefusal::StopUnresolved, "Остановка не подтвердилась."},
      {VpnRefusal::Interrupted, "Туннель прерван перезапуском."},
      {VpnRefusal::Cancelled, "Включение отменено."},
      {VpnRefusal::CoreSpawnFailed, "Ядро туннеля не запустилось."},
      {VpnRefusal::CoreNotListening, "Ядро не подняло порт."},
      {TunnelOff{}, "Туннель выключен."},
      {TunnelOn{}, "Туннель работает."},
      {TunnelUnknown{}, "Не знаю, работает ли туннель. Сам повторять не буду."},
  };
  for (const Case& c : cases) EXPECT_EQ(presentation::state_line(c.state), c.line);
}

TEST(VpnStateWord, EveryRefusalIsOneWordAndOnlyPortAndProxyOnesOfferTheSettings) {
  EXPECT_EQ(presentation::state_word(TunnelOff{}), "выключен");
  EXPECT_EQ(presentation::state_word(TunnelOn{}), "работает");
  EXPECT_EQ(presentation::state_word(TunnelUnknown{}), "не знаю");
  std::vector<std::string> helped;
  for (int v = VpnRefusal::CoreMissing; v <= VpnRefusal::CoreNotListening; ++v) {
    const VpnRefusal refusal(static_cast<VpnRefusal::Value>(v));
    EXPECT_EQ(presentation::state_word(refusal), "не вышло");
    if (refusal.network_settings_help()) helped.emplace_back(refusal.slug());
  }
  EXPECT_EQ(helped, (std::vector<std::string>{"vpn.port_busy", "vpn.port_busy_foreign",
                                              "vpn.restore_failed", "vpn.stop_unresolved"}));
}

}  // namespace presentation_test
