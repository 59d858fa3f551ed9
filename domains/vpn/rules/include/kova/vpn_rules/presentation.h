// The VPN lane's refusals and the one Russian line that shows the tunnel's
// state on the VPN screen.
//
//   if (auto refusal = VpnRefusal::from_slug(state.last_error)) {
//     line = presentation::state_line(*refusal);   // "Порт туннеля занят."
//   }
//
// Pure functions without state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kova::vpn_rules {

// A refusal the lane records as its last error, by its dotted code.
class VpnRefusal {
 public:
  enum Value : std::uint8_t {
    CoreMissing,
    PortBusy,
    PortBusyForeign,
    RestoreFailed,
    StopUnresolved,
    Interrupted,
    Cancelled,
    CoreSpawnFailed,
    CoreNotListening,
  };

  constexpr VpnRefusal(Value value) noexcept : value_(value) {}  // NOLINT: implicit by design

  // The refusal whose code equals `slug` byte for byte, or none (other
  // codes, surrounding white space, other letter cases).
  [[nodiscard]] static std::optional<VpnRefusal> from_slug(std::string_view slug) noexcept;

  [[nodiscard]] constexpr Value value() const noexcept { return value_; }
  // The dotted code, such as "vpn.port_busy".
  [[nodiscard]] std::string_view slug() const noexcept;
  // The line text without its full stop.
  [[nodiscard]] std::string_view text() const noexcept;
  // Whether the system's network settings may mend it: a port taken, or the
  // system proxy not put back or not confirmed stopped.
  [[nodiscard]] bool network_settings_help() const noexcept;

  friend constexpr bool operator==(VpnRefusal, VpnRefusal) = default;

 private:
  Value value_;
};

struct TunnelOff {
  friend bool operator==(TunnelOff, TunnelOff) = default;
};
struct TunnelOn {
  friend bool operator==(TunnelOn, TunnelOn) = default;
};
struct TunnelUnknown {
  friend bool operator==(TunnelUnknown, TunnelUnknown) = default;
};

// What the VPN screen shows: a refusal, or one of the three plain states.
using TunnelState = std::variant<VpnRefusal, TunnelOff, TunnelOn, TunnelUnknown>;

namespace presentation {

// The refusal's text with "." appended, or the plain state's fixed line.
[[nodiscard]] std::string state_line(const TunnelState& state);
// The state's word on the VPN screen: "выключен", "работает", "не знаю", or
// "не вышло" for any refusal.
[[nodiscard]] std::string_view state_word(const TunnelState& state) noexcept;

}  // namespace presentation

}  // namespace kova::vpn_rules
