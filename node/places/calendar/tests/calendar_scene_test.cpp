// The calendar scene as a state machine: each button's step, each reply's
// screen, the editor's texts and fills, in a fixed time zone.
#include "kova/place_calendar/calendar_scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace kova::place_calendar {
namespace calendar_scene_test {

using contracts::Timestamp;
using Kind = CalendarAction::Kind;

// A Moscow wall time (UTC+3).
Timestamp scene_msk(int y, int m, int d, int hour, int minute) {
  // Pure arithmetic on UTC seconds, so the result does not depend on TZ: 17.12.2026 00:00 in
  // Moscow is 1797465600 - 10800 = 1797454800. The dereferences need a real calendar date.
  return *Timestamp::from_parts(
      contracts::CivilDate::from_ymd(y, m, d)->days_since_epoch() * 86400 + hour * 3600 +
          minute * 60 - 3 * 3600,
      0);
}

// The calendar id must match the writable source in scene_snapshot, or the event would belong to a
// calendar the scene was not told about. The all-day and read-only flags stay at their defaults;
// tests that need them set them on the result.
CalendarEvent scene_event(std::string uid, std::string title, Timestamp start, Timestamp end) {
  CalendarEvent e;
  e.uid = std::move(uid);
  e.title = std::move(title);
  e.start = start;
  e.end = end;
  e.calendar = "work";
  return e;
}

// One writable calendar, which is also the default, and one that takes no events. Tests of other
// situations change a field of the returned copy before handing it to receive.
scene_replies::Loaded scene_snapshot(std::vector<CalendarEvent> events = {}) {
  return scene_replies::Loaded{
      .calendars =
          std::vector<CalendarSource>{
              {.id = "work", .title = "Работа", .account = "me", .writable = true},
              {.id = "holidays", .title = "Праздники", .account = "web", .writable = false}},
      .events = std::move(events),
      .default_calendar = "work",
      .access = CalendarAccess::Granted};
}

// Keeps the order of the buttons, so comparing the result checks their order as well as which ones
// are offered.
std::vector<std::string> scene_verbs(const wire::NodeView& view) {
  std::vector<std::string> verbs;
  for (const wire::Action& action : view.actions) verbs.push_back(action.verb);
  return verbs;
}

// A step of another kind makes std::get throw, which fails the test. The reference points into the
// step: when the step is a temporary, the caller must copy the view within the same statement, as
// the tests here do by storing it by value.
const wire::NodeView& shown(const CalendarStep& step) {
  return std::get<scene_steps::Show>(step).view;
}

// Builds "calendar.title.<draft id>" from the draft the scene holds at the moment of the call, so
// it has to be called while the wanted editor is open. Another draft gives other ids for the same
// names.
std::string field_id(const CalendarScene& scene, std::string_view name) {
  return "calendar." + std::string(name) + "." + scene.state().editor.draft_id.to_string();
}

// Editor texts are read and written in local time, so each test runs with a fixed zone. The zone
// belongs to the whole process and is put back afterwards.
class CalendarSceneTest : public ::testing::Test {
 protected:
  // The old value is copied into a string before zone() overwrites it, because the pointer from
  // getenv may not survive setenv.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    zone("Europe/Moscow");
  }
  // A TZ that was absent is removed again rather than set to an empty string, which the C library
  // treats differently from no TZ at all.
  void TearDown() override {
    if (saved_) {
      zone(saved_->c_str());
    } else {
      unsetenv("TZ");
      tzset();
    }
  }
  // setenv changes just the environment; tzset makes the C library take the new zone into use.
  static void zone(const char* name) {
    setenv("TZ", name, 1);
    tzset();
  }

  // The editor of "Добавить событие" at `now`, its snapshot received.
  wire::NodeView add_at(Timestamp now) {
    // Opening the editor takes two steps: the button asks for a load, and the snapshot that
    // answers it brings the form. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    const CalendarStep load = scene_.act({.kind = Kind::Add}, offers_, now);
    EXPECT_TRUE(std::holds_alternative<scene_steps::Load>(load));
    return shown(scene_.receive(scene_snapshot(), offers_));
  }

  // Carries its state from one act or receive to the next within a test, so the order of the calls
  // matters. Each test gets a fresh scene from its own fixture object.
  CalendarScene scene_;
  session::Offers offers_;

 private:
  // Empty when TZ was not set before the test.
  std::optional<std::string> saved_;
};

