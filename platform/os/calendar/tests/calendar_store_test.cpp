#include "kova/os/calendar_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kova/testkit/scoped_env.h"

namespace calendar_store_test {

using namespace kova::os::calendar;
namespace cal = kova::contracts::calendar;
using kova::contracts::Timestamp;

// A scripted event store: its events by identifier, what it was asked and
// what it saved.
class ScriptedStore final : public EventStore {
 public:
  struct Log {
    std::vector<std::pair<StoredEvent, int>> saved;
    std::vector<std::pair<StoredEvent, int>> removed;
    int access_requests = 0;
  };
  explicit ScriptedStore(Log& log) : log_(log) {}

  bool identity = true;
  int status = kStatusFullAccess;
  std::optional<bool> answer = true;
  std::vector<StoredCalendar> all_calendars;
  std::optional<StoredCalendar> default_one;
  std::vector<StoredEvent> stored;
  // What a read for a window gives, when set; else every stored event.
  std::optional<std::vector<StoredEvent>> window;

  bool identified() override { return identity; }
  int authorization() override { return status; }
  std::optional<bool> request_access(std::chrono::seconds) override {
    ++log_.access_requests;
    return answer;
  }
  std::vector<StoredCalendar> calendars() override { return all_calendars; }
  std::optional<StoredCalendar> default_calendar() override { return default_one; }
  std::optional<StoredCalendar> calendar_with_identifier(const std::string& id) override {
    for (const StoredCalendar& c : all_calendars) {
      if (c.identifier == id) return c;
    }
    return std::nullopt;
  }
  // A read fails while `unreadable`.
  bool unreadable = false;
  std::optional<std::vector<StoredEvent>> events(double, double) override {
    if (unreadable) return std::nullopt;
    return window.value_or(stored);
  }
  std::optional<StoredEvent> event_with_identifier(const std::string& id) override {
    for (const StoredEvent& e : stored) {
      if (e.identifier == id) return e;
    }
    return std::nullopt;
  }
  std::optional<std::string> save(const StoredEvent& event, int span) override {
    log_.saved.emplace_back(event, span);
    return event.identifier.value_or("new-1");
  }
  bool remove(const StoredEvent& event, int span) override {
    log_.removed.emplace_back(event, span);
    return true;
  }
  // A change watch, when `tells`; change() calls it while it is held.
  bool tells = false;
  std::shared_ptr<const void> watch_changes(std::function<void()> changed) override {
    if (!tells) return nullptr;
    auto held = std::make_shared<int>(0);
    watch_ = held;
    changed_ = std::move(changed);
    return held;
  }
  void change() {
    if (!watch_.expired()) changed_();
  }

 private:
  Log& log_;
  std::weak_ptr<const void> watch_;
  std::function<void()> changed_;
};

// Declares the calendar use, or not.
kova::os::UsageSource usage(bool declared) {
  return [declared](std::string_view key) -> std::optional<std::string> {
    if (declared && key == "NSCalendarsUsageDescription") return std::string("Календарь");
    return std::nullopt;
  };
}

StoredCalendar home_calendar(bool writable = true) {
  return StoredCalendar{.identifier = "home",
                        .title = "Дом",
                        .source = StoredCalendar::Source{.title = "iCloud", .local = false},
                        .writable = writable};
}

// A timed event from `start` for `length` seconds in the home calendar.
StoredEvent timed(std::string id, double start, double length = 3600) {
  StoredEvent e;
  e.identifier = std::move(id);
  e.title = "Встреча";
  e.start = start;
  e.end = start + length;
  e.calendar = home_calendar();
  return e;
}

// The tests run in a zone with a daylight saving change.
class CalendarStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { tzset(); }
  void TearDown() override {
    zone_.set(old_zone_);
    tzset();
  }
  // A store over a scripted event store that the test keeps a pointer to.
  CalendarStore make(ScriptedStore::Log& log, ScriptedStore** out, bool declared = true) {
    auto scripted = std::make_unique<ScriptedStore>(log);
    *out = scripted.get();
    scripted->all_calendars = {home_calendar()};
    scripted->default_one = home_calendar();
    return CalendarStore(std::move(scripted), usage(declared));
  }

 private:
  std::optional<std::string> old_zone_ = [] {
    const char* zone = std::getenv("TZ");
    return zone != nullptr ? std::optional<std::string>(zone) : std::nullopt;
  }();
  kova::testkit::ScopedEnv zone_{"TZ", std::string("Europe/Berlin")};
};

Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return *Timestamp::from_parts(seconds, nanos);
}

