#include "kova/wire/view.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_set>

#include "kova/json/value.h"
#include "wire_test_support.h"

namespace kova::wire {
namespace {

using test_support::action_id;
using test_support::field_id;
using test_support::tree;
using test_support::written;
using types::Body;
using types::Row;

constexpr std::string_view kMinimalTail =
    R"("facts":[],"rows":[],"body":null,"column":null,"line":{"text":"","mark":"none"},"actions":[])";

// A row with a title and mark and nothing else.
Row row(std::string title, types::RowMark mark = types::RowMark::None) {
  return Row{std::move(title), std::nullopt, std::nullopt, mark,
             std::nullopt,     std::nullopt, std::nullopt, std::nullopt};
}

Row full_row() {
  return Row{.title = "Купить хлеб",
             .detail = "до 18:00",
             .meta = "завтра",
             .mark = types::RowMark::Selected,
             .open = action_id("task.open"),
             .check = types::Check{true, action_id("task.done")},
             .status = types::RowStatus{types::StatusKind::Unavailable, "нет доступа"},
             .icon = types::IconName::Microphone};
}

constexpr std::string_view kFullRow =
    R"({"title":"Купить хлеб","detail":"до 18:00","meta":"завтра","mark":"selected",)"
    R"("open":"task.open","check":{"done":true,"action":"task.done"},)"
    R"("status":{"kind":"unavailable","text":"нет доступа"},"icon":"microphone"})";

TEST(ViewTest, WritesEveryViewKeyPresentAndAbsent) {
  const NodeView full{
      .kind = NodeView::Kind::Decision,
      .caption = "Задачи",
      .name = "Сегодня",
      .facts = {{"Срок", "завтра"}, {"Срок", "вчера"}},
      .rows = {full_row(), row("b")},
      .body = Body{std::string("Текст")},
      .column = Column{"Позже", {row("c", types::RowMark::New)}},
      .line = {"Готово", Mark::Access},
      .actions = {{action_id("a.yes"), "Да", Role::Primary},
                  {action_id("a.no"), "Нет", Role::Danger}},
      .receipt = Receipt{Tone::Removed, "delete", "Задача удалена", "14:02", action_id("r.open"),
                         action_id("r.undo")},
      .hint = "Скажите «да»",
      .art = "helpingHand",
  };
  struct Case {
    std::string_view name;
    NodeView view;
    std::string expected;
  };
  const Case cases[] = {
      {"nine keys when nothing is set", NodeView{},
       R"({"kind":"answer","caption":null,"name":null,)" + std::string(kMinimalTail) + "}"},
      {"every key set", full,
       R"({"kind":"decision","caption":"Задачи","name":"Сегодня",)"
       R"("facts":[{"label":"Срок","value":"завтра"},{"label":"Срок","value":"вчера"}],)"
       R"("rows":[)" +
           std::string(kFullRow) +
           R"(,{"title":"b","detail":null,"meta":null,"mark":"none","open":null,"check":null}],)"
           R"("body":{"kind":"text","value":"Текст"},)"
           R"("column":{"title":"Позже","rows":[{"title":"c","detail":null,"meta":null,"mark":"new","open":null,"check":null}]},)"
           R"("line":{"text":"Готово","mark":"access"},)"
           R"("actions":[{"id":"a.yes","verb":"Да","role":"primary"},{"id":"a.no","verb":"Нет","role":"danger"}],)"
           R"("receipt":{"tone":"removed","operation":"delete","title":"Задача удалена","meta":"14:02","open":"r.open","undo":"r.undo"},)"
           R"("hint":"Скажите «да»","art":"helpingHand"})"},
      {"a receipt of three keys ends the view",
       NodeView{.kind = NodeView::Kind::Ack, .receipt = Receipt{Tone::Created, "create", "Готово"}},
       R"({"kind":"ack","caption":null,"name":null,)" + std::string(kMinimalTail) +
           R"(,"receipt":{"tone":"created","operation":"create","title":"Готово"}})"},
      {"art right after the actions", NodeView{.kind = NodeView::Kind::Scene, .art = "working"},
       R"({"kind":"scene","caption":null,"name":null,)" + std::string(kMinimalTail) +
           R"(,"art":"working"})"},
      {"a hint alone", NodeView{.kind = NodeView::Kind::Setup, .hint = ""},
       R"({"kind":"setup","caption":null,"name":null,)" + std::string(kMinimalTail) +
           R"(,"hint":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written(write_node_view, c.view), c.expected);
    const auto read = read_node_view(tree(c.expected));
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, c.view);
  }
}

TEST(ViewTest, WritesEachBodyKind) {
  const auto day = [](std::uint8_t n, bool outside, std::uint16_t more,
                      std::optional<std::string> open) {
    return types::MonthDay{
        n,      outside,
        n == 2, more == 0 ? std::vector<std::string>{} : std::vector<std::string>{"Врач"},
        more,   std::move(open)};
  };
  struct Case {
    std::string_view name;
    Body body;
    std::string_view expected;
  };
  const Case cases[] = {
      {"text", Body{std::string("a\nb")}, R"({"kind":"text","value":"a\nb"})"},
      {"steps",
       Body{std::vector<types::Step>{{"Открыть", types::StepState::Done},
                                     {"Сохранить", types::StepState::Now},
                                     {"Закрыть", types::StepState::Next}}},
       R"({"kind":"steps","value":[{"text":"Открыть","state":"done"},{"text":"Сохранить","state":"now"},{"text":"Закрыть","state":"next"}]})"},
      {"change without a note", Body{types::Change{"10:00", "11:00", std::nullopt}},
       R"({"kind":"change","value":{"before":"10:00","after":"11:00","note":null}})"},
      {"change with a note", Body{types::Change{"", "x", "перенесено"}},
       R"({"kind":"change","value":{"before":"","after":"x","note":"перенесено"}})"},
      {"fields",
       Body{std::vector<types::Field>{{field_id("title"), "Название", "", "Купить…", false, false},
                                      {field_id("key"), "Ключ", "s", "", true, true}}},
       R"({"kind":"fields","value":[)"
       R"({"id":"title","label":"Название","value":"","placeholder":"Купить…","secret":false,"multiline":false},)"
       R"({"id":"key","label":"Ключ","value":"s","placeholder":"","secret":true,"multiline":true}]})"},
      {"timeline",
       Body{std::vector<types::Slot>{{"09:00", "Зарядка", std::nullopt, types::SlotState::Past},
                                     {"10:00", "Встреча", "Зал 2", types::SlotState::Now}}},
       R"({"kind":"timeline","value":[{"time":"09:00","title":"Зарядка","detail":null,"state":"past"},)"
       R"({"time":"10:00","title":"Встреча","detail":"Зал 2","state":"now"}]})"},
      {"groups", Body{std::vector<types::RowGroup>{{std::nullopt, {}}, {"Сегодня", {row("r")}}}},
       R"({"kind":"groups","value":[{"title":null,"rows":[]},)"
       R"({"title":"Сегодня","rows":[{"title":"r","detail":null,"meta":null,"mark":"none","open":null,"check":null}]}]})"},
      {"week",
       Body{types::Week{{{"Пн", true, {{"Сон", 0, 1440, std::nullopt}, {"Обед", 780, 720, "e.1"}}},
                         {"Вт", false, {}}}}},
       R"({"kind":"week","value":{"days":[{"label":"Пн","today":true,"events":[)"
       R"({"title":"Сон","start":0,"end":1440,"open":null},{"title":"Обед","start":780,"end":720,"open":"e.1"}]},)"
       R"({"label":"Вт","today":false,"events":[]}]}})"},
      {"week without days", Body{types::Week{}}, R"({"kind":"week","value":{"days":[]}})"},
      {"month",
       Body{types::Month{"Май 2025",
                         {{day(30, true, 0, std::nullopt), day(2, false, 3, "d.2")}, {}}}},
       R"({"kind":"month","value":{"title":"Май 2025","weeks":[[)"
       R"({"day":30,"outside":true,"today":false,"events":[],"more":0,"open":null},)"
       R"({"day":2,"outside":false,"today":true,"events":["Врач"],"more":3,"open":"d.2"}],[]]}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written(write_body, c.body), c.expected);
    const auto read = read_body(tree(c.expected));
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, c.body);
  }
}

TEST(ViewTest, WritesRowsWithNullsAndLeftOutKeys) {
  Row checked_with_icon = row("t");
  checked_with_icon.check = types::Check{false, action_id("c")};
  checked_with_icon.icon = types::IconName::Info;
  struct Case {
    std::string_view name;
    Row row;
    std::string_view expected;
  };
  const Case cases[] = {
      {"nothing optional", row("t"),
       R"({"title":"t","detail":null,"meta":null,"mark":"none","open":null,"check":null})"},
      {"everything", full_row(), kFullRow},
      {"an icon without a status", checked_with_icon,
       R"({"title":"t","detail":null,"meta":null,"mark":"none","open":null,"check":{"done":false,"action":"c"},"icon":"info"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written(write_row, c.row), c.expected);
    const auto read = read_row(tree(c.expected));
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, c.row);
  }
}

TEST(ViewTest, ReaderTakesOnlyTheWrittenForm) {
  const std::string minimal =
      R"("facts":[],"rows":[],"body":null,"column":null,"line":{"text":"","mark":"none"},"actions":[])";
  struct Case {
    std::string_view name;
    std::string text;
  };
  const Case cases[] = {
      {"a null-if-absent key left out", R"({"kind":"answer","name":null,)" + minimal + "}"},
      {"a left-out key written as null",
       R"({"kind":"answer","caption":null,"name":null,)" + minimal + R"(,"hint":null})"},
      {"an unknown key",
       R"({"kind":"answer","caption":null,"name":null,)" + minimal + R"(,"x":1})"},
      {"an unknown kind", R"({"kind":"Answer","caption":null,"name":null,)" + minimal + "}"},
      {"a body without value",
       R"({"kind":"answer","caption":null,"name":null,"facts":[],"rows":[],"body":{"kind":"text"},"column":null,"line":{"text":"","mark":"none"},"actions":[]})"},
      {"an invalid action id",
       R"({"kind":"answer","caption":null,"name":null,"facts":[],"rows":[],"body":null,"column":null,"line":{"text":"","mark":"none"},"actions":[{"id":"","verb":"v","role":"quiet"}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(read_node_view(tree(c.text)));
  }
  struct BodyCase {
    std::string_view name;
    std::string_view text;
  };
  const BodyCase bodies[] = {
      {"a month day beyond 255",
       R"({"kind":"month","value":{"title":"","weeks":[[{"day":256,"outside":false,"today":false,"events":[],"more":0,"open":null}]]}})"},
      {"an event end beyond 65535",
       R"({"kind":"week","value":{"days":[{"label":"","today":false,"events":[{"title":"","start":0,"end":65536,"open":null}]}]}})"},
      {"a text body holding an object", R"({"kind":"text","value":{}})"},
      {"a third key", R"({"kind":"text","value":"","x":1})"},
      {"the array form", R"(["text",""])"},
      {"a kind as a one-key object", R"({"kind":{"text":null},"value":""})"},
      {"a step state as a one-key object",
       R"({"kind":"steps","value":[{"text":"","state":{"done":null}}]})"},
      {"a record as an array", R"({"kind":"change","value":["a","b",null]})"},
  };
  for (const BodyCase& c : bodies) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(read_body(tree(c.text)));
  }
}

// A line hashes by its text and its mark: equal lines meet in a set, and a
// line differing in either is a second member.
TEST(ViewTest, LinesHashByTextAndMark) {
  const Line done{"Готово", Mark::Done};
  EXPECT_EQ(std::hash<Line>{}(done), std::hash<Line>{}(Line{"Готово", Mark::Done}));
  const std::unordered_set<Line> lines{done, Line{"Готово", Mark::Done},
                                       Line{"Готово", Mark::Failed}, Line{"Готово.", Mark::Done},
                                       Line{}};
  EXPECT_EQ(lines.size(), 4U);
  EXPECT_TRUE(lines.contains(Line{"Готово", Mark::Failed}));
  EXPECT_FALSE(lines.contains(Line{"", Mark::Done}));
}

}  // namespace
}  // namespace kova::wire
