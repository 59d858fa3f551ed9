// The desktop's calendar end to end: the real kovad on a private session
// bus with Evolution Data Server. An alarm set in the calendar fires through
// the due watch as a spoken line and a desktop notification, also after the
// calendar factory died and came back, or when it answered nothing as kovad
// started; one occurrence of a weekly event is edited
// and another removed through the screens, and a restart reads them back
// from the calendar; with the registry off the bus, the calendar
// request opens the editor on the local calendar document, as on a desktop
// without a calendar. Importing and exporting files are the local
// document's tools, refused while the desktop's calendar is the one shown.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kova/node_calendar/local_calendar.h"
#include "kova/os/calendar/testing/private_calendar.h"
#include "kova/os/keychain/testing/secret_service.h"
#include "kova/store/admission.h"
#include "kova/wire/message.h"
#include "kovad_fixture.h"

namespace kovad_calendar_e2e_test {

using namespace std::chrono_literals;
using namespace kova;
using namespace kova::daemon::testing;
namespace eds = kova::os::calendar::testing;
using Clock = std::chrono::steady_clock;

constexpr const char* kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
// Tuesday 15 December 2026, 09:30 in Moscow.
constexpr std::int64_t kNow = 1797316200;
constexpr const char* kNowText = "2026-12-15 09:30:00";

// The fake clock's start `later` past kNow, in Moscow time (UTC+3 all year)
// as faketime reads it.
std::string fake_start(std::chrono::seconds later) {
  if (later <= 0s) return kNowText;
  const auto t = static_cast<std::time_t>(kNow + later.count() + 3 * 3600);
  std::tm moscow{};
  gmtime_r(&t, &moscow);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &moscow);
  return buffer;
}

// A kovad started again gets a clock `later` past the first start's: the
// fake clock starts anew with each process, and a clock set back would have
// the engine refuse decisions older than the confirmations they answer.
std::vector<std::string> environment(const std::vector<std::string>& bus,
                                     std::chrono::seconds later = 0s) {
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + given;
  std::vector<std::string> env = {"LD_PRELOAD=" + std::string(kFakeTime),
                                  "FAKETIME=@" + fake_start(later),
                                  "FAKETIME_DONT_FAKE_MONOTONIC=1",
                                  "TZ=Europe/Moscow",
                                  asan,
                                  "GSETTINGS_BACKEND=memory"};
  env.insert(env.end(), bus.begin(), bus.end());
  return env;
}

// The line a frame shows, if it shows one.
std::optional<std::string> line_of(const std::string& frame) {
  auto message = wire::parse_node_message(frame);
  if (!message) return std::nullopt;
  auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
  if (event == nullptr) return std::nullopt;
  auto* show = std::get_if<wire::Event::Show>(&event->event.v);
  if (show == nullptr || show->view.line.text.empty()) return std::nullopt;
  return show->view.line.text;
}

// The lines shown on `client` until it goes quiet for `quiet`.
std::vector<std::string> shown_lines(Client& client, std::chrono::seconds quiet) {
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i) {
    const std::string frame = client.next(quiet);
    if (!frame.starts_with("{")) break;
    if (auto line = line_of(frame)) lines.push_back(*std::move(line));
  }
  return lines;
}

std::string utc_text(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &utc);
  return buffer;
}

// An event made in the private calendar from `start` for `minutes`, with a
// display alarm 15 minutes before it; its identifier, empty when not made.
std::string alarmed_event(const std::string& uid, const std::string& summary, std::int64_t start,
                          std::int64_t minutes) {
  return eds::create_raw_event("BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + summary +
                               "\r\nDTSTART:" + utc_text(start) +
                               "\r\nDTEND:" + utc_text(start + minutes * 60) +
                               "\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:" + summary +
                               "\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n");
}

// "<summary>|<body>" of each notification the test server recorded.
std::vector<std::string> notifications(const std::filesystem::path& posted) {
  std::vector<std::string> shown;
  std::ifstream in(posted);
  for (std::string line; std::getline(in, line);) {
    const auto summary = line.find('\t');
    const auto body = line.find('\t', summary + 1);
    const auto hints = line.find('\t', body + 1);
    if (hints == std::string::npos) continue;
    shown.push_back(line.substr(summary + 1, body - summary - 1) + "|" +
                    line.substr(body + 1, hints - body - 1));
  }
  return shown;
}

