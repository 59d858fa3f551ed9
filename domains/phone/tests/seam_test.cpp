#include "kova/phone/seam.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "phone_rules_test_support.h"

namespace kova::phone {
namespace {

namespace day = contracts::day;
using testing::day_task;
using testing::moscow;
using testing::moscow_now;

struct MeetingLinkCase {
  std::string location;
  std::string notes;
  std::optional<std::string> link;
};

TEST(MeetingJoinUrl, FindsTheLinkInLocationThenNotes) {
  const std::string long_tail(3000, 'x');
  const MeetingLinkCase cases[] = {
      {"Зал: HTTPS://MEET.EXAMPLE.ORG/ABC, второй этаж", "", "HTTPS://MEET.EXAMPLE.ORG/ABC,"},
      {"(https://meet.example.org/room)", "", "https://meet.example.org/room"},
      {"<http://call.example.com/1>\"", "", "http://call.example.com/1"},
      {"http://a.b https://c.example.net/z", "", "https://c.example.net/z"},
      {"https://ab", "https://notes.example.org/j", "https://notes.example.org/j"},
      {"https://localhost/room", "см. https://x.example.org", "https://x.example.org"},
      {"https://a.b", "", "https://a.b"},
      {"Переговорная", "ссылка\thttps://meet.example.org/q\tпароль", "https://meet.example.org/q"},
      {"Переговорная", "без ссылки", std::nullopt},
      {"https://" + long_tail + ".org", "", "https://" + long_tail.substr(0, 2040)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location + " | " + c.notes);
    auto event = testing::timed_event("Встреча", moscow(10, 0), moscow(11, 0));
    event.location = c.location;
    event.notes = c.notes;
    EXPECT_EQ(seam::meeting_join_url(event), c.link);
  }
}

TEST(FindTaskByPhoneRef, PicksTheEarliestOpenTaskOfTodayAtThatMinute) {
  const std::vector<day::TaskProjection> tasks = {
      day_task("Позвонить", moscow(10, 30, 40)),
      day_task("Позвонить", moscow(10, 30, 5)),
      day_task("Позвонить", moscow(10, 30, 1), day::TaskState::Completed),
      day_task("Позвонить", moscow(10, 30, 0, 21)),
      day_task("позвонить", moscow(10, 30, 0)),
      day_task("Позвонить", std::nullopt),
  };
  const auto now = moscow_now(9, 0);
  EXPECT_EQ(seam::find_task_by_phone_ref(tasks, "10:30", "Позвонить", now), &tasks[1]);
  EXPECT_EQ(seam::find_task_by_phone_ref(tasks, "10:31", "Позвонить", now), nullptr);
  EXPECT_EQ(seam::find_task_by_phone_ref(tasks, "10:30", "Позвонить ", now), nullptr);

  // Equal due times: the first in list order.
  const std::vector<day::TaskProjection> twins = {day_task("Позвонить", moscow(10, 30, 5)),
                                                  day_task("Позвонить", moscow(10, 30, 5))};
  EXPECT_EQ(seam::find_task_by_phone_ref(twins, "10:30", "Позвонить", now), &twins[0]);

  // Only the completed task matches: nothing is found.
  const std::vector<day::TaskProjection> done = {
      day_task("Позвонить", moscow(10, 30), day::TaskState::Completed)};
  EXPECT_EQ(seam::find_task_by_phone_ref(done, "10:30", "Позвонить", now), nullptr);
}

}  // namespace
}  // namespace kova::phone
