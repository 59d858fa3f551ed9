/*
 * Tests how a new task is taken in, retried and reported. Intake turns a title, an optional due
 * moment and an optional day into a TaskCreation, or into a refusal view. The way a creation ended
 * then decides two separate things: whether a retry is a new request, and what the reply says and
 * offers. The last test covers the same sorting of results for job outcomes, under two rules. The
 * times assume a local zone three hours ahead of UTC.
 */
#include "kova/session/task_intake.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "session_test_support.h"

namespace kova::session {
namespace task_intake_test {

using testing::Offered;

using contracts::Timestamp;
using contracts::Uuid;
using types::ActionId;

contracts::CivilDate day(int d) {
  return *contracts::CivilDate::from_ymd(2026, 3, d);
}

// 2026-03-dd at hh:mm:ss.nnn local (UTC+3, set by the fixture).
Timestamp at(int dd, int hh, int mm, std::uint32_t nanos = 0) {
  return *Timestamp::from_parts(day(dd).days_since_epoch() * 86400 + (hh - 3) * 3600 + mm * 60,
                                nanos);
}

// Saturday, 7 March 2026, 12:00 local, with a fraction below the millisecond.
const Timestamp kNow = at(7, 12, 0, 123'456'789);

class TaskIntake : public testing::ZonedTest {
 protected:
  // For titles that must be accepted. ASSERT cannot be used in a function that returns a value, so
  // a refusal is first recorded by EXPECT and then makes std::get throw, which ends the test.
  static TaskCreation creation(std::string title, std::optional<Timestamp> due = std::nullopt,
                               std::optional<contracts::CivilDate> on = std::nullopt) {
    auto taken = task_intake(title, due, on, kNow);
    EXPECT_TRUE(std::holds_alternative<TaskCreation>(taken)) << title;
    return std::get<TaskCreation>(std::move(taken));
  }
};

TEST_F(TaskIntake, RefusesATitleTheTaskCannotCarry) {
  for (const std::string& title :
       {std::string(), std::string(" хлеб"), std::string("хлеб "), std::string(301, 'a')}) {
    SCOPED_TRACE(title.size());
    auto taken = task_intake(title, std::nullopt, std::nullopt, kNow);
    ASSERT_TRUE(std::holds_alternative<wire::NodeView>(taken));
    // An empty title, a space at either end and 301 characters all give this same answer. It has
    // no actions, and the test stops above if a creation came back instead.
    EXPECT_EQ(std::get<wire::NodeView>(taken),
              (wire::NodeView{.kind = wire::NodeView::Kind::Answer,
                              .line = {.text = "Такую задачу не запишу: название пустое или "
                                               "слишком длинное.",
                                       .mark = wire::Mark::Failed}}));
  }
  // 300 characters pass.
  EXPECT_EQ(creation(std::string(300, 'a')).intent().title.str(), std::string(300, 'a'));
}

TEST_F(TaskIntake, FillsTheCreationFromTheTitleTheDueMomentAndTheDay) {
  struct Case {
    const char* name;
    std::optional<Timestamp> due;
    std::optional<contracts::CivilDate> on;
    contracts::CivilDate day;
    std::optional<std::string> wording;
  };
  // The day is always the local one: midnight on the 8th is still the 7th in UTC, yet the task
  // goes to the 8th. The wording names the due time if there is one, with "сегодня" in place of
  // today's date, and otherwise the given day with its weekday. With neither, the task lands on
  // today and has no wording.
  const Case cases[] = {
      {"due today", at(7, 15, 0), std::nullopt, day(7), "сегодня, 15:00"},
      {"due tomorrow, local midnight", at(8, 0, 0), std::nullopt, day(8), "8 марта, 00:00"},
      // The due moment's day wins over the given day.
      {"due and day", at(9, 9, 5), day(12), day(9), "9 марта, 09:05"},
      {"day only", std::nullopt, day(10), day(10), "Вторник, 10 марта"},
      {"neither", std::nullopt, std::nullopt, day(7), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TaskCreation made = creation("Купить хлеб", c.due, c.on);
    const auto& intent = made.intent();
    EXPECT_EQ(intent.title.str(), "Купить хлеб");
    EXPECT_EQ(intent.due_at, c.due);
    EXPECT_FALSE(intent.recurrence);
    EXPECT_FALSE(intent.project_id);
    EXPECT_EQ(made.command.target.day_id, c.day);
    // A version 5 UUID is computed from a namespace and a name, so one intent id always leads to
    // the same task id. Sending the same intent again therefore names the same task.
    EXPECT_EQ(made.command.target.task_id.uuid(), Uuid::new_v5(intent.intent_id, "task"));
    EXPECT_EQ(made.due_wording, c.wording);
    // kNow has 123'456'789 nanoseconds, of which only the 123 full milliseconds remain. Comparing
    // with kNow itself would fail.
    EXPECT_EQ(made.submitted_at, kNow.truncated_to_millis());
  }
  // Every intake is a request of its own.
  EXPECT_NE(creation("Купить хлеб").intent().intent_id, creation("Купить хлеб").intent().intent_id);
}

// "Повторить" after a definite failure is a new request; after anything else
// it is the same request, which can never create a second task.
TEST_F(TaskIntake, RetryKeepsTheRequestUnlessNothingWasWritten) {
  struct Case {
    CreationEnd end;
    bool fresh;
    OutcomeClass reply;
  };
  // What the user is told and whether the request is renewed are independent. EngineFailed and
  // Busy are reported as failed, just like Refused, yet they keep the old request; only Refused
  // and ReceiptFailed start a new one.
  const Case cases[] = {
      {CreationEnd::Refused, true, OutcomeClass::Failed},
      {CreationEnd::ReceiptFailed, true, OutcomeClass::Failed},
      {CreationEnd::EngineFailed, false, OutcomeClass::Failed},
      {CreationEnd::Busy, false, OutcomeClass::Failed},
      {CreationEnd::Storage, false, OutcomeClass::Unknown},
      {CreationEnd::Unknown, false, OutcomeClass::Unknown},
      {CreationEnd::Succeeded, false, OutcomeClass::Succeeded},
  };
  const TaskCreation first = creation("Купить хлеб", at(8, 0, 0));
  // The fraction is just under one millisecond, so truncation must bring it to 12:05 sharp;
  // rounding would give one millisecond more.
  const Timestamp later = at(7, 12, 5, 999'999);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.end));
    EXPECT_EQ(creation_class(c.end), c.reply);
    const TaskCreation retry = retry_creation(first, c.end, later);
    if (!c.fresh) {
      // The whole creation is compared, submission time included, so the later moment passed in
      // must have no effect here.
      EXPECT_EQ(retry, first);
      continue;
    }
    EXPECT_NE(retry.intent().intent_id, first.intent().intent_id);
    // The task id has to be derived again from the new intent id. Keeping the old one would aim
    // the new request at the first task.
    EXPECT_EQ(retry.command.target.task_id.uuid(), Uuid::new_v5(retry.intent().intent_id, "task"));
    EXPECT_EQ(retry.submitted_at, later.truncated_to_millis());
    // Everything the user asked for stays.
    EXPECT_EQ(retry.intent().title, first.intent().title);
    EXPECT_EQ(retry.intent().due_at, first.intent().due_at);
    EXPECT_EQ(retry.command.target.day_id, first.command.target.day_id);
    // The wording is carried over and not worked out again for the later moment.
    EXPECT_EQ(retry.due_wording, first.due_wording);
  }
}

TEST_F(TaskIntake, TheReplySaysHowTheCreationEnded) {
  const TaskCreation made = creation("Купить хлеб", at(7, 15, 0));
  const TaskRef created{
      .task_id = made.command.target.task_id, .revision = 0, .day = day(7), .title = "Купить хлеб"};

  {
    SCOPED_TRACE("succeeded with the task");
    Offered offered;
    const wire::NodeView view =
        task_created_reply(offered.fn(), made, CreationEnd::Succeeded, created, kNow);
    EXPECT_EQ(view.kind, wire::NodeView::Kind::Ack);
    EXPECT_EQ(view.line, (wire::Line{.text = "Записал.", .mark = wire::Mark::Done}));
    EXPECT_TRUE(view.actions.empty());
    // Opening and undoing belong to the receipt, which is why the view's own list of actions is
    // empty although two actions were offered.
    EXPECT_EQ(view.receipt, (wire::Receipt{.tone = wire::Tone::Created,
                                           .operation = "Задача создана",
                                           .title = "Купить хлеб",
                                           .meta = "сегодня, 15:00",
                                           .open = *ActionId::try_from("o1"),
                                           .undo = *ActionId::try_from("o2")}));
    ASSERT_EQ(offered.actions.size(), 2u);
    EXPECT_EQ(offered.actions[0], SessionAction(action::Home{.place = wire::Place::Day}));
    const auto* undo = std::get_if<action::DeleteTask>(&offered.actions[1]);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->task, created);
    // Undo is a request of its own and must not reuse the id of the creation it takes back.
    EXPECT_NE(undo->request, made.intent().intent_id);
  }
  {
    SCOPED_TRACE("succeeded without the task: no undo, no meta without a due wording");
    Offered offered;
    const TaskCreation plain = creation("Купить хлеб");
    // Without a TaskRef there is no task to name in DeleteTask, so only the way to the day is
    // offered.
    const wire::NodeView view =
        task_created_reply(offered.fn(), plain, CreationEnd::Succeeded, std::nullopt, kNow);
    ASSERT_TRUE(view.receipt);
    EXPECT_FALSE(view.receipt->undo);
    EXPECT_FALSE(view.receipt->meta);
    EXPECT_EQ(offered.actions.size(), 1u);
  }
  {
    SCOPED_TRACE("failed: the retry is offered");
    Offered offered;
    const wire::NodeView view =
        task_created_reply(offered.fn(), made, CreationEnd::Busy, std::nullopt, kNow);
    EXPECT_EQ(view.line, (wire::Line{.text = "Не записал.", .mark = wire::Mark::Failed}));
    EXPECT_FALSE(view.receipt);
    ASSERT_EQ(view.actions.size(), 1u);
    EXPECT_EQ(view.actions[0].verb, "Повторить");
    EXPECT_EQ(view.actions[0].role, wire::Role::Primary);
    ASSERT_EQ(offered.actions.size(), 1u);
    // The button carries the creation exactly as it was submitted. Whether it needs a new request
    // id is settled by retry_creation, which for Busy keeps the old one.
    EXPECT_EQ(offered.actions[0], SessionAction(action::CreateTask{.creation = made}));
  }
  {
    SCOPED_TRACE("unknown: only the check on the day");
    Offered offered;
    // Storage counts as unknown, so the task may already exist. The reply therefore offers a look
    // at the day and no repeat.
    const wire::NodeView view =
        task_created_reply(offered.fn(), made, CreationEnd::Storage, std::nullopt, kNow);
    EXPECT_EQ(view.line, (wire::Line{.text = "Не знаю, записалось ли. Проверю по дню.",
                                     .mark = wire::Mark::Unknown}));
    ASSERT_EQ(view.actions.size(), 1u);
    EXPECT_EQ(view.actions[0].verb, "Проверить");
    EXPECT_EQ(offered.actions,
              (std::vector<SessionAction>{action::Home{.place = wire::Place::Day}}));
  }
}

TEST_F(TaskIntake, JobOutcomeNumbersAndTheTwoOutcomeRules) {
  using contracts::OperationError;
  using contracts::OperationErrorCode;
  using contracts::ReceiptOutcome;
  struct Case {
    DomainOutcome outcome;
    std::uint8_t number;
    OutcomeClass a;
    OutcomeClass b;
  };
  // The rules part in one row only: ExecutionFailed is failed under A and unknown under B. The
  // numbers 0 to 2 stand for succeeded, failed and unknown, with ExecutionFailed and
  // VersionConflict also giving 1. Outcomes without a final result, such as StillRunning, get 3,
  // and both rules call them unknown.
  const Case cases[] = {
      {{DomainOutcome::Finished{.outcome = ReceiptOutcome::Succeeded, .task = std::nullopt}},
       0,
       OutcomeClass::Succeeded,
       OutcomeClass::Succeeded},
      {{DomainOutcome::Finished{.outcome = ReceiptOutcome::Failed, .task = std::nullopt}},
       1,
       OutcomeClass::Failed,
       OutcomeClass::Failed},
      {{DomainOutcome::Finished{.outcome = ReceiptOutcome::Unknown, .task = std::nullopt}},
       2,
       OutcomeClass::Unknown,
       OutcomeClass::Unknown},
      {{DomainOutcome::AwaitingConfirmation{}}, 3, OutcomeClass::Unknown, OutcomeClass::Unknown},
      {{DomainOutcome::StillRunning{}}, 3, OutcomeClass::Unknown, OutcomeClass::Unknown},
      {{OperationError{.code = OperationErrorCode::StorageUnavailable}},
       3,
       OutcomeClass::Unknown,
       OutcomeClass::Unknown},
      {{OperationError{.code = OperationErrorCode::ScheduleWindowExpired}},
       3,
       OutcomeClass::Unknown,
       OutcomeClass::Unknown},
      {{OperationError{.code = OperationErrorCode::ExecutionFailed}},
       1,
       OutcomeClass::Failed,
       OutcomeClass::Unknown},
      {{OperationError{.code = OperationErrorCode::VersionConflict}},
       1,
       OutcomeClass::Failed,
       OutcomeClass::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome.v.index());
    EXPECT_EQ(job_outcome(c.outcome), c.number);
    EXPECT_EQ(outcome_class(c.outcome, OutcomeRule::A), c.a);
    EXPECT_EQ(outcome_class(c.outcome, OutcomeRule::B), c.b);
  }
}

}  // namespace task_intake_test
}  // namespace kova::session
