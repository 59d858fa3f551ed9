// The continuous corners' outline: inside its rectangle, touching each edge
// along it, with no jump in direction or curvature anywhere, symmetric, and
// a capsule with round ends once the radius is half the short side.
#include "kova/views/corners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kova::views {
namespace corners_test {

using Kind = OutlineSegment::Kind;

Point minus(Point a, Point b) {
  return {a.x - b.x, a.y - b.y};
}
double cross(Point a, Point b) {
  return a.x * b.y - a.y * b.x;
}
double length(Point a) {
  return std::hypot(a.x, a.y);
}

// A segment with the point it starts from.
struct Piece {
  Point from;
  OutlineSegment s;
  // The direction at the start (at_end false) or the end.
  [[nodiscard]] Point direction(bool at_end) const {
    if (s.kind == Kind::Line) return minus(s.to, from);
    return at_end ? minus(s.to, s.c2) : minus(s.c1, from);
  }
  // Signed curvature at the start or the end; 0 on a line.
  [[nodiscard]] double curvature(bool at_end) const {
    if (s.kind == Kind::Line) return 0;
    const Point d = at_end ? minus(s.to, s.c2) : minus(s.c1, from);
    const Point e = at_end ? minus(s.c1, s.c2) : minus(s.c2, s.c1);
    return 2.0 / 3.0 * cross(d, e) / std::pow(length(d), 3);
  }
  [[nodiscard]] Point at(double t) const {
    if (s.kind == Kind::Line)
      return {from.x + (s.to.x - from.x) * t, from.y + (s.to.y - from.y) * t};
    const double u = 1 - t;
    const auto mix = [&](double a, double b, double c, double d) {
      return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
    };
    return {mix(from.x, s.c1.x, s.c2.x, s.to.x), mix(from.y, s.c1.y, s.c2.y, s.to.y)};
  }
};

std::vector<Piece> pieces(const Outline& o) {
  std::vector<Piece> out;
  Point at = o.start;
  for (const OutlineSegment& s : o.segments) {
    out.push_back({at, s});
    at = s.to;
  }
  return out;
}

// Every point that defines the outline: ends and control points.
std::vector<Point> points(const Outline& o) {
  std::vector<Point> out{o.start};
  for (const OutlineSegment& s : o.segments) {
    if (s.kind == Kind::Cubic) {
      out.push_back(s.c1);
      out.push_back(s.c2);
    }
    out.push_back(s.to);
  }
  return out;
}

bool holds(const std::vector<Point>& all, Point p) {
  return std::any_of(all.begin(), all.end(), [&](Point q) { return length(minus(p, q)) < 1e-9; });
}

TEST(ContinuousCorners, TheOutlineIsSmoothInsideItsRectangleAndSymmetric) {
  struct Case {
    const char* name;
    Rect rect;
    Corners radii;
    bool even;  // the same radius at every corner
    // Where the edges are long enough: the share of the top edge the first
    // corner takes, as a multiple of its radius.
    bool room;
    bool capsule;  // round ends on the short sides
  };
  const Case cases[] = {
      {"card", {0, 0, 280, 120}, Corners::all(16), true, true, false},
      {"field at an odd place", {10.5, 7, 300, 46}, Corners::all(12), true, true, false},
      {"row plate", {0, 0, 420, 40}, Corners::all(10), true, true, false},
      {"bubble of one line", {0, 0, 200, 48}, {18, 18, 6, 18}, false, false, false},
      {"bubble of three lines", {0, 0, 300, 96}, {18, 18, 6, 18}, false, true, false},
      {"edges too short for the corners", {0, 0, 200, 30}, Corners::all(12), true, false, false},
      {"capsule", {0, 0, 120, 44}, Corners::all(22), true, false, true},
      {"capsule from a larger radius", {0, 0, 120, 44}, Corners::all(100), true, false, true},
      {"upright capsule", {0, 0, 3, 12}, Corners::all(1.5), true, false, true},
      {"square with half its side", {0, 0, 40, 40}, Corners::all(20), true, false, false},
      {"square corners", {2, 3, 50, 20}, Corners{}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outline o = continuous_outline(c.rect, c.radii);
    const std::vector<Piece> all = pieces(o);
    ASSERT_FALSE(all.empty());
    const double x0 = c.rect.x, y0 = c.rect.y;
    const double x1 = x0 + c.rect.width, y1 = y0 + c.rect.height;
    constexpr double kNear = 1e-9;
    EXPECT_LT(length(minus(all.back().s.to, o.start)), kNear) << "closed";

    // Each cubic lies in the hull of its points, so the points in the
    // rectangle keep the whole outline in it; and it reaches every edge.
    const std::vector<Point> defining = points(o);
    double left = x1, right = x0, top = y1, bottom = y0;
    for (Point p : defining) {
      EXPECT_TRUE(p.x >= x0 - kNear && p.x <= x1 + kNear && p.y >= y0 - kNear && p.y <= y1 + kNear)
          << p.x << "," << p.y;
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    EXPECT_NEAR(left, x0, kNear);
    EXPECT_NEAR(right, x1, kNear);
    EXPECT_NEAR(top, y0, kNear);
    EXPECT_NEAR(bottom, y1, kNear);

    // Where one piece ends and the next begins, neither the direction nor
    // the curvature jumps (square corners aside); where the outline is on an
    // edge it runs along it.
    const bool square = c.radii == Corners{};
    double most_curved = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const Piece& a = all[i];
      const Piece& b = all[(i + 1) % all.size()];
      const Point da = a.direction(true), db = b.direction(false);
      const std::string at = "joint " + std::to_string(i) + " at " + std::to_string(a.s.to.x) +
                             "," + std::to_string(a.s.to.y);
      if (!square) {
        EXPECT_NEAR(cross(da, db) / (length(da) * length(db)), 0, 1e-9) << at;
        EXPECT_GT(da.x * db.x + da.y * db.y, 0) << at;
        EXPECT_NEAR(a.curvature(true), b.curvature(false), 1e-6 * std::max(1.0, b.curvature(false)))
            << at;
      }
      const Point p = a.s.to;
      if (!square && (std::abs(p.x - x0) < kNear || std::abs(p.x - x1) < kNear)) {
        EXPECT_NEAR(da.x / length(da), 0, 1e-9) << at;
      }
      if (!square && (std::abs(p.y - y0) < kNear || std::abs(p.y - y1) < kNear)) {
        EXPECT_NEAR(da.y / length(da), 0, 1e-9) << at;
      }
      // Curvature turns one way only.
      for (double t : {0.0, 1.0}) EXPECT_GE(a.curvature(t == 1.0), -1e-9) << at;
      most_curved = std::max({most_curved, a.curvature(false), a.curvature(true)});
    }
    if (!square) {
      // Never much sharper than the radius asks.
      const double r = std::min({c.rect.width / 2, c.rect.height / 2, c.radii.top_left,
                                 c.radii.top_right, c.radii.bottom_right, c.radii.bottom_left});
      EXPECT_LT(most_curved, 1.35 / r);
    }

    if (c.even) {
      const double mx = x0 + x1, my = y0 + y1;
      for (Point p : defining) {
        EXPECT_TRUE(holds(defining, {mx - p.x, p.y})) << "left-right " << p.x << "," << p.y;
        EXPECT_TRUE(holds(defining, {p.x, my - p.y})) << "top-bottom " << p.x << "," << p.y;
      }
    }

    if (c.room) {
      // The top edge runs straight from about 1.5 r in from its left end:
      // further in than the circular corner's r.
      const auto run = std::find_if(all.begin(), all.end(), [&](const Piece& p) {
        return p.s.kind == Kind::Line && std::abs(p.from.y - y0) < kNear;
      });
      ASSERT_NE(run, all.end());
      EXPECT_NEAR(run->from.x - x0, 1.5 * c.radii.top_left, 0.02 * c.radii.top_left);
      EXPECT_NEAR(x1 - run->s.to.x, 1.5 * c.radii.top_right, 0.02 * c.radii.top_right);
    }

    if (c.capsule) {
      // No straight run on the short sides: each is touched at its middle
      // only, and the end is round there.
      const bool wide = c.rect.width >= c.rect.height;
      const double half = std::min(c.rect.width, c.rect.height) / 2;
      int touches = 0;
      for (std::size_t i = 0; i < all.size(); ++i) {
        const Piece& a = all[i];
        const Point p = a.s.to;
        const bool on_end = wide ? std::abs(p.x - x0) < kNear || std::abs(p.x - x1) < kNear
                                 : std::abs(p.y - y0) < kNear || std::abs(p.y - y1) < kNear;
        if (!on_end) continue;
        ++touches;
        EXPECT_NEAR(wide ? p.y : p.x, wide ? (y0 + y1) / 2 : (x0 + x1) / 2, kNear);
        EXPECT_GT(a.curvature(true), 0.95 / half);
        EXPECT_LT(a.curvature(true), 1.1 / half);
      }
      EXPECT_EQ(touches, 2);
      for (double t = 0; t <= 1; t += 1.0 / 64) {
        for (const Piece& a : all) {
          const Point p = a.at(t);
          const double end = wide ? std::min(p.x - x0, x1 - p.x) : std::min(p.y - y0, y1 - p.y);
          const double off = wide ? std::abs(p.y - (y0 + y1) / 2) : std::abs(p.x - (x0 + x1) / 2);
          if (end < 1e-6) {
            EXPECT_LT(off, 1e-3) << "straight on the short side";
          }
        }
      }
    }
  }
}

TEST(ContinuousCorners, ARadiusPastHalfTheShortSideGivesTheSameCapsule) {
  struct Case {
    const char* name;
    Rect rect;
    double radius;
  };
  const Case cases[] = {
      {"wide", {0, 0, 120, 44}, 22},
      {"upright", {4, 4, 3, 18}, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Point> at_half = points(continuous_outline(c.rect, Corners::all(c.radius)));
    const std::vector<Point> past = points(continuous_outline(c.rect, Corners::all(c.radius * 5)));
    ASSERT_EQ(at_half.size(), past.size());
    for (std::size_t i = 0; i < past.size(); ++i) {
      EXPECT_NEAR(past[i].x, at_half[i].x, 1e-9);
      EXPECT_NEAR(past[i].y, at_half[i].y, 1e-9);
    }
  }
}

TEST(ContinuousCorners, StretchedCornersAreTheRoundOnesPressedFlat) {
  // 4 across and 2 down in a 20 × 10 rectangle: the outline of radius 4 in
  // 20 × 20, at half its height.
  const Outline round = continuous_outline(Rect{0, 0, 20, 20}, Corners::all(4));
  const Outline flat = continuous_outline(Rect{14, 7, 20, 10}, 4, 2);
  const std::vector<Point> a = points(round), b = points(flat);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(b[i].x, a[i].x + 14, 1e-9);
    EXPECT_NEAR(b[i].y, a[i].y / 2 + 7, 1e-9);
  }
}

}  // namespace corners_test
}  // namespace kova::views
