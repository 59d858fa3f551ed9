/*
 * Shows the operation history, the status of a single operation and the answer to a cancel
 * request. Rows of unsettled operations lead from the history list to operation_status_view, which
 * may offer a cancel; cancel_outcome_view reports how that ended and leads back to the list. The
 * screens only describe state and offer actions, and an unknown outcome is stated as unknown
 * instead of being offered for a repeat.
 */
#include "kova/session/history_screens.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <variant>

#include "kova/contracts/capability.h"
#include "kova/session/operation_title.h"

namespace kova::session {
namespace {

using wire::NodeView;

constexpr std::string_view kHistoryName = "Что делал Кова";
constexpr std::string_view kStillUnknown = "Исход всё ещё неизвестен. Сам не повторяю.";

SessionAction desk(DeskAction action) { return action::Desk{std::move(action)}; }

// The instant in local time as "%d.%m %H:%M".
std::string history_time(contracts::Timestamp instant) {
  const auto seconds = static_cast<std::time_t>(instant.seconds());
  std::tm local{};
  // Falls back to UTC when the local conversion fails, so the fields of local are filled before
  // printing.
  if (localtime_r(&seconds, &local) == nullptr) gmtime_r(&seconds, &local);
  char text[32];
  // tm_mon counts from zero, hence the added one: 5 March, 9:07 prints as "05.03 09:07".
  std::snprintf(text, sizeof text, "%02d.%02d %02d:%02d", local.tm_mday, local.tm_mon + 1,
                local.tm_hour, local.tm_min);
  return text;
}

NodeView history_ack(std::string_view line, wire::Mark mark) {
  return NodeView{.kind = NodeView::Kind::Ack, .line = {std::string(line), mark}};
}

}  // namespace

std::string_view history_state_label(contracts::OperationState state) noexcept {
  // Indexed by the numeric value of OperationState, so the order must follow the enum. A value
  // past the end reads as the last label, the unknown outcome, and never as a success.
  static constexpr std::array<std::string_view, 9> kLabels = {
      "Получено",   "Спланировано", "Ждёт решения",   "Готово к выполнению", "В работе",
      "Проверяется результат", "Выполнено", "Не выполнено", "Исход неизвестен"};
  const auto index = static_cast<std::size_t>(state);
  return index < kLabels.size() ? kLabels[index] : kLabels.back();
}

types::Row history_row(Offers& offers, const history::OperationHistoryEntry& entry) {
  types::Row row;
  row.title = std::string(operation_title(entry.capability
                                              ? std::optional<std::string_view>(*entry.capability)
                                              : std::nullopt));
  row.detail = std::string(history_state_label(entry.state));
  // Prefers the time the operation ended and falls back to the time it was claimed. With neither,
  // the row has no time.
  if (const auto& at = entry.terminal_at ? entry.terminal_at : entry.claimed_at) {
    row.meta = history_time(*at);
  }
  row.icon = types::IconName::History;
  row.mark = types::RowMark::None;
  // Only operations waiting for a decision or with an unknown outcome open a status screen; other
  // rows are plain text.
  if (entry.state == contracts::OperationState::AwaitingConfirmation ||
      entry.state == contracts::OperationState::Unknown) {
    row.open = offers.offer(desk(desk_action::ReadOperationStatus{entry.operation_id}));
  }
  return row;
}

NodeView history_view(Offers& offers,
                      const std::expected<history::OperationHistoryPage, sql::StoreFailure>& page) {
  // The retry carries no cursor, so after a failure on a later page it reads from the start again.
  if (!page) {
    NodeView view = history_ack("Историю прочитать не удалось.", wire::Mark::Failed);
    view.actions.push_back(
        offers.action(desk(desk_action::ReadHistory{}), "Повторить", wire::Role::Primary));
    return view;
  }
  NodeView view{.kind = NodeView::Kind::List, .name = std::string(kHistoryName)};
  view.line = {page->entries.empty() ? "Здесь появятся выполненные действия."
                                     : "Последние действия. Повторное чтение ничего не повторяет.",
               wire::Mark::None};
  for (const history::OperationHistoryEntry& entry : page->entries) {
    view.rows.push_back(history_row(offers, entry));
  }
  // The cursor from this page travels inside the action, so the next read continues where this one
  // stopped. Its absence means there is no further page to offer.
  if (page->next_before) {
    view.actions.push_back(offers.action(desk(desk_action::ReadHistory{page->next_before}),
                                         "Показать ещё", wire::Role::Quiet));
  }
  return view;
}

NodeView operation_status_view(Offers& offers,
                               const std::optional<contracts::OperationStatusProjection>& status,
                               contracts::Timestamp now) {
  // No status at all is treated like an unknown outcome, not like a failure.
  if (!status) return history_ack(kStillUnknown, wire::Mark::Unknown);
  if (const auto* pending = std::get_if<contracts::PendingOperation>(&status->v)) {
    NodeView view{.kind = NodeView::Kind::Object,
                  .name = std::string(operation_title(contracts::id(pending->capability))),
                  .line = {"Ждёт подтверждения.", wire::Mark::None}};
    const auto& asked = pending->confirmation;
    // Cancelling needs an operation still awaiting confirmation, a confirmation record that is
    // itself awaiting, and time left. The comparison is strict: at the exact moment of expires_at
    // the button is already gone.
    if (pending->state == contracts::OperationState::AwaitingConfirmation && asked &&
        asked->status == contracts::ConfirmationStatus::Awaiting &&
        now < asked->descriptor.expires_at) {
      view.actions.push_back(offers.action(
          desk(desk_action::CancelOperation{asked->descriptor.confirmation_id,
                                            asked->descriptor.operation_id}),
          "Отменить", wire::Role::Danger));
    }
    return view;
  }
  // The pending case has returned above. std::get throws for any alternative other than
  // TerminalOperation, so a new alternative needs its own branch before this line.
  const auto& receipt = std::get<contracts::TerminalOperation>(status->v).receipt;
  switch (receipt.outcome) {
    case contracts::ReceiptOutcome::Succeeded:
      return history_ack("Выполнено", wire::Mark::Done);
    case contracts::ReceiptOutcome::Failed:
      return history_ack("Не выполнено", wire::Mark::Failed);
    case contracts::ReceiptOutcome::Unknown:
      // Leaves the switch for the shared answer below, which also covers a value outside the enum.
      break;
  }
  return history_ack(kStillUnknown, wire::Mark::Unknown);
}

NodeView cancel_outcome_view(Offers& offers,
                             const engine::EngineResult<engine::OperationOutcome>& answer) {
  // An engine error and an outcome that isn't terminal both give null here and so count as not
  // cancelled.
  const auto* ended = answer ? std::get_if<engine::TerminalOutcome>(&answer->v) : nullptr;
  // A cancelled operation ends with a Failed receipt, so Failed is the good answer here. A
  // Succeeded or Unknown receipt means the cancel didn't take effect, and the view says so.
  const bool cancelled =
      ended != nullptr && ended->receipt.outcome == contracts::ReceiptOutcome::Failed;
  NodeView view = cancelled ? history_ack("Отменил. Действие не выполнено.", wire::Mark::Done)
                            : history_ack("Отменить не получилось.", wire::Mark::Failed);
  view.actions.push_back(offers.action(desk(desk_action::ReadHistory{}),
                                       std::string(kHistoryName), wire::Role::Primary));
  return view;
}

}  // namespace kova::session
