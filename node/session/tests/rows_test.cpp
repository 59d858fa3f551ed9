/*
 * Checks the functions that turn records such as tasks, events, notes and drafts into the rows,
 * slots and steps of a screen. Most tests follow one path: build plain records, pass them to a row
 * builder with a function that hands out action ids, then compare whole rows, so an unexpected
 * field fails as well. That function also keeps the positions it was asked for, which shows that a
 * row opens the record it displays. Times are written in a local zone three hours east of UTC,
 * which the fixture sets for the process and restores after each test.
 */
#include "kova/session/rows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/capability.h"
#include "kova/json/writer.h"
#include "kova/session/operation_title.h"
#include "kova/wire/view.h"

namespace kova::session {
namespace rows_test {

using contracts::Timestamp;
using types::ActionId;
using types::Row;
using types::RowMark;
using types::SlotState;
namespace cd = contracts::day;

// Takes the value without a check, so the text must be a valid action id; an invalid one would be
// undefined behaviour here, not a failed test.
ActionId id(std::string text) {
  return *ActionId::try_from(std::move(text));
}

// 2026-03-07 at hh:mm UTC.
Timestamp utc(int hh, int mm) {
  // Works in plain seconds with no range check on the hour. utc(25, 0) is 01:00 on 8 March, and a
  // negative hour falls on 6 March; local() depends on this.
  const std::int64_t day = contracts::CivilDate::from_ymd(2026, 3, 7)->days_since_epoch();
  return *Timestamp::from_parts(day * 86400 + hh * 3600 + mm * 60, 0);
}

// The same day at hh:mm in the test zone (UTC+3, set by the fixture).
Timestamp local(int hh, int mm) {
  // Passes a negative hour on for the early morning: local(0, 0) is utc(-3, 0), which is 21:00 UTC
  // on 6 March. local(24, 5) is 00:05 on 8 March in the test zone.
  return utc(hh - 3, mm);
}

// An open task on 7 March with no due time and no completion time. Tests set just the fields they
// are about. The title must be one that TaskTitle accepts, since the result is dereferenced
// unchecked.
cd::TaskProjection task(std::string title) {
  return cd::TaskProjection{.task_id = {},
                            .day_id = *contracts::CivilDate::from_ymd(2026, 3, 7),
                            .title = *cd::TaskTitle::try_new(std::move(title)),
                            .due_at = std::nullopt,
                            .state = cd::TaskState::Open,
                            .task_revision = 0,
                            .created_at = utc(0, 0),
                            .updated_at = utc(0, 0),
                            .completed_at = std::nullopt,
                            .due_fired_at = std::nullopt,
                            .recurrence = std::nullopt,
                            .project_id = std::nullopt,
                            .removed_at = std::nullopt};
}

// Hands out "o1", "o2", ... and records the positions it was asked for.
struct Offers {
  // The positions are the caller's record indices, while the ids count the calls. When two
  // builders share one Offers, the ids therefore run on while the positions start again at 0.
  std::vector<std::size_t> asked;
  OfferFor fn() {
    // The function captures this object by pointer, so the Offers must stay in place for as long
    // as the function is used.
    return [this](std::size_t position) {
      // Recorded first, so that the size is already 1 for the first call and its id is "o1".
      asked.push_back(position);
      return id("o" + std::to_string(asked.size()));
    };
  }
};

// A row with just a title and every other field at its default. As whole rows are compared, a test
// that starts from it also states which fields stay empty.
Row titled(std::string title) {
  Row row{};
  row.title = std::move(title);
  return row;
}

std::vector<std::string> titles(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& row : rows) out.push_back(row.title);
  return out;
}

// Runs every test in a fixed zone three hours east of UTC, without summer
// time, and puts the process zone back afterwards.
class Rows : public ::testing::Test {
 protected:
  // The old value is copied into a string because the pointer from getenv may not survive the
  // setenv call that follows.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    // POSIX writes the offset as what must be added to local time to get UTC, so the zone named
    // +03 has the offset -3. A plus sign here would put the zone west of UTC.
    set_zone("<+03>-3");
  }
  void TearDown() override {
    // A variable that was not set is removed again, not set to an empty text, which would be a
    // different state for the process.
    if (saved_) {
      set_zone(saved_->c_str());
    } else {
      unsetenv("TZ");
      tzset();
    }
  }
  // setenv alone changes just the variable; tzset makes the C library read it again. Both act on
  // the whole process, so tests that need different zones cannot run in parallel threads.
  static void set_zone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  // Empty when TZ was not set before the test.
  std::optional<std::string> saved_;
};