// The proposed start is an hour after now and the end an hour after that: 23:30 on the 15th gives
// 00:30 and 01:30 on the 16th, so the date has to roll over together with the hour.
TEST_F(CalendarSceneTest, AddAtHalfPastElevenProposesTheNextHalfPastMidnight) {
  const wire::NodeView form = add_at(scene_msk(2026, 12, 15, 23, 30));
  EXPECT_EQ(form.name, "Календарь");
  EXPECT_EQ(form.caption, "Работа · me");  // the default calendar, named
  const auto& fields = std::get<std::vector<types::Field>>(form.body->v);
  ASSERT_EQ(fields.size(), 5U);
  std::vector<std::tuple<std::string, std::string, std::string, std::string, bool>> got;
  for (const types::Field& f : fields) {
    got.emplace_back(f.id.value(), f.label, f.value, f.placeholder, f.multiline);
  }
  // Only the two times are filled in; their placeholder is a sample of the format and does not
  // follow now. The order of the fields counts too, as other tests read the title at index 0 and
  // the start at index 1.
  EXPECT_EQ(
      got, (std::vector<std::tuple<std::string, std::string, std::string, std::string, bool>>{
               {field_id(scene_, "title"), "Название", "", "", false},
               {field_id(scene_, "start"), "Начало", "16.12.2026 00:30", "24.09.2026 15:00", false},
               {field_id(scene_, "end"), "Конец", "16.12.2026 01:30", "24.09.2026 15:00", false},
               {field_id(scene_, "location"), "Место", "", "", false},
               {field_id(scene_, "notes"), "Заметки", "", "", true}}));
  EXPECT_EQ(scene_verbs(form),
            (std::vector<std::string>{"Проверить", "Выбрать календарь", "Отменить"}));
}

