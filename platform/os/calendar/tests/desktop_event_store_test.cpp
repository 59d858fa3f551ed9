// The desktop's calendar store against a private Evolution Data Server:
// access, calendars, events written and read back through the record rules,
// occurrences of a weekly series, rules the record cannot say, and the
// watch that tells the changes other programs make.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kova/os/calendar/testing/private_calendar.h"
#include "kova/os/calendar_store.h"

namespace desktop_event_store_test {

using namespace kova::os::calendar;
namespace cal = kova::contracts::calendar;
using kova::contracts::Timestamp;
namespace eds = kova::os::calendar::testing;

Timestamp at(std::int64_t seconds) {
  return *Timestamp::from_parts(seconds, 0);
}

// Monday 2030-01-07T10:00:00Z; each test keeps to weeks of its own.
constexpr std::int64_t kMonday = 1894010400;
constexpr std::int64_t kWeek = 7 * 86400;

cal::CalendarEvent event_at(std::string title, std::int64_t start, std::int64_t length = 3600) {
  cal::CalendarEvent event;
  event.title = std::move(title);
  event.start = at(start);
  event.end = at(start + length);
  event.calendar = eds::kTestCalendar;
  return event;
}

std::vector<std::string> titles(const std::vector<cal::CalendarEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.title);
  return out;
}

class DesktopCalendar : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ready_ = eds::use_private_calendar(); }
  void SetUp() override {
    ASSERT_TRUE(ready_) << "Evolution Data Server did not start";
    store_ = system_calendar_store();
  }
  std::vector<cal::CalendarEvent> read(std::int64_t from, std::int64_t to) {
    auto events = store_->read_events(at(from), at(to));
    EXPECT_TRUE(events.has_value());
    return events.value_or(std::vector<cal::CalendarEvent>{});
  }

  std::unique_ptr<CalendarStore> store_;
  static inline bool ready_ = false;
};

TEST_F(DesktopCalendar, TheRegistryGrantsAccessAndListsTheEnabledCalendars) {
  EXPECT_EQ(store_->permission(), Access::Granted);
  EXPECT_EQ(store_->request_access(), Access::Granted);
  auto listed = store_->list();
  ASSERT_TRUE(listed.has_value());
  const auto test =
      std::ranges::find(*listed, std::string(eds::kTestCalendar), &CalendarInfo::identifier);
  ASSERT_NE(test, listed->end());
  EXPECT_EQ(test->title, "Кова тест");
  EXPECT_TRUE(test->writable);
  EXPECT_EQ(test->source, "");  // a calendar on this computer
  // The service's built-in calendar under its name here, not "Personal".
  const auto built_in =
      std::ranges::find(*listed, std::string("system-calendar"), &CalendarInfo::identifier);
  ASSERT_NE(built_in, listed->end());
  EXPECT_EQ(built_in->title, "Календарь");
  EXPECT_EQ(built_in->source, "");
  // The disabled birthdays calendar is not one of them.
  EXPECT_EQ(std::ranges::find(*listed, std::string("birthdays"), &CalendarInfo::identifier),
            listed->end());
  const auto chosen = store_->default_calendar();
  ASSERT_TRUE(chosen.has_value());
  EXPECT_TRUE(std::ranges::any_of(
      *listed, [&](const CalendarInfo& c) { return c.identifier == *chosen && c.writable; }));
}

