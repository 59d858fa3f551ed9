// The script reader of a publication draft: its text, the scrolling toggle
// and the speed button cycling through the three speeds.
#include "kova/session/script_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::session {
namespace script_reader_test {

// Checks the script reader at two levels. The free functions are tested first: the view built from
// a text, a scrolling flag and a speed number, and the speed cycle itself. ScriptReader is then
// driven through a sequence of steps, where it keeps the flag and the speed between calls. All
// three buttons share one plain action, since these tests look at words, roles and state and never
// take an offer.
const ScriptReaderActions kScriptActions{
    .toggle = action::Home{}, .next_speed = action::Home{}, .close = action::Home{}};

std::vector<std::string> script_verbs(const wire::NodeView& view) {
  std::vector<std::string> verbs;
  for (const wire::Action& action : view.actions) verbs.push_back(action.verb);
  return verbs;
}

TEST(ScriptReader, TheScriptScrollsAndItsSpeedCycles) {
  Offers offers;
  const wire::NodeView scrolling =
      script_reader_view("Привет всем.", true, 1, kScriptActions, offers);
  EXPECT_EQ(scrolling.kind, wire::NodeView::Kind::Scene);
  EXPECT_EQ(scrolling.name, "Черновик публикации");
  EXPECT_EQ(scrolling.body, types::Body{std::string("Привет всем.")});
  EXPECT_EQ(scrolling.line.text, "Прокручиваю");
  EXPECT_EQ(script_verbs(scrolling),
            (std::vector<std::string>{"Приостановить", "Скорость: Обычно", "Закрыть"}));
  EXPECT_EQ(scrolling.actions[0].role, wire::Role::Primary);
  EXPECT_EQ(scrolling.actions[1].role, wire::Role::Quiet);
  EXPECT_EQ(scrolling.actions[2].role, wire::Role::Quiet);

  const wire::NodeView paused =
      script_reader_view("Привет всем.", false, 2, kScriptActions, offers);
  // A paused reader has an empty line, and its first button changes from pausing to scrolling.
  EXPECT_EQ(paused.line.text, "");
  EXPECT_EQ(script_verbs(paused),
            (std::vector<std::string>{"Прокручивать", "Скорость: Быстро", "Закрыть"}));

  // Four words for three speeds: starting at 0, the steps go 0, 1, 2 and back to 0, so the first
  // word returns.
  const std::vector<std::string_view> words = {"Медленно", "Обычно", "Быстро", "Медленно"};
  std::uint8_t speed = 0;
  for (const std::string_view word : words) {
    EXPECT_EQ(script_speed_word(speed), word);
    speed = next_script_speed(speed);
  }
  // A number outside 0 to 2 reads as the slowest speed, and stepping on from it gives 0, not 8.
  EXPECT_EQ(script_speed_word(7), "Медленно");
  EXPECT_EQ(next_script_speed(7), 0);
}

TEST(ScriptReader, TheDraftsReaderKeepsItsScrollingAndSpeedAcrossSteps) {
  Offers offers;
  // One reader serves the whole table, so each row starts from the state the row before it left;
  // the rows can't be reordered.
  ScriptReader reader;
  using Step = ScriptReader::Step;
  struct Case {
    Step step;
    std::string_view line;
    std::string_view speed;
  };
  // The speed starts at 1. Two NextSpeed steps take it to 2 and then round to 0, and the toggles
  // after that leave it at 0.
  const Case cases[] = {
      {Step::Open, "", "Скорость: Обычно"},
      {Step::Toggle, "Прокручиваю", "Скорость: Обычно"},
      {Step::NextSpeed, "Прокручиваю", "Скорость: Быстро"},
      {Step::NextSpeed, "Прокручиваю", "Скорость: Медленно"},
      {Step::Toggle, "", "Скорость: Медленно"},
      {Step::Toggle, "Прокручиваю", "Скорость: Медленно"},
      // Opened again: paused, at the speed it had.
      {Step::Open, "", "Скорость: Медленно"},
  };
  for (const Case& c : cases) {
    const wire::NodeView view = reader.step(c.step, "Текст", kScriptActions, offers);
    EXPECT_EQ(view.line.text, c.line);
    // Stops before the index below could read past the end of the list.
    ASSERT_EQ(view.actions.size(), 3u);
    EXPECT_EQ(view.actions[1].verb, c.speed);
  }
  EXPECT_TRUE(reader.is_open());
  reader.close();
  EXPECT_FALSE(reader.is_open());
  // A button of a closed reader opens it paused, changing nothing else.
  const wire::NodeView reopened = reader.step(Step::NextSpeed, "Текст", kScriptActions, offers);
  // Had the step counted, the speed would have moved from 0 to 1 and the button would read
  // "Обычно".
  EXPECT_EQ(reopened.line.text, "");
  EXPECT_EQ(reopened.actions[1].verb, "Скорость: Медленно");
}

}  // namespace script_reader_test
}  // namespace kova::session
