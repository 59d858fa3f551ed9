/*
 * Works out where a window goes when it changes between its sizes. Each size has an anchor, a
 * point inside its frame, and frame_for() places the new frame so that its anchor lands on the
 * screen point where the old one was. screen_fit() then shrinks and shifts the result into the
 * visible area of the screen holding that point.
 */
#include "kova/views/geometry.h"

#include <algorithm>
#include <cmath>

#include "kova/views/tokens.h"

namespace kova::views {

Rect frame_size(wire::Size size) noexcept {
  const auto frame = [](tokens::Size s) { return Rect{0, 0, s.width, s.height}; };
  switch (size) {
    case wire::Size::Rest:
      return frame(tokens::dimension::window_rest);
    case wire::Size::Reply:
      return frame(tokens::dimension::window_reply);
    case wire::Size::Screen:
      return frame(tokens::dimension::window_screen);
  }
  return frame(tokens::dimension::window_rest);
}

Point anchor(wire::Size size) noexcept {
  switch (size) {
    case wire::Size::Rest:
      return {210, 88};
    case wire::Size::Reply:
      return {60, 180};
    case wire::Size::Screen:
      return {90, 22};
  }
  return {210, 88};
}

namespace {

// Rounds outward, so the result covers the whole of r: x 10.4 with width 20.2 becomes x 10 with
// width 21.
Rect integral(Rect r) noexcept {
  const double x0 = std::floor(r.x);
  const double y0 = std::floor(r.y);
  const double x1 = std::ceil(r.x + r.width);
  const double y1 = std::ceil(r.y + r.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

// The right and bottom edges are excluded, so a point on the border of two adjoining screens
// belongs to one of them.
bool holds(const Rect& r, Point p) noexcept {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

}  // namespace

Rect screen_fit(Rect frame, Rect area, Margins decor) noexcept {
  // The room inside the area once the decorations have theirs.
  const Rect room{area.x + decor.left, area.y + decor.top,
                  std::max(0.0, area.width - decor.left - decor.right),
                  std::max(0.0, area.height - decor.top - decor.bottom)};
  const double width = std::min(room.width, frame.width);
  const double height = std::min(room.height, frame.height);
  // The width was cut to the room first, so the two limits cannot cross. In a room from 0 to 1000,
  // a frame at 900 and 300 wide moves to 700.
  const double x = std::max(room.x, std::min(room.x + room.width - width, frame.x));
  const double y = std::max(room.y, std::min(room.y + room.height - height, frame.y));
  return integral({x, y, width, height});
}

Rect frame_for(wire::Size to, wire::Size from, Rect current, std::span<const ScreenArea> screens,
               Margins decor) noexcept {
  const Point from_anchor = anchor(from);
  const Point to_anchor = anchor(to);
  // From Rest at (100, 100) the point is (310, 188), and a Reply frame then starts at (250, 8).
  const Point point{current.x + from_anchor.x, current.y + from_anchor.y};
  const Rect size = frame_size(to);
  const Rect target{point.x - to_anchor.x, point.y - to_anchor.y, size.width, size.height};
  if (screens.empty()) return integral(target);
  for (const ScreenArea& screen : screens) {
    if (holds(screen.frame, point)) return screen_fit(target, screen.visible, decor);
  }
  return screen_fit(target, screens.front().visible, decor);
}

}  // namespace kova::views
