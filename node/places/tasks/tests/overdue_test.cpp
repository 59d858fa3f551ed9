// «перенеси просроченные» typed to the real node over a real store: the
// overdue open tasks are listed with the new time of each, and moved there
// once the user says so; a task not yet due, or done, stays where it is.
// And a command that names one task closes it or moves its due.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/node_host/local_time.h"
#include "kova/session/rows.h"
#include "kova/store/admission.h"
#include "kova/task_storage/current_tasks.h"
#include "kova/tasks/copy.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace {

namespace cd = contracts::day;

class OverdueTasksTest : public NodeScreensTest {
 protected:
  void SetUp() override {
    WorkerStore::SetUp();
    const contracts::Timestamp real_now = host_effects::canonical_host_now();
    const auto days = [&](std::int64_t n) {
      return contracts::Timestamp::from_parts(real_now.seconds() + n * 86400, 0).value();
    };
    overdue_ = {task("Оплатить счёт", days(-3)), task("Позвонить в банк", days(-1))};
    later_ = task("Купить билеты", days(2));
    const cd::TaskProjection done = task("Сдать отчёт", days(-2));
    complete_task(done);
    ASSERT_NO_FATAL_FAILURE(open_node());
    (void)settle();
  }

  cd::TaskProjection task(const char* title, std::optional<contracts::Timestamp> due) {
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++created_tasks_);
    const contracts::TaskId task_id{*contracts::Uuid::parse_canonical(id)};
    if (due) due = due->truncated_to_millis();
    (void)run_day(contracts::Intent{cd::Intent{cd::CreateTaskIntent{
                      contracts::Uuid::new_v4(), *cd::TaskTitle::try_new(title), due, std::nullopt,
                      std::nullopt}}},
                  task_id);
    return task_projection(task_id).value();
  }

  Show typed(const char* text) {
    EXPECT_TRUE(node_->send(
        wire::Request{wire::Request::Say{.text = text, .origin = wire::Origin::Typed}}));
    return settled();
  }

  // The tasks as the node's store holds them now.
  std::vector<cd::TaskProjection> stored() {
    auto opened = store::admission::open(dir_.file("kova.sqlite3"));
    EXPECT_TRUE(opened.has_value());
    if (!opened) return {};
    auto tasks = task_storage::current_task_projections(*opened);
    EXPECT_TRUE(tasks.has_value());
    return tasks.value_or(std::vector<cd::TaskProjection>{});
  }

  // Runs the day intent `change` makes of `task` as it stands, as another
  // device of the user would while the node holds the store; the task after.
  // The node may record meanwhile that a due time has passed, which moves the
  // task's revision: a change refused for that is made again of the task as
  // it stands then, as that device would. Fails the test when the change does
  // not succeed.
  std::optional<cd::TaskProjection> change_elsewhere(
      const contracts::TaskId& task,
      const std::function<cd::Intent(const cd::TaskProjection&)>& change) {
    auto opened = store::admission::open(dir_.file("kova.sqlite3"));
    EXPECT_TRUE(opened.has_value());
    if (!opened) return std::nullopt;
    store_.emplace(std::move(*opened));
    std::optional<contracts::Receipt> receipt;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::optional<cd::TaskProjection> current = task_projection(task);
      if (!current) break;
      const contracts::Intent intent{change(*current)};
      const auto context =
          host_effects::planning_context(intent.intent_id(), now(), host_effects::NoBinding{});
      HostEffects effects = HostEffects::assemble(*store_, NativeEffects{dir_.path()});
      const engine::OperationEngine engine(effects.store(), effects, effects, runtime_,
                                           host_core::services());
      const auto outcome =
          engine.dispatch_intent_with_origin(types::OperationOrigin::manual(), intent,
                                             context.for_domain(core::DayContext{task, kDay}));
      const auto* ended = outcome ? std::get_if<engine::TerminalOutcome>(&outcome->v) : nullptr;
      if (ended == nullptr) break;
      receipt = ended->receipt;
      if (!receipt->error ||
          receipt->error->code != contracts::OperationErrorCode::VersionConflict) {
        break;
      }
    }
    EXPECT_TRUE(receipt && receipt->outcome == contracts::ReceiptOutcome::Succeeded);
    std::optional<cd::TaskProjection> changed = task_projection(task);
    store_.reset();
    return changed;
  }

  std::vector<cd::TaskProjection> overdue_;
  std::optional<cd::TaskProjection> later_;
};

