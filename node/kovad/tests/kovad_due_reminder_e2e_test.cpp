// A due reminder end to end: the real kovad, at a fixed local time, with a
// private session bus that has a notification service, reminds of a task
// whose due time passed a minute ago: the spoken line reaches the client,
// the notification the service, and the store holds the firing and both
// deliveries accepted. A reminder that falls due while a decision is open
// leaves the decision on screen, which can still be given, and is
// delivered beside it.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/wire/message.h"
#include "kovad_screens.h"

namespace kovad_due_reminder_e2e_test {

using namespace std::chrono_literals;
using namespace kova;
using namespace kova::daemon::testing;

constexpr const char* kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

// Moscow time (UTC+3, no clock changes) from `at` on, and the session bus.
std::vector<std::string> environment(const std::string& at, const std::string& bus) {
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + given;
  return {"LD_PRELOAD=" + std::string(kFakeTime),
          "FAKETIME=@" + at,
          "FAKETIME_DONT_FAKE_MONOTONIC=1",
          "TZ=Europe/Moscow",
          asan,
          "DBUS_SESSION_BUS_ADDRESS=" + bus};
}

// The text of the next screen or spoken line shown on `client` that
// `wanted` accepts; none when the stream ends or goes quiet.
template <class Wanted>
std::optional<std::string> next_line(Client& client, Wanted wanted) {
  for (int i = 0; i < 100; ++i) {
    const std::string frame = client.next(10s);
    if (frame.empty() || frame == "<end of stream>") return std::nullopt;
    auto message = wire::parse_node_message(frame);
    if (!message) continue;
    auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
    if (event == nullptr) continue;
    auto* show = std::get_if<wire::Event::Show>(&event->event.v);
    if (show != nullptr && wanted(show->view.line.text)) return show->view.line.text;
  }
  return std::nullopt;
}

std::vector<std::string> column(const std::filesystem::path& store, const std::string& query) {
  std::vector<std::string> values;
  auto db = sql::Connection::open(store.string());
  if (!db) return values;
  auto s = db->prepare(query);
  if (!s) return values;
  while (s->step().value_or(false)) values.push_back(s->column_text(0).value_or("?"));
  return values;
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

class KovadDueReminder : public DaemonTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kFakeTime)) << "libfaketime is not installed";
    past_first_run();
  }
};

TEST_F(KovadDueReminder, ATaskDueAMinuteAgoIsSpokenNotifiedAndRecorded) {
  const NotificationBus bus;
  ASSERT_TRUE(bus.ready());
  const std::filesystem::path posted = bus.posted();

  // The task, due tomorrow at 09:00.
  ASSERT_NO_FATAL_FAILURE(start(kKovad, environment("2026-12-15 09:30:00", bus.address())));
  {
    Client client = live(0);
    client.send(5, say("создай задачу купить хлеб завтра в 9"));
    ASSERT_TRUE(next_line(client, [](const std::string& text) { return text == "Записал."; }));
  }
  EXPECT_EQ(quit_daemon(), 0);
  EXPECT_TRUE(notifications(posted).empty());

  // A minute after the due time.
  ASSERT_NO_FATAL_FAILURE(start(kKovad, environment("2026-12-16 09:01:00", bus.address())));
  {
    Client client = live(0);
    EXPECT_EQ(
        next_line(client, [](const std::string& text) { return text.starts_with("Напоминаю"); }),
        std::optional<std::string>("Напоминаю: купить хлеб."));
  }
  // The deliveries follow in the firing's tick; give it a moment to record them.
  for (int i = 0; i < 50 && column(store_path(),
                                   "SELECT state FROM reminder_deliveries WHERE state = "
                                   "'accepted'")
                                    .size() < 2;
       ++i) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(quit_daemon(), 0);

  EXPECT_EQ(notifications(posted), std::vector<std::string>{"Напоминание|купить хлеб"});
  EXPECT_EQ(column(store_path(),
                   "SELECT state FROM operation_journal WHERE plan_json LIKE '%dayTaskDueFire%'"),
            std::vector<std::string>{"succeeded"});
  EXPECT_EQ(column(store_path(),
                   "SELECT channel || ' ' || state || ' ' || due_at FROM reminder_deliveries "
                   "ORDER BY channel"),
            (std::vector<std::string>{"notification accepted 2026-12-16T06:00:00Z",
                                      "speech accepted 2026-12-16T06:00:00Z"}));
}

