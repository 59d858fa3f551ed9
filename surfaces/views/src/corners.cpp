#include "kova/views/corners.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kova::views {

namespace continuous_corner {

// Each transition turns the tangent by up to 30 degrees, leaving a 30-degree
// arc between the two of a corner with room. Its cubic's control points lie
// on the edge, `kRun` and then d2 apart, and `kLead` before the arc, per unit
// of arc radius and radian of turn: with these lengths the curvature grows
// almost linearly along the transition, from nothing at the edge to the
// arc's; d2 is what makes it meet the arc's curvature exactly.
constexpr double kTurn = std::numbers::pi / 6;
constexpr double kLead = 0.688;
constexpr double kRun = 0.615;
constexpr double kNone = 1e-9;

// For a transition of turn t onto an edge, per unit of arc radius: how far
// the arc's centre stands from the edge (q), and how far past the centre,
// along the edge, the transition leaves it (p).
struct Reach {
  double q = 1;
  double p = 0;
};

Reach reach(double t) {
  if (t <= kNone) return {};
  const double lead = kLead * t;
  const double d2 = 3 * lead * lead / (2 * std::sin(t));
  return {std::cos(t) + lead * std::sin(t), -std::sin(t) + lead * std::cos(t) + d2 + kRun * t};
}

const Reach kFull = reach(kTurn);

// The turn whose transition leaves the edge `p` past the centre; p grows
// with the turn.
double turn_for(double p) {
  if (p <= 0) return 0;
  if (p >= kFull.p) return kTurn;
  double low = 0;
  double high = kTurn;
  for (int i = 0; i < 60; ++i) {
    const double mid = (low + high) / 2;
    (reach(mid).p < p ? low : high) = mid;
  }
  return (low + high) / 2;
}

// How much of each edge a corner of radius r wants.
double wanted(double r) {
  return r * (kFull.q + kFull.p) / kFull.q;
}

// One corner with its vertex at the origin and the rectangle towards +x and
// +y, from the point where it leaves the edge along x (`a` from the vertex at
// most) to the point where it meets the edge along y (`b` at most).
Outline corner(double r, double a, double b) {
  Outline out;
  if (r <= kNone) return out;
  // The arc radius keeps the centre r in from both edges when there is room.
  const double rho = r / kFull.q;
  // The turns that fit the corner into a by b; each depends a little on the
  // other through the centre's place.
  double tx = kTurn;
  double ty = kTurn;
  for (int i = 0; i < 16; ++i) {
    tx = turn_for(a / rho - reach(ty).q);
    ty = turn_for(b / rho - reach(tx).q);
  }
  const Point centre{rho * reach(ty).q, rho * reach(tx).q};
  const auto cubic = [&](Point c1, Point c2, Point to) {
    out.segments.push_back({OutlineSegment::Kind::Cubic, c1, c2, to});
  };

  const double sx = std::sin(tx), cx = std::cos(tx);
  const Point arc_from{centre.x - rho * sx, centre.y - rho * cx};
  if (tx > kNone) {
    const Point p2{arc_from.x + rho * kLead * tx * cx, 0};
    const Point p1{p2.x + rho * 3 * kLead * kLead * tx * tx / (2 * sx), 0};
    out.start = {p1.x + rho * kRun * tx, 0};
    cubic(p1, p2, arc_from);
  } else {
    out.start = arc_from;
  }

  const double sy = std::sin(ty), cy = std::cos(ty);
  const Point arc_to{centre.x - rho * cy, centre.y - rho * sy};
  const double sweep = std::numbers::pi / 2 - tx - ty;
  if (sweep > kNone) {
    // Handles as long as make the cubic's end curvature the arc's, so that
    // it meets the transitions with none of a jump.
    const double half = std::sin(sweep / 2);
    const double s = std::sin(sweep);
    const double handle = rho * (-2 * s + std::sqrt(4 * s * s + 48 * half * half)) / 6;
    cubic({arc_from.x - handle * cx, arc_from.y + handle * sx},
          {arc_to.x + handle * sy, arc_to.y - handle * cy}, arc_to);
  }

  if (ty > kNone) {
    const Point p2{0, arc_to.y + rho * kLead * ty * cy};
    const Point p1{0, p2.y + rho * 3 * kLead * kLead * ty * ty / (2 * sy)};
    cubic(p2, p1, {0, p1.y + rho * kRun * ty});
  }
  return out;
}

// The corner walked the other way.
Outline reversed(const Outline& o) {
  Outline out;
  out.start = o.segments.empty() ? o.start : o.segments.back().to;
  for (auto it = o.segments.rbegin(); it != o.segments.rend(); ++it) {
    const Point to = std::next(it) == o.segments.rend() ? o.start : std::next(it)->to;
    out.segments.push_back({it->kind, it->c2, it->c1, to});
  }
  return out;
}

struct Share {
  double first = 0;
  double second = 0;
};

// Two corners' parts of an edge `length` long, in proportion to what they
// want when it is short.
Share share(double length, double first, double second) {
  if (first + second <= length) return {first, second};
  return {length * first / (first + second), length * second / (first + second)};
}

}  // namespace continuous_corner