// The same function must follow the zone in force at the time of the call, across both midnights
// and with an offset that is not a whole hour.
TEST_F(Rows, LocalTimeFollowsTheSystemZone) {
  struct Case {
    const char* zone;
    Timestamp instant;
    std::string_view want;
  };
  // 22:05 UTC plus three hours is 25:05, shown as 01:05. 03:00 UTC minus five hours is 22:00 of
  // the day before.
  const Case cases[] = {
      {"UTC0", utc(6, 30), "06:30"},        {"<+03>-3", utc(6, 30), "09:30"},
      {"<+03>-3", utc(22, 5), "01:05"},  // the next local day
      {"<-05>5", utc(3, 0), "22:00"},    // the previous local day
      {"<+0530>-5:30", utc(0, 0), "05:30"},
  };
  for (const Case& c : cases) {
    // Replaces the fixture's zone for this case; TearDown restores the process's own zone
    // whichever case ran last.
    set_zone(c.zone);
    EXPECT_EQ(local_time_hm(c.instant), c.want) << c.zone;
  }
}

// A completed task is described by its completion time and an open one by its due time. The exact
// due minute still counts as on time.
TEST_F(Rows, DueLineOfADayTask) {
  struct Case {
    std::string_view name;
    cd::TaskState state;
    std::optional<Timestamp> due;
    std::optional<Timestamp> completed;
    Timestamp now;
    std::optional<std::string> want;
  };
  // The date is added when the due time falls on another local day. For "due just past the local
  // midnight" both instants are on 7 March in UTC, 21:05 and 20:00, so a comparison of UTC days
  // would leave the date out.
  const Case cases[] = {
      {"due later", cd::TaskState::Open, local(9, 30), {}, local(9, 0), "до 09:30"},
      {"due now", cd::TaskState::Open, local(9, 30), {}, local(9, 30), "до 09:30"},
      {"due on a later day",
       cd::TaskState::Open,
       local(24 + 9, 30),
       {},
       local(23, 0),
       "до 08.03 09:30"},
      {"due just past the local midnight",
       cd::TaskState::Open,
       local(24, 5),
       {},
       local(23, 0),
       "до 08.03 00:05"},
      {"overdue", cd::TaskState::Open, local(9, 30), {}, local(10, 0), "Просрочено"},
      {"no due time", cd::TaskState::Open, {}, {}, local(10, 0), std::nullopt},
      {"done", cd::TaskState::Completed, local(9, 30), local(11, 15), local(12, 0),
       "Сделано в 11:15"},
      {"done, time unknown",
       cd::TaskState::Completed,
       local(9, 30),
       {},
       local(12, 0),
       std::nullopt},
  };
  for (const Case& c : cases) {
    cd::TaskProjection t = task("Хлеб");
    t.state = c.state;
    t.due_at = c.due;
    t.completed_at = c.completed;
    // A done task without a completion time gives no line at all, even though its due time has
    // passed: "Просрочено" is for open tasks.
    EXPECT_EQ(day_task_due_line(t, c.now), c.want) << c.name;
  }
}

// The two ids must not change places: the first opens the task, the second belongs to its check
// mark.
TEST_F(Rows, DayTaskRowCarriesItsOpenAndCheckActions) {
  cd::TaskProjection open_task = task("Купить хлеб");
  open_task.due_at = local(9, 30);
  Row want = titled("Купить хлеб");
  want.detail = "до 09:30";
  want.open = id("o1");
  // The check shows the present state, not the one it leads to: an open task has done as false.
  want.check = types::Check{.done = false, .action = id("o2")};
  EXPECT_EQ(day_task_row(open_task, local(9, 0), id("o1"), id("o2")), want);

  cd::TaskProjection done = task("Позвонить");
  done.state = cd::TaskState::Completed;
  const Row row = day_task_row(done, local(9, 0), id("o3"), id("o4"));
  // A done task without a completion time has no line, but its check keeps its action.
  EXPECT_EQ(row.detail, std::nullopt);
  EXPECT_EQ(row.check, (types::Check{.done = true, .action = id("o4")}));
  EXPECT_EQ(row.mark, RowMark::None);
  EXPECT_EQ(row.icon, std::nullopt);
}

