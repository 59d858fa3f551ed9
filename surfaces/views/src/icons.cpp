/*
 * Holds the icon drawings as path commands in grid units and delivers them scaled to a rectangle,
 * either as commands or as SVG path text. icon_path() takes a drawing and maps it onto the
 * rectangle, and svg_path() writes that result out, so both forms share the same geometry.
 * Separate lookups lead from a name or from an icon word to the Icon that selects a drawing.
 */
#include "kova/views/icons.h"

#include <charconv>
#include <initializer_list>

#include "kova/views/corners.h"

namespace kova::views {

namespace {

using K = PathCommand::Kind;

// The position in this table is the Icon's numeric value: icon_name() and icon_named() cast
// between the two, so the order here must follow the enum.
constexpr std::array<std::string_view, kIconCount> kIconNames{
    "arrowRight",  "back",   "bell",    "bookmark", "brain",  "calendar", "chat",   "check",
    "circleCheck", "circle", "clock",   "collapse", "cross",  "dot",      "folder", "gear",
    "info",        "lock",   "mail",    "memory",   "mic",    "more",     "note",   "palette",
    "person",      "phone",  "project", "refresh",  "search", "speaker",  "stop",   "unknown"};

PathCommand m(double x, double y) {
  return {K::Move, {x, y}};
}
PathCommand l(double x, double y) {
  return {K::Line, {x, y}};
}
// The end point comes first and the two control points after it, unlike SVG's order. svg_path()
// swaps them when it writes.
PathCommand c(double x, double y, double c1x, double c1y, double c2x, double c2y) {
  return {K::Curve, {x, y, c1x, c1y, c2x, c2y}};
}
PathCommand z() {
  return {K::Close, {}};
}
// x and y are the top left corner of the bounding box, not the centre: e(4, 4, 16, 16) is a circle
// of radius 8 around (12, 12).
PathCommand e(double x, double y, double w, double h) {
  return {K::Ellipse, {x, y, w, h}};
}
PathCommand r(double x, double y, double w, double h, double radius) {
  return {K::RoundedRect, {x, y, w, h, radius, radius}};
}

// The drawings in grid units.
std::vector<PathCommand> drawing(Icon icon) {
  // A Move begins a new stroke, so one drawing can hold several separate parts, and only those
  // ending in z() are closed.
  switch (icon) {
    case Icon::ArrowRight:
      return {m(5, 12), l(19, 12), m(13, 6), l(19, 12), l(13, 18)};
    case Icon::Back:
      return {m(15, 6), l(9, 12), l(15, 18)};
    case Icon::Bell:
      // The dome is two quarter circles of radius 5.5 around (12, 11). Their control points lie
      // 0.552285 of the radius from the ends: 11 - 3.037566 gives 7.962434.
      return {m(6.5, 16.5),
              l(6.5, 11),
              c(12, 5.5, 6.5, 7.962434, 8.962434, 5.5),
              c(17.5, 11, 15.037566, 5.5, 17.5, 7.962434),
              l(17.5, 16.5),
              l(19, 18),
              l(5, 18),
              z(),
              m(10, 20.5),
              l(14, 20.5)};
    case Icon::Bookmark:
      return {m(7, 4), l(17, 4), l(17, 20), l(12, 16), l(7, 20), z()};
    case Icon::Brain:
      // Two closed halves mirrored about x = 12, with a gap one unit wide between their straight
      // inner sides.
      return {m(11.5, 5),
              c(5, 8, 7, 4.5, 5, 6),
              c(5.5, 16, 4, 11, 4, 14),
              c(11.5, 19, 7, 18.5, 10, 19),
              z(),
              m(12.5, 5),
              c(19, 8, 17, 4.5, 19, 6),
              c(18.5, 16, 20, 11, 20, 14),
              c(12.5, 19, 17, 18.5, 14, 19),
              z()};
    case Icon::Calendar:
      return {r(3.5, 5, 17, 15, 2), m(3.5, 10), l(20.5, 10), m(8, 3), l(8, 7), m(16, 3), l(16, 7)};
    case Icon::Chat:
      return {m(6, 5),
              l(18, 5),
              c(20, 7, 19.1, 5, 20, 5.9),
              l(20, 14),
              c(18, 16, 20, 15.1, 19.1, 16),
              l(10, 16),
              l(5, 20),
              l(5, 16.5),
              c(4, 14, 4.4, 16, 4, 15.1),
              l(4, 7),
              c(6, 5, 4, 5.9, 4.9, 5),
              z()};
    case Icon::Check:
      return {m(5, 12.5), l(9.5, 17), l(19, 7.5)};
    case Icon::CircleCheck:
      return {e(4, 4, 16, 16), m(8.5, 12.3), l(11, 14.8), l(15.5, 9.8)};
    case Icon::Circle:
      return {e(4, 4, 16, 16)};
    case Icon::Clock:
      return {e(4, 4, 16, 16), m(12, 8), l(12, 12), l(15, 14)};
    case Icon::Collapse:
      return {m(4, 10), l(10, 10), l(10, 4), m(20, 14), l(14, 14), l(14, 20)};
    case Icon::Cross:
      return {m(7, 7), l(17, 17), m(17, 7), l(7, 17)};
    case Icon::Dot:
      return {e(9, 9, 6, 6)};
    case Icon::Folder:
      return {m(3.5, 7),    l(3.5, 18), l(20.5, 18), l(20.5, 8.5),
              l(11.5, 8.5), l(9.5, 6),  l(3.5, 6),   z()};
    case Icon::Gear:
      return {e(9, 9, 6, 6), m(12, 3.5), l(12, 6),     m(12, 18),    l(12, 20.5), m(3.5, 12),
              l(6, 12),      m(18, 12),  l(20.5, 12),  m(6, 6),      l(7.8, 7.8), m(16.2, 16.2),
              l(18, 18),     m(18, 6),   l(16.2, 7.8), m(7.8, 16.2), l(6, 18)};
    case Icon::Info:
      // The last line is only 0.01 long, so what a stroke shows there is the pen's own width: a
      // dot. More and Unknown draw their dots the same way.
      return {e(4, 4, 16, 16), m(12, 11), l(12, 16), m(12, 8), l(12, 8.01)};
    case Icon::Lock:
      // A curve does not reach its control points: with ends at y 8 and controls at 2.7, the top
      // of the shackle is at 4.025.
      return {r(5, 11, 14, 9, 2), m(8, 11), l(8, 8), c(16, 8, 8, 2.7, 16, 2.7), l(16, 11)};
    case Icon::Mail:
      return {r(3.5, 6, 17, 12, 2), m(4, 7), l(12, 13), l(20, 7)};
    case Icon::Memory:
      return {e(10, 10, 4, 4), e(3, 3, 4, 4), e(17, 3, 4, 4), e(3, 17, 4, 4), e(17, 17, 4, 4),
              m(6.6, 6.6),     l(10.6, 10.6), m(17.4, 6.6),   l(13.4, 10.6),  m(6.6, 17.4),
              l(10.6, 13.4),   m(17.4, 17.4), l(13.4, 13.4)};
    case Icon::Mic:
      return {r(9, 3.5, 6, 11, 3), m(6, 11.5), c(18, 11.5, 6, 18.5, 18, 18.5), m(12, 17.5),
              l(12, 20.5)};
    case Icon::More:
      return {m(6, 12), l(6.01, 12), m(12, 12), l(12.01, 12), m(18, 12), l(18.01, 12)};
    case Icon::Note:
      return {m(6, 3.5),  l(14, 3.5), l(18, 7.5), l(18, 20.5), l(6, 20.5), z(),      m(14, 3.5),
              l(14, 7.5), l(18, 7.5), m(9, 12),   l(15, 12),   m(9, 16),   l(15, 16)};
    case Icon::Palette:
      return {r(6, 6, 5, 5, 1.2), r(13, 6, 5, 5, 1.2), r(6, 13, 5, 5, 1.2), r(13, 13, 5, 5, 1.2)};
    case Icon::Person:
      return {e(8.5, 4, 7, 7), m(5, 20), c(19, 20, 5, 13.5, 19, 13.5)};
    case Icon::Phone:
      return {r(7.5, 3, 9, 18, 2), m(10.5, 18), l(13.5, 18)};
    case Icon::Project:
      return {r(4, 4, 7, 7, 1.5), r(13, 4, 7, 7, 1.5), r(4, 13, 7, 7, 1.5), r(13, 13, 7, 7, 1.5)};
    case Icon::Refresh:
      // The second row is the first turned by half a turn about (12, 12), so (19, 11) becomes (5,
      // 13). An edit to one arrow needs the same turn in the other.
      return {
          m(19, 11), c(7, 6.5, 18, 6.5, 10, 4.5),    m(19, 11), l(19, 6), m(19, 11), l(14.5, 10),
          m(5, 13),  c(17, 17.5, 6, 17.5, 14, 19.5), m(5, 13),  l(5, 18), m(5, 13),  l(9.5, 14)};
    case Icon::Search:
      return {e(4.5, 4.5, 13, 13), m(20, 20), l(16, 16)};
    case Icon::Speaker:
      return {m(4, 9.5),
              l(7.5, 9.5),
              l(12, 5.5),
              l(12, 18.5),
              l(7.5, 14.5),
              l(4, 14.5),
              z(),
              m(15, 9.5),
              c(15, 14.5, 16.5, 11, 16.5, 13),
              m(17.5, 7),
              c(17.5, 17, 20.5, 10, 20.5, 14)};
    case Icon::Stop:
      return {r(7, 7, 10, 10, 2)};
    case Icon::Unknown:
      return {m(9, 9),   c(15, 9, 9, 5, 15, 5), c(12, 13.5, 15, 11.5, 12, 11.5),
              l(12, 15), m(12, 18.5),           l(12, 18.51)};
  }
  // A value outside the enum gives an empty path, which svg_path() turns into an empty string.
  return {};
}

}  // namespace

std::string_view icon_name(Icon icon) noexcept {
  return kIconNames[static_cast<std::size_t>(icon)];
}

// The match is exact, case included. A name not in the table gives nullopt rather than
// Icon::Unknown.
std::optional<Icon> icon_named(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kIconNames.size(); ++i) {
    if (kIconNames[i] == name) return static_cast<Icon>(i);
  }
  return std::nullopt;
}

