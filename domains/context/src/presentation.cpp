/*
 * Turns results of context operations into view nodes with fixed Russian sentences. Both outcome
 * screens go through outcome_line, which picks a sentence and its mark and has ack wrap them, so
 * they treat each outcome alike. The answer screen takes its time text from moment, which depends
 * on the time zone of the process. Nothing is kept between calls.
 */
#include "kova/context/presentation.h"

#include <time.h>

#include <array>

namespace kova::context::presentation {

namespace {

wire::NodeView ack(std::string_view text, wire::Mark mark) {
  return {.kind = wire::NodeView::Kind::Ack, .line = {.text = std::string(text), .mark = mark}};
}

wire::NodeView outcome_line(Outcome outcome, std::string_view done, std::string_view failed,
                            std::string_view unknown) {
  switch (outcome) {
    case Outcome::Succeeded:
      return ack(done, wire::Mark::Done);
    case Outcome::Failed:
      return ack(failed, wire::Mark::Failed);
    // A missing receipt does not prove that the operation failed, so it reads as unknown, not as
    // Failed.
    case Outcome::Unknown:
    case Outcome::NoReceipt:
      break;
  }
  return ack(unknown, wire::Mark::Unknown);
}

}  // namespace

std::string moment(contracts::Timestamp instant) {
  const auto seconds = static_cast<time_t>(instant.seconds());
  struct tm local {};
  // A year too large for struct tm makes the conversion fail; the text is then empty.
  if (localtime_r(&seconds, &local) == nullptr) return {};
  std::array<char, 32> text{};
  // The result takes 11 characters, well within the buffer, and the returned length leaves out the
  // closing zero.
  const std::size_t length = strftime(text.data(), text.size(), "%d.%m %H:%M", &local);
  return std::string(text.data(), length);
}

namespace analysis {

wire::NodeView model_offline() { return ack("Модель недоступна.", wire::Mark::Failed); }

wire::NodeView answer(std::string_view source_name, contracts::Timestamp read_at,
                      std::string_view answer_text) {
  return {.kind = wire::NodeView::Kind::Answer,
          .facts = {{.label = "Источник", .value = std::string(source_name)},
                    {.label = "Прочитано", .value = moment(read_at)}},
          .body = types::Body{std::string(answer_text)},
          .line = {.text = "Готово по источнику.", .mark = wire::Mark::None}};
}

}  // namespace analysis

namespace elements {

wire::NodeView element_outcome(Outcome outcome) {
  return outcome_line(outcome, "Выполнил.", "Не выполнил.", "Исход неизвестен. Сам не повторяю.");
}

}  // namespace elements

namespace editing {

wire::NodeView applied(Outcome outcome) {
  return outcome_line(outcome, "Заменил выделение.", "Не заменил.",
                      "Исход замены неизвестен. Сам не повторяю.");
}

}  // namespace editing

}  // namespace kova::context::presentation