TEST_F(Rows, EventSlotsShowTimeDetailAndState) {
  // An all-day event runs from local midnight to the next one. Its detail is just spaces, which
  // must count as no detail.
  const DayEvent all_day{.title = "Отпуск",
                         .detail = "  ",
                         .start = local(0, 0),
                         .end = local(24, 0),
                         .all_day = true};
  const DayEvent meeting{.title = "Созвон",
                         .detail = "Переговорная",
                         .start = local(14, 0),
                         .end = local(15, 0),
                         .all_day = false};
  const std::vector<DayEvent> events{all_day, meeting};

  // At 08:00 the all-day event has already begun, so it is Now, while the 14:00 meeting is Next.
  // The slots keep the order of the events.
  const auto morning = day_event_slots(events, local(8, 0));
  ASSERT_EQ(morning.size(), 2u);
  EXPECT_EQ(morning[0], (types::Slot{.time = "Весь день",
                                     .title = "Отпуск",
                                     .detail = std::nullopt,
                                     .state = SlotState::Now}));
  EXPECT_EQ(
      morning[1],
      (types::Slot{
          .time = "14:00", .title = "Созвон", .detail = "Переговорная", .state = SlotState::Next}));

  // The start belongs to the event and the end does not: at 14:00 the meeting is Now, and at 15:00
  // it is already Past.
  EXPECT_EQ(day_event_slots(events, local(14, 0))[1].state, SlotState::Now);
  EXPECT_EQ(day_event_slots(events, local(15, 0))[1].state, SlotState::Past);
  EXPECT_EQ(day_event_slots(events, local(23, 59))[0].state, SlotState::Now);
  // The all-day event follows the same rule. It is still Now at 23:59 and becomes Past at the
  // midnight that ends it.
  EXPECT_EQ(day_event_slots(events, local(24, 0))[0].state, SlotState::Past);
}

// A note is a list when its title begins with exactly "Список: ", with the capital letter and the
// space, and something other than spaces follows.
TEST_F(Rows, ListNamesAndTheListFilter) {
  struct Case {
    std::string_view title;
    std::optional<std::string_view> name;
  };
  // Just the prefix is cut and the rest is kept as written, so two spaces after the colon leave
  // one at the front of the name.
  const Case cases[] = {
      {"Список: Покупки", "Покупки"},   {"Список:  Покупки ", " Покупки "},
      {"Список: ", std::nullopt},       {"Список:    ", std::nullopt},
      {"Список:Покупки", std::nullopt}, {"список: Покупки", std::nullopt},
      {"Покупки", std::nullopt},
  };
  std::vector<NoteText> notes;
  // Built from the same table, so the filter must accept exactly the titles for which list_name
  // gives a name.
  std::vector<std::string> want;
  for (const Case& c : cases) {
    EXPECT_EQ(list_name(c.title), c.name) << c.title;
    notes.push_back({.title = std::string(c.title), .body = ""});
    if (c.name) want.emplace_back(c.title);
  }
  std::vector<std::string> kept;
  // The filter returns indices into notes, not copies; at() makes an index out of range fail
  // loudly.
  for (const std::size_t i : list_notes_filter(notes)) kept.push_back(notes.at(i).title);
  EXPECT_EQ(kept, want);
}

