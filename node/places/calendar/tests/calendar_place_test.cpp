// The calendar place inside the node: what starting an event's editor does to
// the screen it leaves, and the import phrase said in a turn of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/utf8.h"
#include "kova/contracts/calendar.h"
#include "kova/contracts/day.h"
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

namespace {

// A local moment `days` after today at `hour`:`minute`, in the node's
// process time zone: its seconds, and its date and date-time as the
// calendar's screens write them.
struct LocalAt {
  std::int64_t seconds = 0;
  std::string date;
  std::string text;
};

LocalAt local_at(int days, int hour, int minute) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_mday += days;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;
  const std::time_t at = std::mktime(&tm);
  std::array<char, 32> date{};
  std::array<char, 32> text{};
  std::strftime(date.data(), date.size(), "%d.%m.%Y", &tm);
  std::strftime(text.data(), text.size(), "%d.%m.%Y %H:%M", &tm);
  return {static_cast<std::int64_t>(at), date.data(), text.data()};
}

// The weekday phrase of today («в пятницу» on a Friday).
std::string todays_weekday_phrase() {
  constexpr std::array<const char*, 7> kPhrases = {"в воскресенье", "в понедельник", "во вторник",
                                                   "в среду",       "в четверг",     "в пятницу",
                                                   "в субботу"};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return kPhrases[static_cast<std::size_t>(tm.tm_wday)];
}

}  // namespace

// A typed event whose text after its opening word names only its day and
// time opens the editor titled by that word, on the day said.
TEST_F(CalendarPlaceTest, ATypedEventNamedOnlyByItsTimeStartsOnTheDaySaid) {
  struct Case {
    std::string text;
    std::string title;
    LocalAt start;
    LocalAt end;
  };
  const std::string today = local_at(0, 0, 0).date;
  const std::vector<Case> cases = {
      {"встреча завтра в 15 на полчаса", "встреча", local_at(1, 15, 0), local_at(1, 15, 30)},
      // Today's weekday is a week ahead, whatever the hour.
      {"созвон " + todays_weekday_phrase() + " в 10", "созвон", local_at(7, 10, 0),
       local_at(7, 11, 0)},
      {"создай встречу послезавтра в 9 до 10:30", "встреча", local_at(2, 9, 0),
       local_at(2, 10, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = c.text}}));
    const std::optional<Show> shown = shown_after();
    ASSERT_TRUE(shown && shown->view.body);
    const auto* fields = std::get_if<std::vector<types::Field>>(&shown->view.body->v);
    ASSERT_NE(fields, nullptr);
    ASSERT_GE(fields->size(), 3U);
    // Said across midnight, the days said are another day's.
    if (local_at(0, 0, 0).date != today) GTEST_SKIP() << "the date changed";
    EXPECT_EQ((*fields)[0].value, c.title);
    EXPECT_EQ((*fields)[1].value, c.start.text);
    EXPECT_EQ((*fields)[2].value, c.end.text);
  }
}

// The store holds a task due tomorrow at noon.
class CalendarTomorrowTest : public CalendarPlaceTest {
 protected:
  void SetUp() override {
    WorkerStore::SetUp();
    const auto due = contracts::Timestamp::from_parts(local_at(1, 12, 0).seconds, 0);
    ASSERT_TRUE(due);
    contracts::day::CreateTaskIntent task{contracts::Uuid::new_v4(),
                                          *contracts::day::TaskTitle::try_new("Купить хлеб"), *due,
                                          std::nullopt, std::nullopt};
    (void)run_day(contracts::Intent{contracts::day::Intent{std::move(task)}},
                  contracts::TaskId{contracts::Uuid::new_v4()});
    ASSERT_NO_FATAL_FAILURE(open_node());
    (void)settle();
  }
};

// The day phrases about tomorrow show tomorrow's day with its task.
TEST_F(CalendarTomorrowTest, TomorrowsDayPhrasesShowTomorrow) {
  for (const std::string_view phrase :
       {"что у меня завтра", "Что на завтра?", "что у меня на завтра", "покажи задачи на завтра"}) {
    SCOPED_TRACE(std::string(phrase));
    const std::string tomorrow = local_at(1, 0, 0).date;
    ASSERT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = std::string(phrase)}}));
    const std::optional<Show> shown = shown_after();
    ASSERT_TRUE(shown);
    if (local_at(1, 0, 0).date != tomorrow) GTEST_SKIP() << "the date changed";
    EXPECT_EQ(shown->view.name, "День");
    EXPECT_EQ(shown->view.caption, tomorrow + " — " + tomorrow);
    ASSERT_EQ(shown->view.rows.size(), 1U);
    EXPECT_EQ(shown->view.rows[0].title, "Купить хлеб");
    EXPECT_EQ(shown->view.rows[0].detail, "12:00");
  }
}

}  // namespace calendar_place_test
}  // namespace kova::node_host::testing
