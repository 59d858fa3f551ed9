// The local calendar document on a real store, written through the engine:
// its creation, revisions, limits, removals, previews, windows and the due
// watch reading it.
#include "kova/node_calendar/local_calendar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects_test_support.h"
#include "kova/core/spoken_report.h"
#include "kova/node_due/due_watch.h"
#include "kova/node_host/knowledge_dispatch.h"

namespace local_calendar_test {

using namespace kova;
using namespace kova::node_host;
using namespace kova::node_host::testing;
using namespace kova::node_host::local_calendar;
namespace c = contracts;
namespace km = contracts::knowledge_memory;

c::Timestamp plus(std::int64_t seconds) {
  return at(seconds);
}

CalendarEvent event(std::string uid, std::int64_t start, std::int64_t end) {
  CalendarEvent made;
  made.uid = std::move(uid);
  made.title = "Встреча";
  made.start = plus(start);
  made.end = plus(end);
  return made;
}

constexpr const char* kSubmitted = "2025-03-01T09:00:10.000Z";

class LocalCalendar : public HostStoreTest {
 protected:
  std::expected<State, CalendarFailure> run(Request request) {
    return handle(*store_, request, kDay, 0);
  }
  Save save_of(CalendarEvent made, std::optional<std::uint64_t> revision) {
    return Save{.expected_revision = revision,
                .submitted_at = kSubmitted,
                .event = std::move(made),
                .intent_id = c::Uuid::new_v4(),
                .day = kDay,
                .conflicts_allowed = false};
  }
  SaveLocal replace(std::vector<CalendarEvent> events, std::optional<std::uint64_t> revision) {
    return SaveLocal{.expected_revision = revision,
                     .submitted_at = kSubmitted,
                     .events = std::move(events),
                     .intent_id = c::Uuid::new_v4(),
                     .conflicts_allowed = true};
  }
  // A due watch on the test's clock over `source`, its spoken lines kept in
  // `lines`.
  due_watch::DueWatch watch_over(ChosenSource& source, std::vector<std::string>& lines) {
    return due_watch::DueWatch(due_watch::Ports{.store = *store_,
                                                .data_dir = dir_.path(),
                                                .notifications = nullptr,
                                                .offer =
                                                    [&lines](std::string line) {
                                                      lines.push_back(std::move(line));
                                                      return true;
                                                    },
                                                .clock = &HostStoreTest::now,
                                                .calendar = &source,
                                                .presence = nullptr,
                                                .wake = nullptr});
  }
};

TEST_F(LocalCalendar, TheFirstSaveCreatesTheDocumentAndAStaleRevisionIsRefused) {
  const auto empty = run(Load{kDay});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->events.empty());
  EXPECT_FALSE(empty->revision);

  const auto first = run(save_of(event("", 3600, 7200), std::nullopt));
  ASSERT_TRUE(first.has_value()) << int(first.error().class_) << "/" << int(first.error().code);
  ASSERT_EQ(first->events.size(), 1U);
  EXPECT_TRUE(c::Uuid::parse_canonical(first->events[0].uid)) << first->events[0].uid;
  ASSERT_TRUE(first->revision);
  const auto note = store_->knowledge_note(note_id());
  ASSERT_TRUE(note && *note);
  EXPECT_EQ((*note)->title.str(), "Календарь: локальный ICS");
  EXPECT_TRUE((*note)->body.str().starts_with(R"({"version":1,"events":[{"uid":")"));

  const std::uint64_t revision = *first->revision;
  for (const auto stale : {std::optional<std::uint64_t>{}, std::optional(revision + 1)}) {
    EXPECT_EQ(run(save_of(event("", 9000, 9600), stale)),
              std::unexpected(CalendarFailure::problem(8, 4)));
  }
  const auto second = run(save_of(event("", 9000, 9600), revision));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->events.size(), 2U);
  EXPECT_GT(*second->revision, revision);
  // The saves are journaled without an origin: nobody said or synced them.
  EXPECT_EQ(texts("SELECT coalesce(origin, '-') FROM operation_journal"),
            (std::vector<std::string>{"-", "-"}));
}

TEST_F(LocalCalendar, SixtyFiveEventsAreRefusedBeforeAnythingIsWritten) {
  std::vector<CalendarEvent> events;
  for (int i = 0; i < 65; ++i)
    events.push_back(event("e" + std::to_string(i), i * 60, i * 60 + 30));
  EXPECT_EQ(run(replace(events, std::nullopt)), std::unexpected(CalendarFailure::problem(5)));
  EXPECT_FALSE(store_->knowledge_note(note_id())->has_value());
  events.pop_back();
  const auto saved = run(replace(events, std::nullopt));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->events.size(), 64U);
}

