// The operation history list, its rows, the status screen and the cancel
// outcome, built from what the history and status jobs carry.
#include "kova/session/history_screens.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kova/session/operation_title.h"
#include "session_test_support.h"

namespace kova::session {
namespace history_screens_test {

namespace c = kova::contracts;

// Builds history pages, operation statuses and cancel results by hand and checks the screens made
// from them. The views register their actions in an Offers object and hold just the ids, so the
// tests pass an id back to take to learn which action a button or row stands for. That ties the
// visible text to the exact operation, confirmation or page cursor behind it. This fixed instant
// serves as the current time wherever expiry matters.
const c::Timestamp kNow = *c::Timestamp::from_parts(1'741'000'000, 0);

// Keeps the button order, so comparing the result checks the sequence as well as the wording.
std::vector<std::string> verbs(const wire::NodeView& view) {
  std::vector<std::string> out;
  for (const wire::Action& action : view.actions) out.push_back(action.verb);
  return out;
}

// Gives every entry a fresh operation id and no times. A row built from it has no meta until a
// test sets claimed_at or terminal_at.
history::OperationHistoryEntry entry(c::OperationState state,
                                     std::optional<std::string> capability = "day.task.create") {
  return {.operation_id = c::Uuid::new_v4(),
          .capability = std::move(capability),
          .state = state,
          .terminal_at = std::nullopt,
          .claimed_at = std::nullopt,
          .origin = std::nullopt};
}

// The row times expected below are written for UTC+3, so the tests that print them depend on that
// zone being in force.
class HistoryScreens : public testing::ZonedTest {};

// A row opens for the two states that are still unsettled for the user: awaiting confirmation and
// unknown. Received, claimed, succeeded and failed entries are plain text.
TEST_F(HistoryScreens, RowsOpenOnlyWhatStillNeedsTheUser) {
  struct Case {
    c::OperationState state;
    const char* label;
    bool opens;
  };
  const Case cases[] = {
      {c::OperationState::Received, "Получено", false},
      {c::OperationState::AwaitingConfirmation, "Ждёт решения", true},
      {c::OperationState::Claimed, "В работе", false},
      {c::OperationState::Succeeded, "Выполнено", false},
      {c::OperationState::Failed, "Не выполнено", false},
      {c::OperationState::Unknown, "Исход неизвестен", true},
  };
  for (const Case& t : cases) {
    Offers offers;
    const auto e = entry(t.state);
    const types::Row row = history_row(offers, e);
    EXPECT_EQ(row.title, "Создание задачи");
    EXPECT_EQ(row.detail, t.label);
    EXPECT_EQ(row.meta, std::nullopt) << "no time, no meta";
    EXPECT_EQ(row.icon, types::IconName::History);
    EXPECT_EQ(row.open.has_value(), t.opens) << t.label;
    if (row.open) {
      // The action must carry this entry's own operation id, otherwise the row would open the
      // status of another operation.
      EXPECT_EQ(offers.take(row.open->value()),
                SessionAction{action::Desk{desk_action::ReadOperationStatus{e.operation_id}}});
    }
  }

  // The terminal time wins over the claim time, in local time (UTC+3).
  Offers offers;
  auto timed = entry(c::OperationState::Succeeded);
  timed.claimed_at = *c::Timestamp::from_parts(1'741'000'000, 0);  // 2025-03-03 11:06:40Z
  // 11:06:40 UTC becomes 14:06:40 local, and the seconds are cut off rather than rounded up to
  // 14:07.
  EXPECT_EQ(history_row(offers, timed).meta, "03.03 14:06");
  // One day and one minute later gives 4 March, 14:07 local. claimed_at is still set, which is
  // what proves that the terminal time takes precedence.
  timed.terminal_at = *c::Timestamp::from_parts(1'741'000'000 + 86'400 + 60, 0);
  EXPECT_EQ(history_row(offers, timed).meta, "04.03 14:07");
}

// next_before is the paging cursor: its presence makes the "Показать ещё" button appear, and its
// value, 41 here, goes unchanged into the next ReadHistory.
TEST_F(HistoryScreens, TheListOffersMoreOnlyBeforeTheLastPage) {
  Offers offers;
  history::OperationHistoryPage page{.entries = {entry(c::OperationState::Succeeded)},
                                     .next_before = 41};
  const wire::NodeView first = history_view(offers, page);
  EXPECT_EQ(first.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(first.name, "Что делал Кова");
  EXPECT_EQ(first.line.text, "Последние действия. Повторное чтение ничего не повторяет.");
  EXPECT_EQ(verbs(first), std::vector<std::string>{"Показать ещё"});
  EXPECT_EQ(first.actions.front().role, wire::Role::Quiet);
  EXPECT_EQ(offers.take(first.actions.front().id.value()),
            SessionAction{action::Desk{desk_action::ReadHistory{41}}});

  // The same entries without a cursor are the last page, so the button goes.
  page.next_before.reset();
  EXPECT_TRUE(history_view(offers, page).actions.empty());
  const wire::NodeView empty = history_view(offers, history::OperationHistoryPage{});
  EXPECT_EQ(empty.line.text, "Здесь появятся выполненные действия.");

  // A store failure is a separate Ack view, not an empty list, so it can't be taken for a history
  // with no entries. Its button reads again from the start, with no cursor.
  const wire::NodeView failed = history_view(offers, std::unexpected(sql::StoreFailure::Unavailable));
  EXPECT_EQ(failed.kind, wire::NodeView::Kind::Ack);
  EXPECT_EQ(failed.line, (wire::Line{"Историю прочитать не удалось.", wire::Mark::Failed}));
  EXPECT_EQ(offers.take(failed.actions.at(0).id.value()),
            SessionAction{action::Desk{desk_action::ReadHistory{}}});
}

// Builds an operation waiting for an answer. The descriptor repeats the pending operation's id
// because a cancel names both the confirmation and the operation, and the two must agree.
c::OperationStatusProjection waiting(c::ConfirmationStatus status, c::Timestamp expires) {
  c::PendingOperation pending;
  pending.operation_id = c::Uuid::new_v4();
  pending.capability = c::Capability::PersonRecordCreate;
  pending.state = c::OperationState::AwaitingConfirmation;
  c::ConfirmationProjection asked;
  asked.descriptor.confirmation_id = c::Uuid::new_v4();
  asked.descriptor.operation_id = pending.operation_id;
  asked.descriptor.expires_at = expires;
  asked.status = status;
  pending.confirmation = asked;
  return c::OperationStatusProjection{pending};
}

TEST_F(HistoryScreens, OnlyAConfirmationThatCanBeAnsweredOffersCancel) {
  Offers offers;
  // One minute past kNow, so the confirmation is still open when the view is built.
  const c::Timestamp later = *c::Timestamp::from_parts(kNow.seconds() + 60, 0);
  const auto open = waiting(c::ConfirmationStatus::Awaiting, later);
  const wire::NodeView view = operation_status_view(offers, open, kNow);
  EXPECT_EQ(view.kind, wire::NodeView::Kind::Object);
  EXPECT_EQ(view.name, "Добавление контакта");
  EXPECT_EQ(view.line.text, "Ждёт подтверждения.");
  ASSERT_EQ(verbs(view), std::vector<std::string>{"Отменить"});
  EXPECT_EQ(view.actions.front().role, wire::Role::Danger);
  // The expected cancel is built from the ids inside the projection, since waiting creates new
  // ones on each call.
  const auto& asked = open.confirmation()->descriptor;
  const SessionAction cancel = action::Desk{
      desk_action::CancelOperation{asked.confirmation_id, asked.operation_id}};
  EXPECT_EQ(offers.take(view.actions.front().id.value()), cancel);

  // Expiry exactly at the current time already counts as too late, so the cancel button needs
  // expires_at to be later than now.
  EXPECT_TRUE(
      operation_status_view(offers, waiting(c::ConfirmationStatus::Awaiting, kNow), kNow)
          .actions.empty());
  // Time left is not enough by itself: a status of Expired removes the button even with a minute
  // to go.
  EXPECT_TRUE(
      operation_status_view(offers, waiting(c::ConfirmationStatus::Expired, later), kNow)
          .actions.empty());

  // With no projection at all the view reports an unknown outcome instead of claiming success or
  // failure.
  const wire::NodeView unknown = operation_status_view(offers, std::nullopt, kNow);
  EXPECT_EQ(unknown.line,
            (wire::Line{"Исход всё ещё неизвестен. Сам не повторяю.", wire::Mark::Unknown}));
}

// The meaning is turned round here: a receipt of Failed says the operation was not carried out,
// which is what the user wanted from the cancel, so the line is marked Done.
TEST_F(HistoryScreens, ACancelIsDoneOnlyWhenTheOperationEndedUndone) {
  Offers offers;
  engine::TerminalOutcome ended;
  ended.receipt.outcome = c::ReceiptOutcome::Failed;
  const wire::NodeView done = cancel_outcome_view(offers, engine::OperationOutcome{ended});
  EXPECT_EQ(done.line, (wire::Line{"Отменил. Действие не выполнено.", wire::Mark::Done}));
  EXPECT_EQ(verbs(done), std::vector<std::string>{"Что делал Кова"});
  EXPECT_EQ(offers.take(done.actions.front().id.value()),
            SessionAction{action::Desk{desk_action::ReadHistory{}}});

  // With a Succeeded receipt the action took place, so the cancel came too late. An operation
  // still awaiting confirmation and an engine error give the same failed line.
  ended.receipt.outcome = c::ReceiptOutcome::Succeeded;
  const engine::EngineResult<engine::OperationOutcome> answers[] = {
      engine::OperationOutcome{ended},
      engine::OperationOutcome{engine::AwaitingConfirmationOutcome{}},
      std::unexpected(engine::EngineError::confirmation_expired()),
  };
  for (const auto& answer : answers) {
    EXPECT_EQ(cancel_outcome_view(offers, answer).line,
              (wire::Line{"Отменить не получилось.", wire::Mark::Failed}));
  }
}

// The lookup goes from the full id to its first part and then to "Действие". "day.task.create" has
// its own title, "calendar.event.save" falls back to its domain's "Календарь", and "code.task.run"
// has neither. An id without a dot, such as "web", is looked up as a domain, and an empty or
// absent id gets the general title.
TEST(OperationTitle, OwnTitleElseTheDomainsElseAction) {
  const std::pair<std::optional<std::string_view>, std::string_view> cases[] = {
      {"day.task.create", "Создание задачи"},
      {"automation.window.focus", "Переход к окну"},
      {"calendar.event.save", "Календарь"},
      {"knowledge.note.delete", "Память"},
      {"automation.element.act", "Работа с файлами"},
      {"image.generate", "Медиа"},
      {"code.task.run", "Действие"},
      {"person.record.import", "Действие"},
      {"web", "Веб"},
      {"", "Действие"},
      {std::nullopt, "Действие"},
  };
  for (const auto& [id, title] : cases) EXPECT_EQ(operation_title(id), title) << id.value_or("-");
}

}  // namespace history_screens_test
}  // namespace kova::session
