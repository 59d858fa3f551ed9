// The phone place's screens as tables: the words of a commission's states,
// the reminder and call checks, the rows of the commissions and where
// «Проверить» is offered.
#include "kova/place_phone/phone_screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace kova::place_phone {
namespace phone_screens_test {

using Kind = wire::NodeView::Kind;

// Keeps the actions in the order the view lists them, so a comparison with its result checks both
// which verbs are offered and their order; a view without actions gives an empty list.
std::vector<std::string> phone_verbs(const wire::NodeView& view) {
  std::vector<std::string> verbs;
  for (const wire::Action& action : view.actions) verbs.push_back(action.verb);
  return verbs;
}

// 2026-09-01 12:00 in Moscow (UTC+3).
core::LocalNow phone_now() {
  // The clock is fixed so that due texts do not depend on the day the tests run. The instant is
  // 09:00 UTC, and the offset of 10,800 seconds makes it 12:00 local time; the due times used
  // further down are worked out from this same instant.
  return core::LocalNow{.utc = *contracts::Timestamp::from_unix_millis(1'788'253'200'000),
                        .offset_seconds = 3 * 3600};
}

// Counts letters, not bytes: in UTF-8 each "я" takes two bytes, so cyrillic(300) is 600 bytes
// long. That lets a caller tell a limit on letters from a limit on bytes.
std::string cyrillic(std::size_t letters) {
  std::string text;
  for (std::size_t i = 0; i < letters; ++i) text += "я";
  return text;
}

TEST(PhoneCommissionStates, WordsSentencesAndMarks) {
  // One row gives a state, the short word used in a list, the full sentence with its mark, and
  // whether the call was dialled here. The last field defaults to false, so just the row about
  // such a call has to name it.
  struct Case {
    CommissionState state;
    std::string_view word;
    std::string_view sentence;
    wire::Mark mark;
    bool dialled_here = false;  // a call to a number, over the user's own account
  };
  // Confirmed comes twice on purpose: the word stays the same, but the sentence is "Телефон
  // подтвердил." for an errand the phone answered and "Позвонил." for a call dialled here.
  const std::vector<Case> cases{
      {CommissionState::AwaitingConsent, "ждёт согласия", "Отправка ждёт согласия.",
       wire::Mark::None},
      {CommissionState::AwaitingTransfer, "ждёт передачи", "Сохранено здесь — уйдёт при связи.",
       wire::Mark::None},
      {CommissionState::AwaitingPhone, "ждёт устройства", "Поручение ждёт телефон.",
       wire::Mark::None},
      {CommissionState::Confirmed, "подтверждено устройством", "Телефон подтвердил.",
       wire::Mark::Done},
      {CommissionState::Refused, "телефон отказал", "Телефон отказался принимать.",
       wire::Mark::Failed},
      {CommissionState::NoAnswer, "ответ не пришёл",
       "Ответ телефона не пришёл. Сам повторять не буду.", wire::Mark::Unknown},
      {CommissionState::Confirmed, "подтверждено устройством", "Позвонил.", wire::Mark::Done, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    const CommissionEntry entry{.title = "+7 999 123-45-67",
                                .id = contracts::Uuid::new_v4(),
                                .kind = CommissionKind::Call,
                                .state = c.state,
                                .dialled_here = c.dialled_here};
    EXPECT_EQ(state_word(c.state), c.word);
    EXPECT_EQ(state_line(entry), (wire::Line{std::string(c.sentence), c.mark}));
    // These two overloads get the bare state and cannot know who dialled, so they are compared
    // only for rows where that makes no difference. For the "Позвонил." row, state_sentence would
    // have to return two different texts for one state.
    if (!c.dialled_here) {
      EXPECT_EQ(state_sentence(c.state), c.sentence);
      EXPECT_EQ(state_mark(c.state), c.mark);
    }
  }
  // An errand with no recorded state reads as unanswered, not as waiting or refused.
  EXPECT_EQ(state_of(std::nullopt), CommissionState::NoAnswer);
}

// While the own account's provider refuses its name or password, the phone
// screen says so, and so does a call to a number that was not answered;
// other commissions keep their own lines.
TEST(PhoneCommissionStates, ARefusedOwnAccountIsNamed) {
  const wire::Line refused{std::string(kAccountRefusedLine), wire::Mark::Failed};
  // `named` tells whether the account's refusal replaces the commission's usual line. It takes
  // both a call dialled here and an outcome that is not a success.
  struct Case {
    CommissionState state;
    bool dialled_here;
    bool named;
  };
  // The last two rows are the limits of the rule: a confirmed call keeps its line although the
  // account is refused now, and an unanswered errand that was not dialled here keeps its line
  // because the account had no part in it.
  const Case cases[] = {
      {CommissionState::NoAnswer, true, true},
      {CommissionState::Refused, true, true},
      {CommissionState::Confirmed, true, false},
      {CommissionState::NoAnswer, false, false},
  };
  for (const Case& c : cases) {
    const CommissionEntry entry{.title = "+7 999 123-45-67",
                                .id = contracts::Uuid::new_v4(),
                                .kind = CommissionKind::Call,
                                .state = c.state,
                                .dialled_here = c.dialled_here};
    EXPECT_EQ(commission_line(entry, true), c.named ? refused : state_line(entry))
        << static_cast<int>(c.state) << c.dialled_here;
    // With the flag off, the same four entries must fall back to their usual lines, which shows
    // that the flag and not the state brings in the account's line.
    EXPECT_EQ(commission_line(entry, false), state_line(entry));
    session::Offers offers;
    // The commission's own screen must agree with commission_line, so the rule about the account
    // is not decided a second time in the view.
    EXPECT_EQ(commission_state_view(entry, true, offers).line, commission_line(entry, true));
  }
  session::Offers offers;
  // The refused account outranks both other lines an empty list can have: the one for no
  // commissions (second argument true) and the one for an offline phone (second argument false).
  EXPECT_EQ(phone_screen_view({}, true, offers, true).line, refused);
  EXPECT_EQ(phone_screen_view({}, false, offers, true).line, refused);
}

TEST(PhoneReminderCheck, RefusesTextsAndTimesItCannotSend) {
  // A row with `refused` set expects the check to fail with that line; otherwise a decision is
  // expected and `note` is the due time it shows, none when no time was typed.
  struct Case {
    std::string title;
    std::string due;
    std::optional<std::string_view> refused;  // the form's line, none for a decision
    std::optional<std::string> note;
  };
  // The length limit is met from both sides: 300 letters pass and 301 do not. Blank text counts as
  // missing, while a blank due time is allowed and means no due time. "31.02 10:00" has the right
  // form but names a day that does not exist, so it is refused just like a word.
  const std::vector<Case> cases{
      {"", "", kNeedReminderTextLine, {}},
      {"   ", "", kNeedReminderTextLine, {}},
      {cyrillic(301), "", kNeedReminderTextLine, {}},
      {cyrillic(300), "", {}, {}},
      {" Купить хлеб ", "  ", {}, {}},
      {"Купить хлеб", "31.02 10:00", kNeedDueLine, {}},
      {"Купить хлеб", "завтра", kNeedDueLine, {}},
      {"Купить хлеб", "21.09 16:35", {}, "21.09 16:35"},
  };
  for (const Case& c : cases) {
    session::Offers offers;
    const phone::ReminderDraft draft{.title = c.title, .due = c.due, .revision = 0};
    auto checked = reminder_check_view(draft, phone_now(), offers);
    if (c.refused) {
      ASSERT_FALSE(checked) << c.title << " / " << c.due;
      EXPECT_EQ(checked.error(), *c.refused);
      // A refused draft has no view, so the checks below, which dereference the result, must not
      // be reached.
      continue;
    }
    ASSERT_TRUE(checked) << c.title.size() << " / " << c.due;
    EXPECT_EQ(checked->kind, Kind::Decision);
    // Compares optionals, so a due time of two spaces must leave the note unset; an empty string
    // in its place would fail here.
    EXPECT_EQ(std::get<types::Change>(checked->body->v).note, c.note);
    EXPECT_EQ(phone_verbs(*checked), (std::vector<std::string>{"Отправить на телефон", "Править"}));
  }
}

TEST(PhoneCallCheck, NeedsANumberAndKeepsTheMission) {
  session::Offers offers;
  phone::CallDraft draft;
  // The number that ends a field name is the draft's revision. A new draft stands at 0, so a fill
  // for revision 1 is turned down and the draft stays empty, which is why the check right after it
  // still asks for a number.
  EXPECT_FALSE(draft.fill("phone.call.number.1", "+7 999 123-45-67"));
  auto refused = phone_call_check_view(draft, offers);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kNeedNumberLine);

  // Revision 0 is still the right one here: a refused check does not move the draft on, so the
  // user can correct the same form. The spaces around the number do not make it invalid.
  EXPECT_TRUE(draft.fill("phone.call.number.0", " +7 999 123-45-67 "));
  auto checked = phone_call_check_view(draft, offers);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->line.text, "Позвоню по номеру.");
  EXPECT_EQ(std::get<types::Change>(checked->body->v),
            (types::Change{.before = "Вызова нет",
                           .after = "Вызов по номеру",
                           .note = "Подтвердит только ответ на вызов."}));
  EXPECT_EQ(phone_verbs(*checked), (std::vector<std::string>{"Звонок по номеру", "Править"}));
}

