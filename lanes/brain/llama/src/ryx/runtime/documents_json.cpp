// The JSON declarations of what the routing runtime reads from its
// documents: catalog actions and slot map entries, open records (the
// descriptions, domains and host-only arguments are not read).
#include "kova/json/declare.h"
#include "kova/llama/ryx_runtime.h"

namespace kova::json {

namespace rr = llama::ryx;

template <>
struct Describe<rr::Action> {
  using T = rr::Action;
  static constexpr std::string_view name = "Action";
  static constexpr bool open = true;
  static constexpr auto fields =
      json::fields(req<&T::action_id>("action_id"), req<&T::status>("status"));
};

template <>
struct Describe<rr::Slot> {
  using T = rr::Slot;
  static constexpr std::string_view name = "Slot";
  static constexpr bool open = true;
  static constexpr auto fields =
      json::fields(req<&T::slot_id>("slot_id"), req<&T::kind>("kind"),
                   req<&T::required>("required"), dflt<&T::enum_values>("enum_values"));
};

template <>
struct Describe<rr::ActionSlots> {
  using T = rr::ActionSlots;
  static constexpr std::string_view name = "ActionSlots";
  static constexpr bool open = true;
  static constexpr auto fields = json::fields(req<&T::slots>("slots"));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::llama::ryx::Action);
KOVA_JSON_DECLARE(kova::llama::ryx::Slot);
KOVA_JSON_DECLARE(kova::llama::ryx::ActionSlots);