const cd::TaskProjection& by_title(const std::vector<cd::TaskProjection>& tasks,
                                   std::string_view title) {
  const auto found = std::ranges::find_if(
      tasks, [&](const cd::TaskProjection& task) { return task.title.str() == title; });
  EXPECT_NE(found, tasks.end()) << title;
  return *found;
}

TEST_F(OverdueTasksTest, TheOverdueTasksAreShownWithTheirNewTimeAndMovedThereOnTheUsersWord) {
  const Show review = typed("перенеси просроченные");
  EXPECT_EQ(review.view.name, "Перенести просроченные");
  EXPECT_EQ(review.view.line.text, "Перенесу так:");
  ASSERT_EQ(review.view.rows.size(), 2U);
  EXPECT_EQ(review.view.rows[0].title, "Оплатить счёт");
  EXPECT_EQ(review.view.rows[1].title, "Позвонить в банк");
  EXPECT_EQ(action_verbs(review.view), (std::vector<std::string>{"Перенести", "Задачи дня"}));
  // Nothing moves before the user says so.
  for (const cd::TaskProjection& task : overdue_) {
    EXPECT_EQ(by_title(stored(), task.title.str()).due_at, task.due_at);
  }

  const Show moved = act(review, "Перенести");
  EXPECT_EQ(moved.view.line.text, "Перенёс задач: 2 из 2.");
  EXPECT_EQ(moved.view.line.mark, wire::Mark::Done);
  ASSERT_EQ(moved.view.rows.size(), 2U);
  const std::vector<cd::TaskProjection> after = stored();
  const contracts::Timestamp now = host_effects::canonical_host_now();
  for (std::size_t i = 0; i < overdue_.size(); ++i) {
    SCOPED_TRACE(overdue_[i].title.str());
    EXPECT_EQ(moved.view.rows[i].title, overdue_[i].title.str());
    ASSERT_TRUE(moved.view.rows[i].status);
    EXPECT_EQ(moved.view.rows[i].status->text, "Перенесена");
    // Moved to the time the review showed, which has not come yet.
    const cd::TaskProjection& task = by_title(after, overdue_[i].title.str());
    ASSERT_TRUE(task.due_at);
    EXPECT_GT(*task.due_at, now);
    EXPECT_EQ(review.view.rows[i].detail, "на " + session::local_day_month_hm(*task.due_at));
    EXPECT_EQ(task.state, cd::TaskState::Open);
  }
  EXPECT_EQ(by_title(after, "Купить билеты").due_at, later_->due_at);
  EXPECT_EQ(by_title(after, "Сдать отчёт").state, cd::TaskState::Completed);

  // The same words again: nothing is overdue any more.
  const Show again = typed("перенеси просроченные");
  EXPECT_EQ(again.view.line.text, "Просроченных задач нет.");
  EXPECT_TRUE(again.view.actions.empty());
}