TEST_F(DesktopCalendar, ASavedEventReadsBackAsItsRecord) {
  cal::CalendarEvent event = event_at("Обзор бюджета", kMonday);
  event.location = "  Переговорная  ";
  event.notes = "Квартал";
  event.alarms = {60, 15};
  event.availability = cal::EventAvailability::Free;
  auto saved = store_->save_event(event, cal::EventSpan::ThisEvent);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->starts_with(std::string(eds::kTestCalendar) + "/"));

  const auto events = read(kMonday - 3600, kMonday + 86400);
  ASSERT_EQ(events.size(), 1u);
  const cal::CalendarEvent& got = events.front();
  EXPECT_EQ(got.uid, *saved);
  EXPECT_EQ(got.title, "Обзор бюджета");
  EXPECT_EQ(got.start, at(kMonday));
  EXPECT_EQ(got.end, at(kMonday + 3600));
  EXPECT_EQ(got.location, "Переговорная");
  EXPECT_EQ(got.notes, "Квартал");
  EXPECT_EQ(got.alarms, (std::vector<std::uint32_t>{15, 60}));
  EXPECT_EQ(got.availability, cal::EventAvailability::Free);
  EXPECT_EQ(got.calendar, std::optional<std::string>(eds::kTestCalendar));
  EXPECT_FALSE(got.read_only);
  EXPECT_FALSE(got.recurrence.has_value());

  // A change keeps what it does not touch; a removal takes it away.
  cal::CalendarEvent moved = got;
  moved.title = "Обзор бюджета (перенесён)";
  moved.start = at(kMonday + 7200);
  moved.end = at(kMonday + 9000);
  ASSERT_EQ(store_->save_event(moved, cal::EventSpan::ThisEvent), *saved);
  const auto after = read(kMonday - 3600, kMonday + 86400);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after.front().title, "Обзор бюджета (перенесён)");
  EXPECT_EQ(after.front().start, at(kMonday + 7200));
  EXPECT_EQ(after.front().alarms, (std::vector<std::uint32_t>{15, 60}));
  EXPECT_EQ(after.front().location, "Переговорная");

  ASSERT_TRUE(store_->remove_event(*saved, std::nullopt, cal::EventSpan::ThisEvent).has_value());
  EXPECT_TRUE(read(kMonday - 3600, kMonday + 86400).empty());
  EXPECT_EQ(store_->remove_event(*saved, std::nullopt, cal::EventSpan::ThisEvent).error(),
            CalendarError::NotFound);
}

TEST_F(DesktopCalendar, AnAllDayEventKeepsItsLocalDates) {
  const std::int64_t day = kMonday + kWeek;
  const std::int64_t midnight = day - day % 86400;
  cal::CalendarEvent event = event_at("Отпуск", midnight, 2 * 86400);
  event.all_day = true;
  // All-day dates are local midnights; in the zone of the test process.
  event.start = at(midnight);
  event.end = at(midnight + 2 * 86400);
  auto saved = store_->save_event(event, cal::EventSpan::ThisEvent);
  ASSERT_TRUE(saved.has_value());
  EXPECT_NE(eds::stored_ical(*saved).find("DTSTART;VALUE=DATE:"), std::string::npos);
  const std::int64_t from = *local_to_utc(midnight);
  const auto events = read(from - 3600, from + 3 * 86400);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events.front().all_day);
  EXPECT_EQ(events.front().start, at(midnight));
  EXPECT_EQ(events.front().end, at(midnight + 2 * 86400));
  ASSERT_TRUE(store_->remove_event(*saved, std::nullopt, cal::EventSpan::ThisEvent).has_value());
}

TEST_F(DesktopCalendar, OneOccurrenceOfAWeeklySeriesChangesAndGoesAlone) {
  const std::int64_t first = kMonday + 2 * kWeek;
  cal::CalendarEvent event = event_at("Планёрка", first, 1800);
  event.recurrence = cal::Recurrence{.frequency = cal::RecurrenceFrequency::Weekly,
                                     .interval = 1,
                                     .until = std::nullopt,
                                     .custom = false};
  auto saved = store_->save_event(event, cal::EventSpan::ThisEvent);
  ASSERT_TRUE(saved.has_value());
  const auto span = [&] { return read(first - 3600, first + 3 * kWeek - 3600); };
  auto weeks = span();
  ASSERT_EQ(weeks.size(), 3u);
  for (const auto& e : weeks) {
    EXPECT_EQ(e.uid, *saved);
    ASSERT_TRUE(e.recurrence.has_value());
    EXPECT_EQ(e.recurrence->frequency, cal::RecurrenceFrequency::Weekly);
    EXPECT_FALSE(e.recurrence->custom);
    EXPECT_EQ(e.occurrence, e.start);
  }

  // The second week alone gets a new title.
  cal::CalendarEvent second = weeks[1];
  second.title = "Планёрка с отделом";
  ASSERT_EQ(store_->save_event(second, cal::EventSpan::ThisEvent), *saved);
  weeks = span();
  EXPECT_EQ(titles(weeks),
            (std::vector<std::string>{"Планёрка", "Планёрка с отделом", "Планёрка"}));

  // The third week is removed; the others stay.
  ASSERT_TRUE(
      store_->remove_event(*saved, at(first + 2 * kWeek), cal::EventSpan::ThisEvent).has_value());
  weeks = span();
  EXPECT_EQ(titles(weeks), (std::vector<std::string>{"Планёрка", "Планёрка с отделом"}));
  ASSERT_EQ(weeks.size(), 2u);
  EXPECT_EQ(weeks[0].start, at(first));
  // No occurrence within two seconds of a time: not found.
  EXPECT_EQ(store_->remove_event(*saved, at(first + 5), cal::EventSpan::ThisEvent).error(),
            CalendarError::NotFound);

  ASSERT_TRUE(store_->remove_event(*saved, std::nullopt, cal::EventSpan::ThisEvent).has_value());
  EXPECT_TRUE(span().empty());
}