Icon icon_for_word(types::IconName word) noexcept {
  using W = types::IconName;
  // Words and icons do not pair by name: Memory is drawn as a bookmark, Shield as a lock, and
  // Person and User share one icon.
  switch (word) {
    case W::Event:
      return Icon::Calendar;
    case W::Note:
      return Icon::Note;
    case W::Mail:
      return Icon::Mail;
    case W::Person:
    case W::User:
      return Icon::Person;
    case W::File:
      return Icon::Folder;
    case W::Memory:
      return Icon::Bookmark;
    case W::Project:
      return Icon::Project;
    case W::History:
      return Icon::Clock;
    case W::Phone:
      return Icon::Phone;
    case W::Speaker:
      return Icon::Speaker;
    case W::Brain:
      return Icon::Brain;
    case W::Shield:
      return Icon::Lock;
    case W::Refresh:
      return Icon::Refresh;
    case W::Gear:
      return Icon::Gear;
    case W::Bell:
      return Icon::Bell;
    case W::Microphone:
      return Icon::Mic;
    case W::Info:
      return Icon::Info;
  }
  return Icon::Unknown;
}

// No word, or a word whose name() is empty, gives nullopt. Icon::Unknown comes back only for a
// name that icon_for_word() has no case for.
std::optional<Icon> icon_of(const std::optional<types::IconWord>& word) noexcept {
  if (!word) return std::nullopt;
  return word->name().transform(icon_for_word);
}