// The test notification service on the private calendar's bus, writing
// what it is posted to `posted`; not running when it did not take its name.
os::keychain::testing::Child notification_server(eds::PrivateCalendar& calendar,
                                                 const std::filesystem::path& posted) {
  os::keychain::testing::Child server(KOVA_FAKE_NOTIFICATION_SERVER, {posted.string()},
                                      {"DBUS_SESSION_BUS_ADDRESS=" + calendar.address()});
  if (!calendar.wait_for_name("org.freedesktop.Notifications")) return {};
  return server;
}

class KovadCalendar : public DaemonTest {
 protected:
  static void SetUpTestSuite() { ready_ = eds::use_private_calendar(); }
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kFakeTime)) << "libfaketime is not installed";
    ASSERT_TRUE(ready_) << "Evolution Data Server did not start";
    past_first_run();
  }
  static inline bool ready_ = false;
};

TEST_F(KovadCalendar, AnAlarmInTheCalendarIsSpokenByTheDueWatch) {
  eds::PrivateCalendar& calendar = eds::private_calendar();
  // The notification service on the calendar's bus.
  const std::filesystem::path posted = calendar.dir() / "posted.txt";
  const os::keychain::testing::Child server = notification_server(calendar, posted);
  ASSERT_TRUE(server.running());
  // Starts in 14 minutes; its alarm, 15 minutes before, passed a minute ago.
  const std::string made = alarmed_event("kova-e2e-alarm", "обзор бюджета", kNow + 14 * 60, 60);
  ASSERT_FALSE(made.empty());

  ASSERT_NO_FATAL_FAILURE(start(kKovad, environment(calendar.environment())));
  // The first scan runs as the daemon starts: the line may come before the
  // client does, among the frames replayed to it.
  std::vector<std::string> lines;
  {
    std::vector<std::string> replayed;
    Client client = live(0, &replayed);
    std::vector<std::string> seen;
    for (const std::string& frame : replayed) {
      if (auto line = line_of(frame)) seen.push_back(*std::move(line));
    }
    for (int i = 0;
         i < 4 &&
         std::ranges::none_of(seen, [](const std::string& l) { return l.starts_with("Через "); });
         ++i) {
      for (std::string& line : shown_lines(client, 10s)) seen.push_back(std::move(line));
    }
    for (std::string& line : seen) {
      if (line.starts_with("Через ")) lines.push_back(std::move(line));
    }
  }
  EXPECT_EQ(quit_daemon(), 0);
  EXPECT_EQ(lines, std::vector<std::string>{"Через 15 минут — обзор бюджета."});
  // Shown on the desktop as well, as a due reminder is.
  EXPECT_EQ(notifications(posted), std::vector<std::string>{"Напоминание|обзор бюджета"});
  // The calendar serves the whole test process: a later daemon, on a data
  // folder of its own, would speak the alarm again in the middle of its test.
  EXPECT_TRUE(eds::remove_raw_event(made));
}

// The screen a frame shows, as its name and caption.
std::optional<std::string> screen_of(const std::string& frame) {
  auto message = wire::parse_node_message(frame);
  if (!message) return std::nullopt;
  auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
  if (event == nullptr) return std::nullopt;
  auto* show = std::get_if<wire::Event::Show>(&event->event.v);
  if (show == nullptr) return std::nullopt;
  return show->view.name.value_or("") + " | " + show->view.caption.value_or("") + " | " +
         show->view.line.text;
}

TEST_F(KovadCalendar, WithoutTheCalendarServiceTheRequestOpensTheLocalCalendar) {
  const auto answer = [&](const std::vector<std::string>& bus) {
    EXPECT_NO_FATAL_FAILURE(start(kKovad, environment(bus)));
    std::vector<std::string> screens;
    {
      Client client = live(0);
      client.send(5, say("добавь встречу завтра в 15:00 обзор бюджета"));
      for (int i = 0; i < 100; ++i) {
        const std::string frame = client.next(5s);
        if (!frame.starts_with("{")) break;
        if (auto screen = screen_of(frame)) screens.push_back(*std::move(screen));
      }
    }
    EXPECT_EQ(quit_daemon(), 0);
    return screens;
  };
  // A bus without the registry, and no bus at all: the editor opens on the
  // local calendar document.
  const eds::PrivateCalendar bare(false);
  ASSERT_TRUE(bare.ready());
  const std::vector<std::string> without_service = answer(bare.environment());
  const std::vector<std::string> without_bus = answer({});
  // The service on the bus but no settings schemas installed: kovad runs
  // with its own calendar.
  std::vector<std::string> without_schemas_env = eds::private_calendar().environment();
  const std::filesystem::path empty = data_dir() / "no-schemas";
  std::filesystem::create_directories(empty);
  without_schemas_env.push_back("XDG_DATA_DIRS=" + empty.string());
  const std::vector<std::string> without_schemas = answer(without_schemas_env);
  EXPECT_EQ(without_service,
            std::vector<std::string>{"Календарь | Календарь · на этом компьютере | "});
  EXPECT_EQ(without_service, without_bus);
  EXPECT_EQ(without_schemas, without_service);
}

