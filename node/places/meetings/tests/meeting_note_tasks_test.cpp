// The tasks a saved note proposes, reviewed through a real scene host and
// node: the note written and opened through the local-domains reader, its
// tasks shown with the note kept as the meeting's record.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kova/place_meetings/place.h"
#include "meetings_place_of.h"
#include "node_screens_test_support.h"

namespace kova::place_meetings {
namespace meeting_note_tasks_test {

using node_host::testing::NodeScreensTest;
using testing::meetings_place;

class MeetingNoteTasksTest : public NodeScreensTest {};

// A note whose lines propose tasks offers them for review: every task
// chosen, the note kept as the meeting's record, the way back to the note.
TEST_F(MeetingNoteTasksTest, ANoteThatProposesTasksShowsThemChosenWithTheNoteAsTheRecord) {
  const std::string text = "Итоги\nЗадача: позвонить Анне\nЗадача: отправить счёт";
  ASSERT_TRUE(node_->handle_understood(
      "запиши заметку", intake::Understood{intake::Understood::WriteNote{"Планёрка", text}}));
  const auto listed = settle();
  ASSERT_TRUE(listed && listed->view.rows.size() == 1U);
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = listed->view.rows[0].open->checked().value(), .version = listed->version}}));
  const auto shown = settle();
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->view.actions.size(), 4U);
  EXPECT_EQ(shown->view.actions[3].verb, "Проверить задачи");

  const auto tasks = try_act(*shown, "Проверить задачи");
  ASSERT_TRUE(tasks);
  EXPECT_EQ(tasks->view.line.text, "Создать выбранные задачи из сохранённого протокола?");
  ASSERT_EQ(tasks->view.rows.size(), 2U);
  EXPECT_EQ(tasks->view.rows[0].title, "позвонить Анне");
  EXPECT_EQ(tasks->view.rows[1].title, "отправить счёт");
  EXPECT_EQ(tasks->view.rows[1].mark, types::RowMark::Selected);
  ASSERT_EQ(tasks->view.actions.size(), 2U);
  EXPECT_EQ(tasks->view.actions[0].verb, "Создать задачи");
  EXPECT_EQ(meetings_place(*node_).meeting().record,
            (MeetingRecord{.title = "Планёрка", .text = text}));
  EXPECT_EQ(meetings_place(*node_).meeting().selected_tasks,
            (std::vector<std::string>{"позвонить Анне", "отправить счёт"}));

  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Back{}}));
  const auto back = settle();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->view.name, "Планёрка");
  EXPECT_EQ(std::get<std::string>(back->view.body->v), text);
}

// Unticking a task leaves it out; the chosen one is created once, on the
// day the note was saved, and its outcome is shown under its title;
// skipping drops the list and keeps the saved record.
TEST_F(MeetingNoteTasksTest, TheChosenTasksOfANoteAreCreatedOnceAfterTheQuestion) {
  const std::string text = "Итоги\nЗадача: позвонить Анне\nЗадача: отправить счёт";
  ASSERT_TRUE(node_->handle_understood(
      "запиши заметку", intake::Understood{intake::Understood::WriteNote{"Планёрка", text}}));
  const auto listed = settle();
  ASSERT_TRUE(listed && listed->view.rows.size() == 1U);
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = listed->view.rows[0].open->checked().value(), .version = listed->version}}));
  const Show tasks = act(settled(), "Проверить задачи");

  const Show unticked = act(tasks, "отправить счёт");
  ASSERT_EQ(unticked.view.rows.size(), 2U);
  EXPECT_EQ(unticked.view.rows[0].mark, types::RowMark::Selected);
  EXPECT_EQ(unticked.view.rows[1].mark, types::RowMark::None);
  EXPECT_EQ(node_host::testing::action_verbs(unticked.view),
            (std::vector<std::string>{"Создать задачи", "Пропустить"}));

  const Show question = act(unticked, "Создать задачи");
  EXPECT_EQ(question.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(question.view.name, "Проверить задачи");
  EXPECT_EQ(question.view.line.text, "Создать выбранные задачи из сохранённого протокола?");
  const auto* change = std::get_if<types::Change>(&question.view.body->v);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->before, "Задачи ещё не созданы");
  EXPECT_EQ(change->after, "позвонить Анне");
  EXPECT_EQ(node_host::testing::action_verbs(question.view),
            (std::vector<std::string>{"Создать задачи", "Оставить"}));

  // "Оставить" goes back to the choice as it was.
  const Show kept = act(question, "Оставить");
  EXPECT_EQ(kept.view.rows.at(1).mark, types::RowMark::None);

  const Show done = act(act(kept, "Создать задачи"), "Создать задачи");
  EXPECT_EQ(done.view.line.text, "Результат каждой задачи");
  ASSERT_EQ(done.view.rows.size(), 1U);
  EXPECT_EQ(done.view.rows[0].title, "позвонить Анне");
  EXPECT_EQ(done.view.rows[0].detail, "Задачи созданы");
  // Asked once: the choice is gone, so confirming again is stale.
  MeetingsPlace& place = meetings_place(*node_);
  EXPECT_TRUE(place.meeting().task_titles.empty());
  using MA = meetings::MeetingAction;
  EXPECT_EQ(place.handle_meeting_action(MA{MA::ConfirmTasks{}}).error(), wire::Refusal::Stale);
  EXPECT_EQ(place.handle_meeting_action(MA{MA::CreateTasks{}}).error(), wire::Refusal::Stale);
  EXPECT_EQ(place.handle_meeting_action(MA{MA::ToggleTask{0}}).error(), wire::Refusal::Stale);
}

TEST_F(MeetingNoteTasksTest, SkippingTheTasksKeepsTheSavedRecord) {
  const std::string text = "Итоги\nЗадача: позвонить Анне";
  ASSERT_TRUE(node_->handle_understood(
      "запиши заметку", intake::Understood{intake::Understood::WriteNote{"Планёрка", text}}));
  const auto listed = settle();
  ASSERT_TRUE(listed && listed->view.rows.size() == 1U);
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = listed->view.rows[0].open->checked().value(), .version = listed->version}}));
  const Show skipped = act(act(settled(), "Проверить задачи"), "Пропустить");
  EXPECT_EQ(skipped.view.line.text, "Протокол сохранён");
  EXPECT_EQ(skipped.view.name, "Планёрка");
  EXPECT_TRUE(meetings_place(*node_).meeting().task_titles.empty());
  EXPECT_TRUE(meetings_place(*node_).meeting().record.has_value());
}

}  // namespace meeting_note_tasks_test
}  // namespace kova::place_meetings