// A new event "Врач" (no uid yet).
cal::CalendarEvent new_event(Timestamp start, Timestamp end) {
  cal::CalendarEvent event;
  event.title = "Врач";
  event.start = start;
  event.end = end;
  return event;
}

// 2024-05-01T00:00:00Z.
constexpr std::int64_t kMay1 = 1714521600;
// Berlin is two hours ahead in May.
constexpr std::int64_t kBerlinMay = 7200;

TEST_F(CalendarStoreTest, WithoutASessionBusEveryGatedOperationIsUnavailable) {
  const kova::testkit::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  const kova::testkit::ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
  auto store = system_calendar_store();
  EXPECT_EQ(store->permission(), Access::Unavailable);
  EXPECT_EQ(store->request_access(), Access::Unavailable);
  EXPECT_EQ(store->list().error(), CalendarError::Unavailable);
  EXPECT_EQ(store->read_events(at(kMay1), at(kMay1 + 86400)).error(), CalendarError::Unavailable);
  const cal::CalendarEvent event = new_event(at(kMay1), at(kMay1 + 60));
  EXPECT_EQ(store->save_event(event, cal::EventSpan::ThisEvent).error(),
            CalendarError::Unavailable);
  EXPECT_EQ(store->remove_event("x", std::nullopt, cal::EventSpan::ThisEvent).error(),
            CalendarError::Unavailable);
  EXPECT_EQ(store->default_calendar(), std::nullopt);
  // Nothing to watch either: whoever reads it must look again on its own.
  EXPECT_EQ(store->watch_changes([] {}), nullptr);
}

TEST_F(CalendarStoreTest, TheStoresChangeWatchReachesTheSubscriberWhileHeld) {
  ScriptedStore::Log log;
  ScriptedStore* scripted = nullptr;
  CalendarStore store = make(log, &scripted);
  int told = 0;
  EXPECT_EQ(store.watch_changes([&told] { ++told; }), nullptr);
  scripted->tells = true;
  std::shared_ptr<const void> watch = store.watch_changes([&told] { ++told; });
  ASSERT_NE(watch, nullptr);
  scripted->change();
  scripted->change();
  EXPECT_EQ(told, 2);
  watch.reset();
  scripted->change();
  EXPECT_EQ(told, 2);
}

TEST_F(CalendarStoreTest, AccessStatesGateTheOperations) {
  struct Case {
    const char* name;
    bool identity;
    int status;
    Access access;
    CalendarError error;  // of a gated read
  };
  const Case cases[] = {
      {"no identity", false, kStatusFullAccess, Access::Unavailable, CalendarError::Unavailable},
      {"not determined", true, kStatusNotDetermined, Access::NotDetermined,
       CalendarError::NotDetermined},
      {"restricted", true, kStatusRestricted, Access::Restricted, CalendarError::Denied},
      {"denied", true, kStatusDenied, Access::Denied, CalendarError::Denied},
      {"write only", true, kStatusWriteOnly, Access::Denied, CalendarError::Denied},
      {"unknown status", true, 9, Access::Unavailable, CalendarError::Unavailable},
  };
  for (const Case& c : cases) {
    ScriptedStore::Log log;
    ScriptedStore* scripted = nullptr;
    CalendarStore store = make(log, &scripted);
    scripted->identity = c.identity;
    scripted->status = c.status;
    EXPECT_EQ(store.permission(), c.access) << c.name;
    EXPECT_EQ(store.read_events(at(kMay1), at(kMay1 + 60)).error(), c.error) << c.name;
    EXPECT_EQ(store.list().error(), c.error) << c.name;
  }
}

TEST_F(CalendarStoreTest, AccessIsAskedOnlyWhenUndeterminedAndDeclared) {
  struct Case {
    const char* name;
    int status;
    bool declared;
    std::optional<bool> answer;
    Access expected;
    int requests;
  };
  const Case cases[] = {
      {"already denied", kStatusDenied, true, true, Access::Denied, 0},
      {"granted", kStatusNotDetermined, true, true, Access::Granted, 1},
      {"refused", kStatusNotDetermined, true, false, Access::Denied, 1},
      {"no answer in time", kStatusNotDetermined, true, std::nullopt, Access::Unavailable, 1},
      {"undeclared", kStatusNotDetermined, false, true, Access::Undeclared, 0},
  };
  for (const Case& c : cases) {
    ScriptedStore::Log log;
    ScriptedStore* scripted = nullptr;
    CalendarStore store = make(log, &scripted, c.declared);
    scripted->status = c.status;
    scripted->answer = c.answer;
    EXPECT_EQ(store.request_access(), c.expected) << c.name;
    EXPECT_EQ(log.access_requests, c.requests) << c.name;
  }
}