// Sees each frame a helper reads past, so that a test can keep what came
// meanwhile (an alarm's line while a screen is awaited).
using FrameSeen = std::function<void(const std::string&)>;

// The next screen shown on `client`, skipping every other frame.
std::optional<wire::Event::Show> next_show_on(Client& client, const FrameSeen& seen = {}) {
  for (int i = 0; i < 50; ++i) {
    const std::string frame = client.next(15s);
    if (frame.empty() || frame.starts_with("<")) return std::nullopt;
    if (seen) seen(frame);
    auto message = wire::parse_node_message(frame);
    if (!message) continue;
    auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
    if (event == nullptr) continue;
    if (auto* show = std::get_if<wire::Event::Show>(&event->event.v)) return *show;
  }
  return std::nullopt;
}

// The day screen of a started kovad: the newest one shown with its offers
// before a quiet second (another read of the day, after a line the due
// watch spoke, may show it again with new offers). `request` numbers the
// requests sent.
std::optional<wire::Event::Show> newest_day_on(Client& client, std::uint64_t& request,
                                               const FrameSeen& seen = {}) {
  client.send(++request, wire::Request{wire::Request::Open{.place = wire::Place::Day}});
  std::optional<wire::Event::Show> day = next_show_on(client, seen);
  while (day && day->view.actions.empty()) day = next_show_on(client, seen);
  for (;;) {
    const std::string frame = client.next(1s);
    if (!frame.starts_with("{")) break;
    if (seen) seen(frame);
    auto message = wire::parse_node_message(frame);
    auto* event = message ? std::get_if<wire::NodeMessage::Event>(&message->v) : nullptr;
    auto* show = event != nullptr ? std::get_if<wire::Event::Show>(&event->event.v) : nullptr;
    if (show != nullptr && !show->view.actions.empty()) day = *show;
  }
  return day;
}

