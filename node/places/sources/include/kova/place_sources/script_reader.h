// The script of a publication draft shown as a scrolling text to read
// aloud. A builder only: the draft's owner gives the actions its buttons
// act on and keeps whether the text scrolls and at which speed.
//
//   auto view = script_reader_view(script, scrolling, speed, actions, offers);
//   speed = next_script_speed(speed);   // what the speed button does
#pragma once

#include <cstdint>
#include <string_view>

#include "kova/session/offers.h"
#include "kova/wire/view.h"

namespace kova::place_sources {

// The reading speeds, slowest first: "Медленно", "Обычно", "Быстро".
inline constexpr std::uint8_t kScriptSpeeds = 3;

// The actions of the reader's buttons: start or pause the scrolling, move
// to the next speed, close the reader.
struct ScriptReaderActions {
  session::SessionAction toggle;
  session::SessionAction next_speed;
  session::SessionAction close;
};

// The speed's word; an index out of range reads as the slowest.
[[nodiscard]] std::string_view script_speed_word(std::uint8_t speed) noexcept;
// The speed after `speed`, the fastest followed by the slowest.
[[nodiscard]] std::uint8_t next_script_speed(std::uint8_t speed) noexcept;

[[nodiscard]] wire::NodeView script_reader_view(std::string_view script, bool scrolling,
                                                std::uint8_t speed,
                                                const ScriptReaderActions& actions,
                                                session::Offers& offers);

}  // namespace kova::place_sources