// The marker may be indented, lack its spaces and use a small or capital x. Lines with another
// letter in the brackets, with no text after them or with no marker give no item.
TEST_F(Rows, ChecklistItemsAndTheirCount) {
  const std::string body =
      "- [ ] молоко\n- [x] хлеб\nзаметка\n  -[X]сыр\n- [ ]\n- [y] яйца\n- [ ]    \n- [ ] чай";
  const std::vector<ChecklistItem> want{
      {.text = "молоко", .done = false, .line = 0},
      {.text = "хлеб", .done = true, .line = 1},
      {.text = "сыр", .done = true, .line = 3},
      {.text = "чай", .done = false, .line = 7},
  };
  EXPECT_EQ(list_items(body), want);
  EXPECT_TRUE(list_items("- [ ]").empty());
  EXPECT_TRUE(list_items("").empty());

  struct Case {
    std::size_t count;
    std::string_view want;
  };
  // The last two digits decide: 11, 12 and 111 take "пунктов", 21 takes "пункт", and 104 takes
  // "пункта". Zero has its own word instead of a number.
  const Case counts[] = {{0, "пусто"},       {1, "1 пункт"},     {2, "2 пункта"},
                         {5, "5 пунктов"},   {11, "11 пунктов"}, {12, "12 пунктов"},
                         {21, "21 пункт"},   {22, "22 пункта"},  {111, "111 пунктов"},
                         {104, "104 пункта"}};
  for (const Case& c : counts) EXPECT_EQ(list_count_meta(c.count), c.want) << c.count;
}

// The same two notes are shown in two ways: as lists, with the prefix cut and a count, and as
// plain notes, with the full title and an icon.
TEST_F(Rows, NoteAndListRows) {
  const std::vector<NoteText> lists{
      {.title = "Список: Покупки", .body = "- [ ] молоко\n- [x] хлеб\n- [ ]"},
      {.title = "Список: Дела", .body = "- [ ]"},
  };
  Offers offers;
  const auto rows = list_rows(lists, offers.fn());
  ASSERT_EQ(rows.size(), 2u);
  Row first = titled("Покупки");
  // Done items count too, but the last line has no text and does not, so three marked lines give
  // two.
  first.meta = "2 пункта";
  first.open = id("o1");
  EXPECT_EQ(rows[0], first);
  EXPECT_EQ(rows[1].title, "Дела");
  EXPECT_EQ(rows[1].meta, "пусто");
  // Taken before note_rows shares the same offers, so it holds the list rows' positions alone.
  EXPECT_EQ(offers.asked, (std::vector<std::size_t>{0, 1}));

  const auto notes = note_rows(lists, offers.fn());
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1].title, "Список: Дела");
  EXPECT_EQ(notes[1].icon, types::IconName::Note);
  // The list rows took "o1" and "o2", so the second note gets the fourth id.
  EXPECT_EQ(notes[1].open, id("o4"));
}

// Item rows pass the line within the body both to the open action and to the toggle, and a toggle
// that is refused leaves the row without a check.
TEST_F(Rows, ListItemRowsHaveACheckOnlyWhenTheToggleCanBeOffered) {
  Offers offers;
  std::vector<std::size_t> toggled;
  const ToggleFor toggle = [&](std::size_t line) -> std::optional<ActionId> {
    toggled.push_back(line);
    if (line == 2) return std::nullopt;
    return id("t" + std::to_string(line));
  };
  const auto rows = list_item_rows("- [x] хлеб\nзаметка\n- [ ] сыр", offers.fn(), toggle);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].title, "хлеб");
  EXPECT_EQ(rows[0].open, id("o1"));
  EXPECT_EQ(rows[0].check, (types::Check{.done = true, .action = id("t0")}));
  EXPECT_EQ(rows[1].title, "сыр");
  // The row itself stays and can still be opened; it merely has no check.
  EXPECT_EQ(rows[1].check, std::nullopt);
  EXPECT_EQ(offers.asked, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(toggled, (std::vector<std::size_t>{0, 2}));
}

// An empty subject is replaced by a general title so the row can be read, while an empty address
// becomes no detail at all.
TEST_F(Rows, MailDraftRowsNameUntitledDrafts) {
  const std::vector<MailDraftText> drafts{
      {.subject = "", .address = "anna@example.com"},
      {.subject = "Отчёт", .address = ""},
  };
  Offers offers;
  const auto rows = mail_draft_rows(drafts, offers.fn());
  ASSERT_EQ(rows.size(), 2u);
  Row untitled = titled("Черновик письма");
  untitled.detail = "anna@example.com";
  untitled.open = id("o1");
  EXPECT_EQ(rows[0], untitled);
  EXPECT_EQ(rows[1].title, "Отчёт");
  EXPECT_EQ(rows[1].detail, std::nullopt);
}