TEST_F(KovadCalendar, WithTheDesktopCalendarGrantedTheScreensReadAndWriteIt) {
  eds::PrivateCalendar& calendar = eds::private_calendar();
  // In an hour: on the day screen and in the calendar's list.
  ASSERT_FALSE(eds::create_raw_event("BEGIN:VEVENT\r\nUID:kova-e2e-desk\r\nSUMMARY:созвон\r\n"
                                     "DTSTART:" +
                                     utc_text(kNow + 3600) + "\r\nDTEND:" + utc_text(kNow + 7200) +
                                     "\r\nEND:VEVENT\r\n")
                   .empty());
  const Clock::time_point first_start = Clock::now();
  ASSERT_NO_FATAL_FAILURE(start(kKovad, environment(calendar.environment())));
  Client client = live(0);
  std::uint64_t request = 10;
  const auto act = [&](const wire::Event::Show& on, std::string_view verb) {
    for (const wire::Action& action : on.view.actions) {
      if (action.verb == verb) {
        client.send(++request, wire::Request{wire::Request::Act{
                                   .action = action.id.checked().value(), .version = on.version}});
        return next_show_on(client);
      }
    }
    ADD_FAILURE() << "no action " << verb;
    return std::optional<wire::Event::Show>();
  };
  std::optional<wire::Event::Show> day = newest_day_on(client, request);
  ASSERT_TRUE(day);
  ASSERT_TRUE(day->view.body);
  bool listed = false;
  for (const types::Slot& slot : std::get<std::vector<types::Slot>>(day->view.body->v)) {
    listed = listed || slot.title == "созвон";
  }
  EXPECT_TRUE(listed);

  const std::optional<wire::Event::Show> list = act(*day, "Открыть календарь");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->view.name, "Календарь");
  EXPECT_TRUE(std::ranges::any_of(list->view.rows,
                                  [](const types::Row& row) { return row.title == "созвон"; }));

  // A new event written into the desktop's calendar after its decision.
  const std::optional<wire::Event::Show> form = act(*list, "Добавить событие");
  ASSERT_TRUE(form && form->view.body);
  const auto& fields = std::get<std::vector<types::Field>>(form->view.body->v);
  EXPECT_EQ(fields[1].value, "15.12.2026 10:30");
  client.send(++request, wire::Request{wire::Request::Fill{.field = fields[0].id.checked().value(),
                                                           .value = "планёрка"}});
  // The service's built-in calendar, the default one, under its name here.
  EXPECT_EQ(form->view.caption, std::optional<std::string>("Календарь"));
  const std::optional<wire::Event::Show> decision = act(*form, "Проверить");
  ASSERT_TRUE(decision);
  EXPECT_EQ(decision->view.line.text, "Записать в календарь?");
  ASSERT_TRUE(decision->view.body);
  const auto* change = std::get_if<types::Change>(&decision->view.body->v);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->note,
            std::optional<std::string>(
                "Календарь · Только это событие. Синхронизацией управляет календарь системы."));
  const std::optional<wire::Event::Show> written = act(*decision, "Записать");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->view.line, (wire::Line{"Записал в календарь", wire::Mark::Done}));
  const std::optional<wire::Event::Show> again = act(*written, "Открыть календарь");
  ASSERT_TRUE(again);
  EXPECT_TRUE(std::ranges::any_of(again->view.rows,
                                  [](const types::Row& row) { return row.title == "планёрка"; }));

  // A write left at its decision when kovad stops is offered again at the
  // next start, to be cancelled.
  const std::optional<wire::Event::Show> second = act(*again, "Добавить событие");
  ASSERT_TRUE(second && second->view.body);
  client.send(
      ++request,
      wire::Request{wire::Request::Fill{
          .field =
              std::get<std::vector<types::Field>>(second->view.body->v)[0].id.checked().value(),
          .value = "отложенное"}});
  const std::optional<wire::Event::Show> held = act(*second, "Проверить");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->view.line.text, "Записать в календарь?");
  EXPECT_EQ(quit_daemon(), 0);

  ASSERT_NO_FATAL_FAILURE(start(
      kKovad, environment(calendar.environment(),
                          std::chrono::ceil<std::chrono::seconds>(Clock::now() - first_start))));
  std::vector<std::string> replayed;
  Client next = live(0, &replayed);
  std::optional<wire::Event::Show> pending;
  for (const std::string& frame : replayed) {
    auto message = wire::parse_node_message(frame);
    if (!message) continue;
    auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
    auto* show = event != nullptr ? std::get_if<wire::Event::Show>(&event->event.v) : nullptr;
    if (show != nullptr && show->view.line.text.starts_with("Осталось")) pending = *show;
  }
  // The live stream may show it again, newer: the newest copy holds the
  // actions on offer.
  for (int i = 0; i < 10; ++i) {
    const std::string frame = next.next(pending ? 3s : 15s);
    if (!frame.starts_with("{")) break;
    if (auto screen = screen_of(frame); screen && screen->find("Осталось") != std::string::npos) {
      auto message = wire::parse_node_message(frame);
      pending = std::get<wire::Event::Show>(std::get<wire::NodeMessage::Event>(message->v).event.v);
    }
  }
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->view.line.text, "Осталось незавершённое подтверждение. Можно отменить.");
  ASSERT_EQ(pending->view.actions.size(), 1U);
  EXPECT_EQ(pending->view.actions[0].verb, "Отменить");
  next.send(++request, wire::Request{wire::Request::Act{
                           .action = pending->view.actions[0].id.checked().value(),
                           .version = pending->version}});
  // An alarm of the calendar may be spoken meanwhile: its line is not the answer.
  std::optional<wire::Event::Show> cancelled = next_show_on(next);
  while (cancelled && cancelled->view.line.text.starts_with("Через ")) {
    cancelled = next_show_on(next);
  }
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->view.line, (wire::Line{"Остановился", wire::Mark::None}))
      << cancelled->view.line.text;
  EXPECT_EQ(quit_daemon(), 0);
}

// Whether a day screen lists an event titled `title`.
bool day_lists(const wire::Event::Show& day, const std::string& title) {
  if (!day.view.body) return false;
  const auto* slots = std::get_if<std::vector<types::Slot>>(&day.view.body->v);
  return slots != nullptr &&
         std::ranges::any_of(*slots, [&](const types::Slot& slot) { return slot.title == title; });
}