class KovadReminderOverDecision : public KovadScreens {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kFakeTime)) << "libfaketime is not installed";
    past_first_run();
  }
};

TEST_F(KovadReminderOverDecision, AReminderDueDuringADecisionLeavesItOnScreenAndIsDelivered) {
  const NotificationBus bus;
  ASSERT_TRUE(bus.ready());
  const std::filesystem::path posted = bus.posted();
  // Ten seconds before the task falls due: time to put the decision up on a
  // loaded machine (the clock runs as it does, from a fixed start).
  ASSERT_NO_FATAL_FAILURE(start(kKovad, environment("2026-12-16 08:59:50", bus.address())));
  client_.emplace(live(0));
  send(say("создай задачу позвонить маме в 9"));
  for (Show made = shown(); made.view.line.text != "Записал."; made = shown()) {
  }

  // A new event of the local calendar, waiting for its decision.
  send(wire::Request{wire::Request::Open{.place = wire::Place::Day}});
  Show day = shown();
  while (day.view.actions.empty()) day = shown();
  const Show calendar = act(day, "Открыть календарь");
  const Show form = act(calendar, "Добавить событие");
  ASSERT_NO_FATAL_FAILURE(fill(form, "calendar.title.", "Обзор бюджета"));
  const Show decision = act(form, "Проверить");
  ASSERT_EQ(decision.view.line.text, "Записать в календарь?");
  ASSERT_TRUE(notifications(posted).empty()) << "the reminder came before the decision";

  // The reminder falls due: the notification comes and the palette's "now"
  // lists it after the day read the reminder brings; no screen replaces
  // the decision.
  std::vector<std::string> shown_over;
  bool listed_now = false;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while ((notifications(posted).empty() || !listed_now) &&
         std::chrono::steady_clock::now() < deadline) {
    const std::string frame = client_->next(200ms);
    if (frame == "<end of stream>" || frame == "<receive error>") break;
    auto message = wire::parse_node_message(frame);
    auto* event = message ? std::get_if<wire::NodeMessage::Event>(&message->v) : nullptr;
    if (event == nullptr) continue;
    if (auto* show = std::get_if<Show>(&event->event.v)) shown_over.push_back(show->view.line.text);
    if (auto* palette = std::get_if<wire::Event::Palette>(&event->event.v);
        palette != nullptr && !notifications(posted).empty()) {
      listed_now = std::ranges::any_of(palette->now, [](const wire::PaletteItem& item) {
        return item.title.find("позвонить маме") != std::string::npos;
      });
    }
  }
  EXPECT_EQ(notifications(posted), std::vector<std::string>{"Напоминание|позвонить маме"});
  EXPECT_TRUE(listed_now) << "the palette's \"now\" never listed the reminder";
  EXPECT_TRUE(shown_over.empty()) << shown_over.front();
  // The decision still stands: its button writes the event.
  EXPECT_EQ(act(decision, "Записать").view.line.text, "Записал в календарь");

  for (int i = 0; i < 50 && column(store_path(),
                                   "SELECT state FROM reminder_deliveries WHERE state = "
                                   "'accepted'")
                                    .size() < 2;
       ++i) {
    std::this_thread::sleep_for(100ms);
  }
  client_.reset();
  EXPECT_EQ(quit_daemon(), 0);
  EXPECT_EQ(column(store_path(),
                   "SELECT channel || ' ' || state FROM reminder_deliveries ORDER BY channel"),
            (std::vector<std::string>{"notification accepted", "speech accepted"}));
}

}  // namespace kovad_due_reminder_e2e_test