// Feed rows are for reading: they have neither an action nor a mark, and the builder is given no
// offer function.
TEST_F(Rows, ProjectFeedRowsNameTheOperationItsOutcomeAndLocalMoment) {
  EXPECT_TRUE(project_feed_rows({}).empty());
  using C = contracts::Capability;
  using O = contracts::ReceiptOutcome;
  // The three entries cover the three outcomes checked here, and their times cover an ordinary
  // shift, a change of date and midnight UTC.
  const std::vector<ProjectFeedEntry> entries{
      {.capability = C::DayTaskCreate, .outcome = O::Succeeded, .at = utc(6, 30)},
      {.capability = C::ProjectCreate, .outcome = O::Failed, .at = utc(22, 5)},
      {.capability = C::AutomationMedia, .outcome = O::Unknown, .at = utc(0, 0)},
  };
  const auto rows = project_feed_rows(entries);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Qualified because this file has its own id() for action ids. The title is compared with
    // operation_title so that the feed uses the same name for an operation.
    const std::optional<std::string_view> capability = contracts::id(entries[i].capability);
    EXPECT_EQ(rows[i].title, operation_title(capability));
    EXPECT_EQ(rows[i].open, std::nullopt);
    EXPECT_EQ(rows[i].mark, types::RowMark::None);
  }
  EXPECT_EQ(rows[0].title, "Создание задачи");
  EXPECT_EQ(rows[0].detail, "Выполнено");
  EXPECT_EQ(rows[1].detail, "Не выполнено");
  EXPECT_EQ(rows[2].detail, "Исход неизвестен");
  // The fixture's zone is UTC+3: 22:05 UTC is the next local day.
  EXPECT_EQ(rows[0].meta, "07.03 09:30");
  EXPECT_EQ(rows[1].meta, "08.03 01:05");
  EXPECT_EQ(rows[2].meta, "07.03 03:00");
}

// At most one row is marked, and a current value that is not among the choices marks none.
TEST_F(Rows, ChoiceRowsMarkOnlyTheCurrentValue) {
  const std::vector<std::string> edits{"Сократить", "Переформулировать", "На русский",
                                       "На английский"};
  struct Case {
    std::string_view name;
    std::vector<Row> rows;
    std::vector<std::string> labels;
    std::optional<std::size_t> selected;
  };
  Offers offers;
  // The cases share one Offers and the list is evaluated in order, so the ids run on from case to
  // case: the intensity rows take "o1" to "o4" and the first resolution row takes "o5". A new case
  // shifts the ids after it, which the running count below follows.
  const Case cases[] = {
      {"intensity",
       coach_intensity_rows(2, offers.fn()),
       {"Тихо", "Только важное", "Баланс", "Подробно"},
       2},
      {"resolution", video_resolution_rows(0, offers.fn()), {"480p", "720p", "1080p"}, 0},
      {"resolution unset",
       video_resolution_rows(std::nullopt, offers.fn()),
       {"480p", "720p", "1080p"},
       std::nullopt},
      {"duration", video_duration_rows(8, offers.fn()), {"4 с", "5 с", "6 с", "8 с", "10 с"}, 3},
      {"duration not offered",
       video_duration_rows(7, offers.fn()),
       {"4 с", "5 с", "6 с", "8 с", "10 с"},
       std::nullopt},
      {"comment filter",
       comment_filter_rows(3, offers.fn()),
       {"Все", "Вопросы", "Сотрудничество", "Скрыть тексты"},
       3},
      {"routine steps",
       routine_step_rows(offers.fn()),
       {"Приложение", "Ссылка", "Громкость"},
       std::nullopt},
      {"selection edits", selection_edit_rows(edits, offers.fn()), edits, std::nullopt},
  };
  // Counts rows over all the cases, since the ids do not start again with each one.
  std::size_t offered = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(titles(c.rows), c.labels);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const Row& row = c.rows[i];
      // An empty selection is unequal to any index, so those cases expect no mark. Duration is
      // selected by its value: 8 is the fourth label, at index 3, and 7 is not offered.
      EXPECT_EQ(row.mark, c.selected == i ? RowMark::Selected : RowMark::None) << i;
      EXPECT_EQ(row.open, id("o" + std::to_string(++offered))) << i;
      // Ids run on, but the position starts at 0 again in each case, because it is the index of
      // the choice.
      EXPECT_EQ(offers.asked[offered - 1], i);
      EXPECT_FALSE(row.detail || row.meta || row.check || row.status || row.icon);
    }
  }
  // Would be larger if a builder asked for an action that it then did not put on a row.
  EXPECT_EQ(offers.asked.size(), offered);
}