// The calendar factory killed while kovad runs, as a crash would: the day
// screen says the calendar cannot be read (never that today has no
// events), lists the events again within 10 s of the factory's return, and
// an alarm due after that fires at its time, notified beside the day screen.
TEST_F(KovadCalendar, AfterTheCalendarFactoryDiesTheDayListsTheEventsAgainAndTheAlarmFires) {
  eds::PrivateCalendar& calendar = eds::private_calendar();
  const std::filesystem::path posted = calendar.dir() / "posted-factory.txt";
  const os::keychain::testing::Child server = notification_server(calendar, posted);
  ASSERT_TRUE(server.running());
  // Its alarm, 15 minutes before the start, half a minute after kovad
  // starts: the factory is back and the day lists the event again some 5 s
  // after the start on a quiet machine, which leaves room for a loaded one.
  constexpr std::int64_t kAlarmAfter = 30;
  const std::string made =
      alarmed_event("kova-e2e-factory", "разбор", kNow + 15 * 60 + kAlarmAfter, 30);
  ASSERT_FALSE(made.empty());

  const Clock::time_point started = Clock::now();
  ASSERT_NO_FATAL_FAILURE(start(kKovad, environment(calendar.environment())));
  std::vector<std::string> alarm_lines;
  std::optional<Clock::time_point> alarm_at;
  // The alarm may come while a day screen is awaited, on a loaded machine.
  const FrameSeen keep_alarm_lines = [&](const std::string& frame) {
    if (auto line = line_of(frame);
        line && line->starts_with("Через ") && line->find("разбор") != std::string::npos) {
      alarm_lines.push_back(*line);
      if (!alarm_at) alarm_at = Clock::now();
    }
  };
  {
    std::vector<std::string> replayed;
    Client client = live(0, &replayed);
    for (const std::string& frame : replayed) keep_alarm_lines(frame);
    std::uint64_t request = 10;
    std::optional<wire::Event::Show> day = newest_day_on(client, request, keep_alarm_lines);
    ASSERT_TRUE(day);
    ASSERT_TRUE(day_lists(*day, "разбор")) << day->view.caption.value_or("");

    calendar.kill_factory();
    day = newest_day_on(client, request, keep_alarm_lines);
    ASSERT_TRUE(day);
    EXPECT_EQ(day->view.caption, std::optional<std::string>("Календарь недоступен"));
    EXPECT_FALSE(day_lists(*day, "разбор"));

    ASSERT_TRUE(calendar.start_factory());
    const Clock::time_point back = Clock::now();
    bool listed = false;
    while (!listed && Clock::now() - back < 10s) {
      day = newest_day_on(client, request, keep_alarm_lines);
      listed = day && day_lists(*day, "разбор");
    }
    EXPECT_TRUE(listed) << "the day did not list the events within 10 s of the factory's return";
    EXPECT_EQ(day->view.caption.value_or("").rfind("Сегодня · ", 0), 0U)
        << day->view.caption.value_or("");

    // A read of the calendar that found the factory gone is made again 30 s
    // later, and the first read that answers tells the alarm that came due
    // meanwhile; on a loaded machine the factory's return can cost one more
    // of those reads, so the wait covers three of them past the alarm. The
    // alarm reaches the user by its notification, beside the day screen on
    // display, which it does not replace.
    const auto notified = [&posted] {
      return std::ranges::count(notifications(posted), std::string("Напоминание|разбор")) > 0;
    };
    while (!notified() && Clock::now() - started < std::chrono::seconds(kAlarmAfter + 90)) {
      const std::string frame = client.next(1s);
      if (frame.starts_with("{")) keep_alarm_lines(frame);
    }
    if (notified() && !alarm_at) alarm_at = Clock::now();
  }
  EXPECT_EQ(quit_daemon(), 0);
  EXPECT_TRUE(eds::remove_raw_event(made));
  EXPECT_TRUE(alarm_lines.empty()) << alarm_lines.front();
  ASSERT_TRUE(alarm_at);
  EXPECT_GE(*alarm_at - started, std::chrono::seconds(kAlarmAfter - 2));
  // Earlier tests' alarms may be told again: this one is shown once.
  EXPECT_EQ(std::ranges::count(notifications(posted), std::string("Напоминание|разбор")), 1);
}

