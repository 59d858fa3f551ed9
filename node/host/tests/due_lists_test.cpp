/*
 * Checks which tasks the due lists pick, in what order and how many, using tasks built by hand and
 * a fixed reference time, with no store and no clock. Each task carries its number in its title,
 * and the tests compare titles, so an expected list shows selection and order at once. Times are
 * offsets from the reference, which lets the day limit be tested to the nanosecond.
 */
#include "kova/node_host/due_lists.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kova::node_host {
namespace due_lists_test {

using contracts::Timestamp;
namespace cd = contracts::day;

// The 500 nanoseconds leave room to step a little to either side of the reference within the same
// second.
const Timestamp kNow = *Timestamp::from_parts(1797325200, 500);

// `seconds` from now (negative: before it), at now's nanosecond plus `nanos`.
Timestamp from_now(std::int64_t seconds, std::int32_t nanos = 0) {
  // `nanos` may not go below -500: the sum is cast to unsigned, and a negative one would turn into
  // a huge value.
  return *Timestamp::from_parts(kNow.seconds() + seconds, static_cast<std::uint32_t>(500 + nanos));
}

cd::TaskProjection due_task(int n, std::optional<Timestamp> due,
                            cd::TaskState state = cd::TaskState::Open) {
  // The two fixed bytes set the version 4 and variant bits of a UUID. Only the last byte varies,
  // so ids are distinct for `n` from 0 to 255.
  contracts::Uuid::Bytes bytes{};
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = static_cast<std::uint8_t>(n);
  return cd::TaskProjection{.task_id = contracts::TaskId(contracts::Uuid(bytes)),
                            .day_id = kNow.utc_date(),
                            .title = *cd::TaskTitle::try_new("задача " + std::to_string(n)),
                            .due_at = due,
                            .state = state,
                            .task_revision = 1,
                            .created_at = from_now(-7 * 86400),
                            .updated_at = from_now(-7 * 86400),
                            .completed_at = std::nullopt,
                            .due_fired_at = std::nullopt,
                            .recurrence = std::nullopt,
                            .project_id = std::nullopt,
                            .removed_at = std::nullopt};
}

cd::TaskProjection fired_task(int n, std::optional<Timestamp> fired,
                              cd::TaskState state = cd::TaskState::Open) {
  // Due 25 hours ago, outside the day that the upcoming list allows, so being listed here depends
  // on the firing time and not on the due time.
  cd::TaskProjection task = due_task(n, from_now(-90000), state);
  task.due_fired_at = fired;
  return task;
}

std::vector<std::string> titles(const std::vector<cd::TaskProjection>& tasks) {
  std::vector<std::string> out;
  for (const cd::TaskProjection& task : tasks) out.push_back(task.title.str());
  return out;
}

TEST(UpcomingTasks, TwelveQualifyingGiveTheEightLatestDue) {
  std::vector<cd::TaskProjection> tasks;
  // The offsets run from -36400 seconds for task 1 to 3200 for task 12, so all twelve qualify,
  // most of them already overdue. They are added earliest first, the reverse of the expected
  // order, and tasks 1 to 4 are the ones cut.
  for (int i = 1; i <= 12; ++i) tasks.push_back(due_task(i, from_now(i * 3600 - 40000)));
  // None of these qualifies: done, no due time, due a day ago to the
  // nanosecond.
  tasks.push_back(due_task(20, from_now(90000), cd::TaskState::Completed));
  tasks.push_back(due_task(21, std::nullopt));
  tasks.push_back(due_task(22, from_now(-86400)));
  EXPECT_EQ(titles(upcoming_tasks(tasks, kNow)),
            (std::vector<std::string>{"задача 12", "задача 11", "задача 10", "задача 9", "задача 8",
                                      "задача 7", "задача 6", "задача 5"}));
}

TEST(UpcomingTasks, KeepsDueTimesUnderADayOldAndTiesInReadOrder) {
  // There is no limit ahead, so the task a year away leads. Tasks 3 and 4 share a due time and
  // stay as read, which needs a stable order.
  const std::vector<cd::TaskProjection> tasks{
      due_task(1, from_now(-86400, 1)),    // a nanosecond under a day ago
      due_task(2, from_now(365 * 86400)),  // far ahead
      due_task(3, from_now(60)),          due_task(4, from_now(60)), due_task(5, from_now(-86401)),
  };
  EXPECT_EQ(titles(upcoming_tasks(tasks, kNow)),
            (std::vector<std::string>{"задача 2", "задача 3", "задача 4", "задача 1"}));
  EXPECT_TRUE(upcoming_tasks({}, kNow).empty());
}

TEST(RecentlyFired, KeepsOpenTasksFiredInTheLastDayInTheirOrder) {
  const std::vector<cd::TaskProjection> tasks{
      fired_task(1, from_now(-86400)),  // exactly a day ago: gone
      fired_task(2, from_now(-86399)),  // kept
      fired_task(3, std::nullopt),      // not fired
      fired_task(4, from_now(-10), cd::TaskState::Completed),
      fired_task(5, from_now(30)),  // after the reference
      fired_task(6, from_now(-3600)),
  };
  // This list keeps the order read and has no upper limit in time, so task 5, fired 30 seconds
  // after the reference, stays.
  EXPECT_EQ(titles(recently_fired_open_tasks(tasks, kNow)),
            (std::vector<std::string>{"задача 2", "задача 5", "задача 6"}));
  // The same three tasks, now latest fired first: 30 seconds ahead, an hour ago, then a second
  // short of a day ago.
  EXPECT_EQ(titles(fired_reminders(tasks, kNow)),
            (std::vector<std::string>{"задача 5", "задача 6", "задача 2"}));

  std::vector<cd::TaskProjection> many;
  // Task `i` fired `i` minutes ago, so the newest come first and the two oldest, 9 and 10, fall
  // off the end.
  for (int i = 1; i <= 10; ++i) many.push_back(fired_task(i, from_now(-i * 60)));
  const auto listed = fired_reminders(many, kNow);
  ASSERT_EQ(listed.size(), kDueListTasks);
  EXPECT_EQ(listed.front().title.str(), "задача 1");
  EXPECT_EQ(listed.back().title.str(), "задача 8");
}

}  // namespace due_lists_test
}  // namespace kova::node_host