// Needs no time zone, so it does not use the fixture. The builders take a row and return it with
// one field changed, which lets calls be nested.
TEST(RowBuilders, SetOnlyTheirFieldAndReplaceWhatItHeld) {
  // Starts with several fields filled in, so that a builder that cleared or touched another one
  // would be noticed in the comparison.
  Row made;
  made.title = "Микрофон";
  made.detail = "прежняя строка";
  made.mark = RowMark::Selected;
  made.open = id("a1");
  made.check = types::Check{.done = true, .action = id("a2")};
  made.icon = types::IconName::Microphone;

  // Passed without a move, because made is used again on the next line as the expected row.
  Row row = row_with_meta(made, "включён");
  Row want = made;
  want.meta = "включён";
  EXPECT_EQ(row, want);  // the detail already set stays

  // The inner call runs first and sets the detail, replacing the text from the start; the outer
  // one then adds the status to its result.
  row = row_with_status(row_with_detail(std::move(row), "Шаг 2 из 3"), types::StatusKind::Working,
                        "Проверка микрофона");
  want.detail = "Шаг 2 из 3";
  want.status = types::RowStatus{.kind = types::StatusKind::Working, .text = "Проверка микрофона"};
  EXPECT_EQ(row, want);

  // A second pass over fields that are already set must leave the new values alone, with nothing
  // appended or kept.
  row = row_with_status(std::move(row), types::StatusKind::Ask, "Проверить ещё раз");
  row = row_with_detail(row_with_meta(std::move(row), "выключен"), "состояние не знаю");
  want.status = types::RowStatus{.kind = types::StatusKind::Ask, .text = "Проверить ещё раз"};
  want.meta = "выключен";
  want.detail = "состояние не знаю";
  EXPECT_EQ(row, want);

  // An empty text is an empty field, written as "", never left out.
  const Row empty = row_with_status(row_with_meta(row_with_detail(Row{}, ""), ""),
                                    types::StatusKind::Unavailable, "");
  // Compared with a filled optional on purpose: an empty text and a missing field are different
  // states, and a missing one would fail here.
  EXPECT_EQ(empty.detail, std::optional<std::string>(""));
  EXPECT_EQ(empty.meta, std::optional<std::string>(""));
  ASSERT_TRUE(empty.status);
  EXPECT_EQ(empty.status->text, "");
  std::string json;
  json::JsonWriter out(json);
  wire::write_row(out, empty);
  // The difference must survive the writing as well: the key is there with an empty value, so a
  // reader can tell it from a field that was not set.
  EXPECT_NE(json.find(R"("detail":"")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("meta":"")"), std::string::npos) << json;
}

