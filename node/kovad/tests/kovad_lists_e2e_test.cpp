// Household lists end to end: the real kovad on a temporary data folder
// creates a list, adds items, checks one by its line, answers two checks
// sent from one shown list with the conflict line and the fresh list, sets
// a reminder from an item as a day task, and keeps all of it across a
// restart.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/store/admission.h"
#include "kova/task_storage/current_tasks.h"
#include "kova/wire/message.h"
#include "kovad_screens.h"

namespace kova::daemon::testing {
namespace {

using namespace std::chrono_literals;
using Show = wire::Event::Show;
using wire::testing::envelope;
using wire::testing::frame_bytes;

class KovadLists : public KovadScreens {
 protected:
  void SetUp() override { past_first_run(); }

  void start_kovad() {
    ASSERT_NO_FATAL_FAILURE(start(kKovad, {"TZ=Europe/Moscow"}));
    client_.emplace(live(0));
  }

  Show add(const Show& list, std::string item) {
    fill(list, "list.item.", std::move(item));
    return act(act(list, "Добавить"), "Добавить");
  }

};

TEST_F(KovadLists, AListIsKeptWithItsChecksConflictAndReminderAcrossARestart) {
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  client_->send(5, say("Списки"));
  const Show none = shown();
  EXPECT_EQ(none.view.line.text, "Списков пока нет.");
  const Show form = act(none, "Создать список");
  EXPECT_EQ(form.view.name, "Создать список");
  fill(form, "list.name.", "покупки");
  const Show created = act(act(form, "Проверить"), "Сохранить");
  EXPECT_EQ(created.view.line, (wire::Line{"Создал список.", wire::Mark::Done}));

  const Show empty = act(created, "покупки");
  EXPECT_EQ(empty.view.line.text, "Список пуст.");
  EXPECT_TRUE(empty.view.rows.empty());
  const Show one = add(empty, "молоко");
  EXPECT_EQ(one.view.line, (wire::Line{"Добавил пункт.", wire::Mark::Done}));
  const Show two = add(one, "хлеб");
  ASSERT_EQ(two.view.rows.size(), 2U);

  // The second item's check, by its line.
  ASSERT_TRUE(two.view.rows[1].check);
  client_->send(++request_, act_request(two, two.view.rows[1].check->action.checked().value()));
  const Show checked = shown();
  EXPECT_EQ(checked.view.line, (wire::Line{"Отметил пункт.", wire::Mark::Done}));
  ASSERT_EQ(checked.view.rows.size(), 2U);
  ASSERT_TRUE(checked.view.rows[1].check);
  EXPECT_TRUE(checked.view.rows[1].check->done);

  // Both checks of that screen at once: the second is written against the
  // version the first replaced.
  ASSERT_TRUE(checked.view.rows[0].check);
  const std::uint64_t first = ++request_;
  const std::uint64_t second = ++request_;
  client_->send_raw(
      frame_bytes(envelope(
          first, act_request(checked, checked.view.rows[0].check->action.checked().value()))) +
      frame_bytes(envelope(
          second, act_request(checked, checked.view.rows[1].check->action.checked().value()))));
  std::optional<Show> conflict;
  for (int i = 0; i < 4 && !conflict; ++i) {
    auto next = next_show();
    ASSERT_TRUE(next);
    if (next->view.line.text == "Есть другая версия. Открою свежий список.") conflict = next;
  }
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->view.line.mark, wire::Mark::Failed);
  EXPECT_EQ(conflict->view.name, "покупки");
  ASSERT_EQ(conflict->view.rows.size(), 2U);
  EXPECT_TRUE(conflict->view.rows[0].check->done);
  EXPECT_TRUE(conflict->view.rows[1].check->done);

  // A reminder from the first item.
  const Show item = act(*conflict, "молоко");
  EXPECT_EQ(item.view.line.text, "Пункт отмечен.");
  fill(item, "list.remind.time.", "01.06.2030 10:00");
  fill(item, "list.remind.repeat.", "еженедельно");
  const Show review = act(item, "Проверить");
  EXPECT_EQ(review.view.line.text, "Поставить напоминание?");
  const Show set = act(review, "Поставить");
  EXPECT_EQ(set.view.line, (wire::Line{"Напомню 01.06.2030 10:00.", wire::Mark::Done}));
  EXPECT_EQ(quit_daemon(), 0);

  // After a restart the list and its checks are read back.
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  client_->send(5, say("Списки"));
  const Show again = shown();
  ASSERT_EQ(again.view.rows.size(), 1U);
  EXPECT_EQ(again.view.rows[0].meta, "2 пункта");
  const Show list = act(again, "покупки");
  ASSERT_EQ(list.view.rows.size(), 2U);
  EXPECT_EQ(list.view.rows[0].title, "молоко");
  EXPECT_EQ(list.view.rows[1].title, "хлеб");
  EXPECT_TRUE(list.view.rows[0].check && list.view.rows[0].check->done);
  EXPECT_EQ(quit_daemon(), 0);

  // The reminder is one weekly day task due at 10:00 Moscow time.
  auto store = store::admission::open(store_path().string());
  ASSERT_TRUE(store.has_value());
  auto tasks = task_storage::current_task_projections(*store);
  ASSERT_TRUE(tasks.has_value());
  ASSERT_EQ(tasks->size(), 1U);
  EXPECT_EQ((*tasks)[0].title.str(), "молоко");
  EXPECT_EQ(contracts::format_date((*tasks)[0].day_id), "2030-06-01");
  ASSERT_TRUE((*tasks)[0].due_at);
  EXPECT_EQ((*tasks)[0].due_at->seconds(), 1906527600);
  EXPECT_EQ((*tasks)[0].recurrence, contracts::day::TaskRecurrence::Weekly);
}

}  // namespace
}  // namespace kova::daemon::testing
