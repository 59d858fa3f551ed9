// Rounded rectangles with continuous corners: each corner eases out of its
// edges instead of meeting them with a circular arc, so that the curvature
// never jumps. A corner of radius r takes about 1.5 r of each edge: a cubic
// that leaves the edge with no curvature and bends up to that of a middle
// arc, the arc, and the mirror cubic into the other edge. The arc's centre
// stands r in from both edges, like a circular corner's, and its radius is a
// little less than r.
//
// A radius is cut to half the rectangle's shorter side; where two corners
// would need more of an edge than it has, they share it in proportion to
// their radii and bend more sharply, down to a capsule's round ends when the
// radius is half the side (the ends then join the long edges smoothly).
//
//   auto outline = continuous_outline(Rect{0, 0, 200, 44}, Corners::all(22));
//   // outline.start, then lines and cubics clockwise, closed.
#pragma once

#include <cstdint>
#include <vector>

#include "kova/views/geometry.h"

namespace kova::views {

struct Corners {
  double top_left = 0;
  double top_right = 0;
  double bottom_right = 0;
  double bottom_left = 0;
  [[nodiscard]] static constexpr Corners all(double radius) noexcept {
    return {radius, radius, radius, radius};
  }
  friend bool operator==(const Corners&, const Corners&) = default;
};

struct OutlineSegment {
  enum class Kind : std::uint8_t { Line, Cubic };
  Kind kind = Kind::Line;
  Point c1;  // Cubic only
  Point c2;  // Cubic only
  Point to;
};

// A closed outline: from `start` through each segment in turn and back.
struct Outline {
  Point start;
  std::vector<OutlineSegment> segments;
};

// The outline of `rect` with continuous corners of these radii, clockwise
// (as the screen shows it, y growing downwards) from the top edge's
// leftmost point. A corner of radius 0 is square.
[[nodiscard]] Outline continuous_outline(Rect rect, Corners radii);

// The same with corners of `rx` across and `ry` down: the outline of equal
// radii stretched in one direction.
[[nodiscard]] Outline continuous_outline(Rect rect, double rx, double ry);

}  // namespace kova::views