// One table for the builders of several record kinds. Besides whole rows it checks which records
// had an action asked for, so an id that was taken but not used is noticed.
TEST_F(Rows, ThePlacesRecordListsKeepTheirRecordsOrderAndTexts) {
  const std::vector<WindowText> windows{{"Терминал", std::nullopt}, {"Firefox", "Почта"}};
  // The flag tells whether the element can be acted on. Without it the row is listed but asks for
  // no action.
  const std::vector<ElementText> elements{{"OK", "кнопка", true}, {"Текст", "надпись", false}};
  const std::vector<ErrandText> errands{{"Купить хлеб", 0, 0}, {"Позвонить", 2, 5}};
  const std::vector<WorkText> works{{"Отчёт", 2}};
  const std::vector<std::string> people{"Анна Петрова"};
  const std::vector<CodingTaskText> tasks{{std::nullopt, 3, 2}, {"kova-fix", 4, 0}};
  const std::vector<FoundText> found{{"Погода", "Ясно", "https://example.org/"}};
  const std::vector<FileMatchText> matches{{"a.txt", "/d/a.txt", 12, true}, {"d", "/d", 0, false}};
  struct Case {
    std::string_view name;
    std::vector<Row> rows;
    std::vector<Row> want;
    std::vector<std::size_t> asked;  // the records whose action was asked, in order
  };
  // Builds an expected row from all the fields that the cases vary; the check and status stay
  // unset, so a builder that filled them would fail the comparison.
  const auto row = [](std::string title, std::optional<std::string> detail,
                      std::optional<std::string> meta, RowMark mark,
                      std::optional<types::IconName> icon, std::optional<std::string> open) {
    Row out = titled(std::move(title));
    out.detail = std::move(detail);
    out.meta = std::move(meta);
    out.mark = mark;
    out.icon = icon;
    if (open) out.open = id(*open);
    return out;
  };
  constexpr auto none = RowMark::None;
  // Each case has its own Offers, so its ids start at "o1" and its positions can be checked apart
  // from the others.
  Offers windows_offers, elements_offers, errands_offers, works_offers, people_offers, tasks_offers,
      personas_offers, no_persona_offers, found_offers, matches_offers, empty_offers;
  // Missing texts are handled in different ways: a window without a title gets a phrase in its
  // detail, a coding task without one a general title. Personas that are not current have an empty
  // meta, not a missing one, and a folder shows its size of 0 but no file icon.
  const Case cases[] = {
      {"windows",
       window_rows(windows, windows_offers.fn()),
       {row("Терминал", "без заголовка", {}, none, {}, "o1"),
        row("Firefox", "Почта", {}, none, {}, "o2")},
       {0, 1}},
      {"elements: only one that can be acted on opens",
       element_rows(elements, elements_offers.fn()),
       {row("OK", "кнопка", {}, none, {}, "o1"), row("Текст", "надпись", {}, none, {}, {})},
       {0}},
      {"errands",
       errand_rows(errands, errands_offers.fn()),
       {row("Купить хлеб", "Задача", "ждёт согласия", none, {}, "o1"),
        row("Позвонить", "Звонок", "ответ не пришёл", none, {}, "o2")},
       {0, 1}},
      {"works",
       work_rows(works, works_offers.fn()),
       {row("Отчёт", {}, "Ждёт проверки", none, {}, "o1")},
       {0}},
      {"people",
       person_rows(people, people_offers.fn()),
       {row("Анна Петрова", {}, {}, none, types::IconName::Person, "o1")},
       {0}},
      {"coding tasks: a running one is new, one without a title the terminal",
       coding_task_rows(tasks, tasks_offers.fn()),
       {row("Терминал", "Идёт", "Высокий", RowMark::New, {}, "o1"),
        row("kova-fix", "Завершено", "Низкий", none, {}, "o2")},
       {0, 1}},
      {"personas",
       persona_rows(1, personas_offers.fn()),
       {row("Кова", {}, "", none, {}, "o1"),
        row("Ривовиз", {}, "Выбран", RowMark::Selected, {}, "o2"),
        row("Мориарти", {}, "", none, {}, "o3"), row("Стандартный", {}, "", none, {}, "o4")},
       {0, 1, 2, 3}},
      {"no current persona",
       persona_rows(std::nullopt, no_persona_offers.fn()),
       {row("Кова", {}, "", none, {}, "o1"), row("Ривовиз", {}, "", none, {}, "o2"),
        row("Мориарти", {}, "", none, {}, "o3"), row("Стандартный", {}, "", none, {}, "o4")},
       {0, 1, 2, 3}},
      {"found sources",
       found_source_rows(found, found_offers.fn()),
       {row("Погода", "Ясно", "https://example.org/", none, {}, "o1")},
       {0}},
      {"file matches: a folder goes without the file icon",
       file_match_rows(matches, matches_offers.fn()),
       {row("a.txt", "/d/a.txt", "12", none, types::IconName::File, "o1"),
        row("d", "/d", "0", none, {}, "o2")},
       {0, 1}},
      {"no windows", window_rows({}, empty_offers.fn()), {}, {}},
  };
  // Must list the offers in the order of the cases, as the loop pairs them by index.
  const Offers* asked[] = {&windows_offers, &elements_offers, &errands_offers,  &works_offers,
                           &people_offers,  &tasks_offers,    &personas_offers, &no_persona_offers,
                           &found_offers,   &matches_offers,  &empty_offers};
  // Catches a case added without its offers, or the reverse. It compares the lengths and not the
  // order.
  static_assert(std::size(asked) == std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(cases[i].rows, cases[i].want);
    // For the elements this is {0}: the second record was not asked about at all, rather than
    // asked and dropped.
    EXPECT_EQ(asked[i]->asked, cases[i].asked);
  }
}

