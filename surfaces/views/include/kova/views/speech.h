// What the assistant's line says, and the small rules the views share:
// the speech line by presence, the voice wave and the inline emphasis of
// a line. Plain C++, no Qt.
//
//   Speech s = speech_of(session);          // "Просыпаюсь…" while starting
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kova/surface_session/session.h"
#include "kova/wire/view.h"

namespace kova::views {

struct Speech {
  wire::Line line{};
  std::vector<wire::Action> actions{};  // offered only while live
  bool can_retry = false;
  friend bool operator==(const Speech&, const Speech&) = default;
};

// The line by presence (a start that failed by a cause the daemon named, by
// that cause); while live the first of listening, busy and unconfirmed that
// holds, else the session's line.
[[nodiscard]] Speech speech_of(
    surface_session::Presence presence, bool listening, bool busy, bool unconfirmed,
    const wire::Line& line, const std::vector<wire::Action>& actions,
    surface_session::StartProblem problem = surface_session::StartProblem::None);
[[nodiscard]] Speech speech_of(const surface_session::Session& session);

// The five bar heights of the voice wave, in points, for a microphone
// level (100 is full scale): 4 + 14 × min(1, gain × level / 100 × 1.6).
[[nodiscard]] std::array<double, 5> wave_heights(std::uint8_t level) noexcept;

// A line's text as rich text: CommonMark's inline syntax (*em* or _em_,
// **strong**, `code`, [links](address) and <autolinks>, backslash escapes
// and entity references) with ~~struck~~ text becomes markup; block
// syntax and raw HTML stay literal (escaped), and every line break and run
// of spaces stays as sent.
[[nodiscard]] std::string emphasis(std::string_view text);

}  // namespace kova::views
