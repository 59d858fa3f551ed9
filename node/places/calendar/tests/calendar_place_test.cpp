// The calendar place inside the node: what starting an event's editor does to
// the screen it leaves, and the import phrase said in a turn of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/utf8.h"
#include "kova/contracts/calendar.h"
#include "kova/mail/composer.h"
#include "kova/place_calendar/calendar_actions.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace calendar_place_test {

using CalendarPlaceTest = NodeScreensTest;

TEST_F(CalendarPlaceTest, StartingAnEventsEditorEndsTheOffersOfTheScreenItLeaves) {
  ASSERT_TRUE(node_->dispatch_session_action(session::action::Desk{
      session::desk_action::OpenMemory{memory::presentation::Draft{.field = ""}}}));
  const auto editor = settle();
  ASSERT_TRUE(editor);
  ASSERT_FALSE(editor->view.actions.empty());
  const wire::Request back{wire::Request::Act{
      .action = editor->view.actions.back().id.checked().value(), .version = editor->version}};

  contracts::calendar::CalendarEvent event;
  event.title = "Созвон";
  event.start = *contracts::Timestamp::from_parts(1777960800, 0);
  event.end = *contracts::Timestamp::from_parts(1777964400, 0);
  ASSERT_TRUE(
      node_->dispatch_session_action(place_calendar::calendar_action(place_calendar::CalendarAction{
          .kind = place_calendar::CalendarAction::Kind::Add, .event = event})));
  // While the calendar is read for the editor, the memory editor's buttons
  // no longer act.
  EXPECT_EQ(node_->send(back), Answer(std::unexpected(wire::Refusal::Stale)));
  const auto opened = settle();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->view.name, "Календарь");
}

// The import phrase begins its turn as any said text does: the turn records
// what was said, trimmed and cut to 500 characters, and the mail
// composition still waiting on the recipient question is closed.
TEST_F(CalendarPlaceTest, TheImportPhraseIsSaidInItsTurnAndClosesTheMailComposition) {
  struct Case {
    std::string name;
    std::string text;
    std::string said;
  };
  const std::string far_path = "/nowhere/" + std::string(300, 'x') + "/календарь.ics";
  const std::string long_phrase =
      "импортируй календарь из файла " + far_path + " " + std::string(200, 'y');
  const std::vector<Case> cases = {
      {"the form", "  импортируй календарь из файла \n", "импортируй календарь из файла"},
      {"a file", "импортируй календарь из файла /nowhere/calendar.ics",
       "импортируй календарь из файла /nowhere/calendar.ics"},
      {"over 500 characters", long_phrase, std::string(base::utf8::first_chars(long_phrase, 500))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A letter saved up to the recipient question: the composition is open.
    ASSERT_TRUE(node_->dispatch_session_action(session::action::Desk{
        session::desk_action::OpenDraft{mail::composer::Draft(contracts::Uuid{})}}));
    const std::optional<Show> form = settle();
    ASSERT_TRUE(form && form->view.body);
    // The letter's fields as its form names them.
    const auto* fields = std::get_if<std::vector<types::Field>>(&form->view.body->v);
    ASSERT_NE(fields, nullptr);
    const auto field = [&](std::string_view name) {
      const auto found = std::ranges::find_if(
          *fields, [&](const types::Field& f) { return f.id.value().ends_with(name); });
      return found == fields->end() ? std::string() : found->id.value();
    };
    ASSERT_TRUE(fill(field(".recipient"), "Получатель " + c.name));
    ASSERT_TRUE(fill(field(".body"), "Текст"));
    const auto check = try_act(*form, "Проверить");
    ASSERT_TRUE(check);
    const auto question = try_act(*check, "Сохранить");
    ASSERT_TRUE(question);
    ASSERT_EQ(question->view.line.text, "Добавить получателя и сохранить черновик?");

    ASSERT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = c.text}}));
    const std::optional<Show> shown = shown_after();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->view.name, "Импорт календаря");
    EXPECT_GT(shown->turn.id, question->turn.id);
    EXPECT_EQ(shown->turn.said, c.said);

    // The recipient's operation is answered no: none waits for a word.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<Show> history;
    bool waiting = true;
    while (waiting && std::chrono::steady_clock::now() < deadline) {
      ASSERT_TRUE(node_->dispatch_session_action(
          session::action::Desk{session::desk_action::ReadHistory{}}));
      history = settle();
      ASSERT_TRUE(history);
      waiting = std::ranges::any_of(
          history->view.rows, [](const types::Row& row) { return row.detail == "Ждёт решения"; });
    }
    EXPECT_FALSE(waiting);
  }
}

}  // namespace calendar_place_test
}  // namespace kova::node_host::testing
