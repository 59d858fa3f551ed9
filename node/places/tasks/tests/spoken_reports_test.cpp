// «итоги недели» and «что по проекту …», typed or said to the real node over
// a real store: the line is counted from the stored tasks and projects.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/projects.h"
#include "kova/node_host/discovery_jobs.h"
#include "kova/node_host/task_operations.h"
#include "kova/session/rows.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace {

namespace cd = contracts::day;
namespace p = contracts::projects;

// Projects and tasks are written, closed and removed in the store before the node is opened, and
// the node's one-line answers are then compared with counts worked out by hand. Ids come from
// counters and due times are set relative to now, so the expected text is known whenever the tests
// run. The task helper returns the stored projection, which close and remove need for its day and
// revision. Outcomes of task requests are dropped in run, so a failure shows in the state read
// back or in the final counts.
class SpokenReportsTest : public NodeScreensTest {
 protected:
  void SetUp() override { WorkerStore::SetUp(); }

  contracts::Uuid make_project(const char* name) {
    char text[37];
    // 24 fixed characters and 12 digits make 36, plus the terminating zero: 37. The first project
    // ends in 000000000001. The group 9000, against 8000 for tasks, keeps the two kinds of id
    // apart.
    std::snprintf(text, sizeof text, "00000000-0000-4000-9000-%012d", ++projects_);
    const contracts::Uuid id = *contracts::Uuid::parse_canonical(text);
    const auto outcome = dispatch_discovery_intent(
        *store_,
        discovery_jobs::ProjectRequest{p::Intent{p::CreateProjectIntent{
            contracts::Uuid::new_v4(), version_, *p::ProjectName::try_new(name)}}},
        id, false);
    EXPECT_TRUE(outcome && !outcome->is_pending()) << name;
    // Each creation carries the number of projects made before it: 0, 1 and 2 for three projects.
    // All projects of a test should therefore be made through this helper.
    ++version_;
    return id;
  }

  static contracts::Timestamp days_from_now(std::int64_t days) {
    const contracts::Timestamp now = host_effects::canonical_host_now();
    // Days are plain spans of 86400 seconds and may be negative: -3 gives a moment 259200 seconds
    // ago. The fraction of the second is dropped.
    return contracts::Timestamp::from_parts(now.seconds() + days * 86400, 0)->truncated_to_millis();
  }

  // A task of `project` due `days` days from now (none: no due time).
  cd::TaskProjection task(const char* title, std::optional<contracts::Uuid> project,
                          std::optional<std::int64_t> days = std::nullopt) {
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++created_tasks_);
    const contracts::TaskId task_id{*contracts::Uuid::parse_canonical(id)};
    // The task is stored on today's date whatever its due time, so one that is due three days ago
    // still belongs to today.
    run(cd::Intent{cd::CreateTaskIntent{contracts::Uuid::new_v4(), *cd::TaskTitle::try_new(title),
                                        days ? std::optional(days_from_now(*days)) : std::nullopt,
                                        std::nullopt, project}},
        task_id, session::local_date(host_effects::canonical_host_now()));
    // Read back because later intents must name the stored revision. If the creation failed,
    // value() throws here instead of letting the test run on without the task.
    return task_projection(task_id).value();
  }

  // Takes a projection that is still current, since its revision goes into the intent; the state
  // is then read again to prove the change was stored.
  void close(const cd::TaskProjection& task) {
    run(cd::Intent{cd::SetTaskStateIntent{contracts::Uuid::new_v4(), task.task_id, task.day_id,
                                          task.task_revision, cd::TaskState::Completed}},
        task.task_id, task.day_id);
    EXPECT_EQ(task_projection(task.task_id)->state, cd::TaskState::Completed) << task.title.str();
  }

  // Nothing is checked here; a removal that failed would show up as one more open task in the
  // project's count.
  void remove(const cd::TaskProjection& task) {
    run(cd::Intent{cd::DeleteTaskIntent{contracts::Uuid::new_v4(), task.task_id, task.day_id,
                                        task.task_revision}},
        task.task_id, task.day_id);
  }

  // Through the engine at the node's own time, as the node writes tasks.
  void run(cd::Intent intent, const contracts::TaskId& task, contracts::CivilDate day) {
    const tasks::presentation::TaskRequest request{std::move(intent), {task, day}};
    (void)dispatch_task_request(*store_, request, types::OperationOrigin::manual(),
                                host_effects::canonical_host_now());
  }

  std::string said(const std::string& text, wire::Origin origin) {
    EXPECT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = text, .origin = origin}}));
    return settled().view.line.text;
  }

  int projects_ = 0;
  std::uint64_t version_ = 0;
};

