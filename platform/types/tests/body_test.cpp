/*
 * Checks the line estimate for each kind of body, the order of the kinds, and equality of rows and
 * bodies. Small builders at the top make ids, rows and days with just the parts a test needs. The
 * estimate is taken through the free function and the method, and for text also through
 * text_reading_lines, and the results must agree.
 */
#include "kova/types/body.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/testkit/text.h"
#include "kova/types/action.h"

namespace kova::types {
namespace {

using kova::testkit::repeat;

// Dereferences the result unchecked, so callers must pass a valid id text.
ActionId action(std::string text) {
  return *ActionId::try_from(std::move(text));
}
FieldId field_id(std::string text) {
  return *FieldId::try_from(std::move(text));
}

// A row with a title and nothing else, enough where only the number of rows counts.
Row row(std::string title) {
  return Row{std::move(title), std::nullopt, std::nullopt, RowMark::None,
             std::nullopt,     std::nullopt, std::nullopt, std::nullopt};
}

// The events are identical, since the week estimate looks at how many there are and not at their
// times.
WeekDay day_with(std::size_t events) {
  WeekDay day{"пн", false, {}};
  for (std::size_t i = 0; i < events; ++i) day.events.push_back(GridEvent{"e", 60, 120, {}});
  return day;
}

MonthDay month_day(std::uint8_t day) {
  return MonthDay{day, false, false, {}, 0, std::nullopt};
}

TEST(BodyTest, TextReadingLines) {
  struct Case {
    std::string text;
    std::uint64_t lines;
  };
  // Only a line feed splits the text. A carriage return, U+2028 and U+0085 count as ordinary
  // characters, so 60 letters and "\r" make 61 characters and 2 lines. The Cyrillic and emoji rows
  // show that characters are counted, not bytes. The last row adds 2 lines for 61 letters, 1 for
  // the empty piece between the feeds and 3 for 180 letters.
  const std::vector<Case> cases = {
      {"", 1},
      {"a", 1},
      {repeat("a", 60), 1},
      {repeat("a", 61), 2},
      {repeat("a", 120), 2},
      {repeat("a", 121), 3},
      {"a\nb", 2},
      {"a\n", 2},
      {"\n", 2},
      {"\n\n\n", 4},
      {repeat("a", 120) + "\n", 3},
      {repeat("ж", 60), 1},
      {repeat("ж", 61), 2},
      {repeat("😀", 61), 2},
      {"a\rb", 1},
      {"a\r\nb", 2},
      {repeat("a", 59) + "\r\n", 2},
      {repeat("a", 60) + "\r", 2},
      {"a\u2028b", 1},
      {"a\u0085b", 1},
      {repeat("a", 61) + "\n\n" + repeat("b", 180), 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reading_lines(Body{c.text}), c.lines) << '"' << c.text << '"';
    EXPECT_EQ(Body{c.text}.reading_lines(), c.lines);
    EXPECT_EQ(text_reading_lines(c.text), c.lines);
  }
}

TEST(BodyTest, OtherKindsReadingLines) {
  struct Case {
    std::string_view name;
    Body body;
    std::uint64_t lines;
  };
  // A change takes 2 lines however long its texts are, and a field takes 2 even with an empty
  // value. Groups add a line per row and one per title, so the three groups give 3 + 1 + 4 = 8. A
  // month counts 2 per week and does not look at the days, so two empty weeks still give 4.
  const std::vector<Case> cases = {
      {"no steps", Body{std::vector<Step>{}}, 0},
      {"three steps",
       Body{std::vector<Step>{
           {"a", StepState::Done}, {"b", StepState::Now}, {"c", StepState::Next}}},
       3},
      {"change", Body{Change{"было", "стало", std::nullopt}}, 2},
      {"long change", Body{Change{repeat("a", 500), repeat("b\n", 30), "note"}}, 2},
      {"no fields", Body{std::vector<Field>{}}, 0},
      {"two fields",
       Body{std::vector<Field>{{field_id("name"), "Имя", "", "Иван", false, false},
                               {field_id("pass"), "Пароль", "x", "", true, false}}},
       4},
      {"no slots", Body{std::vector<Slot>{}}, 0},
      {"two slots",
       Body{std::vector<Slot>{{"09:00", "Встреча", std::nullopt, SlotState::Past},
                              {"10:00", "Обед", "кафе", SlotState::Next}}},
       2},
      {"no groups", Body{std::vector<RowGroup>{}}, 0},
      {"empty untitled group", Body{std::vector<RowGroup>{{std::nullopt, {}}}}, 0},
      {"empty titled group", Body{std::vector<RowGroup>{{"Сегодня", {}}}}, 1},
      {"groups with titles",
       Body{std::vector<RowGroup>{{"Сегодня", {row("a"), row("b")}},
                                  {std::nullopt, {row("c")}},
                                  {"Завтра", {row("d"), row("e"), row("f")}}}},
       3 + 1 + 4},
      {"week without days", Body{Week{}}, 0},
      {"week with no events", Body{Week{{day_with(0), day_with(0), day_with(0)}}}, 0},
      {"week", Body{Week{{day_with(1), day_with(4), day_with(0), day_with(2)}}}, 4},
      {"month without weeks", Body{Month{"Май", {}}}, 0},
      {"month of five weeks",
       Body{Month{"Май", std::vector<std::vector<MonthDay>>(5, {month_day(1), month_day(2)})}}, 10},
      {"month with empty rows", Body{Month{"Май", {{}, {}}}}, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reading_lines(c.body), c.lines) << c.name;
    EXPECT_EQ(c.body.reading_lines(), c.lines) << c.name;
  }
}

TEST(BodyTest, KindsInOrder) {
  struct Case {
    Body body;
    Body::Kind kind;
  };
  // The order of the rows matters: the loop checks each against a running index, which ties the
  // variant's alternatives to the values of Kind. A kind inserted in the middle of just one of
  // them fails here.
  const std::vector<Case> cases = {
      {Body{std::string("x")}, Body::Kind::Text},
      {Body{std::vector<Step>{}}, Body::Kind::Steps},
      {Body{Change{"a", "b", std::nullopt}}, Body::Kind::Change},
      {Body{std::vector<Field>{}}, Body::Kind::Fields},
      {Body{std::vector<Slot>{}}, Body::Kind::Timeline},
      {Body{std::vector<RowGroup>{}}, Body::Kind::Groups},
      {Body{Week{}}, Body::Kind::Week},
      {Body{Month{}}, Body::Kind::Month},
  };
  std::size_t index = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(c.body.v.index(), index);
    EXPECT_EQ(static_cast<std::size_t>(c.body.kind()), index);
    EXPECT_EQ(c.body.kind(), c.kind);
    ++index;
  }
  // A default-constructed variant holds its first alternative, so this depends on Text staying
  // first.
  EXPECT_EQ(Body{}.kind(), Body::Kind::Text);
}

TEST(BodyTest, RowsCompareFieldByField) {
  // Every optional part is set, so that clearing or changing one can show up as a difference.
  Row full{"Задача",
           "детали",
           "12:00",
           RowMark::Selected,
           action("task.open"),
           Check{true, action("task.check")},
           RowStatus{StatusKind::Working, "идёт"},
           IconName::Info};
  Row same = full;
  EXPECT_EQ(full, same);
  same.icon = IconName::Event;
  EXPECT_NE(full, same);
  same = full;
  // Changes a value inside an optional that stays present, so equality has to compare the contents
  // too.
  same.check->done = false;
  EXPECT_NE(full, same);
  // Starts again from full, so the difference comes from the status alone.
  same = full;
  same.status.reset();
  EXPECT_NE(full, same);
  // Fixes the numeric values: a member inserted ahead of one of these shifts it and fails the
  // test.
  EXPECT_EQ(static_cast<int>(IconName::Info), 17);
  EXPECT_EQ(static_cast<int>(IconName::Microphone), 16);
  EXPECT_EQ(static_cast<int>(StatusKind::Working), 4);
  EXPECT_EQ(static_cast<int>(RowMark::Selected), 2);
}

TEST(BodyTest, BodiesCompareByKindAndValue) {
  EXPECT_EQ(Body{std::string("a")}, Body{std::string("a")});
  EXPECT_NE(Body{std::string("a")}, Body{std::string("b")});
  // Both vectors are empty, so only the kind tells the bodies apart.
  EXPECT_NE(Body{std::vector<Step>{}}, Body{std::vector<Slot>{}});
  const Body month{Month{"Май", {{MonthDay{1, true, false, {"a"}, 2, "d1"}}}}};
  Body other = month;
  EXPECT_EQ(month, other);
  // Changes one counter from 2 to 3 inside a nested day; equality has to reach it through the
  // weeks and their days.
  std::get<Month>(other.v).weeks[0][0].more = 3;
  EXPECT_NE(month, other);
}

}  // namespace
}  // namespace kova::types