TEST_F(CalendarStoreTest, StoredEventsReadAsRecords) {
  // All day, stored as 2024-05-01 00:00 to 23:59:59 local.
  StoredEvent all_day = timed("a", static_cast<double>(kMay1 - kBerlinMay), 86399);
  all_day.all_day = true;
  auto record = event_from_store(all_day);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->start, at(kMay1));
  EXPECT_EQ(record->end, at(kMay1 + 86400));

  // A timed event without length lasts a minute; a blank title is named.
  StoredEvent instant = timed("b", kMay1 + 0.7, 0);
  instant.title = " \u00a0";
  record = event_from_store(instant);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->start, at(kMay1));
  EXPECT_EQ(record->end, at(kMay1 + 60));
  EXPECT_EQ(record->title, "(без названия)");

  // Alarms: repeats, absolute and after-start ones dropped, over 28 days
  // dropped, at most four.
  StoredEvent alarmed = timed("c", kMay1);
  alarmed.alarms = {{std::nullopt, -900}, {std::nullopt, -900}, {std::nullopt, -3600},
                    {kMay1 - 60.0, 0},    {std::nullopt, 60},   {std::nullopt, -41760.0 * 60}};
  EXPECT_EQ(event_from_store(alarmed)->alarms, (std::vector<std::uint32_t>{15, 60}));
  alarmed.alarms.clear();
  for (double minutes : {50, 10, 40, 20, 60, 30})
    alarmed.alarms.push_back({std::nullopt, -60 * minutes});
  EXPECT_EQ(event_from_store(alarmed)->alarms, (std::vector<std::uint32_t>{10, 20, 30, 40}));

  // Availability, organizer, recurrence and occurrence.
  StoredEvent series = timed("d", kMay1);
  series.availability = 2;  // tentative
  series.organizer_is_me = false;
  series.rules = {StoredRule{.frequency = 1, .interval = 2, .end = kMay1 + 1e6}};
  series.occurrence = kMay1 + 0.5;
  record = event_from_store(series);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->availability, cal::EventAvailability::Busy);
  EXPECT_TRUE(record->read_only);
  ASSERT_TRUE(record->recurrence);
  EXPECT_EQ(record->recurrence->frequency, cal::RecurrenceFrequency::Weekly);
  EXPECT_EQ(record->recurrence->interval, 2);
  EXPECT_EQ(record->recurrence->until, at(kMay1 + 1000000));
  EXPECT_FALSE(record->recurrence->custom);
  EXPECT_EQ(record->occurrence, at(kMay1));
  series.rules.front().has_day_lists = true;  // Mondays and Wednesdays
  EXPECT_TRUE(event_from_store(series)->recurrence->custom);

  // Unreadable: no identifier, a start that is not finite.
  StoredEvent nameless = timed("e", kMay1);
  nameless.identifier.reset();
  EXPECT_FALSE(event_from_store(nameless));
  StoredEvent endless = timed("f", kMay1);
  endless.start = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(event_from_store(endless));
}

TEST_F(CalendarStoreTest, AReadSkipsCancelledEventsAndKeepsTheEarliestTwoThousand) {
  ScriptedStore::Log log;
  ScriptedStore* scripted = nullptr;
  CalendarStore store = make(log, &scripted);
  // 2500 events, latest first; one cancelled among the earliest.
  for (int i = 2499; i >= 0; --i)
    scripted->stored.push_back(timed("e" + std::to_string(i), kMay1 + i * 60.0));
  scripted->stored.back().status = kEventCancelled;  // "e0"
  auto events = store.read_events(at(kMay1), at(kMay1 + 86400));
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 2000U);
  EXPECT_EQ(events->front().uid, "e1");
  EXPECT_EQ(events->back().uid, "e2000");

  const std::vector<StoredEvent> three = {timed("x", kMay1), timed("y", kMay1), timed("z", kMay1)};
  std::vector<StoredEvent> middle_cancelled = three;
  middle_cancelled[1].status = kEventCancelled;
  const auto listed = listed_events(middle_cancelled);
  ASSERT_EQ(listed.size(), 2U);
  EXPECT_EQ(listed[0].uid, "x");
  EXPECT_EQ(listed[1].uid, "z");
}