// The calendar factory answers nothing as kovad starts, as a service
// activated for the first time on a cold login may keep it waiting: the
// due watch's first look at the access gives up, and it reads the local
// calendar meanwhile. It asks again half a minute later, and the desktop
// calendar's alarm due after that is notified at its time.
TEST_F(KovadCalendar, ACalendarSlowToAnswerAtTheStartHasItsAlarmToldAtItsTime) {
  eds::PrivateCalendar& calendar = eds::private_calendar();
  const std::filesystem::path posted = calendar.dir() / "posted-slow.txt";
  const os::keychain::testing::Child server = notification_server(calendar, posted);
  ASSERT_TRUE(server.running());
  // Its alarm, 15 minutes before the start, 40 s after kovad starts: after
  // the watch's second look, half a minute after its first.
  constexpr std::int64_t kAlarmAfter = 40;
  const std::string made =
      alarmed_event("kova-e2e-slow", "сверка", kNow + 15 * 60 + kAlarmAfter, 30);
  ASSERT_FALSE(made.empty());
  const auto notified = [&posted] {
    return std::ranges::count(notifications(posted), std::string("Напоминание|сверка"));
  };

  std::optional<Clock::time_point> alarm_at;
  const Clock::time_point started = Clock::now();
  {
    eds::FactoryPaused paused;
    ASSERT_TRUE(paused.paused());
    ASSERT_NO_FATAL_FAILURE(start(kKovad, environment(calendar.environment())));
    Client client = live(0);
    std::uint64_t request = 10;
    // The day screen gave up on the calendar's access as well (it shows
    // the local calendar): the watch's first look, a second after the
    // start, has waited as long.
    const std::optional<wire::Event::Show> day = newest_day_on(client, request);
    ASSERT_TRUE(day);
    EXPECT_FALSE(day_lists(*day, "сверка")) << day->view.caption.value_or("");
    paused.resume();
    while (notified() == 0 && Clock::now() - started < std::chrono::seconds(kAlarmAfter + 90)) {
      (void)client.next(1s);
    }
    if (notified() > 0) alarm_at = Clock::now();
  }
  EXPECT_EQ(quit_daemon(), 0);
  EXPECT_TRUE(eds::remove_raw_event(made));
  ASSERT_TRUE(alarm_at) << "the alarm was not told";
  EXPECT_GE(*alarm_at - started, std::chrono::seconds(kAlarmAfter - 2));
  EXPECT_EQ(notified(), 1);
}

// The calendar screen of a started kovad, reached from the newest day
// screen's "Открыть календарь". `request` numbers the requests sent.
std::optional<wire::Event::Show> calendar_list_on(Client& client, std::uint64_t& request) {
  const std::optional<wire::Event::Show> day = newest_day_on(client, request);
  if (!day) return std::nullopt;
  for (const wire::Action& action : day->view.actions) {
    if (action.verb == "Открыть календарь") {
      client.send(++request, wire::Request{wire::Request::Act{.action = action.id.checked().value(),
                                                              .version = day->version}});
      return next_show_on(client);
    }
  }
  return std::nullopt;
}

// The rows of the calendar screen as their titles and times.
std::vector<std::string> calendar_rows(const wire::Event::Show& list) {
  std::vector<std::string> rows;
  for (const types::Row& row : list.view.rows) {
    rows.push_back(row.title + " " + row.detail.value_or(""));
  }
  std::ranges::sort(rows);
  return rows;
}