TEST_F(LocalCalendar, RemovingARecurringEventRemovesTheWholeSeries) {
  CalendarEvent daily = event("daily", 0, 900);
  daily.recurrence = c::calendar::Recurrence{};
  const auto saved = run(replace({daily, event("once", 3600, 4000)}, std::nullopt));
  ASSERT_TRUE(saved.has_value());
  const Remove removal{.expected_revision = saved->revision,
                       .submitted_at = kSubmitted,
                       .uid = "daily",
                       .intent_id = c::Uuid::new_v4(),
                       .day = kDay};
  const auto removed = run(removal);
  ASSERT_TRUE(removed.has_value());
  ASSERT_EQ(removed->events.size(), 1U);
  EXPECT_EQ(removed->events[0].uid, "once");
  Remove again = removal;
  again.expected_revision = removed->revision;
  EXPECT_EQ(run(again), std::unexpected(CalendarFailure::problem(12, 4)));
}

TEST_F(LocalCalendar, APreviewListsOnlyThePairsOfTheDraft) {
  // a and b overlap each other; the draft overlaps both.
  ASSERT_TRUE(run(replace({event("a", 0, 3600), event("b", 1800, 5400)}, std::nullopt)));
  const auto shown = run(Preview{event("", 3000, 4000), kDay});
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->events.size(), 3U);
  EXPECT_EQ(shown->conflicts, (std::vector<Conflict>{{"a", "kova:draft"}, {"b", "kova:draft"}}));
  // Saved without leave to conflict, it is refused.
  EXPECT_EQ(run(save_of(event("", 3000, 4000), shown->revision)),
            std::unexpected(CalendarFailure::problem(7)));
}

TEST_F(LocalCalendar, TheDocumentTravelsAsICalendarText) {
  ASSERT_TRUE(run(replace({event("a", 0, 3600)}, std::nullopt)));
  const auto exported = run(ExportIcs{});
  ASSERT_TRUE(exported.has_value());
  ASSERT_TRUE(exported->export_ics);
  EXPECT_NE(exported->export_ics->find("BEGIN:VCALENDAR"), std::string::npos);
  const auto imported = run(ImportIcs{*exported->export_ics});
  ASSERT_TRUE(imported.has_value());
  ASSERT_EQ(imported->events.size(), 1U);
  EXPECT_EQ(imported->events[0].uid, "a");
  EXPECT_EQ(imported->revision, exported->revision);
  EXPECT_EQ(run(ImportIcs{"not a calendar"}), std::unexpected(CalendarFailure::problem(4)));
}

TEST_F(LocalCalendar, ADamagedDocumentBlocksEveryRequest) {
  const auto title = km::NoteTitle::try_new("Календарь");
  const auto body = km::MemoryText::try_new(R"({"version":1,"events":[]})");
  const km::Intent intent{km::CreateNoteIntent{c::Uuid::new_v4(), *title, *body}};
  ASSERT_TRUE(
      knowledge_memory::dispatch_status(*store_, intent, at(10), types::OperationOrigin::manual(),
                                        knowledge_memory::knowledge_context(intent, note_id())));
  EXPECT_EQ(run(Load{kDay}),
            std::unexpected(CalendarFailure::desktop(DesktopFailureKind::StorageUnavailable)));
}

TEST(LocalCalendarWindow, AnEventEndingAtTheWindowStartIsNotInIt) {
  const std::vector<CalendarEvent> events{event("before", -600, 0), event("inside", -600, 1),
                                          event("after", 3600, 4000)};
  const auto seen = events_overlapping(events, plus(0), plus(3600));
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].uid, "inside");

  const Window shown = window(*c::CivilDate::from_ymd(2026, 12, 15), 3 * 3600);
  EXPECT_EQ(c::format_timestamp(shown.start, c::TimestampForm::Millis), "2026-10-31T21:00:00.000Z");
  EXPECT_EQ(c::format_timestamp(shown.end, c::TimestampForm::Millis), "2027-01-31T21:00:00.000Z");
}

TEST_F(LocalCalendar, TheDueWatchAnnouncesADocumentEventsAlarm) {
  CalendarEvent call = event("call", 600, 1200);
  call.title = "Созвон";
  call.alarms = {14};
  ASSERT_TRUE(run(replace({call}, std::nullopt)));
  // Without system access the due watch reads the document.
  ChosenSource source(*store_, due_watch::system_calendar_source(), [] {
    return AnsweredAccess{.access = CalendarAccess::Denied, .answered = true};
  });
  std::vector<std::string> lines;
  due_watch::DueWatch watch = watch_over(source, lines);
  watch.scan_alarms(plus(0), due_watch::Monotonic{} + std::chrono::hours(1));
  EXPECT_EQ(lines, (std::vector<std::string>{core::spoken_event_due("Созвон", 14)->str()}));
}