TEST(PhoneScreen, RowsLinesAndTheCheckWhileAnAnswerIsMissing) {
  // One answered and one unanswered commission, in this order: the tests below take the first
  // alone to get a list with nothing left to check.
  const std::vector<CommissionEntry> entries{
      {.title = "Позвонить маме",
       .id = contracts::Uuid::new_v4(),
       .kind = CommissionKind::Call,
       .state = CommissionState::Confirmed},
      {.title = "Купить хлеб",
       .id = contracts::Uuid::new_v4(),
       .kind = CommissionKind::Reminder,
       .state = CommissionState::NoAnswer},
  };
  session::Offers offers;
  const wire::NodeView none = phone_screen_view({}, true, offers);
  EXPECT_EQ(none.line.text, kNoCommissionsLine);
  EXPECT_EQ(phone_verbs(none), (std::vector<std::string>{"Отправить на телефон"}));
  EXPECT_EQ(phone_screen_view({}, false, offers).line.text, kPhoneOfflineLine);

  const wire::NodeView both = phone_screen_view(entries, true, offers);
  // Once there are rows and the phone is reachable, the line is left empty and the rows speak for
  // themselves.
  EXPECT_EQ(both.line.text, "");
  ASSERT_EQ(both.rows.size(), 2U);
  EXPECT_EQ(both.rows[0].title, "Позвонить маме");
  EXPECT_EQ(both.rows[0].detail, "Звонок");
  EXPECT_EQ(both.rows[0].meta, "подтверждено устройством");
  EXPECT_EQ(both.rows[1].detail, "Напоминание");
  EXPECT_TRUE(both.rows[1].open);
  EXPECT_EQ(phone_verbs(both), (std::vector<std::string>{"Отправить на телефон", "Проверить"}));
  // Copies just the confirmed call. Without the unanswered reminder «Проверить» must disappear, so
  // the button depends on the states in the list and not on the list having rows.
  const std::vector<CommissionEntry> answered(entries.begin(), entries.begin() + 1);
  EXPECT_EQ(phone_verbs(phone_screen_view(answered, true, offers)),
            (std::vector<std::string>{"Отправить на телефон"}));

  // A commission's own screen offers «Проверить» only without an answer.
  EXPECT_TRUE(commission_state_view(entries[0], false, offers).actions.empty());
  const wire::NodeView missing = commission_state_view(entries[1], false, offers);
  EXPECT_EQ(missing.line, state_line(CommissionState::NoAnswer));
  EXPECT_EQ(phone_verbs(missing), (std::vector<std::string>{"Проверить"}));
  ASSERT_EQ(missing.facts.size(), 2U);
  EXPECT_EQ(missing.facts[0].value, "Напоминание");
}