// The order of the labels matters because an offer is given a position and not a text; moving a
// label would change what a position stands for.
TEST_F(Rows, TheFixedChoicesOfThePlacesListTheirLabelsInOrder) {
  Offers offers;
  EXPECT_EQ(titles(record_kind_rows(offers.fn())),
            (std::vector<std::string>{"Этап", "Риск", "Решение", "Участник", "Направление",
                                      "Зависимость"}));
  EXPECT_EQ(titles(social_platform_rows(offers.fn())),
            (std::vector<std::string>{"Telegram", "VK", "YouTube", "Instagram", "TikTok"}));
  const std::vector<Row> sizes = image_size_rows(2, offers.fn());
  EXPECT_EQ(titles(sizes), (std::vector<std::string>{"1K", "2K", "3K", "4K"}));
  // The selected size is an index counted from 0, so 2 marks "3K" and not "2K".
  EXPECT_EQ(sizes[2].mark, RowMark::Selected);
  // Six record kinds, five platforms and four sizes, one action for each row.
  EXPECT_EQ(offers.asked.size(), 15U);
}

// Steps before the current one are Done, the current one is Now and later ones are Next. A current
// step of 3 lies past the last index, 2, so all three are Done; that is how a finished pass is
// shown.
TEST_F(Rows, ReviewProgressStepsFollowTheCurrentStep) {
  using types::Step;
  using types::StepState;
  struct Case {
    std::string_view name;
    std::size_t current;
    std::vector<StepState> want;
  };
  const Case cases[] = {
      {"first step", 0, {StepState::Now, StepState::Next, StepState::Next}},
      {"middle step", 1, {StepState::Done, StepState::Now, StepState::Next}},
      {"last step", 2, {StepState::Done, StepState::Done, StepState::Now}},
      {"past the last step", 3, {StepState::Done, StepState::Done, StepState::Done}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Step> steps = review_progress_steps(c.current);
    // The texts are fixed and in a fixed order; the case changes the states alone.
    EXPECT_EQ(steps, (std::vector<Step>{{"Читаю задачи", c.want[0]},
                                        {"Смотрю календарь", c.want[1]},
                                        {"Собираю итог", c.want[2]}}));
  }
}

// One request becomes six candidates that differ in id and lane. The caller chooses the first
// number, so a later batch can go on from an earlier one without repeating ids.
TEST_F(Rows, GeneratorCandidatesOnePerLaneNumberedFromTheCallersStart) {
  namespace cx = contracts::cortex;
  struct Case {
    std::string_view name;
    std::uint64_t first;
    bool running;
    std::vector<std::string> ids;
    cx::CandidateState state;
  };
  // Starting at 9 also takes the number from one digit to two. The running flag sets the state of
  // the whole batch: Waiting while something runs, otherwise Ready.
  const Case cases[] = {
      {"from zero, ready",
       0,
       false,
       {"generator-0", "generator-1", "generator-2", "generator-3", "generator-4", "generator-5"},
       cx::CandidateState::Ready},
      {"from nine, waiting while running",
       9,
       true,
       {"generator-9", "generator-10", "generator-11", "generator-12", "generator-13",
        "generator-14"},
       cx::CandidateState::Waiting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<cx::Candidate> got =
        generator_candidates("Отчёт к пятнице", c.first, c.running);
    ASSERT_EQ(got.size(), c.ids.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Relies on the lanes having the values 0 to 5 in the order in which the candidates are
      // made, so reordering that enum affects this test.
      const auto lane = static_cast<cx::Lane>(i);
      // The lane and the text appear both on the candidate and inside its action, and the two must
      // agree; otherwise a card would show one thing and generate another.
      EXPECT_EQ(
          got[i],
          (cx::Candidate{
              .id = c.ids[i],
              .lane = lane,
              .description = "Отчёт к пятнице",
              .action = cx::CandidateAction{cx::CandidateAction::Generate{lane, "Отчёт к пятнице"}},
              .state = c.state,
              .requires_ = {},
              .after = {},
          }))
          << "candidate " << i;
    }
  }
}

}  // namespace rows_test
}  // namespace kova::session
