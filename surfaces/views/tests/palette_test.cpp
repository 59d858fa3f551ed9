// The command palette's rules: matching, grouping, Return, the stop entry,
// the panel's size and the catalogue's Ctrl+digit keys.
#include "kova/views/palette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::views {
namespace palette_test {

using Kind = PaletteLine::Kind;

// The id is dereferenced without a check, so it must be one that ActionId accepts. A group left
// out stays nullopt, which is not the same as "": the catalogue puts the first under "Что умеет
// Кова" and gives the second a heading of its own with an empty title.
wire::PaletteItem item(const char* id, std::string title, std::optional<std::string> group = {},
                       std::optional<std::string> shortcut = {}) {
  wire::PaletteItem made{.id = *types::ActionId::try_from(id), .title = std::move(title)};
  made.group = std::move(group);
  made.shortcut = std::move(shortcut);
  return made;
}

// "kind:title" per line, with the id of an entry after "=".
std::vector<std::string> shown(const std::optional<PaletteList>& palette, bool working,
                               std::string_view query) {
  std::vector<std::string> out;
  for (const PaletteLine& line : palette_lines(palette, working, query)) {
    // Indexed by the numeric value of the line's kind, so the words must stand in the order of
    // PaletteLine::Kind. A kind added or moved there has to be followed here.
    static constexpr const char* kKinds[] = {"header", "stop", "entry"};
    // A line without an id gets no "=" part: a heading reads "header:Переход", an entry
    // "entry:День=go.day".
    out.push_back(std::string(kKinds[static_cast<int>(line.kind)]) + ":" + line.title +
                  (line.id.empty() ? "" : "=" + line.id));
  }
  return out;
}

// Each query goes to palette_lines and palette_submit alike, so the id that Return picks is
// checked beside the lines on show for the same query.
TEST(Palette, ListsTheMatchesOfBothListsUnderTheirHeadings) {
  // The first list is the present, the second the catalogue. "go.day" stands after "make.note" but
  // shares its group with "go.tasks", so the expected lines hold only if a group gathers its items
  // from the whole list, not just from neighbours.
  const PaletteList palette{
      7,
      {item("now.mail", "Ответить Анне"), item("now.task", "Задача на завтра")},
      {item("go.tasks", "Задачи", "Переход"), item("make.note", "Новая заметка"),
       item("go.day", "День", "Переход"), item("odd", "Пустая группа", "")}};
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    bool working;
    std::string_view query;
    V lines;
    const char* returned;  // the id Return chooses, "" for nothing
  };
  // The query " зад\t" must lose its outer blanks to match, as no title contains them around
  // "зад". It then finds "Задача на завтра" and "Задачи". "ДЕНЬ" finding "День" shows that case is
  // ignored in the query too, and for Cyrillic letters.
  const Case cases[] = {
      {"empty query: all, groups in the order of their first item", false, "",
       V{"header:Сейчас", "entry:Ответить Анне=now.mail", "entry:Задача на завтра=now.task",
         "header:Переход", "entry:Задачи=go.tasks", "entry:День=go.day", "header:Что умеет Кова",
         "entry:Новая заметка=make.note", "header:", "entry:Пустая группа=odd"},
       "now.mail"},
      {"spaces and tabs only match all", false, " \t ",
       V{"header:Сейчас", "entry:Ответить Анне=now.mail", "entry:Задача на завтра=now.task",
         "header:Переход", "entry:Задачи=go.tasks", "entry:День=go.day", "header:Что умеет Кова",
         "entry:Новая заметка=make.note", "header:", "entry:Пустая группа=odd"},
       "now.mail"},
      {"lower case finds a capitalised title in both lists; the present first", false, " зад\t",
       V{"header:Сейчас", "entry:Задача на завтра=now.task", "header:Переход",
         "entry:Задачи=go.tasks"},
       "now.task"},
      {"only the catalogue matches", false, "ДЕНЬ", V{"header:Переход", "entry:День=go.day"},
       "go.day"},
      {"the detail, group and shortcut are not searched", false, "Переход", V{}, ""},
      {"nothing matches", false, "xyz", V{}, ""},
      {"working with no present match: the stop entry alone under the heading", true, "замет",
       V{"header:Сейчас", "stop:Стоп", "header:Что умеет Кова", "entry:Новая заметка=make.note"},
       "make.note"},
      {"working and nothing matches: Return ignores the stop entry", true, "xyz",
       V{"header:Сейчас", "stop:Стоп"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(palette, c.working, c.query), c.lines);
    // palette_submit is not told whether work is running, so it cannot choose the stop entry. With
    // "замет" the stop entry is the first one shown, yet Return gives "make.note".
    const auto chosen = palette_submit(palette, c.query);
    // No choice is turned into "", which no entry here has as its id, so one comparison covers
    // both outcomes.
    EXPECT_EQ(chosen ? chosen->id.value() : std::string(), c.returned);
  }
}

// The stop entry depends on the working flag alone. Without a palette its heading still comes with
// it, and both lookups answer nullopt.
TEST(Palette, WithoutAPaletteOnlyTheStopEntryCanShow) {
  EXPECT_TRUE(shown(std::nullopt, false, "").empty());
  EXPECT_EQ(shown(std::nullopt, true, ""),
            (std::vector<std::string>{"header:Сейчас", "stop:Стоп"}));
  EXPECT_EQ(palette_submit(std::nullopt, ""), std::nullopt);
  EXPECT_EQ(palette_item(std::nullopt, "a"), std::nullopt);
}

// The same item stands in both lists, so a difference between the two lines can come only from the
// list it was in. The detail survives in both; the icon and the shortcut survive only in the
// catalogue's.
TEST(Palette, ThePresentsEntriesShowNeitherIconNorShortcut) {
  wire::PaletteItem both = item("go.mail", "Почта", std::nullopt, "⌘3");
  both.icon = types::IconName::Microphone;
  both.detail = "2 новых";
  const auto lines = palette_lines(PaletteList{1, {both}, {both}}, false, "");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], (PaletteLine{.title = "Почта", .detail = "2 новых", .id = "go.mail"}));
  EXPECT_EQ(lines[3], (PaletteLine{.title = "Почта",
                                   .detail = "2 новых",
                                   .shortcut = "⌘3",
                                   .icon = "mic",
                                   .id = "go.mail"}));
  // The expected lines above leave the kind at its default, so it is checked by name here.
  EXPECT_EQ(lines[3].kind, Kind::Entry);
}