// One occurrence of a weekly series renamed, for a series written in UTC
// and one in a named zone (as the desktop's calendar programs write
// them): the changed occurrence names its series' occurrence in the
// series' own zone, so that the service's expansion, which every other
// calendar program reads, shows each week once.
TEST_F(DesktopCalendar, ARenamedOccurrenceNamesItsSeriesOccurrenceInTheSeriesZone) {
  struct Case {
    const char* name;
    const char* uid;
    std::string start;          // DTSTART and DTEND lines
    std::string recurrence_id;  // of the second week, as stored
  };
  // Both on Mondays at 10:00Z from 2030-03-25; Moscow is UTC+3.
  const Case cases[] = {
      {"utc", "kova-zone-utc", "DTSTART:20300325T100000Z\r\nDTEND:20300325T110000Z\r\n",
       "RECURRENCE-ID:20300401T100000Z"},
      {"named zone", "kova-zone-moscow",
       "DTSTART;TZID=Europe/Moscow:20300325T130000\r\n"
       "DTEND;TZID=Europe/Moscow:20300325T140000\r\n",
       "RECURRENCE-ID;TZID=Europe/Moscow:20300401T130000"},
  };
  const std::int64_t first = 1900663200;  // 2030-03-25T10:00:00Z
  for (const Case& c : cases) {
    const std::string made = eds::create_raw_event(std::string("BEGIN:VEVENT\r\nUID:") + c.uid +
                                                   "\r\nSUMMARY:Планёрка\r\n" + c.start +
                                                   "RRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VEVENT\r\n");
    ASSERT_EQ(made, std::string(eds::kTestCalendar) + "/" + c.uid) << c.name;
    const auto weeks = [&] {
      std::vector<cal::CalendarEvent> mine;
      for (cal::CalendarEvent& e : read(first - 3600, first + 3 * kWeek)) {
        if (e.uid == made) mine.push_back(std::move(e));
      }
      return mine;
    };
    std::vector<cal::CalendarEvent> listed = weeks();
    ASSERT_EQ(listed.size(), 3u) << c.name;
    EXPECT_EQ(listed[1].start, at(first + kWeek)) << c.name;
    cal::CalendarEvent second = listed[1];
    second.title = "Планёрка с отделом";
    ASSERT_EQ(store_->save_event(second, cal::EventSpan::ThisEvent), made) << c.name;
    const std::string stored = eds::stored_ical(made);
    EXPECT_NE(stored.find(c.recurrence_id), std::string::npos) << c.name << "\n" << stored;
    listed = weeks();
    EXPECT_EQ(titles(listed),
              (std::vector<std::string>{"Планёрка", "Планёрка с отделом", "Планёрка"}))
        << c.name;
    if (listed.size() == 3) {
      EXPECT_EQ(listed[1].start, at(first + kWeek)) << c.name;
    }
    EXPECT_TRUE(eds::remove_raw_event(made)) << c.name;
  }
}