TEST_F(KovadCalendar, OneOccurrenceOfAWeeklyEventIsEditedAnotherRemovedAndARestartReadsThem) {
  eds::PrivateCalendar& calendar = eds::private_calendar();
  // Weekly from a week ago at 11:30, three times: a week ago and today are
  // on the calendar screen (a week either side), next week is past it.
  const std::string series = eds::create_raw_event(
      "BEGIN:VEVENT\r\nUID:kova-e2e-weekly\r\nSUMMARY:ретро\r\n"
      "DTSTART:" +
      utc_text(kNow - 7 * 86400 + 7200) + "\r\nDTEND:" + utc_text(kNow - 7 * 86400 + 10800) +
      "\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VEVENT\r\n");
  ASSERT_FALSE(series.empty());
  const Clock::time_point first_start = Clock::now();
  ASSERT_NO_FATAL_FAILURE(start(kKovad, environment(calendar.environment())));
  std::uint64_t request = 10;
  {
    Client client = live(0);
    const auto act = [&](const wire::Event::Show& on, std::string_view verb) {
      for (const wire::Action& action : on.view.actions) {
        if (action.verb == verb) {
          client.send(++request,
                      wire::Request{wire::Request::Act{.action = action.id.checked().value(),
                                                       .version = on.version}});
          return next_show_on(client);
        }
      }
      ADD_FAILURE() << "no action " << verb;
      return std::optional<wire::Event::Show>();
    };
    const auto open_row = [&](const wire::Event::Show& on, std::string_view row_text) {
      for (const types::Row& row : on.view.rows) {
        if (row.title + " " + row.detail.value_or("") == row_text && row.open) {
          client.send(++request,
                      wire::Request{wire::Request::Act{.action = row.open->checked().value(),
                                                       .version = on.version}});
          return next_show_on(client);
        }
      }
      ADD_FAILURE() << "no row " << row_text;
      return std::optional<wire::Event::Show>();
    };
    const std::optional<wire::Event::Show> list = calendar_list_on(client, request);
    ASSERT_TRUE(list);
    const auto rows = calendar_rows(*list);
    ASSERT_TRUE(std::ranges::count(rows, "ретро 08.12.2026 11:30") == 1 &&
                std::ranges::count(rows, "ретро 15.12.2026 11:30") == 1)
        << ::testing::PrintToString(rows);

    // Today's occurrence renamed: only it.
    const std::optional<wire::Event::Show> today = open_row(*list, "ретро 15.12.2026 11:30");
    ASSERT_TRUE(today);
    const std::optional<wire::Event::Show> form = act(*today, "Изменить");
    ASSERT_TRUE(form && form->view.body);
    const auto& fields = std::get<std::vector<types::Field>>(form->view.body->v);
    client.send(++request,
                wire::Request{wire::Request::Fill{.field = fields[0].id.checked().value(),
                                                  .value = "ретро перенесено"}});
    const std::optional<wire::Event::Show> decision = act(*form, "Проверить");
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->view.line.text, "Записать в календарь?");
    const std::optional<wire::Event::Show> written = act(*decision, "Записать");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->view.line, (wire::Line{"Записал в календарь", wire::Mark::Done}));
    const std::optional<wire::Event::Show> edited = act(*written, "Открыть календарь");
    ASSERT_TRUE(edited);
    const auto after_edit = calendar_rows(*edited);
    EXPECT_EQ(std::ranges::count(after_edit, "ретро 08.12.2026 11:30"), 1);
    EXPECT_EQ(std::ranges::count(after_edit, "ретро 15.12.2026 11:30"), 0);
    EXPECT_EQ(std::ranges::count(after_edit, "ретро перенесено 15.12.2026 11:30"), 1);

    // Last week's occurrence removed: only it.
    const std::optional<wire::Event::Show> past = open_row(*edited, "ретро 08.12.2026 11:30");
    ASSERT_TRUE(past);
    const std::optional<wire::Event::Show> removal = act(*past, "Удалить");
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->view.line.text, "Удалить из календаря?");
    const std::optional<wire::Event::Show> removed = act(*removal, "Удалить");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->view.line, (wire::Line{"Удалил из календаря", wire::Mark::Done}));
  }
  EXPECT_EQ(quit_daemon(), 0);

  // After a restart the calendar shows what the calendar service holds.
  ASSERT_NO_FATAL_FAILURE(start(
      kKovad, environment(calendar.environment(),
                          std::chrono::ceil<std::chrono::seconds>(Clock::now() - first_start))));
  {
    Client client = live(0);
    const std::optional<wire::Event::Show> list = calendar_list_on(client, request);
    ASSERT_TRUE(list);
    const auto rows = calendar_rows(*list);
    EXPECT_EQ(std::ranges::count(rows, "ретро 08.12.2026 11:30"), 0)
        << ::testing::PrintToString(rows);
    EXPECT_EQ(std::ranges::count(rows, "ретро 15.12.2026 11:30"), 0);
    EXPECT_EQ(std::ranges::count(rows, "ретро перенесено 15.12.2026 11:30"), 1);
    // The week's overview shows the renamed occurrence.
    client.send(++request, say("Календарь: неделя"));
    std::optional<wire::Event::Show> week = next_show_on(client);
    while (week && week->view.name != "Неделя") week = next_show_on(client);
    ASSERT_TRUE(week);
    EXPECT_TRUE(std::ranges::any_of(week->view.rows, [](const types::Row& row) {
      return row.title == "ретро перенесено";
    })) << ::testing::PrintToString(calendar_rows(*week));
  }
  EXPECT_EQ(quit_daemon(), 0);
  // The series still stands for next week, the removed week left out.
  const std::string held = eds::stored_ical(series);
  EXPECT_NE(held.find("FREQ=WEEKLY;COUNT=3"), std::string::npos) << held;
  EXPECT_NE(held.find("EXDATE:" + utc_text(kNow - 7 * 86400 + 7200)), std::string::npos) << held;
}