// Follows one event through the whole write: the form is filled, Save gives a Run step, the
// awaiting operation brings the decision, Decide answers it, and the finished operation brings the
// receipt.
TEST_F(CalendarSceneTest, FillsByExactIdsSaveThroughTheDecision) {
  const Timestamp now = scene_msk(2026, 12, 15, 9, 30);
  (void)add_at(now);
  // A well-formed id of another draft. It must be refused, so that a fill meant for one form
  // cannot change the texts of another.
  const std::string other = "calendar.title." + contracts::Uuid::new_v4().to_string();
  EXPECT_FALSE(scene_.fill(other, "чужая форма"));
  EXPECT_FALSE(scene_.fill("calendar.title", "без формы"));
  EXPECT_TRUE(scene_.fill(field_id(scene_, "title"), "  Обзор бюджета "));
  EXPECT_TRUE(scene_.fill(field_id(scene_, "start"), "17.12.2026 15:00"));
  EXPECT_TRUE(scene_.fill(field_id(scene_, "end"), "17.12.2026 16:00"));
  EXPECT_EQ(scene_.state().editor.title, "  Обзор бюджета ");  // kept as typed

  // The step is kept in a named variable because the reference below points into it and its
  // operation id is used again further down.
  const CalendarStep run = scene_.act({.kind = Kind::Save}, offers_, now);
  const auto& write = std::get<scene_steps::Run>(run);
  EXPECT_FALSE(write.remove);
  // The spaces are trimmed in the event to be written, while the editor's own text keeps them.
  EXPECT_EQ(write.event.title, "Обзор бюджета");
  // The typed 15:00 is read in the process zone, Moscow here, and so stands for 12:00 UTC.
  EXPECT_EQ(write.event.start, scene_msk(2026, 12, 17, 15, 0));
  EXPECT_EQ(write.event.calendar, "work");
  // While the job runs every button does nothing.
  EXPECT_TRUE(std::holds_alternative<scene_steps::Nothing>(
      scene_.act({.kind = Kind::Close}, offers_, now)));

  // The reply carries the operation id that the Run step gave out, plus a confirmation id of its
  // own. Decide below sends both back.
  const AwaitingOperation awaiting{.operation = write.operation,
                                   .confirmation = contracts::Uuid::new_v4()};
  const wire::NodeView decision =
      shown(scene_.receive(scene_replies::Operation{awaiting}, offers_));
  EXPECT_EQ(decision.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(decision.line.text, "Записать в календарь?");
  // A new event has nothing before it, so that side says so in words. The note begins with the
  // same calendar and account text as the form's caption.
  EXPECT_EQ(
      decision.body,
      (types::Body{types::Change{
          .before = "Нет события",
          .after = "Обзор бюджета · 17.12.2026 15:00 — 17.12.2026 16:00",
          .note =
              "Работа · me · Только это событие. Синхронизацией управляет календарь системы."}}));
  EXPECT_EQ(scene_verbs(decision), (std::vector<std::string>{"Записать", "Отменить"}));
  // A pending decision answers every other button with itself.
  EXPECT_EQ(shown(scene_.act({.kind = Kind::Add}, offers_, now)).line.text,
            "Записать в календарь?");

  const CalendarStep decide = scene_.act({.kind = Kind::Decide,
                                          .operation = awaiting.operation,
                                          .confirmation = awaiting.confirmation},
                                         offers_, now);
  EXPECT_FALSE(std::get<scene_steps::Decide>(decide).decline);
  const wire::NodeView done = shown(scene_.receive(
      scene_replies::Operation{FinishedOperation{.outcome = WriteOutcome::Succeeded}}, offers_));
  EXPECT_EQ(done.line, (wire::Line{"Записал в календарь", wire::Mark::Done}));
  ASSERT_TRUE(done.receipt);
  EXPECT_EQ(done.receipt->operation, "Событие создано");
  // The receipt's meta is the start of the event that was written, without its end.
  EXPECT_EQ(done.receipt->meta, "17.12.2026 15:00");
  EXPECT_EQ(scene_verbs(done), std::vector<std::string>{"Открыть календарь"});
}

// An editor the node closes for another screen is taken up by the next
// editor of the same event, or of a new one added when it was new: its
// texts under the same field names. One cancelled is not.
TEST_F(CalendarSceneTest, AnEditorLeftForAnotherScreenIsTakenUpAgain) {
  const Timestamp now = scene_msk(2026, 12, 15, 9, 30);
  const CalendarEvent stored =
      scene_event("uid-1", "Обзор", scene_msk(2026, 12, 16, 10, 0), scene_msk(2026, 12, 16, 11, 0));
  struct Case {
    const char* name;
    bool stored;
    bool cancelled;
  };
  // The four pairings of a new or stored event with an editor left or cancelled. They share one
  // scene, so each case has to leave no draft for the next.
  const Case cases[] = {
      {"a new event, left", false, false},
      {"a new event, cancelled", false, true},
      {"a stored event, left", true, false},
      {"a stored event, cancelled", true, true},
  };
  // The editor as the user opens it: "Добавить событие", or the event's row
  // and then "Изменить".
  const auto open = [&](bool on_stored) {
    if (!on_stored) return add_at(now);
    (void)scene_.act({.kind = Kind::Open, .event = stored}, offers_, now);
    (void)scene_.receive(scene_snapshot({stored}), offers_);
    // The lambda returns a view by value, so the copy is made before the temporary step it comes
    // from is gone.
    return shown(scene_.act({.kind = Kind::Edit}, offers_, now));
  };
  // Close starts a read of the calendar; the snapshot completes it, so the next button is pressed
  // with the list on screen and no read pending.
  const auto close = [&] {
    (void)scene_.act({.kind = Kind::Close}, offers_, now);
    (void)scene_.receive(scene_snapshot({stored}), offers_);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)open(c.stored);
    // Taken before the editor goes away, since field_id reads whichever draft is current. It is
    // compared with the id in the reopened form.
    const std::string title = field_id(scene_, "title");
    ASSERT_TRUE(scene_.fill(title, "Бюджет"));
    if (c.cancelled) {
      close();
    } else {
      scene_.close_editor();
    }
    const wire::NodeView again = open(c.stored);
    const auto& fields = std::get<std::vector<types::Field>>(again.body->v);
    // The same id means the same draft was taken up; after a cancel the new editor has a draft id
    // of its own.
    EXPECT_EQ(fields.at(0).id.value() == title, !c.cancelled);
    // A draft that was left shows the typed "Бюджет". After a cancel the stored event shows its
    // own title again, "Обзор", and a new event starts empty.
    EXPECT_EQ(fields.at(0).value, c.cancelled ? (c.stored ? "Обзор" : "") : "Бюджет");
    // Cancels the editor just reopened; otherwise its draft would be taken up by a later case of
    // the same kind.
    close();
  }
}

