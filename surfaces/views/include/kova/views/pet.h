// The pet's rules: when its speech plate is open, which feed entry is the
// turn it tells of, when a screen hands over to the main window, and the
// 8-s hold of a fresh line.
//
//   RecentLine recent(scheduler, [&](bool) { redraw(); });
//   recent.line(session.line());                      // each new line
//   bool open = pet_plate(plate_inputs(session, typing, recent.recent()));
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "kova/surface_session/scheduler.h"
#include "kova/surface_session/session.h"

namespace kova::views {

// What opens the plate, in the order it is asked.
struct PlateInputs {
  bool typing = false;     // the user writes to the pet
  bool recent = false;     // a line arrived less than 8 s ago
  bool working = false;
  bool streaming = false;  // streamed text is coming in
  bool listening = false;
  bool speaking = false;   // the voice has a viseme
  bool actions = false;    // the session offers actions
  surface_session::Presence presence = surface_session::Presence::Live;
};
[[nodiscard]] PlateInputs plate_inputs(const surface_session::Session& session, bool typing,
                                       bool recent);
// Open when any of the inputs holds, or the node is not live.
[[nodiscard]] bool pet_plate(const PlateInputs& in) noexcept;

// The turn the pet tells of: the feed's last entry when it is the current
// turn or still worked on; none otherwise.
[[nodiscard]] const surface_session::FeedTurn* pet_turn(
    const std::vector<surface_session::FeedTurn>& feed,
    const surface_session::TurnKey& turn) noexcept;

// A decision or setup screen, or else the screen size, belongs in the main
// window.
[[nodiscard]] bool hands_over(const std::optional<wire::NodeView>& screen,
                              wire::Size size) noexcept;

// Holds `recent` for 8 s after a non-empty line; each line restarts the
// count, an empty one ends it at once. `changed` is called on each change.
class RecentLine {
 public:
  static constexpr std::chrono::seconds kHold{8};

  RecentLine(surface_session::Scheduler& scheduler, std::function<void(bool)> changed)
      : scheduler_(scheduler), changed_(std::move(changed)) {}
  RecentLine(const RecentLine&) = delete;
  RecentLine& operator=(const RecentLine&) = delete;
  ~RecentLine();

  void line(const wire::Line& line);
  [[nodiscard]] bool recent() const noexcept { return recent_; }

 private:
  void set(bool recent);

  surface_session::Scheduler& scheduler_;
  std::function<void(bool)> changed_;
  std::optional<surface_session::Scheduler::TaskId> fading_;
  bool recent_ = false;
};

}  // namespace kova::views
