/*
 * Chooses the single line to present, with its mark, its actions and whether a retry is offered.
 * The order is fixed: a presence other than Live comes first, then listening, busy and
 * unconfirmed, and last the session's own line. One overload works on plain values and the other
 * reads them from a session. The wave heights are a separate calculation from the voice level.
 */
#include "kova/views/speech.h"

#include <algorithm>

#include "kova/views/words.h"

namespace kova::views {

using surface_session::Presence;

namespace {

std::string_view cannot_start_line(surface_session::StartProblem problem) {
  using surface_session::StartProblem;
  // A problem without a wording of its own, None included, gets the general line after the switch.
  switch (problem) {
    case StartProblem::ReadOnlyDataFolder:
      return words::cannot_start_read_only;
    case StartProblem::DiskFull:
      return words::cannot_start_disk_full;
    case StartProblem::StoreRefused:
      return words::cannot_start_store_refused;
    case StartProblem::ReadOnlyStore:
      return words::cannot_start_read_only_store;
    case StartProblem::NewerStore:
      return words::cannot_start_newer_store;
    case StartProblem::None:
      break;
  }
  return words::cannot_start;
}

}  // namespace

Speech speech_of(Presence presence, bool listening, bool busy, bool unconfirmed,
                 const wire::Line& line, const std::vector<wire::Action>& actions,
                 surface_session::StartProblem problem) {
  const auto said = [](std::string_view text, wire::Mark mark) {
    return wire::Line{std::string(text), mark};
  };
  // Outside Live the session's actions are held back. Retry is offered in two cases only,
  // CannotStart and AnotherCopy; the others just inform.
  switch (presence) {
    case Presence::CannotStart:
      return Speech{said(cannot_start_line(problem), wire::Mark::Failed), {}, true};
    case Presence::AnotherCopy:
      return Speech{said(words::another_copy, wire::Mark::Unknown), {}, true};
    case Presence::Update:
      return Speech{said(words::update, wire::Mark::Failed), {}, false};
    case Presence::Starting:
      return Speech{said(words::starting, wire::Mark::Loading), {}, false};
    case Presence::Reconnecting:
      return Speech{said(words::reconnecting, wire::Mark::Offline), {}, false};
    case Presence::Live:
      break;
  }
  // The order of these tests is the priority: when listening and busy are both true, listening is
  // shown. From here on the actions are passed along with each line.
  if (listening) return Speech{said(words::listening, wire::Mark::None), actions, false};
  if (busy) return Speech{said(words::busy, wire::Mark::None), actions, false};
  if (unconfirmed) {
    return Speech{said(words::request_unconfirmed, wire::Mark::Unknown), actions, false};
  }
  return Speech{line, actions, false};
}

Speech speech_of(const surface_session::Session& s) {
  return speech_of(s.presence(), s.voice().listening, s.busy(), s.unconfirmed(), s.line(),
                   s.actions(), s.start_problem());
}

std::array<double, 5> wave_heights(std::uint8_t level) noexcept {
  constexpr std::array<double, 5> kGains{0.55, 0.8, 1.0, 0.8, 0.55};
  std::array<double, 5> heights{};
  for (std::size_t i = 0; i < heights.size(); ++i) {
    // Heights run from 4 to 18. Level 0 gives 4 for all bars. At level 50 the middle bar is 4 + 14
    // * 0.8 = 15.2 and the outer ones 4 + 14 * 0.44 = 10.16. The middle bar is full from level 63,
    // and the min holds levels above 100 at 18 as well.
    heights[i] = 4.0 + 14.0 * std::min(1.0, kGains[i] * level / 100.0 * 1.6);
  }
  return heights;
}

}  // namespace kova::views