TEST(Palette, AnEntrysIconWordWithoutAPictureShowsNoIcon) {
  struct Case {
    const char* name;
    std::optional<types::IconWord> word;
    std::optional<std::string> icon;
  };
  // "rocket" is carried as a word although no picture belongs to it. It must give nullopt, not the
  // raw word, and the entry itself must still be listed.
  const Case cases[] = {
      {"a word of the table", types::IconName::Microphone, "mic"},
      {"a word outside it", types::IconWord::other("rocket"), std::nullopt},
      {"no word", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wire::PaletteItem entry = item("go.mail", "Почта");
    entry.icon = c.word;
    const auto lines = palette_lines(PaletteList{1, {}, {entry}}, false, "");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].icon, c.icon);
  }
}

TEST(Palette, ThePanelIsAtMost520WideAndLeavesRoomBelow) {
  struct Case {
    // The widths fit min(520, window width − 2 × padding): 568 − 48 gives 520, 567 − 48 gives 519,
    // and 420 − 24 gives 396.
    double width, height, panel_width, content_height, top, padding;
  };
  // Under 560 high (the small window is 420 × 360) the panel takes the
  // window, so that the list shows more than two or three entries.
  const Case cases[] = {
      {1040, 720, 520, 552, 88, 24}, {568, 560, 520, 392, 88, 24}, {567, 560, 519, 392, 88, 24},
      {568, 400, 520, 352, 12, 12},  {420, 360, 396, 312, 12, 12}, {420, 168, 396, 120, 12, 12},
      {420, 40, 396, 0, 12, 12},
  };
  // The content height is the window's less 168 in the tall layout (720 gives 552, 560 gives 392)
  // and less 48 in the low one (400 gives 352). A window 40 high would come to −8 and must give 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "×" << c.height);
    const PalettePanel panel = palette_panel(c.width, c.height);
    EXPECT_EQ(panel.width, c.panel_width);
    EXPECT_EQ(panel.content_height, c.content_height);
    EXPECT_EQ(panel.top, c.top);
    EXPECT_EQ(panel.padding, c.padding);
  }
}

TEST(Palette, CatalogueEntriesEndingInADigitGetCtrlKeys) {
  // The present's "⌘1" must give no key, while the same shortcut in the catalogue does. "⌘M", a
  // missing shortcut and an empty one give none either; a bare "9" is enough.
  const PaletteList palette{
      3,
      {item("now.one", "Сейчас один", std::nullopt, "⌘1")},
      {item("go.day", "День", std::nullopt, "⌘1"), item("go.mail", "Почта", std::nullopt, "⌘M"),
       item("go.notes", "Заметки"), item("go.tasks", "Задачи", std::nullopt, "9"),
       item("go.empty", "Пусто", std::nullopt, ""),
       // Numeric characters besides the decimal digits: a fraction, a
       // Roman numeral, a circled number.
       item("go.half", "Половина", std::nullopt, "⌘½"),
       item("go.eight", "Восемь", std::nullopt, "Ⅷ"), item("go.five", "Пять", std::nullopt, "⌘⑤")}};
  // The comparison covers order, which is the catalogue's. "½", "Ⅷ" and "⑤" take several bytes in
  // UTF-8, so the key must be the last whole character, not the last byte.
  EXPECT_EQ(palette_keys(palette), (std::vector<PaletteKey>{{"go.day", "1"},
                                                            {"go.tasks", "9"},
                                                            {"go.half", "½"},
                                                            {"go.eight", "Ⅷ"},
                                                            {"go.five", "⑤"}}));
  EXPECT_TRUE(palette_keys(std::nullopt).empty());
  // A key names the item.
  const auto found = palette_item(palette, "go.tasks");
  // Stops the test before the dereference below if the id was not found.
  ASSERT_TRUE(found);
  EXPECT_EQ(found->title, "Задачи");
  EXPECT_EQ(palette_item(palette, "missing"), std::nullopt);
}

}  // namespace palette_test
}  // namespace kova::views
