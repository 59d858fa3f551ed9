// The confirmation of one action on an observed source (another
// application's window or page): the user runs exactly that action or
// drops it.
//
//   auto view = show_action_confirmation("Отправить", "Кнопка «Отправить»",
//                                          SourceVerb::Press, key, offer);
//   // body change: "Ничего не выполняю" → "Отправить · нажать «Кнопка «Отправить»»"
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "kova/session/today.h"
#include "kova/wire/view.h"

namespace kova::session {

// The verbs of source actions, by their index.
enum class SourceVerb : std::uint8_t {
  Press,
  Toggle,
  Choose,
  Expand,
  Collapse,
  Application,
  Link,
  Volume,
};

// The verb as the screen shows it, in lower case ("нажать", ...).
[[nodiscard]] std::string_view source_verb_text(SourceVerb verb) noexcept;

// The decision screen; both buttons carry the action's key and the decision.
[[nodiscard]] wire::NodeView show_action_confirmation(std::string_view title,
                                                      std::string_view target, SourceVerb verb,
                                                      const std::array<std::uint8_t, 32>& key,
                                                      const OfferAction& offer);

}  // namespace kova::session
