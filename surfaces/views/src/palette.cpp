/*
 * Filters palette items by a query, lays the matches out as a flat list of headers and entries,
 * and finds the item behind a submitted query or a chosen id. The lines and the submit share one
 * filter and one order, so the submitted item is the first entry shown; the Stop line is never the
 * result of a submit. The rest sizes the panel and picks out shortcut keys. The intermediate lists
 * hold pointers into the palette, while the results handed to callers are copies.
 */
#include "kova/views/palette.h"

#include <QChar>
#include <QLocale>
#include <QString>
#include <algorithm>

#include "kova/views/icons.h"
#include "kova/views/words.h"

namespace kova::views {

namespace {

QString palette_qstring(std::string_view text) {
  // The size is passed along because a string_view need not end in a null character.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Spaces and tabs, not line breaks, off both ends.
std::string_view palette_trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // Text made of blanks alone becomes an empty view, which palette_matching takes as no filter.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

PaletteLine header(std::string_view title) {
  return PaletteLine{.kind = PaletteLine::Kind::Header, .title = std::string(title)};
}

}  // namespace

// The result points into items, so that vector has to outlive it and stay unchanged while it is
// used. The order of items is kept.
std::vector<const wire::PaletteItem*> palette_matching(const std::vector<wire::PaletteItem>& items,
                                                       std::string_view query) {
  std::vector<const wire::PaletteItem*> out;
  const std::string_view wanted = palette_trimmed(query);
  const QLocale locale = QLocale::system();
  // Query and title are both lowercased by the system locale's rules, so case does not matter
  // outside ASCII either.
  const QString folded = locale.toLower(palette_qstring(wanted));
  for (const wire::PaletteItem& item : items) {
    // The match may lie anywhere in the title: " cal " finds both "Calendar" and "Local files". An
    // empty query takes every item.
    if (wanted.empty() || locale.toLower(palette_qstring(item.title)).contains(folded)) {
      out.push_back(&item);
    }
  }
  return out;
}

// Groups stand in the order their first item appears, and items keep their order inside a group.
// Items of groups A, B, A give A with two items, then B with one.
std::vector<PaletteGroup> palette_groups(
    const std::vector<const wire::PaletteItem*>& matching_can) {
  std::vector<PaletteGroup> groups;
  for (const wire::PaletteItem* item : matching_can) {
    // Items without a group gather under the general title, together with any whose group happens
    // to have that same text.
    const std::string title = item->group ? *item->group : std::string(words::palette_can);
    auto found = std::find_if(groups.begin(), groups.end(),
                              [&](const PaletteGroup& g) { return g.title == title; });
    if (found == groups.end()) {
      groups.push_back(PaletteGroup{title, {}});
      // push_back may move the groups in memory, which makes the old iterator invalid, so it is
      // taken again from the end.
      found = std::prev(groups.end());
    }
    found->items.push_back(item);
  }
  return groups;
}

std::vector<PaletteLine> palette_lines(const std::optional<PaletteList>& palette, bool working,
                                       std::string_view query) {
  // Static, so that references to it stay valid after the call. Const like the palette's lists, it
  // lets the conditionals below yield a reference instead of a temporary copy that the returned
  // pointers would outlive.
  static const std::vector<wire::PaletteItem> none;
  const auto now = palette_matching(palette ? palette->now : none, query);
  const auto can = palette_matching(palette ? palette->can : none, query);
  std::vector<PaletteLine> lines;
  // Running work brings up this section even when the query matches nothing, and its Stop line is
  // not filtered by the query.
  if (working || !now.empty()) {
    lines.push_back(header(words::palette_now));
    if (working) {
      lines.push_back(PaletteLine{.kind = PaletteLine::Kind::Stop,
                                  .title = std::string(words::stop),
                                  .detail = std::string(words::working)});
    }
    for (const wire::PaletteItem* item : now) {
      lines.push_back(
          PaletteLine{.title = item->title, .detail = item->detail, .id = item->id.value()});
    }
  }
  for (const PaletteGroup& group : palette_groups(can)) {
    lines.push_back(header(group.title));
    for (const wire::PaletteItem* item : group.items) {
      std::optional<std::string> icon;
      // An icon that is not known leaves the field empty, so no unusable name reaches the views.
      if (const std::optional<Icon> shown = icon_of(item->icon))
        icon = std::string(icon_name(*shown));
      lines.push_back(PaletteLine{.title = item->title,
                                  .detail = item->detail,
                                  .shortcut = item->shortcut,
                                  .icon = std::move(icon),
                                  .id = item->id.value()});
    }
  }
  return lines;
}

std::optional<wire::PaletteItem> palette_submit(const std::optional<PaletteList>& palette,
                                                std::string_view query) {
  if (!palette) return std::nullopt;
  // The whole of now is tried before can. The item is returned by value, so it stays valid if the
  // palette is replaced afterwards.
  if (const auto now = palette_matching(palette->now, query); !now.empty()) return *now.front();
  if (const auto can = palette_matching(palette->can, query); !can.empty()) return *can.front();
  return std::nullopt;
}

std::optional<wire::PaletteItem> palette_item(const std::optional<PaletteList>& palette,
                                              std::string_view id) {
  if (!palette) return std::nullopt;
  // If an id stands in both lists, the one in now wins, in line with the order of the submit.
  for (const auto* list : {&palette->now, &palette->can}) {
    for (const wire::PaletteItem& item : *list) {
      if (item.id.value() == id) return item;
    }
  }
  return std::nullopt;
}

PalettePanel palette_panel(double width, double height) noexcept {
  // A low window gives up margins to keep room for content. A width of 400 leaves min(376, 520) =
  // 376. A compact height of 200 would leave 200 - 48 = 152 for content, and heights under 48 give
  // 0, not a negative size.
  if (height < kPaletteCompactBelow) {
    return PalettePanel{.width = std::min(width - 24, 520.0),
                        .content_height = std::max(0.0, height - 12 - 12 - 24),
                        .top = 12,
                        .padding = 12,
                        .spacing = 4};
  }
  // top, padding and spacing are not named here, so they keep the defaults of PalettePanel. A
  // width of 800 gives min(752, 520) = 520.
  return PalettePanel{.width = std::min(width - 48, 520.0),
                      .content_height = std::max(0.0, height - kPaletteTop - 32 - 48)};
}

std::vector<PaletteKey> palette_keys(const std::optional<PaletteList>& palette) {
  std::vector<PaletteKey> keys;
  if (!palette) return keys;
  for (const wire::PaletteItem& item : palette->can) {
    // An empty shortcut must be skipped, because last.at(0) below needs a character.
    if (!item.shortcut || item.shortcut->empty()) continue;
    const QString shortcut = palette_qstring(*item.shortcut);
    // The last character, a surrogate pair counting as one.
    const qsizetype size = shortcut.size();
    // QString counts UTF-16 units. Without this test a character beyond U+FFFF would be cut to its
    // second half, which is no character by itself.
    const bool pair = size >= 2 && shortcut.at(size - 1).isLowSurrogate() &&
                      shortcut.at(size - 2).isHighSurrogate();
    const QString last = shortcut.right(pair ? 2 : 1);
    const char32_t code =
        pair ? QChar::surrogateToUcs4(last.at(0), last.at(1)) : last.at(0).unicode();
    // "Ctrl+1" yields the key "1", while "Ctrl+K" yields none. The test accepts Unicode numbers in
    // general, not just the digits 0 to 9.
    if (!QChar::isNumber(code)) continue;
    keys.push_back(PaletteKey{item.id.value(), last.toStdString()});
  }
  return keys;
}

}  // namespace kova::views
