// The tasks screen of a project and the short local time it shows.
#include "kova/projects/presentation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace kova::projects::presentation {
namespace presentation_test {

namespace c = kova::contracts;
namespace d = kova::contracts::day;

// Runs the test in a zone three hours ahead of UTC.
class ProjectPresentation : public ::testing::Test {
 protected:
  // POSIX offsets count what is added to local time to reach UTC, so "UTC-3" lies ahead of UTC,
  // not behind it. tzset makes the C library take up the new value, which localtime_r alone need
  // not do.
  void SetUp() override {
    setenv("TZ", "UTC-3", 1);
    tzset();
  }
  // TZ belongs to the whole process; left set, it would shift local times in tests that run
  // afterwards.
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

// Only title, due time and state vary; the rest are placeholders in the member order of
// TaskProjection. The title must be one that try_new accepts.
d::TaskProjection task(const char* title, d::TaskState state, std::optional<c::Timestamp> due) {
  return d::TaskProjection{c::TaskId{},
                           c::CivilDate{},
                           *d::TaskTitle::try_new(title),
                           due,
                           state,
                           1,
                           c::Timestamp{},
                           c::Timestamp{},
                           std::nullopt,
                           std::nullopt,
                           std::nullopt,
                           std::nullopt,
                           std::nullopt};
}

TEST_F(ProjectPresentation, TasksShowTheirStateAndLocalDueTime) {
  // 2025-03-05 23:30 UTC is 06.03 02:30 three hours ahead.
  const c::Timestamp late = *c::Timestamp::from_parts(1'741'217'400, 0);
  // The instant is close to midnight so that the day changes with the hour: formatting it in UTC
  // would give "05.03 23:30".
  EXPECT_EQ(date(late), "06.03 02:30");

  const std::vector<d::TaskProjection> tasks = {
      task("Купить краску", d::TaskState::Completed, late),
      task("Позвонить", d::TaskState::Open, std::nullopt)};
  const wire::NodeView view = sections::tasks("Ремонт", tasks);
  EXPECT_EQ(view.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(view.caption, "Ремонт");
  EXPECT_EQ(view.name, "Задачи");
  EXPECT_EQ(view.line, (wire::Line{"", wire::Mark::None}));
  // Stops the test on a wrong count, since the lines below index both rows.
  ASSERT_EQ(view.rows.size(), 2U);
  EXPECT_EQ(view.rows[0].title, "Купить краску");
  EXPECT_EQ(view.rows[0].detail, "Выполнено");
  EXPECT_EQ(view.rows[0].meta, "06.03 02:30");
  EXPECT_EQ(view.rows[1].detail, "Открыто");
  // A task with no due time has no meta at all, which differs from an empty string.
  EXPECT_EQ(view.rows[1].meta, std::nullopt);
  EXPECT_EQ(view.rows[1].open, std::nullopt);
  EXPECT_TRUE(view.actions.empty());

  // With no tasks the list stays empty and the line, blank above, carries the message instead.
  const wire::NodeView empty = sections::tasks("Ремонт", {});
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_EQ(empty.line.text, "У проекта пока нет задач.");
}

}  // namespace presentation_test
}  // namespace kova::projects::presentation
