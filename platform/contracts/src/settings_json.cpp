// The JSON declarations of the shared setting names.
#include "kova/contracts/json/settings.h"
#include "kova/json/declare.h"

namespace st = kova::contracts::settings;

namespace kova::json {

template <>
struct Describe<st::CloudVoicePersona> {
  static constexpr std::string_view name = "CloudVoicePersona";
  // The element type is spelled out so that the literals become string_views, and the count is
  // deduced, so a name can be added without editing a size.
  static constexpr auto names =
      std::to_array<std::string_view>({"kova", "roderi", "ridizodo", "default"});
};

template <>
struct Describe<st::PresenceDisplayMode> {
  static constexpr std::string_view name = "PresenceDisplayMode";
  static constexpr auto names =
      std::to_array<std::string_view>({"animated", "calm", "smart", "custom"});
};

template <>
struct Describe<st::PresenceAnchor> {
  static constexpr std::string_view name = "PresenceAnchor";
  // These values are hyphenated, while the refusal reasons further down use underscores; the
  // spelling is part of the JSON form.
  static constexpr auto names = std::to_array<std::string_view>(
      {"top-left", "top-center-left", "top-center", "top-center-right", "top-right"});
};

template <>
struct Describe<st::SipTransport> {
  static constexpr std::string_view name = "SipTransport";
  // A list of one: "udp" is the only transport name.
  static constexpr auto names = std::to_array<std::string_view>({"udp"});
};

template <>
struct Describe<st::TakeoverState> {
  static constexpr std::string_view name = "TakeoverState";
  static constexpr auto names = std::to_array<std::string_view>({"pending", "stuck"});
};

template <>
struct Describe<st::ContextRefusalReason> {
  static constexpr std::string_view name = "ContextRefusalReason";
  static constexpr auto names = std::to_array<std::string_view>(
      {"denied", "secure_surface", "language_unavailable", "vision_unavailable", "revoked",
       "stale_target", "unavailable", "too_large", "timed_out", "budget_exhausted"});
};

}  // namespace kova::json

// The st alias stands at global scope, so it still resolves here after kova::json has closed. A
// specialization must be declared before its first use, so a new Describe belongs above this
// block.
KOVA_JSON_DECLARE(st::CloudVoicePersona);
KOVA_JSON_DECLARE(st::PresenceDisplayMode);
KOVA_JSON_DECLARE(st::PresenceAnchor);
KOVA_JSON_DECLARE(st::SipTransport);
KOVA_JSON_DECLARE(st::TakeoverState);
KOVA_JSON_DECLARE(st::ContextRefusalReason);
