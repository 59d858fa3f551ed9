// The household lists through a real scene host and node: a list created,
// items added and checked by their line, a change made elsewhere answered
// with the conflict line, and a reminder set from an item as a day task.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "kova/local_domains/notes.h"
#include "kova/node_host/local_reads.h"
#include "kova/place_lists/place.h"
#include "kova/types/origin.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace lists_place_test {

namespace km = contracts::knowledge_memory;
using place_lists::ListsPlace;

// A test passes each Show a helper returns on to its next act, so a step works on the screen the
// step before it ended on. The place and the store are asked again on each call, because drafts
// and notes change between steps.
class ListsPlaceTest : public NodeScreensTest {
 protected:
  // A name the node has no place for and a place of another class both leave the cast null. The
  // throw then ends the test here, where a null reference would fail somewhere less clear.
  [[nodiscard]] ListsPlace& lists() const {
    auto* place = dynamic_cast<ListsPlace*>(node_->find_place(place_lists::kPlaceName));
    if (place == nullptr) throw std::runtime_error("no lists place");
    return *place;
  }

  // The chooser, read afresh.
  Show chooser() {
    // The step is dispatched directly and not by a button, so the chooser opens from whatever
    // screen is showing. The check is an EXPECT because a gtest ASSERT cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(node_->dispatch_session_action(
        place_lists::list_step(place_lists::list_steps::OpenLists{})));
    return settled();
  }

  // Adds `item` on the list screen `on`; the screen after the save.
  Show add(const Show& on, const std::string& item) {
    // The field name carries the id of the add draft, so `on` must be a list screen whose draft is
    // already open. The id is looked up on every call, which lets two additions in a row each fill
    // the draft of their own moment.
    EXPECT_TRUE(fill("list.item." + lists().add_draft()->id.to_string(), item));
    const Show review = act(on, "Добавить");
    EXPECT_EQ(review.view.line.text, "Добавить пункт в список?");
    return act(review, "Добавить");
  }

  // The note of the list named `name`, as the store holds it now.
  km::NoteProjection stored_list(std::string_view name) {
    // Only the title tells a list from other notes: the list "покупки" is the note "Список:
    // покупки". The first match is returned as a copy, so it stays usable after the page is gone,
    // and a failed read throws from value().
    auto page = local_domains::Notes(*node_->host().store()).read({});
    for (const auto& note : page.value().notes) {
      if (note.title.str() == "Список: " + std::string(name)) return note;
    }
    throw std::runtime_error("no such list");
  }
};

TEST_F(ListsPlaceTest, AListIsCreatedFilledCheckedAndAStaleVersionIsAnsweredFresh) {
  const Show empty = chooser();
  EXPECT_EQ(empty.view.line.text, "Списков пока нет.");
  const Show form = act(empty, "Создать список");
  ASSERT_TRUE(lists().name_draft());
  // The blanks around the name are typed on purpose: the review must show "покупки" without them,
  // and later steps find the row and the note by that trimmed name.
  ASSERT_TRUE(fill("list.name." + lists().name_draft()->id.to_string(), "  покупки "));
  const Show review = act(form, "Проверить");
  EXPECT_EQ(review.view.name, "покупки");
  const Show created = act(review, "Сохранить");
  EXPECT_EQ(created.view.line, (wire::Line{"Создал список.", wire::Mark::Done}));
  ASSERT_EQ(created.view.rows.size(), 1U);

  const Show list = act(created, "покупки");
  EXPECT_EQ(list.view.line.text, "Список пуст.");
  EXPECT_TRUE(list.view.rows.empty());
  const Show one = add(list, "молоко");
  EXPECT_EQ(one.view.line, (wire::Line{"Добавил пункт.", wire::Mark::Done}));
  const Show two = add(one, "хлеб");
  ASSERT_EQ(two.view.rows.size(), 2U);
  // The body holds one "- [ ] " line per item in the order they were added, joined by a newline
  // with none at the end.
  EXPECT_EQ(stored_list("покупки").body.str(), "- [ ] молоко\n- [ ] хлеб");

  // The second row's check, by its line.
  ASSERT_TRUE(two.view.rows[1].check);
  // A row's check has no label to act on, so the request is built by hand from the row's own
  // action and the version of the screen that showed it.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = two.view.rows[1].check->action.checked().value(), .version = two.version}}));
  const Show checked = settled();
  EXPECT_EQ(checked.view.line, (wire::Line{"Отметил пункт.", wire::Mark::Done}));
  ASSERT_TRUE(checked.view.rows[1].check);
  EXPECT_TRUE(checked.view.rows[1].check->done);
  // Only the mark of the second line turns from "[ ]" to "[x]"; the first line and the order stay
  // as they were.
  EXPECT_EQ(stored_list("покупки").body.str(), "- [ ] молоко\n- [x] хлеб");

  // The list changes elsewhere while the addition waits on its decision.
  ASSERT_TRUE(fill("list.item." + lists().add_draft()->id.to_string(), "сыр"));
  // This first press only opens the review, so nothing of "сыр" is stored yet and the note can
  // still change underneath it.
  const Show waiting = act(checked, "Добавить");
  // The note is read just before the outside change so that its version is the current one and the
  // update is accepted. That update moves the note past the version the waiting addition was
  // prepared on.
  const km::NoteProjection before = stored_list("покупки");
  ASSERT_TRUE(local_domains::Notes(*node_->host().store())
                  .submit(km::Intent{km::UpdateNoteIntent{
                              .intent_id = contracts::Uuid::new_v4(),
                              .note_id = before.note_id,
                              .expected_version = before.version,
                              .title = before.title,
                              .body = *km::MemoryText::try_new("- [ ] молоко\n- [ ] кефир")}},
                          types::OperationOrigin::manual())
                  .has_value());
  const Show fresh = act(waiting, "Добавить");
  EXPECT_EQ(fresh.view.line,
            (wire::Line{"Есть другая версия. Открою свежий список.", wire::Mark::Failed}));
  ASSERT_EQ(fresh.view.rows.size(), 2U);
  EXPECT_EQ(fresh.view.rows[1].title, "кефир");
  // The stored body is exactly what the other change wrote: "сыр" was neither appended nor merged
  // in, and the checked "хлеб" did not come back.
  EXPECT_EQ(stored_list("покупки").body.str(), "- [ ] молоко\n- [ ] кефир");
}