// The watch on its own clock over the document: each pause ends at the
// next alarm, a save that adds an earlier alarm brings that one first, and
// no alarm is spoken before its time.
TEST_F(LocalCalendar, TheDueWatchSleepsToEachAlarmOfTheDocumentInTurn) {
  CalendarEvent late = event("late", 900, 1800);
  late.title = "Созвон";
  late.alarms = {5};  // at +600
  const auto first = run(replace({late}, std::nullopt));
  ASSERT_TRUE(first.has_value());
  ChosenSource source(*store_, due_watch::system_calendar_source(), [] {
    return AnsweredAccess{.access = CalendarAccess::Denied, .answered = true};
  });
  std::vector<std::string> lines;
  due_watch::DueWatch watch = watch_over(source, lines);
  const due_watch::Monotonic awake = due_watch::Monotonic{} + std::chrono::hours(1);
  std::vector<std::int64_t> wakes;
  // One turn of the watch's thread at `seconds`: tick, scan, the pause.
  const auto turn = [&](std::int64_t seconds) {
    wakes.push_back(seconds);
    const due_watch::Monotonic monotonic = awake + std::chrono::seconds(seconds);
    watch.tick(plus(seconds), monotonic);
    watch.scan_alarms(plus(seconds), monotonic);
    return watch.next_tick_in(plus(seconds), monotonic);
  };
  using std::chrono::milliseconds;
  EXPECT_EQ(turn(0), milliseconds(600'000));

  CalendarEvent soon = event("soon", 480, 600);
  soon.title = "Планёрка";
  soon.alarms = {3};  // at +300
  ASSERT_TRUE(run(replace({late, soon}, first->revision)));
  watch.calendar_changed();
  EXPECT_EQ(turn(60), milliseconds(240'000));
  watch.scan_alarms(plus(299), awake + std::chrono::seconds(299));
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(watch.next_tick_in(plus(299), awake + std::chrono::seconds(299)), milliseconds(1000));

  EXPECT_EQ(turn(300), milliseconds(300'000));
  EXPECT_EQ(lines, (std::vector<std::string>{core::spoken_event_due("Планёрка", 3)->str()}));
  // Nothing is left but the hourly sweep, an hour after the first tick.
  EXPECT_EQ(turn(600), milliseconds(3'000'000));
  EXPECT_EQ(lines, (std::vector<std::string>{core::spoken_event_due("Планёрка", 3)->str(),
                                             core::spoken_event_due("Созвон", 5)->str()}));
  EXPECT_EQ(wakes, (std::vector<std::int64_t>{0, 60, 300, 600}));
}

// A desktop calendar whose access is as the test sets it, and answered
// once its calendars have been listed when `lists` holds, as a service come
// back without a calendar it may write lists them.
class SetDesktopCalendar final : public DesktopCalendar {
 public:
  AnsweredAccess access;
  bool lists = false;

  AnsweredAccess answered_permission() override { return access; }
  CalendarAccess permission() override { return access.access; }
  std::expected<std::vector<CalendarInfo>, CalendarStoreFailure> calendars() override {
    if (!lists) return std::unexpected(CalendarStoreFailure{});
    access.answered = true;
    return std::vector<CalendarInfo>{};
  }
  std::expected<std::optional<std::string>, CalendarStoreFailure> default_calendar(bool) override {
    return std::unexpected(CalendarStoreFailure{});
  }
  std::expected<std::vector<c::calendar::CalendarEvent>, CalendarStoreFailure> read_events(
      c::Timestamp, c::Timestamp) override {
    return std::unexpected(CalendarStoreFailure{});
  }
  void request_access() override {}
  std::expected<void, CalendarStoreFailure> open_settings() override {
    return std::unexpected(CalendarStoreFailure{});
  }
};

// The local document read because the desktop's calendar has not
// answered (its first look at the access took longer than its patience,
// or it does not answer) brings the watch back on the scan's spacing to
// choose again; once it answered, whatever it said, nothing but the
// hourly sweep does: a machine without the calendar service answers at
// once that its access is unknown, and is not woken every 30 s, nor is
// one whose service came back listing no calendar it may write.
TEST_F(LocalCalendar, TheDueWatchChoosesAgainSoonOnlyWhileTheDesktopCalendarHasNotAnswered) {
  using std::chrono::milliseconds;
  struct Case {
    CalendarAccess access;
    bool answered;
    bool lists;
    milliseconds pause;
  };
  const Case cases[] = {
      {CalendarAccess::Unknown, true, false, milliseconds(3'600'000)},
      {CalendarAccess::Denied, true, false, milliseconds(3'600'000)},
      {CalendarAccess::Unknown, false, false, milliseconds(30'000)},
      {CalendarAccess::Denied, false, false, milliseconds(30'000)},
      {CalendarAccess::Unknown, false, true, milliseconds(3'600'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.access) << c.answered << c.lists);
    SetDesktopCalendar desktop;
    desktop.access = {.access = c.access, .answered = c.answered};
    desktop.lists = c.lists;
    ChosenSource source(*store_, due_watch::system_calendar_source(),
                        [&] { return watch_access(desktop); });
    std::vector<std::string> lines;
    due_watch::DueWatch watch = watch_over(source, lines);
    const due_watch::Monotonic awake = due_watch::Monotonic{} + std::chrono::hours(1);
    const auto turn = [&](std::int64_t seconds) {
      const due_watch::Monotonic monotonic = awake + std::chrono::seconds(seconds);
      watch.tick(plus(seconds), monotonic);
      watch.scan_alarms(plus(seconds), monotonic);
      return watch.next_tick_in(plus(seconds), monotonic);
    };
    EXPECT_EQ(turn(0), c.pause);
    desktop.access.answered = true;
    EXPECT_EQ(turn(30), milliseconds(3'570'000));
  }
}

}  // namespace local_calendar_test