TEST_F(CalendarSceneTest, RefusedFormsAndTheCalendarChoice) {
  const Timestamp now = scene_msk(2026, 12, 15, 9, 30);
  (void)add_at(now);
  // A title of spaces only.
  EXPECT_TRUE(scene_.fill(field_id(scene_, "title"), "   "));
  // A refused save returns the form itself with a line of explanation, and the user's text is left
  // as it was typed.
  const wire::NodeView refused = shown(scene_.act({.kind = Kind::Save}, offers_, now));
  EXPECT_EQ(refused.line.text, kNeedTitleAndTimesLine);
  EXPECT_EQ(std::get<std::vector<types::Field>>(refused.body->v)[0].value, "   ");
  // An end before the start.
  EXPECT_TRUE(scene_.fill(field_id(scene_, "title"), "Встреча"));
  // The start is still the proposed one, after now on 15.12.2026, so an end on the 1st lies before
  // it. The title is valid by this point, which leaves the times as the reason for the refusal.
  EXPECT_TRUE(scene_.fill(field_id(scene_, "end"), "01.12.2026 10:00"));
  EXPECT_EQ(shown(scene_.act({.kind = Kind::Save}, offers_, now)).line.text,
            kNeedTitleAndTimesLine);
  EXPECT_TRUE(scene_.fill(field_id(scene_, "end"), "16.12.2026 12:00"));

  // A calendar that takes no events sends the user to the choice, which
  // lists only the writable ones.
  EXPECT_TRUE(std::holds_alternative<scene_steps::Nothing>(
      scene_.act({.kind = Kind::Pick, .calendar = "holidays"}, offers_, now)));
  // Pick does not accept a read-only calendar, so the editor can get one here only as the default
  // of its snapshot. That takes a scene that has not been loaded yet.
  CalendarScene other;
  (void)other.act({.kind = Kind::Add}, offers_, now);
  scene_replies::Loaded no_default = scene_snapshot();
  no_default.default_calendar = "holidays";
  const wire::NodeView form = shown(other.receive(no_default, offers_));
  // The read-only default is still named in the caption; it is Save that turns the user away from
  // it.
  EXPECT_EQ(form.caption, "Праздники · web");
  EXPECT_TRUE(other.fill(field_id(other, "title"), "Встреча"));
  const wire::NodeView choice = shown(other.act({.kind = Kind::Save}, offers_, now));
  EXPECT_EQ(choice.name, "Выбрать календарь");
  ASSERT_EQ(choice.rows.size(), 1U);
  EXPECT_EQ(choice.rows[0].title, "Работа");
  EXPECT_EQ(choice.rows[0].detail, "me");
  EXPECT_EQ(scene_verbs(choice), std::vector<std::string>{"Отменить"});
  // Picking returns to the form with the title kept, so the Save that follows can run without
  // another fill.
  const wire::NodeView picked =
      shown(other.act({.kind = Kind::Pick, .calendar = "work"}, offers_, now));
  EXPECT_EQ(picked.caption, "Работа · me");
  EXPECT_TRUE(
      std::holds_alternative<scene_steps::Run>(other.act({.kind = Kind::Save}, offers_, now)));

  // A new event with no calendar named yet.
  CalendarScene unnamed;
  (void)unnamed.act({.kind = Kind::Add}, offers_, now);
  // With no default the caption asks for a choice where it would otherwise name the calendar and
  // account.
  scene_replies::Loaded none = scene_snapshot();
  none.default_calendar.reset();
  EXPECT_EQ(shown(unnamed.receive(none, offers_)).caption, "Выбрать календарь");
}

