// The JSON declarations of the browser actions.
#include "kova/contracts/json/browser.h"
#include "kova/json/declare.h"

namespace kova::json {

namespace b = contracts::browser;

template <>
struct Describe<b::Action> {
  static constexpr std::string_view name = "Action";
  static constexpr Tagging tagging = internally_tagged("kind");
  // Each number is the position of the alternative in Action::v, so a reordered variant needs the
  // same change here. The tag lies beside the alternative's own keys: a fill is an object with
  // "kind" set to "fill" plus "node" and "text". Alternatives declared with unit have no keys but
  // the tag.
  static constexpr auto variants = json::variants<&b::Action::v>(
      struct_variant<0>("navigate", "Navigate", req<&b::Action::Navigate::url>("url")),
      struct_variant<1>("click", "Click", req<&b::Action::Click::node>("node")),
      struct_variant<2>("fill", "Fill", req<&b::Action::Fill::node>("node"),
                        req<&b::Action::Fill::text>("text")),
      struct_variant<3>("select", "Select", req<&b::Action::Select::node>("node"),
                        req<&b::Action::Select::value>("value")),
      struct_variant<4>("scroll", "Scroll", req<&b::Action::Scroll::down>("down")),
      unit<5>("back", "Back"), unit<6>("forward", "Forward"), unit<7>("reload", "Reload"),
      unit<8>("newTab", "NewTab"), unit<9>("closeTab", "CloseTab"), unit<10>("stop", "Stop"));
};

template <>
struct Describe<b::Request> {
  static constexpr std::string_view name = "Request";
  // The tab and document are optional at this level because the need for them depends on the
  // action; Request::valid makes that decision after reading.
  static constexpr auto fields =
      json::fields(req<&b::Request::session>("session"), opt<&b::Request::tab>("tab"),
                   opt<&b::Request::document>("document"), req<&b::Request::action>("action"));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::contracts::browser::Action);
KOVA_JSON_DECLARE(kova::contracts::browser::Request);