TEST_F(ListsPlaceTest, AReminderFromAnItemIsOneDayTaskHoweverOftenItIsSent) {
  // The lambda is called on the spot, so only the final screen stays in scope and `form` cannot be
  // used by mistake later.
  const Show created = [&] {
    const Show form = act(chooser(), "Создать список");
    EXPECT_TRUE(fill("list.name." + lists().name_draft()->id.to_string(), "дела"));
    return act(act(form, "Проверить"), "Сохранить");
  }();
  const Show list = add(act(created, "дела"), "позвонить в банк");
  const Show item = act(list, "позвонить в банк");
  EXPECT_EQ(item.view.name, "позвонить в банк");
  EXPECT_EQ(item.view.line.text, "");
  ASSERT_TRUE(lists().remind_draft());
  const std::string id = lists().remind_draft()->draft.id.to_string();
  ASSERT_TRUE(fill("list.remind.time." + id, "01.06.2030 10:00"));

  // Without a readable repeat the form comes back as typed.
  ASSERT_TRUE(fill("list.remind.repeat." + id, "иногда"));
  const Show refused = act(item, "Проверить");
  EXPECT_EQ(refused.view.line.text, "Нужно время напоминания и допустимый пункт.");
  const Show back = act(refused, "Вернуться");
  // The refusal concerned the repeat alone, yet the time typed earlier must survive it, so the
  // user has one field to correct and not two.
  EXPECT_EQ(lists().remind_draft()->draft.time, "01.06.2030 10:00");
  // The draft's id is asked for again and not taken from `id`, so this fill does not depend on the
  // draft keeping its id across the refusal.
  ASSERT_TRUE(
      fill("list.remind.repeat." + lists().remind_draft()->draft.id.to_string(), "Ежедневно"));
  const Show review = act(back, "Проверить");
  EXPECT_EQ(review.view.line.text, "Поставить напоминание?");
  ASSERT_TRUE(review.view.body);
  EXPECT_EQ(std::get<types::Change>(review.view.body->v).after, "Напомню 01.06.2030 10:00.");
  EXPECT_EQ(std::get<types::Change>(review.view.body->v).note, "Повтор: ежедневно");

  // The request behind "Поставить", sent twice as "Повторить" would.
  const auto taken = node_->screen_offers().take(review.view.actions[0].id.value());
  // The action is kept in `taken`, so both dispatches below carry the very same request. Going
  // through the form again would make a new request and would not show what a repeated one does.
  ASSERT_TRUE(taken);
  ASSERT_TRUE(node_->dispatch_session_action(*taken));
  const Show set = settled();
  EXPECT_EQ(set.view.line, (wire::Line{"Напомню 01.06.2030 10:00.", wire::Mark::Done}));
  // The repeat has to be accepted and end as done, just like the first; that it added nothing is
  // shown by the task count below.
  ASSERT_TRUE(node_->dispatch_session_action(*taken));
  EXPECT_EQ(settled().view.line.mark, wire::Mark::Done);

  // Both `step` and `request` point into `taken`, which therefore has to outlive them.
  const auto* step =
      std::get_if<session::action::PlaceStep>(&*taken)->get<place_lists::ListAction>();
  const auto& request = std::get<place_lists::list_steps::SetReminder>(*step).request;
  const TaskRead tasks = read_tasks(*node_->host().store());
  ASSERT_TRUE(tasks.has_value());
  ASSERT_EQ(tasks->size(), 1U);
  // The task's id is worked out from the request alone, so the same request sent twice names the
  // same task. That is why one task is expected after two sends.
  EXPECT_EQ((*tasks)[0].task_id.uuid(), place_lists::reminder_task_id(request));
  EXPECT_EQ((*tasks)[0].title.str(), "позвонить в банк");
  EXPECT_EQ((*tasks)[0].recurrence, contracts::day::TaskRecurrence::Daily);
}

}  // namespace lists_place_test
}  // namespace kova::node_host::testing