Outline continuous_outline(Rect rect, Corners radii) {
  using namespace continuous_corner;
  const double w = std::max(0.0, rect.width);
  const double h = std::max(0.0, rect.height);
  const double most = std::min(w, h) / 2;
  const auto cut = [&](double r) { return std::clamp(r, 0.0, most); };
  const double tl = cut(radii.top_left), tr = cut(radii.top_right);
  const double br = cut(radii.bottom_right), bl = cut(radii.bottom_left);
  const Share top = share(w, wanted(tl), wanted(tr));
  const Share bottom = share(w, wanted(bl), wanted(br));
  const Share left = share(h, wanted(tl), wanted(bl));
  const Share right = share(h, wanted(tr), wanted(br));

  const double x0 = rect.x, y0 = rect.y, x1 = rect.x + w, y1 = rect.y + h;
  Outline out;
  const auto line = [&](Point to) {
    const Point at = out.segments.empty() ? out.start : out.segments.back().to;
    if (std::hypot(to.x - at.x, to.y - at.y) > kNone) {
      out.segments.push_back({OutlineSegment::Kind::Line, {}, {}, to});
    }
  };
  // Appends a corner drawn in its own frame, placed by `place`.
  const auto add = [&](const Outline& c, auto place) {
    line(place(c.start));
    for (const OutlineSegment& s : c.segments) {
      out.segments.push_back({s.kind, place(s.c1), place(s.c2), place(s.to)});
    }
  };
  const Outline top_left = reversed(corner(tl, top.first, left.first));
  out.start = {top_left.segments.empty() ? x0 : x0 + top_left.segments.back().to.x, y0};
  add(corner(tr, top.second, right.first), [&](Point p) { return Point{x1 - p.x, y0 + p.y}; });
  add(reversed(corner(br, bottom.second, right.second)), [&](Point p) {
    return Point{x1 - p.x, y1 - p.y};
  });
  add(corner(bl, bottom.first, left.second), [&](Point p) { return Point{x0 + p.x, y1 - p.y}; });
  add(top_left, [&](Point p) { return Point{x0 + p.x, y0 + p.y}; });
  line(out.start);
  return out;
}

Outline continuous_outline(Rect rect, double rx, double ry) {
  if (rx <= 0 || ry <= 0) return continuous_outline(rect, Corners{});
  if (rx == ry) return continuous_outline(rect, Corners::all(rx));
  // Drawn with round corners in a rectangle as much taller as ry is
  // shorter, then pressed back to the rectangle's height.
  const double stretch = rx / ry;
  Outline out = continuous_outline(Rect{0, 0, rect.width, rect.height * stretch}, Corners::all(rx));
  const auto back = [&](Point p) { return Point{rect.x + p.x, rect.y + p.y / stretch}; };
  out.start = back(out.start);
  for (OutlineSegment& s : out.segments) {
    s.c1 = back(s.c1);
    s.c2 = back(s.c2);
    s.to = back(s.to);
  }
  return out;
}

}  // namespace kova::views
