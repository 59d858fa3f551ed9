#include "kova/vpn_rules/presentation.h"

#include <array>

#include "kova/base/overloaded.h"

namespace kova::vpn_rules {

namespace {

struct RefusalRow {
  std::string_view slug;
  std::string_view text;
};

// In the order of VpnRefusal::Value.
constexpr std::array<RefusalRow, 9> kRefusals = {{
    {"vpn.core_missing", "Ядро туннеля не найдено"},
    {"vpn.port_busy", "Порт туннеля занят"},
    {"vpn.port_busy_foreign", "Порт занят чужим процессом"},
    {"vpn.restore_failed", "Прежний прокси не вернулся"},
    {"vpn.stop_unresolved", "Остановка не подтвердилась"},
    {"vpn.interrupted", "Туннель прерван перезапуском"},
    {"vpn.cancelled", "Включение отменено"},
    {"vpn.core_spawn_failed", "Ядро туннеля не запустилось"},
    {"vpn.core_not_listening", "Ядро не подняло порт"},
}};

}  // namespace

std::optional<VpnRefusal> VpnRefusal::from_slug(std::string_view slug) noexcept {
  for (std::size_t i = 0; i < kRefusals.size(); ++i) {
    if (kRefusals[i].slug == slug) return VpnRefusal(static_cast<Value>(i));
  }
  return std::nullopt;
}

std::string_view VpnRefusal::slug() const noexcept {
  return kRefusals[value_].slug;
}

std::string_view VpnRefusal::text() const noexcept {
  return kRefusals[value_].text;
}

bool VpnRefusal::network_settings_help() const noexcept {
  switch (value_) {
    case PortBusy:
    case PortBusyForeign:
    case RestoreFailed:
    case StopUnresolved:
      return true;
    case CoreMissing:
    case Interrupted:
    case Cancelled:
    case CoreSpawnFailed:
    case CoreNotListening:
      break;
  }
  return false;
}

namespace presentation {

std::string_view state_word(const TunnelState& state) noexcept {
  return std::visit(base::Overloaded{
                        [](VpnRefusal) { return std::string_view("не вышло"); },
                        [](TunnelOff) { return std::string_view("выключен"); },
                        [](TunnelOn) { return std::string_view("работает"); },
                        [](TunnelUnknown) { return std::string_view("не знаю"); },
                    },
                    state);
}

std::string state_line(const TunnelState& state) {
  return std::visit(
      base::Overloaded{
          [](VpnRefusal refusal) { return std::string(refusal.text()) + "."; },
          [](TunnelOff) { return std::string("Туннель выключен."); },
          [](TunnelOn) { return std::string("Туннель работает."); },
          [](TunnelUnknown) {
            return std::string("Не знаю, работает ли туннель. Сам повторять не буду.");
          },
      },
      state);
}

}  // namespace presentation

}  // namespace kova::vpn_rules