TEST_F(OverdueTasksTest, ATaskChangedAfterTheReviewIsLeftForTheNextMoveOrTheReviewAgain) {
  const Show review = typed("перенеси просроченные");
  ASSERT_EQ(review.view.rows.size(), 2U);
  // The first task's due changes elsewhere, still in the past.
  const cd::TaskProjection& first = overdue_[0];
  const auto past = contracts::Timestamp::from_parts(first.due_at->seconds() - 3600, 0).value();
  const auto set_past = [&](const cd::TaskProjection& task) {
    return cd::Intent{cd::SetTaskDueIntent{contracts::Uuid::new_v4(), task.task_id, task.day_id,
                                           task.task_revision, past}};
  };
  const auto moved_elsewhere = change_elsewhere(first.task_id, set_past);
  ASSERT_TRUE(moved_elsewhere);
  ASSERT_EQ(moved_elsewhere->due_at, past);

  const Show moved = act(review, "Перенести");
  EXPECT_EQ(moved.view.line.text, "Перенёс задач: 1 из 2.");
  EXPECT_EQ(moved.view.line.mark, wire::Mark::Unknown);
  ASSERT_EQ(moved.view.rows.size(), 2U);
  ASSERT_TRUE(moved.view.rows[0].status && moved.view.rows[1].status);
  EXPECT_EQ(moved.view.rows[0].status->text, "Не получилось");
  EXPECT_EQ(moved.view.rows[1].status->text, "Перенесена");
  EXPECT_EQ(by_title(stored(), first.title.str()).due_at, past);

  // What is overdue now is moved as the rule places it now.
  const Show rest = act(moved, "Перенести оставшиеся");
  EXPECT_EQ(rest.view.line.text, "Перенёс задач: 1 из 1.");
  ASSERT_EQ(rest.view.rows.size(), 1U);
  EXPECT_EQ(rest.view.rows[0].title, first.title.str());
  const cd::TaskProjection after = by_title(stored(), first.title.str());
  ASSERT_TRUE(after.due_at);
  EXPECT_GT(*after.due_at, host_effects::canonical_host_now());

  // A task removed after the review: the reviewed list is no longer the
  // user's, and nothing of it is moved.
  const auto overdue_again = change_elsewhere(after.task_id, set_past);
  ASSERT_TRUE(overdue_again);
  ASSERT_EQ(overdue_again->due_at, past);
  const Show listed = typed("перенеси просроченные");
  ASSERT_EQ(listed.view.rows.size(), 1U);
  const auto removed = change_elsewhere(after.task_id, [](const cd::TaskProjection& task) {
    return cd::Intent{cd::DeleteTaskIntent{contracts::Uuid::new_v4(), task.task_id, task.day_id,
                                           task.task_revision}};
  });
  // The removal took, and the node's store file holds it before the move.
  ASSERT_TRUE(removed && removed->removed_at);
  ASSERT_TRUE(by_title(stored(), first.title.str()).removed_at);
  const Show stale = act(listed, "Перенести");
  EXPECT_EQ(stale.view.line.text, "Задачи изменились после проверки. Ничего не перенёс.");
  EXPECT_EQ(stale.view.line.mark, wire::Mark::Failed);
  const Show again = act(stale, "Посмотреть заново");
  EXPECT_EQ(again.view.line.text, "Просроченных задач нет.");
}

// The task is found by its title in any case; the line names it as stored.
TEST_F(OverdueTasksTest, ACommandThatNamesATaskClosesItOrMovesItsDue) {
  struct Case {
    const char* typed;
    const char* line;
    wire::Mark mark;
  } cases[] = {
      {"закрой задачу купить билеты", "Отметил: Купить билеты.", wire::Mark::Done},
      {"закрой задачу купить билеты", "Задача «купить билеты» уже выполнена.", wire::Mark::Failed},
      {"закрой задачу полить цветы", "Задачи «полить цветы» нет.", wire::Mark::Failed},
      {"убери срок у задачи позвонить в банк", "Снял срок: Позвонить в банк.", wire::Mark::Done},
  };
  for (const Case& c : cases) {
    const Show shown = typed(c.typed);
    EXPECT_EQ(shown.view.line.text, c.line) << c.typed;
    EXPECT_EQ(shown.view.line.mark, c.mark) << c.typed;
  }
  EXPECT_EQ(by_title(stored(), "Купить билеты").state, cd::TaskState::Completed);
  EXPECT_FALSE(by_title(stored(), "Позвонить в банк").due_at);

  const Show moved = typed("перенеси задачу Оплатить счёт на завтра в 12");
  const cd::TaskProjection after = by_title(stored(), "Оплатить счёт");
  ASSERT_TRUE(after.due_at);
  EXPECT_GT(*after.due_at, host_effects::canonical_host_now());
  const std::string due =
      tasks::copy::due(session::local_date(*after.due_at),
                       session::local_date(host_effects::canonical_host_now()), "12:00");
  EXPECT_EQ(moved.view.line.text, "Перенёс: Оплатить счёт — " + due + ".");
  EXPECT_EQ(moved.view.line.mark, wire::Mark::Done);
  EXPECT_EQ(after.state, cd::TaskState::Open);
}