std::vector<PathCommand> icon_path(Icon icon, Rect rect) {
  // Each axis has its own scale, so a rectangle that is not square stretches the drawing instead
  // of centring it.
  const double sx = rect.width / kIconGrid;
  const double sy = rect.height / kIconGrid;
  std::vector<PathCommand> path = drawing(icon);
  for (PathCommand& command : path) {
    auto& v = command.v;
    switch (command.kind) {
      case K::Move:
      case K::Line:
        // The right side is worked out in full before v is assigned, so it still reads grid units.
        // With the rectangle at x 10 and a scale of 2, a grid x of 5 becomes 20.
        v = {rect.x + v[0] * sx, rect.y + v[1] * sy};
        break;
      case K::Curve:
        v = {rect.x + v[0] * sx, rect.y + v[1] * sy, rect.x + v[2] * sx,
             rect.y + v[3] * sy, rect.x + v[4] * sx, rect.y + v[5] * sy};
        break;
      case K::Ellipse:
        // Only the corner is moved by the rectangle's origin. Width and height are lengths, so
        // they are scaled alone.
        v = {rect.x + v[0] * sx, rect.y + v[1] * sy, v[2] * sx, v[3] * sy};
        break;
      case K::RoundedRect:
        // The corners stretch with the drawing: elliptical in a rectangle
        // that is not square.
        v = {rect.x + v[0] * sx, rect.y + v[1] * sy, v[2] * sx, v[3] * sy, v[4] * sx, v[5] * sy};
        break;
      case K::Close:
        break;
    }
  }
  return path;
}

