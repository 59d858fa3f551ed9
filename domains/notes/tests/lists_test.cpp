/*
 * Checks how checklist text is parsed, rendered and extended, and the Russian wording and editor
 * fields that go with it. A body becomes lines that are either an Item or Plain; render writes
 * them back, so most cases compare text before and after. The count wording and the drafts are
 * tested apart from bodies, with literal expected values.
 */
#include "kova/notes/lists.h"

#include <gtest/gtest.h>

#include <string>

namespace kova::notes::lists {
namespace lists_test {

// Rendering normalises only what was read as an item: "  -[X]молоко" comes back as "- [x] молоко".
// A line that only resembles one, such as "- [y] хлеб" or "- [", must come back unchanged. A blank
// body turns into a single unchecked item.
TEST(ListBody, ParsesAndRendersLines) {
  struct Case {
    std::string body;
    std::string rendered;
  };
  const Case cases[] = {
      {"- [ ] молоко\n- [x] хлеб", "- [ ] молоко\n- [x] хлеб"},
      {"-[X]хлеб", "- [x] хлеб"},
      {"  -[X]молоко", "- [x] молоко"},
      {"- [y] хлеб", "- [y] хлеб"},
      {"- [x]", "- [x]"},
      {"- [ ] хлеб\n", "- [ ] хлеб\n"},
      {"", "- [ ]"},
      {"  \n\t", "- [ ]"},
      {"- [ ] хлеб\r\nсыр", "- [ ] хлеб\r\nсыр"},
      {"-", "-"},
      {"- [", "- ["},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(parse_lines(test.body).render(), test.rendered) << test.body;
  }
  EXPECT_EQ(parse_line("  -[X]молоко"), (ListLine{Item{"молоко", true}}));
  EXPECT_EQ(parse_line("- [y] хлеб"), (ListLine{Plain{"- [y] хлеб"}}));
  // The final newline opens a second, empty line, so a body with a trailing newline stays distinct
  // from one without.
  EXPECT_EQ(parse_lines("a\n").lines.size(), 2U);
}

// What add keeps depends on the items already there. A plain line survives beside an item, but a
// body of plain text alone gives way to the new item, and a lone blank item leaves no empty line
// behind.
TEST(ListBody, AddsItems) {
  struct Case {
    std::string body;
    std::string rendered;
  };
  const Case cases[] = {
      {"- [ ]", "- [ ] молоко"},
      {"заметка\n- [ ] хлеб", "заметка\n- [ ] хлеб\n- [ ] молоко"},
      {"заметка", "- [ ] молоко"},
      {"- [x]  \n- [ ] хлеб", "- [x]\n- [ ] хлеб\n- [ ] молоко"},
  };
  for (const Case& test : cases) {
    Body body = parse_lines(test.body);
    body.add("молоко");
    EXPECT_EQ(body.render(), test.rendered) << test.body;
  }
}

// The index counts plain and blank lines too, so it addresses the body and not the filtered
// result: «хлеб» is the first item returned but has index 2.
TEST(ListBody, ListsNonBlankItemsWithTheirLineIndex) {
  const Body body = parse_lines("заметка\n- [ ]  \n- [x] хлеб\n- [ ] сыр");
  const auto items = non_blank_items(body);
  ASSERT_EQ(items.size(), 2U);
  EXPECT_EQ(items[0].index, 2U);
  EXPECT_EQ(items[0].item->text, "хлеб");
  EXPECT_EQ(items[1].index, 3U);
}

TEST(ListCopy, CountsAndDescribes) {
  // The last two digits decide first: 11, 12 and 111 take «пунктов». Otherwise the last digit
  // does: 21 gives «пункт», 22 and 104 give «пункта», 5 gives «пунктов».
  const std::pair<std::uint64_t, std::string> metas[] = {
      {0, "пусто"},         {1, "1 пункт"},      {2, "2 пункта"},  {5, "5 пунктов"},
      {11, "11 пунктов"},   {12, "12 пунктов"},  {21, "21 пункт"}, {22, "22 пункта"},
      {111, "111 пунктов"}, {104, "104 пункта"},
  };
  for (const auto& [count, text] : metas) EXPECT_EQ(copy::count_meta(count), text) << count;
  EXPECT_EQ(copy::object_line(0, 0), "Список пуст.");
  EXPECT_EQ(copy::object_line(3, 0), "Здесь 3 пункта.");
  EXPECT_EQ(copy::object_line(3, 2), "Здесь 3 пункта, отмечено 2.");
  // The verb follows the checked count, and only 1 gives «отмечен». The next case shows that 21
  // takes «отмечено» although its noun is «пункт».
  EXPECT_EQ(copy::object_line(1, 1), "Здесь 1 пункт, отмечен 1.");
  EXPECT_EQ(copy::object_line(21, 21), "Здесь 21 пункт, отмечено 21.");
}

TEST(ListEditors, ReadTheRepeatAndFillOnlyTheirFields) {
  EXPECT_EQ(item::repeat("  Ежедневно "), item::Repeat::Daily);
  EXPECT_EQ(item::repeat("еженедельно"), item::Repeat::Weekly);
  // Blank input means no repeat, which must stay distinct from Invalid, the answer to unknown
  // words.
  EXPECT_EQ(item::repeat(" "), item::Repeat::None);
  EXPECT_EQ(item::repeat("каждый день"), item::Repeat::Invalid);

  const auto draft_id = *contracts::Uuid::parse_canonical("0f8fad5b-d9cb-469f-a165-70867728950e");
  RemindDraft remind{.time = "", .repeat = "", .id = draft_id};
  EXPECT_TRUE(remind.fill("list.remind.time." + draft_id.to_string(), "09:00"));
  EXPECT_TRUE(remind.fill("list.remind.repeat." + draft_id.to_string(), "ежедневно"));
  // The field name is right but the id belongs to another draft, so the time set above must remain
  // "09:00".
  EXPECT_FALSE(remind.fill("list.remind.time.7c9e6679-7425-40de-944b-e07fc1f90ae7", "10:00"));
  EXPECT_EQ(remind.time, "09:00");
  EXPECT_EQ(remind.repeat, "ежедневно");
  AddDraft add{.text = "", .id = draft_id};
  EXPECT_FALSE(add.fill("list.name." + draft_id.to_string(), "x"));
  // The spaces around the text are stored as typed; fill does not trim.
  EXPECT_TRUE(add.fill("list.item." + draft_id.to_string(), " молоко "));
  EXPECT_EQ(add.text, " молоко ");
  NameDraft name{.name = "", .id = draft_id};
  EXPECT_TRUE(name.fill("list.name." + draft_id.to_string(), "Покупки"));
  EXPECT_EQ(name.name, "Покупки");
}

}  // namespace lists_test
}  // namespace kova::notes::lists