// An all-day event is stored as UTC midnights, and its dates must be read and written in UTC
// whatever the local zone. In Los Angeles 17.12.2026 00:00Z is 16:00 on the 16th, so a local
// conversion would show the wrong day.
TEST_F(CalendarSceneTest, AllDayMomentsAreTheirUtcDatesAtMidnight) {
  // Far west of UTC the local date of a UTC midnight is the day before.
  zone("America/Los_Angeles");
  CalendarEvent holiday =
      scene_event("h1", "Праздник", *Timestamp::from_parts(1797465600, 0),  // 17.12.2026 00:00Z
                  *Timestamp::from_parts(1797552000, 0));                   // 18.12.2026 00:00Z
  holiday.all_day = true;
  // The event is passed along with the moment because its all-day flag decides which zone the text
  // is in.
  EXPECT_EQ(calendar_time_text(holiday, holiday.start), "17.12.2026 00:00");
  const Timestamp now = *Timestamp::from_parts(1797400000, 0);
  (void)scene_.act({.kind = Kind::Open, .event = holiday}, offers_, now);
  const wire::NodeView view = shown(scene_.receive(scene_snapshot({holiday}), offers_));
  EXPECT_EQ(view.caption, "17.12.2026 00:00 — 18.12.2026 00:00");
  EXPECT_EQ(scene_verbs(view),
            (std::vector<std::string>{"Изменить", "Удалить", "Открыть календарь"}));
  // A fill while the event (not the form) is shown is dropped.
  EXPECT_FALSE(scene_.fill(field_id(scene_, "title"), "другое"));
  const wire::NodeView form = shown(scene_.act({.kind = Kind::Edit}, offers_, now));
  const auto& fields = std::get<std::vector<types::Field>>(form.body->v);
  EXPECT_EQ(fields[1].value, "17.12.2026 00:00");
  // The typed clock time is dropped on saving: the dates stay UTC midnights.
  EXPECT_TRUE(scene_.fill(field_id(scene_, "start"), "19.12.2026 13:45"));
  EXPECT_TRUE(scene_.fill(field_id(scene_, "end"), "20.12.2026 08:00"));
  const auto event = scene_.editor_event(now);
  ASSERT_TRUE(event);
  // The 19th is two days after the 17th, and the typed 13:45 adds nothing.
  EXPECT_EQ(event->start.seconds(), 1797465600 + 2 * 86400);
  // Likewise the 20th is three days after the 17th, with 08:00 dropped.
  EXPECT_EQ(event->end.seconds(), 1797465600 + 3 * 86400);
}

TEST_F(CalendarSceneTest, ListsReadOnlyEventsAndFailures) {
  const Timestamp now = scene_msk(2026, 12, 15, 9, 30);
  // 600 events list the first 500; none says so and still offers the add.
  std::vector<CalendarEvent> many;
  for (int i = 0; i < 600; ++i) {
    many.push_back(scene_event("e" + std::to_string(i), "Событие " + std::to_string(i),
                               scene_msk(2026, 12, 15, 10, 0), scene_msk(2026, 12, 15, 11, 0)));
  }
  (void)scene_.act({.kind = Kind::Close}, offers_, now);
  const wire::NodeView list = shown(scene_.receive(scene_snapshot(many), offers_));
  EXPECT_EQ(list.rows.size(), 500U);
  EXPECT_EQ(list.rows[0].detail, "15.12.2026 10:00");
  // An all-day event's row gives its date at 00:00, as its own screen does,
  // not the local clock time of the stored midnight.
  CalendarEvent holiday = scene_event("h1", "Праздник", *Timestamp::from_parts(1797465600, 0),
                                      *Timestamp::from_parts(1797552000, 0));
  holiday.all_day = true;
  (void)scene_.act({.kind = Kind::Close}, offers_, now);
  const wire::NodeView days = shown(scene_.receive(scene_snapshot({holiday}), offers_));
  ASSERT_EQ(days.rows.size(), 1U);
  // Read as Moscow time, the stored midnight would show as 03:00.
  EXPECT_EQ(days.rows[0].detail, "17.12.2026 00:00");
  (void)scene_.act({.kind = Kind::Close}, offers_, now);
  const wire::NodeView empty = shown(scene_.receive(scene_snapshot(), offers_));
  EXPECT_EQ(empty.line.text, "Событий в этом периоде нет");
  EXPECT_EQ(scene_verbs(empty), std::vector<std::string>{"Добавить событие"});

  // A read-only event offers only the way back; Edit and Remove do nothing.
  CalendarEvent fixed =
      scene_event("r1", "Чужое", scene_msk(2026, 12, 15, 10, 0), scene_msk(2026, 12, 15, 11, 0));
  // The flag is on the event alone: its calendar "work" is writable, so the buttons must follow
  // the event and not just its calendar.
  fixed.read_only = true;
  (void)scene_.act({.kind = Kind::Open, .event = fixed}, offers_, now);
  EXPECT_EQ(scene_verbs(shown(scene_.receive(scene_snapshot({fixed}), offers_))),
            std::vector<std::string>{"Открыть календарь"});
  EXPECT_TRUE(
      std::holds_alternative<scene_steps::Nothing>(scene_.act({.kind = Kind::Edit}, offers_, now)));
  EXPECT_TRUE(std::holds_alternative<scene_steps::Nothing>(
      scene_.act({.kind = Kind::Remove}, offers_, now)));

  // Access, an unreadable store, a lost operation.
  scene_replies::Loaded denied = scene_snapshot();
  denied.calendars = std::vector<CalendarSource>{};
  // The snapshot holds no events either, but missing access comes first: the screen asks for it
  // instead of saying that the period is empty.
  denied.access = CalendarAccess::NotDetermined;
  (void)scene_.act({.kind = Kind::Close}, offers_, now);
  const wire::NodeView ask = shown(scene_.receive(denied, offers_));
  EXPECT_EQ(ask.line, (wire::Line{"Нужен доступ к календарю", wire::Mark::Offline}));
  EXPECT_EQ(scene_verbs(ask), std::vector<std::string>{"Подключить календарь"});
  const wire::NodeView down = shown(scene_.receive(scene_replies::Unavailable{}, offers_));
  EXPECT_EQ(down.line, (wire::Line{"Календарь недоступен", wire::Mark::Offline}));
  EXPECT_EQ(scene_verbs(down), std::vector<std::string>{"Открыть календарь"});
  // An unknown outcome is neither success nor failure, so the one button offered checks what
  // happened and does not repeat the write.
  const wire::NodeView lost =
      shown(scene_.receive(scene_replies::Unknown{contracts::Uuid::new_v4()}, offers_));
  EXPECT_EQ(lost.line, (wire::Line{"Исход неизвестен", wire::Mark::Unknown}));
  EXPECT_EQ(scene_verbs(lost), std::vector<std::string>{"Проверить исход"});
}