std::string svg_path(Icon icon, Rect rect) {
  std::string out;
  // The path is read by a machine: written with a point in every locale
  // (printf's %g takes the locale's decimal comma), in %g's six digits.
  const auto add = [&](std::string_view command, std::initializer_list<double> values) {
    out += command;
    // Six significant digits with sign, point and exponent take at most 13 characters, as in
    // -1.23457e+308, so the conversion cannot run out of room.
    char buffer[32];
    for (const double value : values) {
      const auto written =
          std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
      // to_chars writes no terminating zero, so the end of the number is taken from written.ptr.
      out.append(buffer, written.ptr);
      out += ' ';
    }
  };
  for (const PathCommand& p : icon_path(icon, rect)) {
    const auto& v = p.v;
    switch (p.kind) {
      case K::Move:
        add("M", {v[0], v[1]});
        break;
      case K::Line:
        add("L", {v[0], v[1]});
        break;
      case K::Curve:
        add("C", {v[2], v[3], v[4], v[5], v[0], v[1]});
        break;
      case K::Close:
        out += "Z ";
        break;
      case K::Ellipse: {
        // SVG draws nothing for an arc that ends where it starts, so the ellipse is two halves,
        // from the left middle to the right middle and back. Icon::Circle at grid scale and origin
        // zero starts "M4 12 A8 8 0 1 0 20 12". The empty command in add() appends the end point
        // to the arc already begun.
        const double rx = v[2] / 2;
        const double ry = v[3] / 2;
        add("M", {v[0], v[1] + ry});
        add("A", {rx, ry});
        out += "0 1 0 ";
        add("", {v[0] + v[2], v[1] + ry});
        add("A", {rx, ry});
        out += "0 1 0 ";
        add("", {v[0], v[1] + ry});
        out += "Z ";
        break;
      }
      case K::RoundedRect: {
        // SVG paths have no rounded rectangle, so the corners come from continuous_outline() as
        // lines and curves, using the radii already scaled per axis.
        const Outline outline = continuous_outline(Rect{v[0], v[1], v[2], v[3]}, v[4], v[5]);
        add("M", {outline.start.x, outline.start.y});
        for (const OutlineSegment& s : outline.segments) {
          if (s.kind == OutlineSegment::Kind::Line) {
            add("L", {s.to.x, s.to.y});
          } else {
            add("C", {s.c1.x, s.c1.y, s.c2.x, s.c2.y, s.to.x, s.to.y});
          }
        }
        out += "Z ";
        break;
      }
    }
  }
  // Each command leaves a space behind it, and the last one is dropped. The check matters because
  // pop_back() on an empty string is undefined.
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace kova::views
