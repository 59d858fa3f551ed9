// The conversation projections on a real store file: an empty store, the
// memory facts listed once, the 24-hour cut and the caps.
#include "kova/brain_lane/projections.h"

#include <gtest/gtest.h>

#include "kova/testkit/scoped_env.h"
#include "memory_test_support.h"

namespace projections_test {

using namespace kova;
using memory_test_support::id;

// Each test fills a MemoryStore and then asks for the projections at a chosen instant. The store's
// clock and that instant both count from at(0), and operation n is run at second n, so an
// operation's age is a plain subtraction. The extra milliseconds reach instants between whole
// seconds, which at() cannot express.
std::chrono::system_clock::time_point instant(std::int64_t seconds_after_start,
                                              std::chrono::milliseconds extra = {}) {
  return std::chrono::system_clock::time_point(
      std::chrono::seconds(memory_test_support::at(seconds_after_start).seconds()) + extra);
}

struct Projections : ::testing::Test {
  // The expected texts, such as "2025-03-01 09:00", are in UTC. The tzset call makes the C library
  // take up the variable before the times are formatted.
  testkit::ScopedEnv tz{"TZ", "UTC"};
  memory_test_support::MemoryStore memory;
  // The default text is a word that the episodes in these tests contain, so they are recalled
  // without naming it each time.
  brain_lane::ConversationProjections at(std::int64_t seconds,
                                         std::optional<contracts::Uuid> last = std::nullopt,
                                         std::string_view text = "велосипед") {
    ::tzset();
    return brain_lane::conversation_projections_at(memory.store, last, text, instant(seconds));
  }
};

TEST_F(Projections, AnEmptyStoreGivesOnlyTheTime) {
  const auto projections = at(0);
  EXPECT_TRUE(projections.history.empty());
  EXPECT_TRUE(projections.tasks.empty());
  EXPECT_TRUE(projections.memory.empty());
  EXPECT_FALSE(projections.last_operation.has_value());
  EXPECT_FALSE(projections.project.has_value());
  EXPECT_EQ(projections.open_project_tasks, 0U);
  EXPECT_EQ(projections.now, "2025-03-01 09:00");
  EXPECT_EQ(at(0, id(20, 7)).last_operation, std::nullopt) << "an operation without a receipt";
}

TEST_F(Projections, RecalledEntriesAreListedOnceAndCapped) {
  // The ten operations end at seconds 1 to 10, all well inside the day before at(60), so the sizes
  // below come from the caps: five memory entries and eight history facts.
  for (std::uint32_t i = 1; i <= 10; ++i) {
    memory.episode(id(31, i), "велосипед номер " + std::to_string(i));
  }
  const auto projections = at(60);
  ASSERT_EQ(projections.memory.size(), 5U);
  std::set<std::string> texts;
  for (const auto& fact : projections.memory) texts.insert(fact.content());
  // A set drops repeats, so five texts mean that no entry was listed twice.
  EXPECT_EQ(texts.size(), 5U);

  EXPECT_EQ(projections.history.size(), 8U) << "ten recent operations, eight facts";
  // Times are cut to the minute and all ten operations ended within 09:00, so this holds whichever
  // of them comes first.
  EXPECT_EQ(projections.history.front().finished_at(), "2025-03-01 09:00");
  EXPECT_EQ(projections.history.front().outcome(), core::Outcome::Succeeded);

  const auto last = at(60, id(20, 10));
  ASSERT_TRUE(last.last_operation.has_value());
  EXPECT_EQ(last.last_operation->capability(), "memory.episode.remember");
  EXPECT_EQ(last.last_operation->outcome(), core::Outcome::Succeeded);
}

TEST_F(Projections, OperationsOlderThanADayAreLeftOut) {
  memory.episode(id(31, 1), "купил велосипед");
  // The operation ended at second 1, so it is 86399 s old here and 86401 s old at the next
  // instant, either side of the 86400 s in a day.
  EXPECT_EQ(at(24 * 3600).history.size(), 1U);
  EXPECT_TRUE(at(24 * 3600 + 2).history.empty());
  EXPECT_EQ(at(24 * 3600 + 2).memory.size(), 1U) << "the memory stays";
}

TEST_F(Projections, TheDayIsCutAtTheExactInstantADayAgo) {
  memory.episode(id(31, 1), "купил велосипед");  // ends one second after the start
  struct Case {
    const char* name;
    std::int64_t seconds;
    std::chrono::milliseconds extra;
    std::size_t facts;
  };
  // At second 86401 the operation is exactly 86400 s old and still listed. One millisecond more
  // drops it, so the cut must not be rounded to whole seconds.
  const Case cases[] = {
      {"ended exactly a day ago", 24 * 3600 + 1, {}, 1},
      {"ended half a second more than a day ago", 24 * 3600 + 1, std::chrono::milliseconds(500), 0},
      {"ended a millisecond more than a day ago", 24 * 3600 + 1, std::chrono::milliseconds(1), 0},
  };
  for (const Case& c : cases) {
    ::tzset();
    // Called directly because the fixture's at() takes whole seconds, which is also why the loop
    // calls tzset itself.
    const auto projections = brain_lane::conversation_projections_at(
        memory.store, std::nullopt, "велосипед", instant(c.seconds, c.extra));
    EXPECT_EQ(projections.history.size(), c.facts) << c.name;
  }
}

TEST_F(Projections, TasksWithADueTimeComeFirstEarliestFirst) {
  memory.task(1, "Без срока", std::nullopt);
  memory.task(2, "Через неделю", memory_test_support::at(7 * 24 * 3600));
  memory.task(3, "Завтра", memory_test_support::at(24 * 3600 + 1800));
  memory.task(4, "Тоже без срока", std::nullopt);
  // Removed, its current row still reads open: it must not be listed.
  memory.task(5, "Удалена", memory_test_support::at(3600));
  // Due at 10:00 on the first day, this task would head the list if it were still shown.
  memory.remove_task(5);
  const auto projections = at(60);
  // Four tasks remain open but three are listed: tasks 3 and 2 by due time, then task 1. Task 4,
  // also without a due time, falls to the cap.
  ASSERT_EQ(projections.tasks.size(), 3U);
  EXPECT_EQ(projections.tasks[0].title(), "Завтра");
  // The due time is 24 hours and 1800 s after 09:00 on 1 March, hence 09:30 the next day.
  EXPECT_EQ(projections.tasks[0].due(), "2025-03-02 09:30");
  EXPECT_EQ(projections.tasks[1].title(), "Через неделю");
  EXPECT_EQ(projections.tasks[2].title(), "Без срока");
  EXPECT_EQ(projections.tasks[2].due(), std::nullopt);
}

}  // namespace projections_test
