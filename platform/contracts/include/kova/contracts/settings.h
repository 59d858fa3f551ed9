// Closed lists of names that settings files and small stored records share.
//
// Each list is read by the one string-enumeration rule of kova_json: the
// name byte for byte (no change of case, no trimming), or an object whose
// one member is the name with the value null; anything else is refused with
// the list of names. In memory a value is its position in the list.
//
//   auto anchor = json::from_text<settings::PresenceAnchor>(text);
//   std::string name = json::to_json(*anchor);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kova::contracts::settings {

// The persona of the cloud voice ("voice-cloud.json" "persona").
enum class CloudVoicePersona : std::uint8_t { Kova, Roderi, Ridizodo, Default };

// How lively the desktop character is ("presence.json" "displayMode").
enum class PresenceDisplayMode : std::uint8_t { Animated, Calm, Smart, Custom };

// Where on the top edge of the screen the character sits ("anchor").
enum class PresenceAnchor : std::uint8_t {
  TopLeft,
  TopCenterLeft,
  TopCenter,
  TopCenterRight,
  TopRight,
};

// The transport of the user's own SIP account: "udp" is the only one.
enum class SipTransport : std::uint8_t { Udp };

// The state of the update hand-over marker.
enum class TakeoverState : std::uint8_t { Pending, Stuck };

// Why a context observation (a selection, a screen reading, a web source)
// was refused; also the "error" of a web search source record.
enum class ContextRefusalReason : std::uint8_t {
  Denied,               // "denied"
  SecureSurface,        // "secure_surface"
  LanguageUnavailable,  // "language_unavailable"
  VisionUnavailable,    // "vision_unavailable"
  Revoked,              // "revoked"
  StaleTarget,          // "stale_target"
  Unavailable,          // "unavailable"
  TooLarge,             // "too_large"
  TimedOut,             // "timed_out"
  BudgetExhausted,      // "budget_exhausted"
};

}  // namespace kova::contracts::settings
