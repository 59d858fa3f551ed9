#include "kova/code/presentation.h"

#include <string>

namespace kova::code::presentation {

namespace tasks {

std::vector<types::Step> ladder(TaskState state) {
  using types::StepState;
  const auto done = [](const char* text) { return types::Step{text, StepState::Done}; };
  const auto now = [](const char* text) { return types::Step{text, StepState::Now}; };
  switch (state) {
    case TaskState::Planning:
      return {now("Запрос принят")};
    case TaskState::Review:
      return {done("Запрос принят"), now("Ждёт решения")};
    case TaskState::Queued:
      return {done("Запрос принят"), now("В очереди")};
    case TaskState::Running:
      return {done("Запрос принят"), done("В очереди"), now("Агент работает")};
    case TaskState::Finished:
      return {done("Запрос принят"), done("В очереди"), done("Агент работает"), done("Готово")};
    case TaskState::Interrupted:
      return {done("Запрос принят"), done("Агент работает"), done("Прервано")};
    case TaskState::Cancelled:
      break;
  }
  return {done("Запрос принят"), done("Отменено")};
}

}  // namespace tasks

namespace terminal {

wire::NodeView closed(Outcome outcome, bool exit_code_known, std::uint32_t exit_code) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Ack};
  switch (outcome) {
    case Outcome::Succeeded:
      view.line = {.text = exit_code_known
                               ? "Закрыл терминал. Код выхода " + std::to_string(exit_code)
                               : std::string("Закрыл терминал. Код выхода неизвестен."),
                   .mark = wire::Mark::Done};
      break;
    case Outcome::Failed:
      view.line = {.text = "Закрыть терминал не получилось.", .mark = wire::Mark::Failed};
      break;
    case Outcome::Unknown:
    case Outcome::NoReceipt:
      view.line = {.text = "Не знаю, закрылся ли терминал. Сам не повторю.",
                   .mark = wire::Mark::Unknown};
      break;
  }
  return view;
}

}  // namespace terminal

}  // namespace kova::code::presentation