TEST_F(CalendarSceneTest, AStopDeclinesTheConfirmationThatArrives) {
  const Timestamp now = scene_msk(2026, 12, 15, 9, 30);
  CalendarEvent held =
      scene_event("x1", "Встреча", scene_msk(2026, 12, 15, 10, 0), scene_msk(2026, 12, 15, 11, 0));
  (void)scene_.act({.kind = Kind::Open, .event = held}, offers_, now);
  (void)scene_.receive(scene_snapshot({held}), offers_);
  // Removal goes through the same Run step as saving, told apart by its remove flag.
  const CalendarStep run = scene_.act({.kind = Kind::Remove}, offers_, now);
  const auto& removal = std::get<scene_steps::Run>(run);
  EXPECT_TRUE(removal.remove);
  EXPECT_EQ(removal.event.uid, "x1");
  // The stop comes while the write runs: the decision that arrives is
  // declined without being shown.
  EXPECT_TRUE(std::holds_alternative<scene_steps::Nothing>(scene_.stop()));
  const AwaitingOperation awaiting{
      .operation = removal.operation, .confirmation = contracts::Uuid::new_v4(), .remove = true};
  const CalendarStep declined = scene_.receive(scene_replies::Operation{awaiting}, offers_);
  const auto& decide = std::get<scene_steps::Decide>(declined);
  EXPECT_TRUE(decide.decline);
  // The decline names the confirmation that has just arrived, so it answers that very request.
  EXPECT_EQ(decide.confirmation, awaiting.confirmation);
  const wire::NodeView stopped =
      shown(scene_.receive(scene_replies::Operation{FinishedOperation{
                               .remove = true, .outcome = WriteOutcome::Failed, .stopped = true}},
                           offers_));
  // The operation comes back as Failed, but its stopped flag takes precedence: the screen says it
  // stopped, with no failure mark.
  EXPECT_EQ(stopped.line, (wire::Line{"Остановился", wire::Mark::None}));
  EXPECT_EQ(scene_verbs(stopped), (std::vector<std::string>{"Изменить", "Открыть календарь"}));

  // A decision with no event open offers only to cancel it.
  CalendarScene bare;
  // This scene has loaded nothing and started no write, so it has no event to describe. It can
  // still take in an operation that awaits an answer, and the user can refuse it.
  const wire::NodeView pending =
      shown(bare.receive(scene_replies::Operation{AwaitingOperation{}}, offers_));
  EXPECT_EQ(pending.line.text, "Осталось незавершённое подтверждение. Можно отменить.");
  EXPECT_EQ(scene_verbs(pending), std::vector<std::string>{"Отменить"});
  // A stop with the decision on screen declines it at once.
  EXPECT_TRUE(std::get<scene_steps::Decide>(bare.stop()).decline);
}

}  // namespace calendar_scene_test
}  // namespace kova::place_calendar
