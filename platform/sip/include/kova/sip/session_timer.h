// Session timers (RFC 4028) as far as the stack uses them: who refreshes a
// session and the fixed values every INVITE it builds offers. The stack
// runs no refresh timer of its own; refreshes that arrive inside a dialog
// go to the call's refresh subscriber.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kova::sip {

enum class Refresher : std::uint8_t { Uac, Uas, Unspecified };

// "uac", "uas", or the empty text.
[[nodiscard]] constexpr std::string_view refresher_text(Refresher refresher) noexcept {
  switch (refresher) {
    case Refresher::Uac:
      return "uac";
    case Refresher::Uas:
      return "uas";
    case Refresher::Unspecified:
      break;
  }
  return "";
}

inline constexpr std::uint32_t kOfferedSessionInterval = 90;
inline constexpr std::uint32_t kOfferedMinSessionInterval = 90;
inline constexpr Refresher kOfferedRefresher = Refresher::Uac;

// What an INVITE offers: the session interval and the Min-SE it carries.
// A peer that found the interval too small (422) is offered its own
// minimum for both.
struct SessionOffer {
  std::uint32_t interval = kOfferedSessionInterval;
  std::uint32_t min_interval = kOfferedMinSessionInterval;
};

// How long before a session the peer refreshes expires this side ends it
// with a BYE: a third of the interval, at most 32 s (RFC 4028 10).
[[nodiscard]] constexpr std::uint32_t session_end_margin(std::uint32_t interval) noexcept {
  return interval / 3 < 32 ? interval / 3 : 32;
}

// The Session-Expires value: the interval, ";refresher=" and the refresher.
[[nodiscard]] inline std::string session_expires_value(std::uint32_t interval,
                                                       Refresher refresher) {
  std::string out = std::to_string(interval);
  out += ";refresher=";
  out += refresher_text(refresher);
  return out;
}

// A Session-Expires value read back: the interval in seconds and who
// refreshes; none when it does not start with a decimal number.
struct SessionExpires {
  std::uint32_t interval = 0;
  Refresher refresher = Refresher::Unspecified;
  friend bool operator==(const SessionExpires&, const SessionExpires&) = default;
};
[[nodiscard]] std::optional<SessionExpires> parse_session_expires(std::string_view value);

// A Min-SE value read back: its seconds; none when it does not start with
// a decimal number.
[[nodiscard]] std::optional<std::uint32_t> parse_min_session_interval(std::string_view value);

}  // namespace kova::sip