TEST_F(DesktopCalendar, ARuleTheRecordCannotSayIsNeverOverwritten) {
  const std::int64_t first = kMonday + 4 * kWeek;
  const std::string made = eds::create_raw_event(
      "BEGIN:VEVENT\r\nUID:kova-custom-rule\r\nSUMMARY:Бассейн\r\n"
      "DTSTART:20300204T070000Z\r\nDTEND:20300204T080000Z\r\n"
      "RRULE:FREQ=WEEKLY;BYDAY=MO,WE\r\n"
      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Бассейн\r\nTRIGGER:-PT30M\r\nEND:VALARM\r\n"
      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Бассейн\r\n"
      "TRIGGER;VALUE=DATE-TIME:20300101T000000Z\r\nEND:VALARM\r\n"
      "END:VEVENT\r\n");
  ASSERT_EQ(made, std::string(eds::kTestCalendar) + "/kova-custom-rule");
  auto week = read(first - 86400, first + kWeek - 86400);
  ASSERT_EQ(week.size(), 2u);  // Monday and Wednesday
  ASSERT_TRUE(week[0].recurrence.has_value());
  EXPECT_TRUE(week[0].recurrence->custom);
  EXPECT_EQ(week[0].alarms, std::vector<std::uint32_t>{30});  // the fixed-time alarm is not one

  cal::CalendarEvent series = week[0];
  series.occurrence = std::nullopt;
  series.title = "Бассейн утром";
  series.recurrence = cal::Recurrence{.frequency = cal::RecurrenceFrequency::Daily,
                                      .interval = 1,
                                      .until = std::nullopt,
                                      .custom = false};
  ASSERT_EQ(store_->save_event(series, cal::EventSpan::FutureEvents), made);
  const std::string stored = eds::stored_ical(made);
  EXPECT_NE(stored.find("RRULE:FREQ=WEEKLY;BYDAY=MO,WE"), std::string::npos) << stored;
  EXPECT_NE(stored.find("SUMMARY:Бассейн утром"), std::string::npos) << stored;
  ASSERT_TRUE(store_->remove_event(made, std::nullopt, cal::EventSpan::ThisEvent).has_value());
}

// How often the change watch called, and a wait for a number of calls.
struct WatchCalls {
  std::mutex lock;
  std::condition_variable moved;
  int count = 0;

  void told() {
    const std::lock_guard guard(lock);
    ++count;
    moved.notify_all();
  }
  [[nodiscard]] int now() {
    const std::lock_guard guard(lock);
    return count;
  }
  // Whether the count passed `seen` within `wait`.
  [[nodiscard]] bool passed(int seen, std::chrono::seconds wait = std::chrono::seconds(10)) {
    std::unique_lock held(lock);
    return moved.wait_for(held, wait, [&] { return count > seen; });
  }
};

// Another program adds an event, removes it and renames the calendar: each
// is told once; over an idle spell nothing is. Once the store is gone its
// watch tells no more.
TEST_F(DesktopCalendar, TheChangeWatchTellsWhatAnotherProgramChangesAndNothingWhileIdle) {
  const auto calls = std::make_shared<WatchCalls>();
  std::shared_ptr<const void> watch = store_->watch_changes([calls] { calls->told(); });
  ASSERT_NE(watch, nullptr);
  // The calendar's backend may still tell changes the tests before made;
  // once they are through, a read and an idle spell tell nothing.
  while (calls->passed(calls->now(), std::chrono::seconds(2))) {
  }
  const int settled = calls->now();
  (void)read(kMonday - kWeek, kMonday + 8 * kWeek);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(calls->now(), settled);

  const std::string made = eds::create_raw_event(
      "BEGIN:VEVENT\r\nUID:kova-watched\r\nSUMMARY:Созвон\r\n"
      "DTSTART:20300311T090000Z\r\nDTEND:20300311T100000Z\r\nEND:VEVENT\r\n");
  ASSERT_EQ(made, std::string(eds::kTestCalendar) + "/kova-watched");
  ASSERT_TRUE(calls->passed(settled)) << "an added event was not told";
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const int added = calls->now();
  EXPECT_EQ(added, settled + 1);

  ASSERT_TRUE(eds::remove_raw_event(made));
  ASSERT_TRUE(calls->passed(added)) << "a removed event was not told";
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const int removed = calls->now();
  EXPECT_EQ(removed, added + 1);

  ASSERT_TRUE(eds::retitle_test_calendar("Кова тест (другое имя)"));
  ASSERT_TRUE(calls->passed(removed)) << "a renamed calendar was not told";
  ASSERT_TRUE(eds::retitle_test_calendar("Кова тест"));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const int renamed = calls->now();

  // The watch ends with the store: a later change is not told.
  store_.reset();
  const std::string later = eds::create_raw_event(
      "BEGIN:VEVENT\r\nUID:kova-unwatched\r\nSUMMARY:Созвон\r\n"
      "DTSTART:20300312T090000Z\r\nDTEND:20300312T100000Z\r\nEND:VEVENT\r\n");
  ASSERT_FALSE(later.empty());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(calls->now(), renamed);
  watch.reset();
  EXPECT_TRUE(eds::remove_raw_event(later));
}