TEST(PhoneErrandText, EachKindGivesItsTitleAndTheScreensShowIt) {
  struct Case {
    CommissionKind kind;
    std::string title;
  };
  const std::vector<Case> cases{
      {CommissionKind::Task, "Сдать отчёт"},
      {CommissionKind::Reminder, "Купить хлеб"},
      {CommissionKind::Call, "+79161234567"},
  };
  // The state is the same for all three kinds, so a difference in the text could come only from
  // the kind. The title has to arrive unchanged in the errand text, in the list row and as the
  // name of the commission's screen.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const CommissionEntry entry{.title = c.title,
                                .id = contracts::Uuid::new_v4(),
                                .kind = c.kind,
                                .state = CommissionState::AwaitingPhone};
    EXPECT_EQ(phone_errand_text(entry), c.title);
    session::Offers offers;
    const std::vector<CommissionEntry> one{entry};
    const std::vector<types::Row> rows = commission_rows(one, offers);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].title, c.title);
    EXPECT_EQ(commission_state_view(entry, false, offers).name, c.title);
  }
}

TEST(PhoneRequestId, FreshVersionFourIdentifiers) {
  std::vector<contracts::Uuid> seen;
  for (int i = 0; i < 64; ++i) {
    const contracts::Uuid id = new_phone_request_id();
    EXPECT_EQ(id.version(), 4U);
    // The RFC 4122 variant: the two high bits of byte 8 are 10.
    EXPECT_EQ(id.bytes()[8] >> 6, 2U);
    // The search runs before the identifier is added; the other way round each one would find
    // itself and the count would be 1.
    EXPECT_EQ(std::ranges::count(seen, id), 0);
    seen.push_back(id);
  }
}