TEST_F(SpokenReportsTest, TheWeekAndAProjectAreToldFromTheStoredTasks) {
  const contracts::Uuid dacha = make_project("Дача");
  const contracts::Uuid home = make_project("Дом");
  // Has no tasks at all, to tell a known project with nothing open from a name that is not found.
  const contracts::Uuid empty = make_project("Пустой");
  (void)empty;
  close(task("Покрасить забор", dacha));
  close(task("Вскопать грядки", dacha));
  close(task("Починить кран", home));
  // Counts towards the week's total but belongs to no project: 2 for «Дача», 1 for «Дом» and this
  // one make 4, with only the projects named.
  close(task("Купить хлеб", std::nullopt));
  remove(task("Лишнее", dacha));
  // Open tasks of the project: one overdue by three days, one due in two
  // days, one without a due time; a removed and a closed one do not count.
  (void)task("Оплатить воду", dacha, -3);
  (void)task("Привезти доски", dacha, 2);
  (void)task("Посадить яблоню", dacha);
  ASSERT_NO_FATAL_FAILURE(open_node());
  (void)settle();

  const auto today = session::local_date(host_effects::canonical_host_now());
  // Subtracting in days since the epoch carries over month ends: 2 March less three days is 27
  // February in a common year, printed as 27.02.
  const auto three_days_ago =
      contracts::CivilDate::from_days_since_epoch(today.days_since_epoch() - 3).value();
  char overdue_day[8];
  std::snprintf(overdue_day, sizeof overdue_day, "%02u.%02u", unsigned(three_days_ago.day()),
                unsigned(three_days_ago.month()));

  // The expected line is an owned string because one of them is put together at run time from the
  // overdue day.
  struct Case {
    const char* text;
    std::string line;
  };
  // Three open tasks remain in «Дача», due at -3 days, at +2 days and at no set time. The overdue
  // one is the nearest, so its date is told and not that of the later task. «Пустой» closed
  // nothing and is left out of the week.
  const std::vector<Case> cases = {
      {"итоги недели", "За неделю закрыто: 4 задач. Проект Дача — 2. Проект Дом — 1."},
      {"Как прошла неделя?", "За неделю закрыто: 4 задач. Проект Дача — 2. Проект Дом — 1."},
      {"что по проекту дача",
       std::string("По проекту Дача — 3 открытые задачи. Просрочено: 1. Ближайшая — ") +
           overdue_day + "."},
      {"статус проекта Дом", "По проекту Дом открытых задач нет."},
      {"как дела в проекте Пустой", "По проекту Пустой открытых задач нет."},
      {"что по проекту Огород", "Не нашёл такой проект."},
  };
  for (const Case& c : cases) {
    // Asking changes no stored task, so all twelve questions can go to one node and both origins
    // must get the same line.
    for (const wire::Origin origin : {wire::Origin::Typed, wire::Origin::Spoken}) {
      EXPECT_EQ(said(c.text, origin), c.line)
          << c.text << (origin == wire::Origin::Typed ? " typed" : " said");
    }
  }
}

// One open task is stored, so the answer must come from the absence of closed tasks and not from
// an empty store.
TEST_F(SpokenReportsTest, AWeekWithNothingClosedSaysSo) {
  (void)task("Купить хлеб", std::nullopt);
  ASSERT_NO_FATAL_FAILURE(open_node());
  (void)settle();
  EXPECT_EQ(said("итоги недели", wire::Origin::Typed), "За неделю не закрыто ни одной задачи.");
}

}  // namespace
}  // namespace kova::node_host::testing
