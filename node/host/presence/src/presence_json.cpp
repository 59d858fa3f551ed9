// The JSON declaration of "presence.json".
#include "kova/contracts/json/settings.h"
#include "kova/json/declare.h"
#include "kova/presence/director.h"

namespace p = kova::presence;

template <>
struct kova::json::Describe<p::PresenceSettings> {
  using T = p::PresenceSettings;
  static constexpr std::string_view name = "PresenceSettings";
  static constexpr auto fields = json::fields(
      req<&T::enabled>("enabled"), req<&T::display_mode>("displayMode"), req<&T::anchor>("anchor"),
      req<&T::click_through_when_idle>("clickThroughWhenIdle"),
      req<&T::ambient_animation_id>("ambientAnimationId"));
};

KOVA_JSON_DECLARE(p::PresenceSettings);
