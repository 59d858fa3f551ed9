// A meeting prepared through a real scene host and node: a note and a
// memory written through the node, "Подготовиться" on the editor of a new
// meeting and on a created one, the note and the memory listed under the
// topic, and the way back to the meeting as it was left.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kova/place_meetings/place.h"
#include "meetings_place_of.h"
#include "node_screens_test_support.h"

namespace kova::place_meetings {
namespace meeting_preparation_node_test {

using node_host::testing::action_verbs;
using node_host::testing::NodeScreensTest;
using testing::meetings_place;
using MA = meetings::MeetingAction;

class MeetingPreparationNodeTest : public NodeScreensTest {
 protected:
  // A note and a memory on the quarter's budget, and a note on something
  // else, written as the user writes them.
  void written() {
    ASSERT_TRUE(node_->handle_understood(
        "запиши заметку", intake::Understood{intake::Understood::WriteNote{
                              "Бюджет квартала", "Бюджет квартала: согласовать с Анной"}}));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(node_->handle_understood(
        "запиши заметку",
        intake::Understood{intake::Understood::WriteNote{"Отпуск", "море в августе"}}));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(node_->handle_understood("запомни", intake::Understood{intake::Understood::Remember{
                                                        "обсуждали бюджет квартала с Анной"}}));
    ASSERT_TRUE(settle());
  }
  // The editor of a new meeting.
  Show editor() {
    EXPECT_TRUE(meetings_place(*node_).handle_meeting_action(MA{MA::NewMeeting{}}).has_value());
    return settled();
  }
  static std::vector<std::string> titles(const Show& shown) {
    std::vector<std::string> out;
    for (const types::Row& row : shown.view.rows) out.push_back(row.title);
    return out;
  }
};

TEST_F(MeetingPreparationNodeTest, TheEditorsTopicBringsTheMatchingNoteAndMemoryAndLeadsBack) {
  ASSERT_NO_FATAL_FAILURE(written());
  const Show form = editor();
  ASSERT_FALSE(action_verbs(form.view).empty());
  EXPECT_EQ(action_verbs(form.view).back(), "Подготовиться");
  ASSERT_TRUE(fill("meeting.title", "  Бюджет квартала "));

  const Show material = act(form, "Подготовиться");
  EXPECT_EQ(material.view.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(material.view.name, "Бюджет квартала");
  EXPECT_EQ(material.view.line.text, "Что уже известно по теме");
  ASSERT_EQ(material.view.rows.size(), 2U);
  const types::Row& note = material.view.rows[0];
  EXPECT_EQ(note.title, "Бюджет квартала");
  EXPECT_EQ(note.detail, "Бюджет квартала: согласовать с Анной");
  ASSERT_TRUE(note.meta.has_value());
  EXPECT_TRUE(note.meta->starts_with("Заметка · v1 · ")) << *note.meta;
  EXPECT_TRUE(note.meta->ends_with(" UTC")) << *note.meta;
  const types::Row& memory = material.view.rows[1];
  EXPECT_EQ(memory.title, "Сохранённое воспоминание");
  EXPECT_EQ(memory.detail, "обсуждали бюджет квартала с Анной");
  ASSERT_TRUE(memory.meta.has_value());
  EXPECT_TRUE(memory.meta->starts_with("Сохранённое воспоминание · ")) << *memory.meta;
  EXPECT_EQ(action_verbs(material.view), std::vector<std::string>{"Открыть встречу"});

  // Back on the editor, the topic is still the one typed; nothing was made.
  const Show back = act(material, "Открыть встречу");
  EXPECT_EQ(back.view.name, "Встреча");
  EXPECT_EQ(meetings_place(*node_).meeting().topic, "  Бюджет квартала ");
  EXPECT_FALSE(meetings_place(*node_).meeting().meeting.has_value());
}

TEST_F(MeetingPreparationNodeTest, ACreatedMeetingIsPreparedByItsTitle) {
  ASSERT_NO_FATAL_FAILURE(written());
  (void)editor();
  meetings_place(*node_).show_meeting_outcome(MeetingJobResult{meeting_results::MeetingCreated{
      .meeting = {.title = "Бюджет квартала", .details = ""}, .participants = {}, .consents = {}}});
  const Show created = settled();
  EXPECT_EQ(created.view.kind, wire::NodeView::Kind::Process);
  const Show material = act(created, "Подготовиться");
  EXPECT_EQ(material.view.name, "Бюджет квартала");
  EXPECT_EQ(titles(material),
            (std::vector<std::string>{"Бюджет квартала", "Сохранённое воспоминание"}));
  const Show back = act(material, "Открыть встречу");
  EXPECT_EQ(back.view.kind, wire::NodeView::Kind::Process);
  EXPECT_EQ(back.view.name, "Бюджет квартала");
}

TEST_F(MeetingPreparationNodeTest, ATopicThatFindsNothingOrCannotBeLookedUpIsSaid) {
  ASSERT_NO_FATAL_FAILURE(written());
  struct Case {
    const char* topic;
    const char* line;
    std::size_t rows;
  };
  const Case cases[] = {
      {"", "Укажите тему встречи.", 0},
      {"   ", "Укажите тему встречи.", 0},
      {"Ремонт крыши", "По этой теме ничего не нашлось в заметках и памяти.", 0},
      {"Бюджет\tквартала", "Тема встречи не подходит: нужна одна строка до 300 символов.", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.topic);
    const Show form = editor();
    ASSERT_TRUE(fill("meeting.title", k.topic));
    const Show said = act(form, "Подготовиться");
    EXPECT_EQ(said.view.line.text, k.line);
    EXPECT_EQ(said.view.rows.size(), k.rows);
    EXPECT_EQ(node_->pending_jobs(), 0U);
  }
}

}  // namespace meeting_preparation_node_test
}  // namespace kova::place_meetings
