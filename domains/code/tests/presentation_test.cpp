// The code domain's screen copy.
#include "kova/code/presentation.h"

#include <gtest/gtest.h>

#include <vector>

namespace presentation_test {

namespace p = kova::code::presentation;
using kova::types::Step;
using kova::types::StepState;
using kova::wire::Mark;

TEST(CodeLadder, EveryStateHasItsSteps) {
  const Step accepted_done{"Запрос принят", StepState::Done};
  const Step queued_done{"В очереди", StepState::Done};
  const Step working_done{"Агент работает", StepState::Done};
  const std::vector<std::pair<p::TaskState, std::vector<Step>>> cases = {
      {p::TaskState::Planning, {{"Запрос принят", StepState::Now}}},
      {p::TaskState::Review, {accepted_done, {"Ждёт решения", StepState::Now}}},
      {p::TaskState::Queued, {accepted_done, {"В очереди", StepState::Now}}},
      {p::TaskState::Running, {accepted_done, queued_done, {"Агент работает", StepState::Now}}},
      {p::TaskState::Finished,
       {accepted_done, queued_done, working_done, {"Готово", StepState::Done}}},
      {p::TaskState::Interrupted, {accepted_done, working_done, {"Прервано", StepState::Done}}},
      {p::TaskState::Cancelled, {accepted_done, {"Отменено", StepState::Done}}},
  };
  for (const auto& [state, steps] : cases) {
    EXPECT_EQ(p::tasks::ladder(state), steps) << static_cast<int>(state);
  }
}

TEST(CodeTerminalClosed, LineByOutcome) {
  struct Case {
    p::Outcome outcome;
    bool known;
    std::uint32_t code;
    kova::wire::Line line;
  };
  const std::vector<Case> cases = {
      {p::Outcome::Succeeded, true, 0, {"Закрыл терминал. Код выхода 0", Mark::Done}},
      {p::Outcome::Succeeded, true, 4'294'967'295U,
       {"Закрыл терминал. Код выхода 4294967295", Mark::Done}},
      {p::Outcome::Succeeded, false, 7, {"Закрыл терминал. Код выхода неизвестен.", Mark::Done}},
      {p::Outcome::Failed, true, 1, {"Закрыть терминал не получилось.", Mark::Failed}},
      {p::Outcome::Unknown, false, 0, {"Не знаю, закрылся ли терминал. Сам не повторю.", Mark::Unknown}},
      {p::Outcome::NoReceipt, false, 0,
       {"Не знаю, закрылся ли терминал. Сам не повторю.", Mark::Unknown}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.text);
    EXPECT_EQ(p::terminal::closed(c.outcome, c.known, c.code),
              (kova::wire::NodeView{.kind = kova::wire::NodeView::Kind::Ack, .line = c.line}));
  }
}

}  // namespace presentation_test
