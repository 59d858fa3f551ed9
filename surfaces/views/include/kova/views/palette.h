// The command palette's rules: which entries it lists for a query, under
// which headings, what Return chooses, the panel's size in a space, and the
// Ctrl+digit keys of the catalogue's entries.
//
//   auto lines = palette_lines(session.palette(), session.working(), "зад");
//   if (auto item = palette_submit(session.palette(), "зад")) session.choose(*item);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/wire/message.h"

namespace kova::views {

using PaletteList = wire::Event::Palette;

// The items of `items` whose title contains the query with spaces and tabs
// trimmed from both ends, without regard to letter case (the user's
// locale); a query of nothing but those matches every item. The order is
// kept.
[[nodiscard]] std::vector<const wire::PaletteItem*> palette_matching(
    const std::vector<wire::PaletteItem>& items, std::string_view query);

// One heading of the catalogue and its entries, in the order of each
// heading's first entry; an entry without a group goes under "Что умеет
// Кова", an empty group is a heading of its own.
struct PaletteGroup {
  std::string title;
  std::vector<const wire::PaletteItem*> items;
};
[[nodiscard]] std::vector<PaletteGroup> palette_groups(
    const std::vector<const wire::PaletteItem*>& matching_can);

// One line of the panel, top to bottom.
struct PaletteLine {
  enum class Kind { Header, Stop, Entry };
  Kind kind = Kind::Entry;
  std::string title;
  std::optional<std::string> detail{};
  std::optional<std::string> shortcut{};  // catalogue entries only
  std::optional<std::string> icon{};      // the icon's case name; catalogue entries only
  std::string id{};                       // the entry's item
  friend bool operator==(const PaletteLine&, const PaletteLine&) = default;
};

// The panel's lines: "Сейчас" with the stop entry while working and the
// present's matching items (shown only when one of them is there), then one
// section per group of the catalogue's matches.
[[nodiscard]] std::vector<PaletteLine> palette_lines(const std::optional<PaletteList>& palette,
                                                     bool working, std::string_view query);

// What Return chooses: the first match of the present, else of the
// catalogue, else nothing. Never the stop entry.
[[nodiscard]] std::optional<wire::PaletteItem> palette_submit(
    const std::optional<PaletteList>& palette, std::string_view query);

// The item of the palette with `id`, the present's first.
[[nodiscard]] std::optional<wire::PaletteItem> palette_item(
    const std::optional<PaletteList>& palette, std::string_view id);

// The panel in a space of `width` × `height`: min(W − 48, 520) wide, its
// content at most max(0, H − 88 − 32 − 48) high, 88 below the top, with
// padding 24 and its lines 16 apart. A space under 560 high (the small
// window) would leave the list two or three entries: there the panel is
// min(W − 24, 520) wide, 12 from the top and the bottom, with padding 12
// and its lines 4 apart, its content at most max(0, H − 48) high.
struct PalettePanel {
  double width = 0;
  double content_height = 0;
  double top = 88;
  double padding = 24;
  double spacing = 16;
};
inline constexpr double kPaletteCompactBelow = 560;
[[nodiscard]] PalettePanel palette_panel(double width, double height) noexcept;
inline constexpr double kPaletteTop = 88;

// A catalogue entry whose shortcut ends in a numeric character (a digit,
// but also «½» or «Ⅷ») runs with Ctrl and that character, whether or not
// the palette is open; the present's entries get no key. `key` is the
// character as typed.
struct PaletteKey {
  std::string id;
  std::string key;
  friend bool operator==(const PaletteKey&, const PaletteKey&) = default;
};
[[nodiscard]] std::vector<PaletteKey> palette_keys(const std::optional<PaletteList>& palette);

}  // namespace kova::views