TEST_F(CalendarStoreTest, AnOccurrenceMatchesWithinTwoSeconds) {
  auto occurrence = [](std::string id, double start) {
    StoredEvent e = timed(std::move(id), start);
    e.rules = {StoredRule{}};
    e.occurrence = start;
    return e;
  };
  const std::vector<StoredEvent> two_days = {occurrence("s", kMay1),
                                             occurrence("s", kMay1 + 86400)};
  EXPECT_EQ(match_occurrence(two_days, "s", at(kMay1 + 86400)), &two_days[1]);
  struct Case {
    const char* name;
    double start;
    Timestamp wanted;
    bool matches;
  };
  const Case cases[] = {
      {"1.5 s after", kMay1 + 1.5, at(kMay1), true},
      {"2 s after", kMay1 + 2.0, at(kMay1), false},
      {"1.9 s before", kMay1 - 1.0, at(kMay1, 900000000), true},
      {"2.1 s before", kMay1 - 2.0, at(kMay1, 100000000), false},
  };
  for (const Case& c : cases) {
    const std::vector<StoredEvent> one = {occurrence("s", c.start)};
    EXPECT_EQ(match_occurrence(one, "s", c.wanted) != nullptr, c.matches) << c.name;
  }
  const std::vector<StoredEvent> other = {occurrence("t", kMay1)};
  EXPECT_EQ(match_occurrence(other, "s", at(kMay1)), nullptr);
}

// A store that cannot be read is never an empty calendar, nor an
// occurrence that is gone.
TEST_F(CalendarStoreTest, AnUnreadableStoreFailsTheReadAndTheOccurrenceLookUp) {
  ScriptedStore::Log log;
  ScriptedStore* scripted = nullptr;
  CalendarStore store = make(log, &scripted);
  StoredEvent series = timed("s", kMay1);
  series.rules = {StoredRule{}};
  series.occurrence = kMay1;
  scripted->stored = {series};
  scripted->unreadable = true;
  const auto read = store.read_events(at(kMay1 - 3600), at(kMay1 + 86400));
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), CalendarError::Unavailable);
  const auto held = store.holds("s", at(kMay1));
  ASSERT_FALSE(held.has_value());
  EXPECT_EQ(held.error(), CalendarError::Unavailable);
  EXPECT_EQ(store.remove_event("s", at(kMay1), cal::EventSpan::ThisEvent).error(),
            CalendarError::Unavailable);
  EXPECT_TRUE(log.removed.empty());
  scripted->unreadable = false;
  EXPECT_EQ(store.holds("s", at(kMay1)), true);
}

TEST_F(CalendarStoreTest, SavingWritesOnlyWhatTheRecordCanSay) {
  ScriptedStore::Log log;
  ScriptedStore* scripted = nullptr;
  CalendarStore store = make(log, &scripted);
  StoredEvent custom = timed("c", kMay1);
  custom.rules = {StoredRule{.frequency = 1, .interval = 1, .has_day_lists = true}};
  StoredEvent weekly = timed("w", kMay1);
  weekly.rules = {StoredRule{.frequency = 1, .interval = 1}};
  StoredEvent whole_day = timed("d", static_cast<double>(kMay1 - kBerlinMay), 86399);
  whole_day.all_day = true;
  scripted->stored = {custom, weekly, whole_day};

  // A custom rule is never overwritten, whatever the record says.
  cal::CalendarEvent record = *event_from_store(custom);
  record.recurrence->custom = false;
  record.title = "  Планёрка ";
  ASSERT_TRUE(store.save_event(record, cal::EventSpan::FutureEvents));
  ASSERT_EQ(log.saved.size(), 1U);
  EXPECT_EQ(log.saved[0].first.rules, custom.rules);
  EXPECT_EQ(log.saved[0].first.title, "Планёрка");
  EXPECT_EQ(log.saved[0].second, 1);

  // No recurrence over a plain weekly rule removes it.
  record = *event_from_store(weekly);
  record.recurrence.reset();
  ASSERT_TRUE(store.save_event(record, cal::EventSpan::ThisEvent));
  EXPECT_TRUE(log.saved[1].first.rules.empty());

  // An all-day event written back ends one second before the next local midnight.
  record = *event_from_store(whole_day);
  record.alarms = {15, 60};
  ASSERT_TRUE(store.save_event(record, cal::EventSpan::ThisEvent));
  EXPECT_EQ(log.saved[2].first.start, static_cast<double>(kMay1 - kBerlinMay));
  EXPECT_EQ(log.saved[2].first.end, static_cast<double>(kMay1 + 86400 - kBerlinMay - 1));
  EXPECT_EQ(log.saved[2].first.alarms,
            (std::vector<StoredAlarm>{{std::nullopt, -900}, {std::nullopt, -3600}}));
}

