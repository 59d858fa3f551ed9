// The main window's frame for each surface size, in screen coordinates
// that grow downwards (the window system's, origin at the top left).
//
// Each size has a frame size and an anchor, given from the window's top
// left corner; moving to another size keeps the old anchor's screen point
// under the new anchor, then fits the frame into the screen's visible area:
//   rest   420 × 360, anchor (210, 88)
//   reply  720 × 360, anchor (60, 180)
//   screen 1040 × 720, anchor (90, 22)
#pragma once

#include <span>

#include "kova/wire/message.h"

namespace kova::views {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// What the window manager draws around a window's frame, on each side.
struct Margins {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  friend bool operator==(const Margins&, const Margins&) = default;
};

struct ScreenArea {
  Rect frame;    // the whole screen
  Rect visible;  // without panels and docks
};

// The frame of a size at the origin, and its anchor.
[[nodiscard]] Rect frame_size(wire::Size size) noexcept;
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
[[nodiscard]] Point anchor(wire::Size size) noexcept;

// `frame` moved and shrunk so that it lies in `area` with `decor` around
// it, then made whole points (the smallest integral rectangle that holds
// it). An area too small for the decorations alone leaves a frame of no
// width or height at the area's start past them.
[[nodiscard]] Rect screen_fit(Rect frame, Rect area, Margins decor = {}) noexcept;

// The frame for size `to`, from the frame `current` laid out for `from`:
// fitted into the visible area of the first screen whose frame holds the
// anchor point, else of the first screen (the main one), else not fitted
// (only made integral).
[[nodiscard]] Rect frame_for(wire::Size to, wire::Size from, Rect current,
                             std::span<const ScreenArea> screens, Margins decor = {}) noexcept;

}  // namespace kova::views