TEST(PhoneTaskErrand, TheDecisionCarriesTheTaskAndItsDueTime) {
  const contracts::Timestamp at = phone_now().utc;
  const contracts::day::TaskProjection task{
      .task_id = contracts::TaskId{contracts::Uuid::new_v4()},
      .day_id = *contracts::CivilDate::from_ymd(2026, 9, 1),
      .title = *contracts::day::TaskTitle::try_new("Забрать посылку"),
      .due_at = *contracts::Timestamp::from_unix_millis(1'788'274'800'000),  // 18:00 in Moscow
      .created_at = at,
      .updated_at = at,
      .completed_at = {},
      .due_fired_at = {},
      .recurrence = {},
      .project_id = {},
      .removed_at = {}};
  session::Offers offers;
  const wire::NodeView decision = task_errand_view(task, phone_now(), offers);
  EXPECT_EQ(decision.kind, Kind::Decision);
  EXPECT_EQ(decision.name, "Забрать посылку");
  // The due time is 15:00 UTC and is shown with the offset of phone_now(), giving 18:00; a note
  // written in UTC would read "01.09 15:00".
  EXPECT_EQ(std::get<types::Change>(decision.body->v).note, "01.09 18:00");
  EXPECT_EQ(phone_verbs(decision), (std::vector<std::string>{"Отправить на телефон", "Отмена"}));
}

TEST(PhoneTaskChoiceRows, OpenTasksWithTheirDueTimeEachChoosingItself) {
  namespace cd = contracts::day;
  const contracts::Timestamp now = phone_now().utc;
  // Each call makes a new task id, so two tasks never compare equal, and the comparison of the
  // chosen task at the end of the test can tell one row's action from another's.
  const auto task = [&](std::string title, std::optional<contracts::Timestamp> due,
                        cd::TaskState state) {
    return cd::TaskProjection{.task_id = contracts::TaskId{contracts::Uuid::new_v4()},
                              .day_id = *contracts::CivilDate::from_ymd(2026, 9, 1),
                              .title = *cd::TaskTitle::try_new(std::move(title)),
                              .due_at = due,
                              .state = state,
                              .task_revision = 1,
                              .created_at = now,
                              .updated_at = now,
                              .completed_at = std::nullopt,
                              .due_fired_at = std::nullopt,
                              .recurrence = std::nullopt,
                              .project_id = std::nullopt,
                              .removed_at = std::nullopt};
  };
  // 2026-09-01 16:35 and 2026-09-03 08:05 in Moscow.
  const contracts::Timestamp afternoon = *contracts::Timestamp::from_unix_millis(1'788'269'700'000);
  const contracts::Timestamp later = *contracts::Timestamp::from_unix_millis(1'788'411'900'000);
  const std::vector<cd::TaskProjection> tasks{
      task("Забрать посылку", afternoon, cd::TaskState::Open),
      task("Оплатить свет", later, cd::TaskState::Completed),
      task("Позвонить маме", std::nullopt, cd::TaskState::Open),
      task("Купить хлеб", later, cd::TaskState::Open),
  };
  // `task` is an index into `tasks`, not the row's own position: the two drift apart as soon as a
  // task is left out.
  struct Shown {
    std::size_t task;
    std::optional<std::string> detail;
  };
  // Index 1 is missing because that task is completed; row 1 is therefore tasks[2], which has no
  // due time and so no detail. The rest keep their order.
  const std::vector<Shown> shown{{0, "01.09 16:35"}, {2, std::nullopt}, {3, "03.09 08:05"}};

  session::Offers offers;
  const std::vector<types::Row> rows = phone_task_choice_rows(tasks, phone_now(), offers);
  // Must stop the test on a mismatch, since the loop uses the row's index to read `shown` as well.
  ASSERT_EQ(rows.size(), shown.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const cd::TaskProjection& chosen = tasks[shown[i].task];
    SCOPED_TRACE(chosen.title.str());
    EXPECT_EQ(rows[i].title, chosen.title.str());
    EXPECT_EQ(rows[i].detail, shown[i].detail);
    EXPECT_FALSE(rows[i].meta.has_value());
    EXPECT_FALSE(rows[i].check.has_value());
    EXPECT_EQ(rows[i].mark, types::RowMark::None);
    ASSERT_TRUE(rows[i].open.has_value());
    // Taking an offer also removes it, so after the loop the store holds only offers no row led
    // to. Three rows take three offers; one made for the completed task would remain and be
    // counted below.
    auto taken = offers.take(rows[i].open->value());
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(*taken, phone_step(phone_steps::TaskChosen{.task = chosen}));
  }
  // Only the open tasks were offered.
  EXPECT_EQ(offers.size(), 0U);
}

}  // namespace phone_screens_test
}  // namespace kova::place_phone