TEST_F(CalendarStoreTest, SavingAndRemovingRefuseWhatMayNotChange) {
  ScriptedStore::Log log;
  ScriptedStore* scripted = nullptr;
  CalendarStore store = make(log, &scripted);
  StoredCalendar shared = home_calendar(false);
  shared.identifier = "shared";
  scripted->all_calendars.push_back(shared);
  StoredEvent foreign = timed("o", kMay1);
  foreign.organizer_is_me = false;
  scripted->stored = {foreign};

  const cal::CalendarEvent fresh = new_event(at(kMay1), at(kMay1 + 600));
  EXPECT_EQ(store.save_event(fresh, cal::EventSpan::ThisEvent), "new-1");
  EXPECT_EQ(log.saved.back().first.calendar, home_calendar());  // the default calendar

  struct Case {
    const char* name;
    cal::CalendarEvent event;
    CalendarError error;
  };
  cal::CalendarEvent blank = fresh;
  blank.title = "  ";
  cal::CalendarEvent backwards = fresh;
  backwards.end = backwards.start;
  cal::CalendarEvent into_shared = fresh;
  into_shared.calendar = "shared";
  cal::CalendarEvent nowhere = fresh;
  nowhere.calendar = "gone";
  cal::CalendarEvent missing = fresh;
  missing.uid = "absent";
  const Case cases[] = {
      {"blank title", blank, CalendarError::Invalid},
      {"end at start", backwards, CalendarError::Invalid},
      {"calendar refusing changes", into_shared, CalendarError::ReadOnly},
      {"unknown calendar", nowhere, CalendarError::NotFound},
      {"unknown event", missing, CalendarError::NotFound},
      {"someone else's event", *event_from_store(foreign), CalendarError::ReadOnly},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store.save_event(c.event, cal::EventSpan::ThisEvent).error(), c.error) << c.name;
  }
  EXPECT_EQ(log.saved.size(), 1U);
  EXPECT_EQ(store.remove_event("o", std::nullopt, cal::EventSpan::ThisEvent).error(),
            CalendarError::ReadOnly);

  // An occurrence is found only within two seconds of the given time.
  StoredEvent series = timed("s", kMay1);
  series.rules = {StoredRule{}};
  series.occurrence = kMay1 + 86400;
  scripted->stored = {series};
  EXPECT_EQ(store.remove_event("s", at(kMay1 + 86403), cal::EventSpan::ThisEvent).error(),
            CalendarError::NotFound);
  ASSERT_TRUE(store.remove_event("s", at(kMay1 + 86401), cal::EventSpan::FutureEvents));
  ASSERT_EQ(log.removed.size(), 1U);
  EXPECT_EQ(log.removed[0].second, 1);
}

TEST_F(CalendarStoreTest, LocalMidnightsOfADaylightSavingChange) {
  // 2024-03-31 02:30 does not exist in Berlin; 2024-10-27 02:30 happens twice.
  constexpr std::int64_t kSpringGap = 1711852200;    // 2024-03-31T02:30 as if UTC
  constexpr std::int64_t kAutumnTwice = 1729996200;  // 2024-10-27T02:30 as if UTC
  EXPECT_EQ(local_to_utc(kSpringGap), std::nullopt);
  EXPECT_EQ(local_to_utc(kAutumnTwice), kAutumnTwice - 7200);  // the earlier, summer time
  EXPECT_EQ(local_to_utc(kMay1), kMay1 - kBerlinMay);
}

TEST_F(CalendarStoreTest, CalendarsListWritableFirstThenBySourceAndTitle) {
  ScriptedStore::Log log;
  ScriptedStore* scripted = nullptr;
  CalendarStore store = make(log, &scripted);
  scripted->all_calendars = {
      {"1", "Праздники", StoredCalendar::Source{"iCloud", false}, false},
      {"2", "Работа", StoredCalendar::Source{"iCloud", false}, true},
      {"3", "Дом", StoredCalendar::Source{"На Mac", true}, true},
      {"4", "Дети", StoredCalendar::Source{"iCloud", false}, true},
  };
  auto listed = store.list();
  ASSERT_TRUE(listed);
  std::vector<std::string> order;
  for (const CalendarInfo& info : *listed) order.push_back(info.identifier);
  EXPECT_EQ(order, (std::vector<std::string>{"3", "4", "2", "1"}));
  EXPECT_EQ((*listed)[0].source, "");
}

}  // namespace calendar_store_test