TEST_F(KovadCalendar, WithTheDesktopCalendarGrantedFilesAreNeitherImportedNorExported) {
  eds::PrivateCalendar& calendar = eds::private_calendar();
  const std::filesystem::path file = data_dir() / "team.ics";
  {
    std::ofstream out(file, std::ios::binary);
    out << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:team-1\r\n"
           "DTSTART:20261216T073000Z\r\nDTEND:20261216T083000Z\r\nSUMMARY:ретроспектива\r\n"
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
  }
  ASSERT_NO_FATAL_FAILURE(start(kKovad, environment(calendar.environment())));
  std::uint64_t request = 10;
  {
    Client client = live(0);
    // Written into the local document, the file's events would show on no
    // screen: the import is refused before the file is read.
    client.send(++request, say("импортируй календарь из файла " + file.string()));
    std::optional<wire::Event::Show> refused = next_show_on(client);
    while (refused && refused->view.line.text.empty()) refused = next_show_on(client);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->view.line,
              (wire::Line{"Импорт и экспорт работают только с календарём на этом компьютере, а "
                          "сейчас открыт календарь системы.",
                          wire::Mark::Failed}));
    // The week read from the desktop's calendar offers neither file tool.
    client.send(++request, say("Календарь: неделя"));
    std::optional<wire::Event::Show> week = next_show_on(client);
    while (week && week->view.name != "Неделя") week = next_show_on(client);
    ASSERT_TRUE(week);
    for (const wire::Action& action : week->view.actions) {
      EXPECT_NE(action.verb, "Сохранить в файл");
      EXPECT_NE(action.verb, "Импортировать файл");
    }
    EXPECT_FALSE(std::ranges::any_of(
        week->view.rows, [](const types::Row& row) { return row.title == "ретроспектива"; }));
  }
  EXPECT_EQ(quit_daemon(), 0);
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "exports"));
  auto store = store::admission::open(store_path().string());
  ASSERT_TRUE(store.has_value());
  auto local = node_host::local_calendar::read(*store);
  ASSERT_TRUE(local.has_value());
  EXPECT_TRUE(local->events.empty());
}

// The desktop's calendar hangs while the day screen is open (its factory
// stopped: alive on the bus, answering nothing, as a remote calendar stuck
// on its network leaves it): a typed task is told «Записал.» on a day that
// says the calendar is unavailable, as after a crash of the service, and the
// notes open after it; none of them waits for the service, whose own bus
// timeouts are minutes long.
TEST_F(KovadCalendar, ACalendarThatHangsHoldsNoReplyUp) {
  eds::PrivateCalendar& calendar = eds::private_calendar();
  ASSERT_NO_FATAL_FAILURE(start(kKovad, environment(calendar.environment())));
  std::optional<wire::Event::Show> told;
  std::optional<wire::Event::Show> notes;
  {
    Client client = live(0);
    std::uint64_t request = 10;
    const std::optional<wire::Event::Show> day = newest_day_on(client, request);
    ASSERT_TRUE(day);
    EXPECT_NE(day->view.caption, std::optional<std::string>("Календарь недоступен"));
    eds::FactoryPaused paused;
    ASSERT_TRUE(paused.paused());
    // Each screen within the 15 s next_show_on waits for one.
    client.send(++request, say("создай задачу позвонить маме завтра в 9"));
    told = next_show_on(client);
    while (told && told->view.line.text != "Записал.") told = next_show_on(client);
    client.send(++request, say("Заметки"));
    notes = next_show_on(client);
    while (notes && notes->view.name != "Заметки") notes = next_show_on(client);
  }
  EXPECT_EQ(quit_daemon(), 0);
  ASSERT_TRUE(told) << "the typed task's line waited for the calendar";
  EXPECT_EQ(told->view.caption, std::optional<std::string>("Календарь недоступен"));
  EXPECT_TRUE(notes) << "the notes waited for the calendar";
}

}  // namespace kovad_calendar_e2e_test
