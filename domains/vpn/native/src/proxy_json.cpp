// The JSON form of the saved proxy settings.
#include "kova/json/declare.h"
#include "kova/vpn_native/proxy.h"

template <>
struct kova::json::Describe<kova::vpn_native::SavedProxy> {
  using T = kova::vpn_native::SavedProxy;
  static constexpr std::string_view name = "SavedProxy";
  static constexpr bool open = true;
  static constexpr bool array_form = false;
  static constexpr auto fields =
      json::fields(json::dflt<&T::enabled>("enabled"), json::opt<&T::http_enabled>("httpEnabled"),
                   json::opt<&T::https_enabled>("httpsEnabled"), json::opt<&T::server>("server"),
                   json::opt<&T::secure_server>("secureServer"),
                   json::opt<&T::override_list>("overrideList"), json::opt<&T::service>("service"));
};

KOVA_JSON_DECLARE(kova::vpn_native::SavedProxy);
