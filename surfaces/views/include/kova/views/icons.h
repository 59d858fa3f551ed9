// The app's 32 pictograms: line drawings on a 24-unit grid, stroked 1.8
// points wide with round caps and joins (the dot alone is filled), and the
// icon words of rows and palette entries that name them.
//
//   auto icon = icon_named("mic");                         // Icon::Mic
//   std::string svg = svg_path(*icon, Rect{0, 0, 16, 16});  // "M..." scaled to 16 points
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/types/body.h"
#include "kova/views/geometry.h"

namespace kova::views {

enum class Icon : std::uint8_t {
  ArrowRight,
  Back,
  Bell,
  Bookmark,
  Brain,
  Calendar,
  Chat,
  Check,
  CircleCheck,
  Circle,
  Clock,
  Collapse,
  Cross,
  Dot,
  Folder,
  Gear,
  Info,
  Lock,
  Mail,
  Memory,
  Mic,
  More,
  Note,
  Palette,
  Person,
  Phone,
  Project,
  Refresh,
  Search,
  Speaker,
  Stop,
  Unknown,
};

inline constexpr std::size_t kIconCount = 32;
inline constexpr double kIconGrid = 24;
inline constexpr double kIconStroke = 1.8;

// The case names ("arrowRight", ..., "unknown").
[[nodiscard]] std::string_view icon_name(Icon icon) noexcept;
// The icon of a case name, matched exactly; none for any other text.
[[nodiscard]] std::optional<Icon> icon_named(std::string_view name) noexcept;
// The icon a row's or palette entry's icon word shows ("microphone" → mic,
// "memory" → bookmark, "file" → folder, ...).
[[nodiscard]] Icon icon_for_word(types::IconName word) noexcept;
// The icon of a row's or palette entry's word, if any: none without a word
// or for a word outside the table.
[[nodiscard]] std::optional<Icon> icon_of(const std::optional<types::IconWord>& word) noexcept;
[[nodiscard]] constexpr bool filled(Icon icon) noexcept {
  return icon == Icon::Dot;
}

// One command of a drawing, in grid units.
struct PathCommand {
  enum class Kind : std::uint8_t { Move, Line, Curve, Close, Ellipse, RoundedRect };
  Kind kind = Kind::Move;
  // Move, Line: x, y. Curve: x, y, c1x, c1y, c2x, c2y. Ellipse: x, y, w, h.
  // RoundedRect: x, y, w, h, and the corners' horizontal and vertical radii
  // (equal in the drawing, apart once scaled into a rectangle that is not
  // square).
  std::array<double, 6> v{};
  friend bool operator==(const PathCommand&, const PathCommand&) = default;
};

// The drawing of an icon scaled into `rect` (its width / 24 across, its
// height / 24 down) and moved to its corner.
[[nodiscard]] std::vector<PathCommand> icon_path(Icon icon, Rect rect);
// The same as SVG path data (ellipses as arcs, rounded rectangles with
// continuous corners as cubics).
[[nodiscard]] std::string svg_path(Icon icon, Rect rect);

}  // namespace kova::views