// A calendar added while the watch runs is told, and so are the events
// then written into it.
TEST_F(DesktopCalendar, TheChangeWatchFollowsACalendarAddedWhileItRuns) {
  const auto calls = std::make_shared<WatchCalls>();
  std::shared_ptr<const void> watch = store_->watch_changes([calls] { calls->told(); });
  ASSERT_NE(watch, nullptr);
  while (calls->passed(calls->now(), std::chrono::seconds(2))) {
  }
  const int settled = calls->now();
  ASSERT_TRUE(eds::add_local_calendar("kova-added", "Кова добавленный"));
  EXPECT_TRUE(calls->passed(settled)) << "an added calendar was not told";
  bool listed = false;
  for (int i = 0; i < 50 && !listed; ++i) {
    const auto calendars = store_->list();
    listed = calendars && std::ranges::any_of(*calendars, [](const CalendarInfo& c) {
               return c.identifier == "kova-added";
             });
    if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(listed);
  while (calls->passed(calls->now(), std::chrono::seconds(2))) {
  }
  const int opened = calls->now();
  cal::CalendarEvent event = event_at("Встреча", kMonday + 9 * kWeek);
  event.calendar = "kova-added";
  ASSERT_TRUE(store_->save_event(event, cal::EventSpan::ThisEvent).has_value());
  EXPECT_TRUE(calls->passed(opened)) << "an event of the added calendar was not told";
  watch.reset();
  EXPECT_TRUE(eds::remove_local_calendar("kova-added"));
}

// The calendar factory killed as a crash would: while it is gone a read
// fails (never an empty calendar) and access stays; once it is back the
// next reads list the events again, and the change watch's views are made
// afresh and tell what another program changes.
TEST_F(DesktopCalendar, AReadWhileTheFactoryIsGoneFailsAndTheEventsReturnWithIt) {
  eds::PrivateCalendar& service = eds::private_calendar();
  const std::int64_t start = kMonday + 10 * kWeek;
  auto saved = store_->save_event(event_at("Разбор", start), cal::EventSpan::ThisEvent);
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(titles(read(start - 3600, start + 86400)), std::vector<std::string>{"Разбор"});
  const auto calls = std::make_shared<WatchCalls>();
  std::shared_ptr<const void> watch = store_->watch_changes([calls] { calls->told(); });
  ASSERT_NE(watch, nullptr);
  while (calls->passed(calls->now(), std::chrono::seconds(2))) {
  }

  service.kill_factory();
  // The first read finds its open calendar gone; the next ones find a
  // calendar that was open and does not open now: each fails.
  for (const char* read : {"first", "second", "third"}) {
    const auto gone = store_->read_events(at(start - 3600), at(start + 86400));
    ASSERT_FALSE(gone.has_value())
        << "the " << read << " read without the factory listed " << gone->size();
    EXPECT_EQ(gone.error(), CalendarError::Unavailable) << read;
  }
  EXPECT_EQ(store_->permission(), Access::Granted);

  ASSERT_TRUE(service.start_factory());
  const auto back = std::chrono::steady_clock::now();
  std::vector<std::string> listed;
  while (listed.empty() && std::chrono::steady_clock::now() - back < std::chrono::seconds(10)) {
    const auto events = store_->read_events(at(start - 3600), at(start + 86400));
    if (events) listed = titles(*events);
    if (listed.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(listed, std::vector<std::string>{"Разбор"}) << "not read again within 10 s";

  while (calls->passed(calls->now(), std::chrono::seconds(3))) {
  }
  const int settled = calls->now();
  const std::string made = eds::create_raw_event(
      "BEGIN:VEVENT\r\nUID:kova-after-factory\r\nSUMMARY:Созвон\r\n"
      "DTSTART:20300318T090000Z\r\nDTEND:20300318T100000Z\r\nEND:VEVENT\r\n");
  ASSERT_FALSE(made.empty());
  EXPECT_TRUE(calls->passed(settled)) << "the watch told nothing after the factory's return";
  watch.reset();
  EXPECT_TRUE(eds::remove_raw_event(made));
  ASSERT_TRUE(store_->remove_event(*saved, std::nullopt, cal::EventSpan::ThisEvent).has_value());
}

// Whether every one of `ended` is ready by `until`.
template <class... Futures>
bool ready_by(std::chrono::steady_clock::time_point until, Futures&... ended) {
  return ((ended.wait_until(until) == std::future_status::ready) && ...);
}

// The calendar factory stopped (alive on the bus, answering nothing, as a
// remote calendar stuck on its network leaves it): a read of the open
// calendar ends by its deadline as unavailable, as after a crash, and the
// next read at once, while access stays; a save gives up in doubt (the
// service may carry it out once it goes on); a watch started or dropped
// meanwhile hangs no more than a read. Once the service goes on, its
// events read again.
TEST_F(DesktopCalendar, AReadWhileTheFactoryHangsEndsByItsDeadlineAsUnavailable) {
  const std::int64_t start = kMonday + 11 * kWeek;
  ASSERT_TRUE(
      store_->save_event(event_at("Созвон с подрядчиком", start), cal::EventSpan::ThisEvent));
  ASSERT_EQ(titles(read(start - 3600, start + 86400)),
            std::vector<std::string>{"Созвон с подрядчиком"});
  std::shared_ptr<const void> watch = store_->watch_changes([] {});
  ASSERT_NE(watch, nullptr);
  // Each on a store of its own, whose calendars are open.
  const auto saver = system_calendar_store();
  const auto watcher = system_calendar_store();
  ASSERT_TRUE(saver->read_events(at(start), at(start + 3600)).has_value());

  eds::FactoryPaused paused;
  ASSERT_TRUE(paused.paused());
  const auto window = [&](CalendarStore& store) {
    return store.read_events(at(start - 3600), at(start + 86400));
  };
  auto hung = std::async(std::launch::async, [&] { return window(*store_); });
  auto doubtful = std::async(std::launch::async, [&] {
    return saver->save_event(event_at("Может быть", start + 7200), cal::EventSpan::ThisEvent);
  });
  auto watching = std::async(std::launch::async, [&] { return watcher->watch_changes([] {}); });
  // The service's own bus timeouts are minutes long.
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  if (!ready_by(patience, hung, doubtful, watching)) {
    paused.resume();
    FAIL() << "a call waited for the stopped service";
  }
  const auto first = hung.get();
  ASSERT_FALSE(first.has_value()) << "the read listed " << first->size();
  EXPECT_EQ(first.error(), CalendarError::Unavailable);
  const auto saved = doubtful.get();
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), CalendarError::Unavailable);
  (void)watching.get();
  // A store is used by one thread at a time.
  auto again = std::async(std::launch::async,
                          [&] { return std::pair(window(*store_), store_->permission()); });
  auto dropped = std::async(std::launch::async, [&] { watch.reset(); });
  if (!ready_by(patience, again, dropped)) {
    paused.resume();
    FAIL() << "a call waited for the stopped service";
  }
  const auto [second, access] = again.get();
  ASSERT_FALSE(second.has_value()) << "the second read listed " << second->size();
  EXPECT_EQ(second.error(), CalendarError::Unavailable);
  EXPECT_EQ(access, Access::Granted);

  paused.resume();
  const auto back = system_calendar_store();
  const auto events = back->read_events(at(start - 3600), at(start + 86400));
  ASSERT_TRUE(events.has_value());
  ASSERT_FALSE(events->empty());
  EXPECT_EQ(events->front().title, "Созвон с подрядчиком");
  for (const cal::CalendarEvent& event : *events) {
    EXPECT_TRUE(back->remove_event(event.uid, std::nullopt, cal::EventSpan::ThisEvent).has_value());
  }
}

// With the service on the bus but without the settings schemas the
// registry and its clients read (in a process of its own: GLib reads the
// schemas once), the desktop calendar is unavailable instead of the end of
// the process: with no schemas at all, with other programs' schemas only,
// and with the registry's but not the calendars'.
TEST(DesktopCalendarDeathTest, WithoutTheSettingsSchemasTheDesktopCalendarIsUnavailable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::vector<const char*> schemas;  // those of the system's installed
  };
  const Case cases[] = {
      {"none", {}},
      {"others", {"org.gnome.desktop.calendar"}},
      {"registry", {"org.gnome.Evolution.DefaultSources", "org.gnome.evolution-data-server"}},
  };
  // The child runs this body again: it takes the service and the folders
  // its parent made, so that none of its own outlives a child that aborts.
  const char* given = std::getenv("KOVA_TEST_CALENDAR_DIR");
  const bool ready = given != nullptr || eds::use_private_calendar();
  ASSERT_TRUE(ready) << "Evolution Data Server did not start";
  const std::string dir = given != nullptr ? given : eds::private_calendar().dir().string();
  setenv("KOVA_TEST_CALENDAR_DIR", dir.c_str(), 1);
  for (const Case& c : cases) {
    const std::filesystem::path data = std::filesystem::path(dir) / "schemas" / c.name;
    if (given == nullptr && !c.schemas.empty()) {
      const std::filesystem::path compiled = data / "glib-2.0" / "schemas";
      std::filesystem::create_directories(compiled);
      for (const char* schema : c.schemas) {
        std::filesystem::copy_file(std::filesystem::path("/usr/share/glib-2.0/schemas") /
                                       (std::string(schema) + ".gschema.xml"),
                                   compiled / (std::string(schema) + ".gschema.xml"),
                                   std::filesystem::copy_options::overwrite_existing);
      }
      ASSERT_EQ(std::system(("glib-compile-schemas " + compiled.string()).c_str()), 0) << c.name;
    }
    EXPECT_EXIT(
        {
          std::filesystem::create_directories(data);
          setenv("XDG_DATA_DIRS", data.c_str(), 1);
          setenv("XDG_DATA_HOME", data.c_str(), 1);
          unsetenv("GSETTINGS_SCHEMA_DIR");
          const auto store = system_calendar_store();
          const bool unavailable = store->permission() == Access::Unavailable &&
                                   store->read_events(at(kMonday), at(kMonday + 3600)).error() ==
                                       CalendarError::Unavailable &&
                                   store->watch_changes([] {}) == nullptr;
          std::exit(unavailable ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

// The source registry hangs (stopped: alive on the bus, answering
// nothing) as a process first asks for the desktop calendar (in a process
// of its own, which has no registry yet): the calendar is unavailable once
// the deadline has passed, as without the service, and the next question
// does not wait again.
TEST(DesktopCalendarDeathTest, ARegistryThatHangsLeavesTheCalendarUnavailable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Set while the parent holds the registry stopped: the child runs this
  // body again and goes straight to its statement.
  constexpr const char* kPaused = "KOVA_TEST_REGISTRY_PAUSED";
  const bool parent = std::getenv(kPaused) == nullptr;
  if (parent) {
    ASSERT_TRUE(eds::use_private_calendar()) << "Evolution Data Server did not start";
    ASSERT_TRUE(eds::private_calendar().pause_registry());
    setenv(kPaused, "1", 1);
  }
  EXPECT_EXIT(
      {
        const auto asked = std::chrono::steady_clock::now();
        const auto store = system_calendar_store();
        const bool unavailable = store->permission() == Access::Unavailable &&
                                 store->read_events(at(kMonday), at(kMonday + 3600)).error() ==
                                     CalendarError::Unavailable;
        // Not the bus's own timeout of 25 s, which the registry's making waits.
        const bool in_time = std::chrono::steady_clock::now() - asked < std::chrono::seconds(20);
        std::exit(unavailable && in_time ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  if (parent) {
    unsetenv(kPaused);
    EXPECT_TRUE(eds::private_calendar().resume_registry());
  }
}

}  // namespace desktop_event_store_test
