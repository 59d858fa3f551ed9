// The task and day screens' buttons: each kind offers the session action that
// performs its step, with its data.
#include "kova/session/screen_action.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kova/session/offers.h"
#include "kova/session/task_intake.h"

namespace kova::session {
namespace screen_action_test {

namespace cd = contracts::day;
using contracts::Timestamp;

// Checks how screen buttons become session actions, and how those actions survive being offered
// and taken back. Kinds without data go through to_session_action and are compared with a
// hand-written table. Kinds with data are offered through offer_screen_action, once into an Offers
// object and once into a plain offer function, and must come back equal to what went in. A final
// test puts both sorts of button on one Offers and takes them by id. The fixed time here feeds the
// task builder and the intake call, so no result depends on the clock.
const Timestamp kNow = *Timestamp::from_parts(1'780'000'000, 0);

// Builds an open task with no due time at revision 2. The id is random on each call, so two tasks
// with the same title still compare unequal; a test has to keep one task and reuse it. The title
// must be one that try_new accepts, because the result is dereferenced unchecked.
cd::TaskProjection task(std::string title) {
  return cd::TaskProjection{.task_id = contracts::TaskId{contracts::Uuid::new_v4()},
                            .day_id = *contracts::CivilDate::from_ymd(2026, 5, 28),
                            .title = *cd::TaskTitle::try_new(std::move(title)),
                            .due_at = std::nullopt,
                            .state = cd::TaskState::Open,
                            .task_revision = 2,
                            .created_at = kNow,
                            .updated_at = kNow,
                            .completed_at = std::nullopt,
                            .due_fired_at = std::nullopt,
                            .recurrence = std::nullopt,
                            .project_id = std::nullopt,
                            .removed_at = std::nullopt};
}

// The typed title differs from the saved one, so a draft that lost its edit would not compare
// equal to this one.
TaskEditorDraft draft(const cd::TaskProjection& saved) {
  return TaskEditorDraft{.task = saved,
                         .title_text = "Хлеб и молоко",
                         .due_text = "",
                         .draft_id = contracts::Uuid::new_v4()};
}

TEST(ScreenAction, EveryKindBecomesTheSessionActionOfItsStep) {
  // Four kinds share this result: showing, checking and refreshing the day, and cancelling an
  // edit, all lead back to the day place.
  const SessionAction day = action::Home{.place = wire::Place::Day};
  const std::vector<std::pair<ScreenAction, SessionAction>> cases = {
      {screen_action::ShowDay{}, day},
      {screen_action::CheckDay{}, day},
      {screen_action::CancelEdit{}, day},
      {screen_action::RefreshDay{}, day},
      {screen_action::ShowTalk{}, action::Home{.place = wire::Place::Talk}},
      {screen_action::OpenCalendar{}, action::OpenCalendar{}},
      {screen_action::ReviewEdit{}, action::ReviewTask{}},
  };
  // Ties the table to the variant: a kind added to ScreenAction without a row here stops the test
  // before the loop.
  ASSERT_EQ(cases.size(), std::variant_size_v<ScreenAction::variant>);
  for (const auto& [screen, expected] : cases) {
    SCOPED_TRACE(screen.index());
    EXPECT_EQ(to_session_action(screen), expected);
  }
}

// The kinds with data are offered as they are: taking the button gives the
// same action, its data whole, through either way of offering it.
TEST(ScreenAction, EveryKindWithDataIsOfferedWithItsData) {
  const cd::TaskProjection bread = task("Хлеб");
  const contracts::Uuid edit = contracts::Uuid::new_v4();
  const TaskEditorDraft changed = draft(bread);
  const TaskSave save{.task = bread,
                      .title = *cd::TaskTitle::try_new("Хлеб и молоко"),
                      .due_at = std::nullopt,
                      .request_id = contracts::Uuid::new_v4()};
  auto intake = task_intake("Купить хлеб", std::nullopt, std::nullopt, kNow);
  // std::get below throws if the intake gave another alternative, so the test stops here first.
  ASSERT_TRUE(std::holds_alternative<TaskCreation>(intake));
  const TaskCreation creation = std::get<TaskCreation>(intake);
  // Revision, day and title repeat what task() put into bread, so the reference names that same
  // task.
  const TaskRef ref{.task_id = bread.task_id, .revision = 2, .day = bread.day_id, .title = "Хлеб"};

  const std::vector<SessionAction> cases = {
      screen_action::OpenTask{.task = bread, .edit = edit},
      screen_action::ToggleTask{.task = bread},
      screen_action::EditTask{.draft = changed},
      screen_action::SaveTask{.save = save, .draft = changed},
      screen_action::CreateTask{.creation = creation},
      screen_action::CreateFromText{.text = "Позвонить маме"},
      screen_action::DeleteTask{.task = ref, .request = contracts::Uuid::new_v4()},
  };
  for (const SessionAction& kind : cases) {
    SCOPED_TRACE(kind.index());
    // A new Offers for each kind, so an id can only lead to the action offered in this round.
    session::Offers offers;
    const wire::Action direct = offer_screen_action(offers, kind, "Открыть", wire::Role::Primary);
    EXPECT_EQ(offers.take(direct.id.value()), kind);

    std::vector<SessionAction> offered;
    // The id is built after the push, so the first action gets "o1", not "o0". The list is
    // captured by reference and must outlive the function.
    const OfferAction offer = [&offered](SessionAction action) {
      offered.push_back(std::move(action));
      return *types::ActionId::try_from("o" + std::to_string(offered.size()));
    };
    // Uses another role than the direct offer above, so a role fixed inside the function would
    // show.
    const wire::Action through = offer_screen_action(offer, kind, "Открыть", wire::Role::Quiet);
    EXPECT_EQ(through.id.value(), "o1");
    EXPECT_EQ(through.role, wire::Role::Quiet);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered.front(), kind);
  }
}

TEST(ScreenAction, TwoButtonsOfOneScreenCarryOutTheirOwnSteps) {
  session::Offers offers;
  offers.clear();
  const cd::TaskProjection bread = task("Хлеб");
  const wire::Action save = offer_screen_action(offers, screen_action::ToggleTask{.task = bread},
                                                "Готово", wire::Role::Primary);
  const wire::Action cancel =
      offer_screen_action(offers, screen_action::CancelEdit{}, "Отменить", wire::Role::Quiet);
  EXPECT_EQ(save.id.value(), "o1");
  EXPECT_EQ(save.verb, "Готово");
  EXPECT_EQ(save.role, wire::Role::Primary);
  EXPECT_EQ(cancel.id.value(), "o2");
  EXPECT_EQ(cancel.verb, "Отменить");
  EXPECT_EQ(cancel.role, wire::Role::Quiet);

  // Taken in the opposite order to the offers, so the id decides what comes back and not the
  // position. The cancel button returns as the day action it was converted to, while the toggle
  // keeps its task.
  EXPECT_EQ(offers.take(cancel.id.value()), SessionAction{action::Home{.place = wire::Place::Day}});
  EXPECT_EQ(offers.take(save.id.value()), SessionAction{action::ToggleTask{.task = bread}});
  // Taking an offer removes it: two were made and two taken, so none is left.
  EXPECT_EQ(offers.size(), 0u);
}

}  // namespace screen_action_test
}  // namespace kova::session
