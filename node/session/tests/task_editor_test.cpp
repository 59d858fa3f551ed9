/*
 * Tests the task editor from typed text to an offered save, in one fixed time zone with summer
 * time. The first tests cover the building blocks: reading and writing local date-times, checking
 * titles and stamping records with ids. The later ones build drafts, fill their fields and pass
 * them to the editor and review screens, comparing whole views and the actions recorded by an
 * Offered. A draft keeps the saved task beside the raw typed texts, and only the review turns
 * those texts into a title and a due moment.
 */
#include "kova/session/task_editor.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "session_test_support.h"

namespace kova::session {
namespace {

using testing::Offered;

using contracts::Timestamp;
using types::ActionId;
namespace cd = contracts::day;

// The test zone: one hour east of UTC, two in summer; summer time starts on
// the last Sunday of March at 02:00 and ends on the last Sunday of October
// at 03:00 (29 March and 25 October in 2026).
constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// The UTC instant yyyy-mm-dd hh:mm.
Timestamp utc(int y, int mo, int d, int h, int mi) {
  // Works on whole seconds since the epoch, so the process zone plays no part. The results are
  // dereferenced unchecked, so the arguments have to name a real date.
  return *Timestamp::from_parts(
      contracts::CivilDate::from_ymd(y, mo, d)->days_since_epoch() * 86400 + h * 3600 + mi * 60, 0);
}

// Monday, 15 June 2026, 12:00 summer time.
const Timestamp kNow = utc(2026, 6, 15, 10, 0);
// 24.09.2026 15:00 local.
const Timestamp kSeptember = utc(2026, 9, 24, 13, 0);

// Each call draws a new random task_id, so a test that compares tasks has to keep the one it made
// instead of building it again. The title is dereferenced unchecked and must be one that try_new
// accepts.
cd::TaskProjection task(std::string title, std::optional<Timestamp> due) {
  return cd::TaskProjection{.task_id = contracts::TaskId{contracts::Uuid::new_v4()},
                            .day_id = *contracts::CivilDate::from_ymd(2026, 6, 15),
                            .title = *cd::TaskTitle::try_new(std::move(title)),
                            .due_at = due,
                            .state = cd::TaskState::Open,
                            .task_revision = 4,
                            .created_at = utc(2026, 6, 1, 8, 0),
                            .updated_at = utc(2026, 6, 1, 8, 0),
                            .completed_at = std::nullopt,
                            .due_fired_at = std::nullopt,
                            .recurrence = std::nullopt,
                            .project_id = std::nullopt,
                            .removed_at = std::nullopt};
}

// Sets the typed texts independently of the saved task, so a draft can hold what a task cannot,
// such as the title "Хлеб " with its trailing space.
TaskEditorDraft draft_of(cd::TaskProjection saved, std::string title, std::string due) {
  return TaskEditorDraft{.task = std::move(saved),
                         .title_text = std::move(title),
                         .due_text = std::move(due),
                         .draft_id = contracts::Uuid::new_v4()};
}

ActionId id(const char* text) {
  return *ActionId::try_from(text);
}

// Repeats a whole string because "я" takes two bytes in UTF-8, while the fill constructor of
// std::string repeats a single char.
std::string repeated(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// The parse and format functions take no zone argument, so the zone goes to the base fixture. The
// expected UTC values hold only under kZone.
class TaskEditor : public testing::ZonedTest {
 protected:
  TaskEditor() : ZonedTest(kZone) {}
};

TEST_F(TaskEditor, ParsesLocalDateTimes) {
  using R = std::expected<std::optional<Timestamp>, LocalTimeError>;
  // The result has two layers: the outer one carries a refusal, the inner one a missing due time.
  // A blank field is therefore a success without a moment, not an error.
  const R none = std::optional<Timestamp>{};
  const auto at = [](Timestamp t) { return R{std::optional<Timestamp>{t}}; };
  const auto refused = [](LocalTimeError e) { return R{std::unexpect, e}; };
  struct Case {
    const char* text;
    R expected;
  };
  // Summer entries lie two hours ahead of UTC and winter ones one hour, so 24.09.2026 15:00 is
  // 13:00 UTC and 1.2.2027 9:05 is 08:05 UTC. Without a year, the first moment strictly after now
  // is taken, which sends 15.06 12:00 to 2027 but keeps 12:01 in 2026. On 25.10.2026 the times
  // from 02:00 to 02:59 occur twice and are refused; 03:00 is the first that occurs once, in
  // winter time, hence 02:00 UTC.
  const Case cases[] = {
      {"", none},
      {" \t ", none},
      {"24.09.2026 15:00", at(kSeptember)},
      {"  24.09.2026   15:00 ", at(kSeptember)},
      {"1.2.2027 9:05", at(utc(2027, 2, 1, 8, 5))},  // winter time
      {"24.09 15:00", at(kSeptember)},               // later this year
      {"01.03 08:00", at(utc(2027, 3, 1, 7, 0))},    // already past: next year
      {"15.06 12:00", at(utc(2027, 6, 15, 10, 0))},  // exactly now is not later
      {"15.06 12:01", at(utc(2026, 6, 15, 10, 1))},
      // This year's 02:30 was skipped, though it is past and next year's exists.
      {"29.03 02:30", refused(LocalTimeError::Skipped)},
      {"29.03.2026 02:30", refused(LocalTimeError::Skipped)},
      {"25.10.2026 02:30", refused(LocalTimeError::Ambiguous)},
      {"25.10 02:59", refused(LocalTimeError::Ambiguous)},
      {"25.10.2026 03:00", at(utc(2026, 10, 25, 2, 0))},
      {"24.09.2026", refused(LocalTimeError::Unreadable)},
      {"24.09", refused(LocalTimeError::Unreadable)},
      {"15:00", refused(LocalTimeError::Unreadable)},
      {"24.09.26 15:00", refused(LocalTimeError::Unreadable)},
      {"24.09.2026 15:00:00", refused(LocalTimeError::Unreadable)},
      {"24.09.2026 24:00", refused(LocalTimeError::Unreadable)},
      {"24.09.2026 15:60", refused(LocalTimeError::Unreadable)},
      {"31.09.2026 15:00", refused(LocalTimeError::Unreadable)},
      {"24/09/2026 15:00", refused(LocalTimeError::Unreadable)},
      {"24.09.202615:00", refused(LocalTimeError::Unreadable)},
      {"завтра в 15:00", refused(LocalTimeError::Unreadable)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_local_datetime(c.text, kNow), c.expected) << c.text;
  }
  // Before this year's clock change the skipped time is this year's.
  EXPECT_EQ(parse_local_datetime("29.03 02:30", utc(2026, 1, 10, 9, 0)),
            refused(LocalTimeError::Skipped));
  // After this year's repeated hour its times stay refused; next year's
  // clocks go back on 31 October.
  EXPECT_EQ(parse_local_datetime("25.10 02:30", utc(2026, 11, 10, 9, 0)),
            refused(LocalTimeError::Ambiguous));
  // This year's 03:30 has passed, so 2027 is used. There 25 October still has summer time, which
  // makes it 01:30 UTC; with the winter offset it would be 02:30.
  EXPECT_EQ(parse_local_datetime("25.10 03:30", utc(2026, 11, 10, 9, 0)),
            at(utc(2027, 10, 25, 1, 30)));
}

TEST_F(TaskEditor, FormatsLocalDateTimes) {
  EXPECT_EQ(format_local_datetime(kSeptember), "24.09.2026 15:00");
  // Day, month and hour are padded to two digits on output, although the parser also reads
  // "1.2.2027 9:05".
  EXPECT_EQ(format_local_datetime(utc(2027, 2, 1, 8, 5)), "01.02.2027 09:05");
  // Half past eleven in the evening UTC is already the next day, month and year locally, so all
  // the printed parts have to come from the converted time.
  EXPECT_EQ(format_local_datetime(utc(2026, 12, 31, 23, 30)), "01.01.2027 00:30");
}

TEST_F(TaskEditor, LeapDayShortFormNeedsALeapYearAhead) {
  using R = std::expected<std::optional<Timestamp>, LocalTimeError>;
  // Before 29 February of a leap year: this year's day.
  EXPECT_EQ(parse_local_datetime("29.02 10:00", utc(2028, 1, 10, 9, 0)),
            R{std::optional<Timestamp>{utc(2028, 2, 29, 9, 0)}});
  // After it: next year has no such day.
  EXPECT_EQ(parse_local_datetime("29.02 10:00", utc(2028, 3, 10, 9, 0)),
            R(std::unexpect, LocalTimeError::Unreadable));
  // The last minute of the local year, in winter time, is 22:59 UTC on the same day.
  EXPECT_EQ(parse_local_datetime("31.12.2026 23:59", kNow),
            R{std::optional<Timestamp>{utc(2026, 12, 31, 22, 59)}});
}

TEST_F(TaskEditor, StampsNewRecordsFromEntryForms) {
  // A struct declared inside the test shows that stamping works for any such field type and passes
  // the fields through untouched. The defaulted comparison is what lets EXPECT_EQ check them.
  struct Fields {
    int kind = 0;
    bool operator==(const Fields&) const = default;
  };
  const EntryForm<Fields> form{Fields{7}, kSeptember, "Позвонить"};
  const auto first = stamp_new_record(form);
  // The same form is stamped twice, so a difference between the ids can only come from the
  // stamping itself.
  const auto second = stamp_new_record(form);
  EXPECT_EQ(first.fields, Fields{7});
  EXPECT_EQ(first.due_text, "24.09.2026 15:00");
  EXPECT_EQ(first.text, "Позвонить");
  EXPECT_NE(first.id, second.id);
  // In the text form of a UUID, eight digits, a dash, four digits and a dash come first. That
  // fills positions 0 to 13 and leaves the version digit at 14.
  EXPECT_EQ(first.id.to_string()[14], '4');  // version 4
  EXPECT_EQ(stamp_new_record(EntryForm<Fields>{Fields{}, std::nullopt, ""}).due_text, "");
  EXPECT_EQ(format_local_datetime(std::optional<Timestamp>{}), "");
}

TEST_F(TaskEditor, ChecksTaskTitles) {
  using TitleKind = contracts::ProtocolError::Kind;
  struct Case {
    std::string title;
    std::optional<TitleKind> refused;
  };
  // The limit counts characters, not bytes: 300 times "я" is 600 bytes and passes, 301 is refused.
  // A space at either end is refused and not trimmed away.
  const Case cases[] = {
      {"Хлеб и молоко", std::nullopt},
      {repeated("я", 300), std::nullopt},
      {"", TitleKind::TaskTitleEmpty},
      {"Хлеб ", TitleKind::TaskTitleNotCanonical},
      {" Хлеб", TitleKind::TaskTitleNotCanonical},
      {repeated("я", 301), TitleKind::TaskTitleTooLong},
  };
  for (const Case& c : cases) {
    const auto checked = check_task_title(c.title);
    if (c.refused) {
      // Stops the test before error() is read from a result that holds a title.
      ASSERT_FALSE(checked) << c.title;
      EXPECT_EQ(checked.error().kind(), *c.refused) << c.title;
    } else {
      ASSERT_TRUE(checked) << c.title;
      EXPECT_EQ(checked->str(), c.title);
    }
  }
}

TEST_F(TaskEditor, DraftOfSavedTaskWritesItsDueTime) {
  const contracts::Uuid draft_id = contracts::Uuid::new_v4();
  const cd::TaskProjection with_due = task("Хлеб", kSeptember);
  EXPECT_EQ(task_editor_draft(with_due, draft_id), (TaskEditorDraft{.task = with_due,
                                                                    .title_text = "Хлеб",
                                                                    .due_text = "24.09.2026 15:00",
                                                                    .draft_id = draft_id}));
  EXPECT_EQ(task_editor_draft(task("Хлеб", std::nullopt), draft_id).due_text, "");
  // A new draft is stamped with an identifier of its own.
  const TaskEditorDraft first = new_task_editor_draft(with_due);
  // The new draft_id is random, so the expected value borrows it from the result. The other three
  // parts are still compared in full, and the next check shows that a second draft gets another
  // id.
  EXPECT_EQ(first, (TaskEditorDraft{.task = with_due,
                                    .title_text = "Хлеб",
                                    .due_text = "24.09.2026 15:00",
                                    .draft_id = first.draft_id}));
  EXPECT_NE(new_task_editor_draft(with_due).draft_id, first.draft_id);
}

TEST_F(TaskEditor, EditorShowsFieldsAndOffersReviewAndCancel) {
  // The typed title differs from the saved one on purpose. The view must be named "Хлеб" after the
  // saved task, while the title field shows "Хлеб и мол" as typed.
  const TaskEditorDraft draft = draft_of(task("Хлеб", kSeptember), "Хлеб и мол", "");
  // Both field ids end in the draft's id, which ties an incoming edit to the draft it was typed
  // into.
  const std::string suffix = "." + draft.draft_id.to_string();
  Offered offered;
  // Offered keeps the actions in the order they are offered and hands out the ids o1, o2 and so
  // on. The position in offered.actions therefore tells which button an action belongs to.
  const wire::NodeView view = task_editor_screen(draft, offered.fn(), kTaskEditorOpenLine);

  const wire::NodeView expected{
      .kind = wire::NodeView::Kind::Object,
      .name = "Хлеб",
      .body = types::Body{std::vector<types::Field>{
          {.id = *types::FieldId::try_from("task.title" + suffix),
           .label = "Название",
           .value = "Хлеб и мол",
           .placeholder = "",
           .secret = false,
           .multiline = false},
          {.id = *types::FieldId::try_from("task.due" + suffix),
           .label = "Срок",
           .value = "",
           .placeholder = "24.09.2026 15:00 — пустое поле убирает срок",
           .secret = false,
           .multiline = false},
      }},
      .line = {.text = "Изменения пока не сохранены.", .mark = wire::Mark::None},
      .actions = {{.id = id("o1"), .verb = "Проверить", .role = wire::Role::Primary},
                  {.id = id("o2"), .verb = "Отменить", .role = wire::Role::Quiet}},
  };
  EXPECT_EQ(view, expected);
  // The review action carries no data, neither the draft nor its texts. Cancelling leads to the
  // day screen.
  EXPECT_EQ(offered.actions, (std::vector<SessionAction>{action::ReviewTask{},
                                                         action::Home{.place = wire::Place::Day}}));
}

TEST_F(TaskEditor, LinesAreExact) {
  EXPECT_EQ(kTaskEditorOpenLine, "Изменения пока не сохранены.");
  EXPECT_EQ(kTaskReviewRefusedLine,
            "Нужны название и срок в формате даты и времени. Пустой срок можно оставить.");
  EXPECT_EQ(kTaskSaveFailedLine, "Не сохранил. Изменения остались в редакторе.");
}

TEST_F(TaskEditor, FillWritesOnlyTheExactFieldIds) {
  TaskEditorDraft draft = draft_of(task("Хлеб", std::nullopt), "Хлеб", "");
  const std::string id = draft.draft_id.to_string();
  std::string upper = id;
  // std::toupper is undefined for negative values other than EOF, and a plain char may be
  // negative, hence the cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string field;
    bool title;
    bool due;
  };
  // Only the field name followed by this draft's id, byte for byte, is accepted. A missing id,
  // upper-case digits, a trailing space or the id of another draft must change nothing, so a late
  // edit for an older draft is not written into this one.
  const Case cases[] = {
      {"task.title." + id, true, false},
      {"task.due." + id, false, true},
      {"task.title", false, false},
      {"task.title." + upper, false, false},
      {"task.due." + id + " ", false, false},
      {"task.title." + contracts::Uuid::new_v4().to_string(), false, false},
  };
  for (const Case& c : cases) {
    // Every case fills its own copy, so an accepted text cannot carry over into the next case.
    TaskEditorDraft filled = draft;
    // The return value must agree with the effect: true when one of the two texts was written,
    // false when both stayed as they were.
    EXPECT_EQ(filled.fill(c.field, "новое"), c.title || c.due) << c.field;
    EXPECT_EQ(filled.title_text, c.title ? "новое" : "Хлеб") << c.field;
    EXPECT_EQ(filled.due_text, c.due ? "новое" : "") << c.field;
  }
}

TEST_F(TaskEditor, ReviewShowsChangeAndOffersSaveAndBack) {
  struct Case {
    std::optional<Timestamp> saved_due;
    std::string title;
    std::string due;
    std::string before;
    std::string after;
    std::optional<Timestamp> new_due;
  };
  const std::string long_title = repeated("я", 300);
  // The after text shows the due time as it was understood, not as it was typed: "01.03 08:00"
  // comes back as 01.03.2027 08:00. In UTC that is 07:00, one hour less in winter, while
  // 01.10.2026 09:30 is still summer time and gives 07:30.
  const Case cases[] = {
      // Clearing the due field removes the due time.
      {kSeptember, "Хлеб и молоко", "", "Хлеб — 24.09.2026 15:00", "Хлеб и молоко — Без срока",
       std::nullopt},
      {std::nullopt, "Хлеб", "01.10.2026 09:30", "Хлеб — Без срока", "Хлеб — 01.10.2026 09:30",
       utc(2026, 10, 1, 7, 30)},
      // Day and month only, already past this year: next year.
      {std::nullopt, "Хлеб", "01.03 08:00", "Хлеб — Без срока", "Хлеб — 01.03.2027 08:00",
       utc(2027, 3, 1, 7, 0)},
      {kSeptember, long_title, "24.09.2026 15:00", "Хлеб — 24.09.2026 15:00",
       long_title + " — 24.09.2026 15:00", kSeptember},
  };
  for (const Case& c : cases) {
    const TaskEditorDraft draft = draft_of(task("Хлеб", c.saved_due), c.title, c.due);
    Offered offered;
    const auto view = task_edit_review_screen(draft, offered.fn(), kNow);
    // The review returns an optional, so the test has to stop here before the view is
    // dereferenced.
    ASSERT_TRUE(view) << c.due;

    const wire::NodeView expected{
        .kind = wire::NodeView::Kind::Decision,
        .name = "Хлеб",
        .body = types::Body{types::Change{.before = c.before, .after = c.after, .note = {}}},
        .line = {.text = "Сохранить изменения задачи?", .mark = wire::Mark::None},
        .actions = {{.id = id("o1"), .verb = "Сохранить", .role = wire::Role::Primary},
                    {.id = id("o2"), .verb = "Отменить", .role = wire::Role::Quiet}},
    };
    EXPECT_EQ(*view, expected);

    ASSERT_EQ(offered.actions.size(), 2u);
    // get_if gives a null pointer when the variant holds another action, so the pointer is checked
    // before its first use.
    const auto* save = std::get_if<action::SaveTask>(&offered.actions[0]);
    ASSERT_NE(save, nullptr);
    // The save carries the task as it was before the edit along with the new title and due moment.
    // The draft travels too, so the typed texts are still at hand after the save has been chosen.
    EXPECT_EQ(save->save.task, draft.task);
    EXPECT_EQ(save->save.title.str(), c.title);
    EXPECT_EQ(save->save.due_at, c.new_due);
    EXPECT_EQ(save->save.request_id.version(), 4u);
    EXPECT_EQ(save->draft, draft);
    // Going back reopens the editor with this very draft, so the typed texts are kept and not
    // replaced by the saved ones.
    EXPECT_EQ(offered.actions[1], SessionAction{action::EditTask{.draft = draft}});
  }
}

TEST_F(TaskEditor, EachReviewDrawsANewRequest) {
  const TaskEditorDraft draft = draft_of(task("Хлеб", std::nullopt), "Хлеб", "");
  Offered offered;
  ASSERT_TRUE(task_edit_review_screen(draft, offered.fn(), kNow));
  ASSERT_TRUE(task_edit_review_screen(draft, offered.fn(), kNow));
  // Both reviews write to the same Offered, each adding its save and then its way back. The saves
  // are therefore at 0 and 2.
  EXPECT_NE(std::get<action::SaveTask>(offered.actions[0]).save.request_id,
            std::get<action::SaveTask>(offered.actions[2]).save.request_id);
}

TEST_F(TaskEditor, ReviewRefusesBadTitleOrDueWithoutOffering) {
  struct Case {
    std::string title;
    std::string due;
  };
  // Either text is enough to refuse the review. The last two due texts are well formed but name a
  // local time that is skipped or occurs twice, so no single moment can be saved.
  const Case cases[] = {
      {"Хлеб ", ""},  // the editor keeps it while typing; the review refuses it
      {"", ""},
      {repeated("я", 301), ""},
      {"Хлеб", "24.09.2026"},  // a date without a time
      {"Хлеб", "29.03.2026 02:30"},
      {"Хлеб", "25.10.2026 02:30"},
  };
  for (const Case& c : cases) {
    Offered offered;
    EXPECT_EQ(task_edit_review_screen(draft_of(task("Хлеб", kSeptember), c.title, c.due),
                                      offered.fn(), kNow),
              std::nullopt)
        << c.title << " / " << c.due;
    // Both texts have to be checked before anything is offered; otherwise a refused review would
    // leave behind actions that no button shows.
    EXPECT_TRUE(offered.actions.empty());
  }
}

}  // namespace
}  // namespace kova::session
