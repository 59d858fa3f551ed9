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
  ASSERT_TRUE(node_->send(wire::Request{
      wire::Request::Act{.action = *listed->view.rows[0].open, .version = listed->version}}));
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

}  // namespace meeting_note_tasks_test
}  // namespace kova::place_meetings
