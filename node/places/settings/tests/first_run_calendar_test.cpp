// The first run's calendar row on a node started as the daemon starts it,
// over the desktop's calendar on a private Evolution Data Server: the row
// counts the events of today's local date, not those of the days around it.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "kova/node_host/legacy_node.h"
#include "kova/node_host/scene_host.h"
#include "kova/os/calendar/testing/private_calendar.h"
#include "kova/os/calendar_store.h"
#include "worker_test_support.h"

namespace kova::node_host::testing {
namespace first_run_calendar_test {

namespace cal = contracts::calendar;
namespace eds = os::calendar::testing;

// Local midnight of today in the process's zone, as UTC seconds.
std::int64_t local_midnight_today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::int64_t offset = local.tm_gmtoff;
  const std::int64_t day = (now + offset) / 86'400 - ((now + offset) % 86'400 < 0 ? 1 : 0);
  return day * 86'400 - offset;
}

cal::CalendarEvent event_at(std::string title, std::int64_t start) {
  cal::CalendarEvent event;
  event.title = std::move(title);
  event.start = *contracts::Timestamp::from_parts(start, 0);
  event.end = *contracts::Timestamp::from_parts(start + 1800, 0);
  event.calendar = eds::kTestCalendar;
  return event;
}

class FirstRunCalendar : public WorkerStore {
 protected:
  static void SetUpTestSuite() { ready_ = eds::use_private_calendar(); }
  // The service would otherwise stay the desktop's calendar for every later
  // suite of the process, whose nodes then write to it and read each
  // other's events instead of their own data folder's calendar.
  static void TearDownTestSuite() {
    if (ready_) eds::private_calendar().stop_services();
  }
  void SetUp() override {
    ASSERT_TRUE(ready_) << "Evolution Data Server did not start";
    WorkerStore::SetUp();
  }
  void TearDown() override {
    node_.reset();
    WorkerStore::TearDown();
  }

  // The node over the store file on a first run (nothing marks one past).
  void open_node() {
    store_.reset();
    SceneHost::Start started = SceneHost::start();
    auto* host = std::get_if<SceneHost>(&started);
    ASSERT_NE(host, nullptr);
    node_ = LegacyNode::assemble(std::move(*host));
  }

  // The detail of the calendar row of the first-run screens shown until
  // one says `detail` (polling up to ten seconds); the last one seen.
  std::optional<std::string> calendar_detail_until(const std::string& detail) {
    std::optional<std::string> last;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      std::vector<wire::Event> events;
      node_->poll(events);
      for (wire::Event& event : events) {
        const auto* show = std::get_if<wire::Event::Show>(&event.v);
        if (show == nullptr || show->view.name != "Первый запуск" || !show->view.body) continue;
        const auto* groups = std::get_if<std::vector<types::RowGroup>>(&show->view.body->v);
        if (groups == nullptr) continue;
        for (const types::RowGroup& group : *groups) {
          for (const types::Row& row : group.rows) {
            if (row.title != "Календарь") continue;
            last = row.detail;
            if (row.detail == detail) return last;
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return last;
  }

  std::unique_ptr<LegacyNode> node_;
  static inline bool ready_ = false;
};

TEST_F(FirstRunCalendar, TheCalendarRowCountsTodaysEventsOfTheDesktopCalendar) {
  const std::unique_ptr<os::calendar::CalendarStore> calendar =
      os::calendar::system_calendar_store();
  const std::int64_t midnight = local_midnight_today();
  // The private calendar serves the whole test process: the events go when
  // the test ends, so that no later suite finds them in its periods.
  std::vector<std::string> saved;
  struct RemoveSaved {
    os::calendar::CalendarStore& calendar;
    std::vector<std::string>& saved;
    ~RemoveSaved() {
      for (const std::string& uid : saved) {
        EXPECT_TRUE(calendar.remove_event(uid, std::nullopt, cal::EventSpan::ThisEvent)) << uid;
      }
    }
  } remove_saved{*calendar, saved};
  for (const cal::CalendarEvent& event :
       {event_at("Вчерашняя встреча", midnight - 12 * 3600), event_at("Планёрка", midnight + 60),
        event_at("Обед", midnight + 13 * 3600), event_at("Созвон", midnight + 86'400 - 1900),
        event_at("Завтрашний разбор", midnight + 86'400 + 60)}) {
    auto uid = calendar->save_event(event, cal::EventSpan::ThisEvent);
    ASSERT_TRUE(uid.has_value()) << event.title;
    saved.push_back(*std::move(uid));
  }
  ASSERT_NO_FATAL_FAILURE(open_node());
  EXPECT_EQ(calendar_detail_until("Вижу 3 события сегодня"), "Вижу 3 события сегодня");
}

}  // namespace first_run_calendar_test
}  // namespace kova::node_host::testing