// A day said without a clock time moves the task to that day at its own
// time of day; a clock time said with the day, or a task without a due,
// takes the time the command gives.
TEST_F(OverdueTasksTest, MovingATaskToADayKeepsItsTimeOfDay) {
  const contracts::Timestamp now = host_effects::canonical_host_now();
  const contracts::CivilDate today = session::local_date(now);
  const auto on = [&](std::int64_t days) {
    return contracts::CivilDate::from_days_since_epoch(today.days_since_epoch() + days).value();
  };
  const auto at = [&](std::int64_t days, int hour, int minute) {
    const std::int64_t wall = on(days).days_since_epoch() * 86400 + hour * 3600 + minute * 60;
    return resolve_local_wall_time(SystemZone{}, wall, 0).value();
  };
  // 1970-01-01 was a Thursday; the next Friday is one to seven days ahead.
  const std::int64_t weekday = ((today.days_since_epoch() + 3) % 7 + 7) % 7;  // 0 Monday
  const std::int64_t to_friday = (4 - weekday + 7) % 7 == 0 ? 7 : (4 - weekday + 7) % 7;
  const cd::TaskProjection& overdue = overdue_[1];  // a day ago, at this time of day
  struct Case {
    const char* title;
    std::optional<contracts::Timestamp> due;
    const char* typed;
    contracts::CivilDate day;
    std::string time;  // local, "HH:MM"
  } cases[] = {
      {"Сдать смету", at(0, 15, 0), "перенеси задачу сдать смету на послезавтра", on(2), "15:00"},
      {"Полить цветы", at(0, 15, 0), "перенеси задачу полить цветы на послезавтра в 9", on(2),
       "09:00"},
      {"Купить краску", std::nullopt, "перенеси задачу купить краску на завтра", on(1), "00:00"},
      {"Забрать посылку", at(0, 0, 0), "перенеси задачу забрать посылку на завтра", on(1), "00:00"},
      {"Позвонить в банк", overdue.due_at, "перенеси задачу позвонить в банк на завтра", on(1),
       session::local_time_hm(*overdue.due_at)},
      {"Вынести мусор", at(0, 18, 30), "перенеси задачу вынести мусор на пятницу", on(to_friday),
       "18:30"},
      {"Заказать пиццу", at(0, 18, 30), "перенеси задачу заказать пиццу в пятницу", on(to_friday),
       "18:30"},
  };
  // The new tasks go into the store file the node holds, as another device
  // of the user would put them there.
  auto opened = store::admission::open(dir_.file("kova.sqlite3"));
  ASSERT_TRUE(opened.has_value());
  store_.emplace(std::move(*opened));
  for (const Case& c : cases) {
    if (c.title != overdue.title.str()) (void)task(c.title, c.due);
  }
  store_.reset();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const Show moved = typed(c.typed);
    const cd::TaskProjection after = by_title(stored(), c.title);
    ASSERT_TRUE(after.due_at);
    EXPECT_EQ(session::local_date(*after.due_at), c.day);
    EXPECT_EQ(session::local_time_hm(*after.due_at), c.time);
    if (c.due) {
      EXPECT_EQ(after.due_at->seconds() % 60, c.due->seconds() % 60);
    }
    const std::string due = tasks::copy::due(c.day, today, c.time);
    EXPECT_EQ(moved.view.line.text, "Перенёс: " + std::string(c.title) + " — " + due + ".");
  }
}

}  // namespace
}  // namespace kova::node_host::testing
