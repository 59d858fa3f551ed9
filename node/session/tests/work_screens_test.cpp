// The work screens built from what the work jobs returned: the list, the
// goal form, the decision before a change and the outcome of a change.
#include "kova/session/work_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session_test_support.h"

namespace kova::session {
namespace work_screens_test {

namespace c = kova::contracts;
namespace w = kova::contracts::work;
using testing::Offered;

c::Uuid uuid(const char* text) {
  return *c::Uuid::parse_canonical(text);
}

w::WorkText text(std::string value) {
  return *w::WorkText::try_new(std::move(value));
}

w::Goal goal(std::string description) {
  return w::Goal{
      text(description),
      std::nullopt,
      {},
      {w::Criterion{0, text(description), w::CriterionVerification{w::OwnerVerifies{}}}}};
}

w::Work work(std::string description, w::WorkState state) {
  return w::Work{c::WorkId{uuid("11111111-0000-4000-8000-000000000001")},
                 1,
                 goal(std::move(description)),
                 state,
                 {},
                 {},
                 false};
}

template <std::size_t Kind, class... Payload>
w::Change change(Payload... payload) {
  return w::Change{decltype(w::Change::v){std::in_place_index<Kind>, payload...}};
}

const WorkConfirmation kConfirmation{uuid("cccccccc-0000-4000-8000-000000000001"),
                                     uuid("aaaaaaaa-0000-4000-8000-000000000002")};

wire::Action button(std::size_t n, std::string verb, wire::Role role) {
  return wire::Action{*types::ActionId::try_from("o" + std::to_string(n)), std::move(verb), role};
}

SessionAction work_offer(WorkAction action) {
  return action::Work{std::move(action)};
}

TEST(WorkScreens, TheListShowsEveryWorkAndAlwaysOffersANewOne) {
  Offered offered;
  const wire::NodeView empty = work_list_view(std::vector<w::Work>{}, offered.fn());
  EXPECT_EQ(empty.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(empty.name, "Работы");
  EXPECT_EQ(empty.line, (wire::Line{"Пусто", wire::Mark::None}));
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_EQ(empty.actions, std::vector{button(1, "Начать работу", wire::Role::Primary)});
  EXPECT_EQ(offered.actions, std::vector{work_offer(work_action::NewWork{})});

  Offered two;
  const std::vector<w::Work> works = {work("  Отпуск\nдетали", w::WorkState::Paused),
                                      work(std::string(81, 'a'), w::WorkState::Active)};
  const wire::NodeView list = work_list_view(works, two.fn());
  EXPECT_EQ(list.line, (wire::Line{"Работа, которую веду.", wire::Mark::None}));
  ASSERT_EQ(list.rows.size(), 2U);
  EXPECT_EQ(list.rows[0].title, "Отпуск");
  EXPECT_EQ(list.rows[0].meta, "Приостановлено");
  EXPECT_EQ(list.rows[0].detail, std::nullopt);
  EXPECT_EQ(list.rows[1].meta, "Идёт");
  EXPECT_EQ(list.rows[1].title, std::string(80, 'a') + "…");
  EXPECT_EQ(two.actions, (std::vector{work_offer(work_action::OpenWork{works[0]}),
                                      work_offer(work_action::OpenWork{works[1]}),
                                      work_offer(work_action::NewWork{})}));

  Offered failed;
  const wire::NodeView error = work_list_view(std::unexpected(WorkReadFailed{}), failed.fn());
  EXPECT_EQ(error.kind, wire::NodeView::Kind::Ack);
  EXPECT_EQ(error.line, (wire::Line{"Работы прочитать не удалось.", wire::Mark::Failed}));
  EXPECT_EQ(error.actions, std::vector{button(1, "Повторить", wire::Role::Primary)});
  EXPECT_EQ(failed.actions, std::vector{work_offer(work_action::ListWorks{})});
}

TEST(WorkScreens, TheGoalFormNamesItsFieldAfterTheDraft) {
  Offered offered;
  const work::presentation::draft::Draft draft{"Выучить",
                                               uuid("0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b")};
  const wire::NodeView form = work_goal_form_view(draft, offered.fn(), kWorkGoalPromptLine);
  EXPECT_EQ(form.kind, wire::NodeView::Kind::Setup);
  EXPECT_EQ(form.name, "Цель");
  EXPECT_EQ(form.line, (wire::Line{"Какая цель работы?", wire::Mark::None}));
  ASSERT_TRUE(form.body.has_value());
  const auto& fields = std::get<std::vector<types::Field>>(form.body->v);
  ASSERT_EQ(fields.size(), 1U);
  EXPECT_EQ(fields[0].id.value(), "work.goal.0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b");
  EXPECT_EQ(fields[0].value, "Выучить");
  EXPECT_TRUE(fields[0].multiline);
  EXPECT_FALSE(fields[0].secret);
  EXPECT_EQ(form.actions, std::vector{button(1, "Начать работу", wire::Role::Primary)});
  EXPECT_EQ(offered.actions, std::vector{work_offer(work_action::StartWork{})});
}

TEST(WorkScreens, EachChangeIsAskedWithWhatTheWorkBecomes) {
  struct Case {
    const char* name;
    std::size_t state;
    w::Change change;
    std::string after;
    std::string line;
    std::string verb;
  };
  const w::WorkRef link{decltype(w::WorkRef::v){std::in_place_index<3>,
                                                uuid("22222222-0000-4000-8000-000000000001")}};
  const Case cases[] = {
      {"create", 0, change<0>(w::Change::WithGoal{goal("Новая цель\nещё")}), "Новая цель",
       "Начну работу по этой цели.", "Начать работу"},
      {"revise", 2, change<1>(w::Change::WithGoal{goal(" Другая ")}), "Другая",
       "Внесу это изменение в работу.", "Подтвердить"},
      {"pause", 0, change<4>(w::Bare{}), "Приостановлено",
       "Приостановлю работу. Вернуть можно в любой момент.", "Приостановить"},
      {"resume", 1, change<5>(w::Bare{}), "Идёт", "Работа продолжится с того же места.",
       "Возобновить"},
      {"link", 2, change<2>(w::Change::WithReference{link}), "Ждёт проверки",
       "Внесу это изменение в работу.", "Подтвердить"},
      {"clear history", 3, change<8>(w::Bare{}), "Завершено", "Внесу это изменение в работу.",
       "Подтвердить"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Offered offered;
    const wire::NodeView view =
        work_change_decision_view(test.state, test.change, "Отпуск", kConfirmation, offered.fn());
    EXPECT_EQ(view.kind, wire::NodeView::Kind::Decision);
    EXPECT_EQ(view.caption, "Отпуск");
    EXPECT_EQ(view.name, "Работа");
    EXPECT_EQ(view.line, (wire::Line{test.line, wire::Mark::None}));
    EXPECT_EQ(view.body, (types::Body{types::Change{std::string(work_state_label(test.state)),
                                                    test.after, std::nullopt}}));
    EXPECT_EQ(view.actions, (std::vector{button(1, test.verb, wire::Role::Primary),
                                         button(2, "Отменить", wire::Role::Quiet)}));
    EXPECT_EQ(offered.actions,
              (std::vector{work_offer(work_action::DecideWorkChange{true, kConfirmation}),
                           work_offer(work_action::DecideWorkChange{false, kConfirmation})}));
  }
}

c::Timestamp at(std::int64_t seconds) {
  return *c::Timestamp::from_parts(1'780'000'000 + seconds, 0);
}

c::OperationStatusProjection pending(c::ConfirmationStatus status) {
  const c::ConfirmationDescriptor descriptor{kConfirmation.confirmation_id,
                                             kConfirmation.operation_id,
                                             uuid("aaaaaaaa-0000-4000-8000-000000000003"),
                                             c::Capability::WorkChange,
                                             c::RiskClass::LocalReversible,
                                             at(0),
                                             at(600),
                                             c::ConfirmationPrompt::ApprovePlannedOperation};
  c::RequestBinding::Bytes bytes{};
  bytes[0] = 1;
  return c::OperationStatusProjection{c::PendingOperation{
      uuid("aaaaaaaa-0000-4000-8000-000000000001"), kConfirmation.operation_id,
      uuid("aaaaaaaa-0000-4000-8000-000000000003"), uuid("aaaaaaaa-0000-4000-8000-000000000004"),
      c::RequestBinding(bytes), c::Capability::WorkChange, c::OperationState::AwaitingConfirmation,
      c::ConfirmationProjection{descriptor, status}}};
}

c::OperationStatusProjection terminal(c::ReceiptOutcome outcome) {
  c::TerminalOperation ended;
  ended.receipt.outcome = outcome;
  return c::OperationStatusProjection{ended};
}

TEST(WorkScreens, TheOutcomeOfAChangeFollowsItsStatus) {
  const w::Change pause = change<4>(w::Bare{});
  struct Case {
    const char* name;
    c::OperationStatusProjection status;
    c::Timestamp now;
    wire::NodeView::Kind kind;
    wire::Line line;
    std::size_t actions;
  };
  const Case cases[] = {
      {"awaiting and answerable",
       pending(c::ConfirmationStatus::Awaiting),
       at(599),
       wire::NodeView::Kind::Decision,
       {"Приостановлю работу. Вернуть можно в любой момент.", wire::Mark::None},
       2},
      {"a lapsed confirmation",
       pending(c::ConfirmationStatus::Awaiting),
       at(600),
       wire::NodeView::Kind::Ack,
       {"Продолжить работу сейчас не могу.", wire::Mark::Unknown},
       0},
      {"succeeded",
       terminal(c::ReceiptOutcome::Succeeded),
       at(1),
       wire::NodeView::Kind::Ack,
       {"Работа идёт.", wire::Mark::Done},
       0},
      {"failed",
       terminal(c::ReceiptOutcome::Failed),
       at(1),
       wire::NodeView::Kind::Ack,
       {"Не получилось. Повторите после проверки.", wire::Mark::Failed},
       1},
      {"unknown",
       terminal(c::ReceiptOutcome::Unknown),
       at(1),
       wire::NodeView::Kind::Ack,
       {"Продолжить работу сейчас не могу.", wire::Mark::Unknown},
       0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Offered offered;
    const wire::NodeView view =
        work_change_outcome_view(test.status, pause, "Отпуск", 0, test.now, offered.fn());
    EXPECT_EQ(view.kind, test.kind);
    EXPECT_EQ(view.line, test.line);
    EXPECT_EQ(view.actions.size(), test.actions);
  }
  Offered offered;
  (void)work_change_outcome_view(pending(c::ConfirmationStatus::Awaiting), pause, "Отпуск", 0,
                                 at(1), offered.fn());
  EXPECT_EQ(offered.actions.back(),
            work_offer(work_action::DecideWorkChange{false, kConfirmation}));
}

TEST(WorkScreens, AnItemOffersWhatItsStateAllows) {
  const c::Uuid intent = uuid("dddddddd-0000-4000-8000-000000000003");
  struct Case {
    w::WorkState state;
    std::optional<wire::Action> action;
    std::optional<work_action::ChangeWorkState> change;
  };
  const c::WorkId id{uuid("11111111-0000-4000-8000-000000000001")};
  const Case cases[] = {
      {w::WorkState::Active, button(1, "Приостановить", wire::Role::Quiet),
       work_action::ChangeWorkState{id, intent, true}},
      {w::WorkState::Paused, button(1, "Возобновить", wire::Role::Primary),
       work_action::ChangeWorkState{id, intent, false}},
      {w::WorkState::NeedsReview, std::nullopt, std::nullopt},
      {w::WorkState::Completed, std::nullopt, std::nullopt},
  };
  for (const Case& test : cases) {
    Offered offered;
    w::Work item = work("Отпуск", test.state);
    item.assessments = {};
    const wire::NodeView view = work_item_view(item, offered.fn(), intent);
    EXPECT_EQ(view.facts.size(), 1U);
    if (test.action) {
      EXPECT_EQ(view.actions, std::vector{*test.action});
      EXPECT_EQ(offered.actions, std::vector{work_offer(*test.change)});
    } else {
      EXPECT_TRUE(view.actions.empty());
      EXPECT_TRUE(offered.actions.empty());
    }
  }
}


}  // namespace work_screens_test
}  // namespace kova::session
