// The script of a publication draft shown as a scrolling text to read
// aloud. A builder only: the draft's owner gives the actions its buttons
// act on and keeps whether the text scrolls and at which speed.
//
//   auto view = script_reader_view(script, scrolling, speed, actions, offers);
//   speed = next_script_speed(speed);   // what the speed button does
//
// A draft's owner that keeps no state of its own holds a ScriptReader and
// makes one call per button of its own action port:
//
//   node.present(reader.step(ScriptReader::Step::Toggle, draft.script, actions, offers));
#pragma once

#include <cstdint>
#include <string_view>

#include "kova/session/offers.h"
#include "kova/wire/view.h"

namespace kova::session {

// The reading speeds, slowest first: "Медленно", "Обычно", "Быстро".
inline constexpr std::uint8_t kScriptSpeeds = 3;

// The actions of the reader's buttons: start or pause the scrolling, move
// to the next speed, close the reader.
struct ScriptReaderActions {
  SessionAction toggle;
  SessionAction next_speed;
  SessionAction close;
};

// The speed's word; an index out of range reads as the slowest.
[[nodiscard]] std::string_view script_speed_word(std::uint8_t speed) noexcept;
// The speed after `speed`, the fastest followed by the slowest.
[[nodiscard]] std::uint8_t next_script_speed(std::uint8_t speed) noexcept;

[[nodiscard]] wire::NodeView script_reader_view(std::string_view script, bool scrolling,
                                                std::uint8_t speed,
                                                const ScriptReaderActions& actions, Offers& offers);

// The reader's state for one draft: whether it is open, whether the script
// scrolls, and at which speed (kept across openings; "Обычно" at first).
class ScriptReader {
 public:
  enum class Step : std::uint8_t { Open, Toggle, NextSpeed };

  // Applies `step` and builds the reader over `script`. Open shows it
  // paused; a step of a closed reader opens it first.
  [[nodiscard]] wire::NodeView step(Step step, std::string_view script,
                                    const ScriptReaderActions& actions, Offers& offers);
  // The close button: the owner shows its draft again.
  void close() noexcept {
    open_ = false;
    scrolling_ = false;
  }

  [[nodiscard]] bool is_open() const noexcept { return open_; }
  [[nodiscard]] bool scrolling() const noexcept { return scrolling_; }
  [[nodiscard]] std::uint8_t speed() const noexcept { return speed_; }

 private:
  bool open_ = false;
  bool scrolling_ = false;
  std::uint8_t speed_ = 1;
};

}  // namespace kova::session
