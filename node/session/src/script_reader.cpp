/*
 * Builds the script reader's scene and keeps its state between button presses. ScriptReader::step
 * updates the open, scrolling and speed state first and then draws from it, so the returned view
 * already shows the result of the press. The free functions hold no state and wrap the speed index
 * for both the label and the step.
 */
#include "kova/session/script_reader.h"

#include <array>
#include <string>

namespace kova::session {
namespace {

constexpr std::array<std::string_view, kScriptSpeeds> kScriptSpeedWords = {"Медленно", "Обычно",
                                                                           "Быстро"};

}  // namespace

std::string_view script_speed_word(std::uint8_t speed) noexcept {
  // An index past the table reads as the first word, so a bad speed cannot index out of bounds.
  return speed < kScriptSpeeds ? kScriptSpeedWords[speed] : kScriptSpeedWords[0];
}

std::uint8_t next_script_speed(std::uint8_t speed) noexcept {
  // The sum is computed as int, so 255 becomes 256 and fails the comparison instead of wrapping
  // within eight bits. The last speed goes back to 0.
  return speed + 1 < kScriptSpeeds ? static_cast<std::uint8_t>(speed + 1) : 0;
}

wire::NodeView script_reader_view(std::string_view script, bool scrolling, std::uint8_t speed,
                                  const ScriptReaderActions& actions, Offers& offers) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Scene, .name = "Черновик публикации"};
  view.body = types::Body{std::string(script)};
  view.line.text = scrolling ? "Прокручиваю" : "";
  view.actions.push_back(offers.action(actions.toggle, scrolling ? "Приостановить" : "Прокручивать",
                                       wire::Role::Primary));
  view.actions.push_back(offers.action(
      actions.next_speed, "Скорость: " + std::string(script_speed_word(speed)), wire::Role::Quiet));
  view.actions.push_back(offers.action(actions.close, "Закрыть", wire::Role::Quiet));
  return view;
}

wire::NodeView ScriptReader::step(Step step, std::string_view script,
                                  const ScriptReaderActions& actions, Offers& offers) {
  const bool was_open = open_;
  open_ = true;
  // While the reader is closed, every step counts as Open: a first Toggle shows the script
  // standing still rather than starting it. Opening resets scrolling but leaves speed_ alone, so
  // the chosen speed survives a reopening.
  if (step == Step::Open || !was_open) {
    scrolling_ = false;
  } else if (step == Step::Toggle) {
    scrolling_ = !scrolling_;
  } else {
    speed_ = next_script_speed(speed_);
  }
  return script_reader_view(script, scrolling_, speed_, actions, offers);
}

}  // namespace kova::session
