// The due watch in process: a real store file, the engine over the host's
// effects, a manual clock, a recording notifier and a spoken-line queue of
// the test's own.
#include "kova/node_due/due_watch.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "brief.h"
#include "kova/contracts/calendar.h"
#include "kova/contracts/day.h"
#include "kova/core/spoken_report.h"
#include "kova/node_calendar/local_calendar.h"
#include "kova/node_host/scene_host.h"
#include "kova/node_host/task_operations.h"
#include "kova/os/calendar/testing/private_calendar.h"
#include "kova/os/notifier.h"
#include "kova/presence/runtime.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/testing/new_store.h"
#include "kova/task_schema/delivery.h"
#include "kova/task_storage/reads.h"
#include "kova/tasks/summaries.h"
#include "kova/testkit/files.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "native_completion.h"

namespace due_watch_test {

using namespace kova;
using namespace kova::node_host;
namespace cd = contracts::day;
using contracts::Timestamp;
using due_watch::Monotonic;
using namespace std::chrono_literals;

// 2025-03-01T09:00:00Z plus `seconds`.
Timestamp at(std::int64_t seconds) {
  return *Timestamp::from_parts(1740819600 + seconds, 0);
}
const contracts::CivilDate kDay = *contracts::CivilDate::from_ymd(2025, 3, 1);
const Timestamp kDue = at(3600);

std::atomic<std::int64_t> clock_seconds{0};
Timestamp manual_clock() noexcept {
  return at(clock_seconds.load());
}

contracts::TaskId task_n(std::uint32_t n) {
  contracts::Uuid::Bytes bytes{};
  bytes[0] = 0x7a;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = static_cast<std::uint8_t>(n);
  return contracts::TaskId(contracts::Uuid(bytes));
}

class RecordingNotifier final : public os::Notifier {
 public:
  bool available() override {
    std::lock_guard lock(mutex_);
    return error_ != os::NotifyError::Unavailable;
  }
  // Each answer comes on a thread of its own, which may outlast the wait of
  // the delivery that asked: the notifier is guarded.
  std::expected<std::uint32_t, os::NotifyError> post(const os::Notification& shown) override {
    std::optional<os::NotifyError> failed;
    std::chrono::milliseconds delay{0};
    std::uint32_t count = 0;
    {
      std::lock_guard lock(mutex_);
      posts_.emplace_back(shown.title + "|" + shown.body);
      failed = error_;
      delay = delay_;
      count = static_cast<std::uint32_t>(posts_.size());
    }
    std::this_thread::sleep_for(delay);
    if (failed) return std::unexpected(*failed);
    return count;
  }
  // none: the notification is shown; `delay`: how long the bus takes to answer.
  void answer(std::optional<os::NotifyError> error, std::chrono::milliseconds delay = {}) {
    std::lock_guard lock(mutex_);
    error_ = error;
    delay_ = delay;
  }
  [[nodiscard]] std::vector<std::string> posts() {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  void forget_posts() {
    std::lock_guard lock(mutex_);
    posts_.clear();
  }

 private:
  std::mutex mutex_;
  std::optional<os::NotifyError> error_;
  std::chrono::milliseconds delay_{0};
  std::vector<std::string> posts_;
};

// One delivery row, by task and channel.
struct Row {
  std::string state;
  std::int64_t attempts = 0;
  std::optional<std::string> error_code;
  friend bool operator==(const Row&, const Row&) = default;
  friend void PrintTo(const Row& row, std::ostream* out) {
    *out << row.state << "/" << row.attempts << "/" << row.error_code.value_or("-");
  }
};

// A calendar of the test's own; `answers` false: no answer; `tells`: it
// has a change watch, which change() calls while it is held.
class ScriptedCalendar final : public due_watch::CalendarSource {
 public:
  std::optional<due_watch::UpcomingEvents> upcoming(Timestamp, Timestamp) override {
    ++reads;
    if (!answers) return std::nullopt;
    return due_watch::UpcomingEvents{.events = events, .local = local};
  }
  std::shared_ptr<const void> watch_changes(std::function<void()> changed) override {
    ++watches;
    if (!tells) return nullptr;
    auto held = std::make_shared<int>(0);
    watch_ = held;
    changed_ = std::move(changed);
    return held;
  }
  // Tells a change; false when nobody holds the watch.
  bool change() {
    if (watch_.expired()) return false;
    changed_();
    return true;
  }
  std::vector<contracts::calendar::CalendarEvent> events;
  bool local = true;
  bool answers = true;
  bool tells = false;
  int reads = 0;
  int watches = 0;  // how often a watch was asked for

 private:
  std::weak_ptr<const void> watch_;
  std::function<void()> changed_;
};

class DueWatchTest : public ::testing::Test {
 protected:
  DueWatchTest()
      : store_(*store::testing::open_new_store(dir_.file("kova.sqlite3"))),
        watch_(make_watch()),
        start_(Monotonic{} + std::chrono::hours(1)) {}

  // The watch's thread over the test's store, its spoken lines sent on
  // `lines`, its thread id in `thread_id`; returns once it is past its
  // first tick.
  // A failed assertion that leaves the test early stops and joins it, so
  // the process goes on with the next test.
  class WatchThread {
   public:
    WatchThread(std::thread thread, std::shared_ptr<ServiceStop> stop)
        : thread_(std::move(thread)), stop_(std::move(stop)) {}
    WatchThread(const WatchThread&) = delete;
    WatchThread& operator=(const WatchThread&) = delete;
    ~WatchThread() {
      if (!thread_.joinable()) return;
      stop_->raise();
      thread_.join();
    }
    void join() { thread_.join(); }

   private:
    std::thread thread_;
    std::shared_ptr<ServiceStop> stop_;
  };
  WatchThread start_watch_thread(auto lines, std::shared_ptr<ServiceStop> stop,
                                 std::atomic<pid_t>& thread_id,
                                 std::shared_ptr<os::Notifier> notifier) {
    // Today's brief and report count as given: the real clock may pass 08:00
    // or 20:00 during the test, and a brief naming the test's task would be
    // the line heard.
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&seconds, &local) != nullptr) {
      const std::optional<contracts::CivilDate> today =
          contracts::CivilDate::from_ymd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
      brief::persist_state({.morning_decided_on = today,
                            .evening_decided_on = today,
                            .path = dir_.path() / brief::kBriefFileName});
    }
    std::thread watch([&thread_id, this, lines = std::move(lines), stop,
                       notifier = std::move(notifier)]() mutable {
      thread_id = static_cast<pid_t>(::syscall(SYS_gettid));
      Announcer announcer(std::move(lines), stop);
      due_watch::run(announcer, store_, dir_.path(), notifier, nullptr);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return WatchThread(std::move(watch), std::move(stop));
  }

  // Over the test's scripted calendar unless given another.
  due_watch::DueWatch make_watch(due_watch::CalendarSource* calendar = nullptr) {
    return due_watch::DueWatch(
        due_watch::Ports{.store = store_,
                         .data_dir = dir_.path(),
                         .notifications = completion::bus_notifications(notifier_),
                         .offer =
                             [this](std::string line) {
                               if (lines_.size() >= capacity_) return false;
                               lines_.push_back(std::move(line));
                               return true;
                             },
                         .clock = &manual_clock,
                         .calendar = calendar != nullptr ? calendar : &calendar_,
                         .presence = presence_,
                         .wake = [this] { ++wakes_; }});
  }

  void create(std::uint32_t n, std::string title = "купить хлеб",
              std::optional<cd::TaskRecurrence> recurrence = std::nullopt, Timestamp due = kDue,
              contracts::CivilDate day = kDay) {
    clock_seconds = 10;
    const tasks::presentation::TaskRequest request{
        cd::Intent{cd::CreateTaskIntent{contracts::Uuid::new_v4(),
                                        *cd::TaskTitle::try_new(std::move(title)), due, recurrence,
                                        std::nullopt}},
        tasks::day::PlanningTarget{task_n(n), day}};
    const session::DomainOutcome done =
        dispatch_task_request(store_, request, types::OperationOrigin::manual(), at(10));
    ASSERT_TRUE(std::holds_alternative<session::DomainOutcome::Finished>(done.v));
  }
  void complete(std::uint32_t n, std::uint64_t revision) {
    const tasks::presentation::TaskRequest request{
        cd::Intent{cd::SetTaskStateIntent{contracts::Uuid::new_v4(), task_n(n), kDay, revision,
                                          cd::TaskState::Completed}},
        tasks::day::PlanningTarget{task_n(n), kDay}};
    (void)dispatch_task_request(store_, request, types::OperationOrigin::manual(), at(20));
  }

  void move(std::uint32_t n, std::uint64_t revision, Timestamp due) {
    const tasks::presentation::TaskRequest request{
        cd::Intent{cd::SetTaskDueIntent{contracts::Uuid::new_v4(), task_n(n), kDay, revision, due}},
        tasks::day::PlanningTarget{task_n(n), kDay}};
    const session::DomainOutcome done =
        dispatch_task_request(store_, request, types::OperationOrigin::manual(), at(20));
    ASSERT_TRUE(std::holds_alternative<session::DomainOutcome::Finished>(done.v));
  }

  // A tick `seconds` after the due time, `awake` seconds of monotonic time in.
  void tick(std::int64_t seconds, std::int64_t awake) {
    clock_seconds = 3600 + seconds;
    watch_.tick(at(3600 + seconds), start_ + std::chrono::seconds(awake));
  }

  std::size_t fired() {
    std::size_t count = 0;
    for (const cd::TaskProjection& task : current()) count += task.due_fired_at ? 1 : 0;
    return count;
  }
  std::vector<cd::TaskProjection> current() {
    return *store_.with_connection(
        [](sql::Connection& db) { return task_storage::read_all_current_tasks(db); });
  }
  std::optional<Row> row(std::uint32_t n, std::string_view channel) {
    return store_.with_connection([&](sql::Connection& db) -> std::optional<Row> {
      auto s = db.prepare(
          "SELECT state, attempts, error_code FROM reminder_deliveries WHERE task_id = ?1 "
          "AND channel = ?2");
      if (!s || !s->bind(task_n(n).to_string(), channel)) return std::nullopt;
      auto more = s->step();
      if (!more || !*more) return std::nullopt;
      return Row{*s->column_text(0), *s->column_int64(1), *s->column_optional_text(2)};
    });
  }
  std::int64_t fire_operations() {
    return store_.with_connection([](sql::Connection& db) -> std::int64_t {
      auto s = db.prepare(
          "SELECT count(*) FROM operation_journal WHERE plan_json LIKE '%dayTaskDueFire%'");
      if (!s || !s->step_row()) return -1;
      return *s->column_int64(0);
    });
  }
  void run_sql(std::string_view text) {
    ASSERT_TRUE(
        store_.with_connection([&](sql::Connection& db) { return db.execute_batch(text); }));
  }

  kova::testkit::TempDir dir_;
  store::SqliteStore store_;
  std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
  ScriptedCalendar calendar_;
  std::shared_ptr<presence::PresenceRuntime> presence_ =
      *presence::PresenceRuntime::load(dir_.path());
  std::vector<std::string> lines_;
  std::size_t capacity_ = 64;
  std::atomic<int> wakes_{0};  // the watch's pause ended by a told change
  due_watch::DueWatch watch_;
  Monotonic start_;
};

TEST(DueRetrySchedule, OverItsCapacityItDropsTheEarliestOtherEntry) {
  due_watch::RetrySchedule retries;
  const Monotonic start = std::chrono::steady_clock::now();
  const auto key = [](std::int64_t n) { return due_watch::RetrySchedule::Key{task_n(1), at(n)}; };
  for (std::int64_t n = 0; n < 256; ++n) (void)retries.entry(key(n), start + 1s + n * 1s);
  ASSERT_EQ(retries.entries().size(), 256u);
  // An entry already held adds nothing and drops nothing.
  (void)retries.entry(key(5), start);
  EXPECT_EQ(retries.entries().size(), 256u);
  // The entry just added is kept although its time is the earliest.
  (void)retries.entry(key(1000), start);
  EXPECT_EQ(retries.entries().size(), 256u);
  EXPECT_TRUE(retries.entries().contains(key(1000)));
  EXPECT_FALSE(retries.entries().contains(key(0)));
  EXPECT_TRUE(retries.entries().contains(key(1)));
  EXPECT_TRUE(retries.entries().contains(key(255)));
}

TEST(DueFireIntent, NamesTheDueTimeInMillisecondsAndTheAttempt) {
  const contracts::TaskId task(
      *contracts::Uuid::parse_canonical("5a0c1e2d-3f40-4a51-8b62-7c8d9e0fa1b2"));
  const Timestamp due = *Timestamp::from_parts(1797316200, 0);  // 2026-12-15T06:30:00Z
  EXPECT_EQ(due_watch::fire_intent_id(task, due, 0).to_string(),
            "3f93a94e-d958-51bf-b4ce-14b1d8248142");
  EXPECT_EQ(due_watch::fire_intent_id(task, due, 2).to_string(),
            "894f932e-b008-5090-b74f-679df1731f9c");
  EXPECT_NE(due_watch::fire_intent_id(task, *Timestamp::from_parts(1797316201, 0), 0),
            due_watch::fire_intent_id(task, due, 0));
}

TEST_F(DueWatchTest, TenDueTasksFireFourPerTick) {
  for (std::uint32_t n = 1; n <= 10; ++n) create(n);
  tick(-1, 0);
  EXPECT_EQ(fired(), 0U);
  tick(0, 1);  // due exactly now
  EXPECT_EQ(fired(), 4U);
  tick(1, 2);
  EXPECT_EQ(fired(), 8U);
  tick(2, 3);
  EXPECT_EQ(fired(), 10U);
  EXPECT_EQ(fire_operations(), 10);
}

// The firing offers its line, and the speech delivery claimed in the same
// tick offers it again.
TEST_F(DueWatchTest, AFiringAndItsSpeechDeliveryInOneTickSpeakTwice) {
  create(1);
  EXPECT_NE(presence_->snapshot().presence_key, "presence.timer.fired");
  tick(0, 0);
  EXPECT_EQ(presence_->snapshot().presence_key, "presence.timer.fired");
  ASSERT_EQ(lines_.size(), 2U);
  EXPECT_NE(lines_[0].find("купить хлеб"), std::string::npos) << lines_[0];
  EXPECT_EQ(lines_[1], lines_[0]);
  EXPECT_EQ(notifier_->posts(), std::vector<std::string>{"Напоминание|купить хлеб"});
  EXPECT_EQ(row(1, "speech"), (Row{"accepted", 0, std::nullopt}));
  EXPECT_EQ(row(1, "notification"), (Row{"accepted", 0, std::nullopt}));
  EXPECT_EQ(row(1, "phone_push"), std::nullopt);
  tick(5, 5);
  EXPECT_EQ(lines_.size(), 2U);
  EXPECT_EQ(notifier_->posts().size(), 1U);
}

TEST_F(DueWatchTest, APhonePushDeliveryJoinsOnceThePhoneLinkHasValidSettings) {
  ASSERT_TRUE(kova::testkit::write_file(
      dir_.path() / "phone.json",
      R"({"pbxBaseUrl": "https://pbx.example", "operatorToken": "op", "peerUsername": "desk-1"})"));
  create(1);
  tick(0, 0);
  // The watch leaves it to the phone notifier: pending, never attempted here.
  EXPECT_EQ(row(1, "phone_push"), (Row{"pending", 0, std::nullopt}));
  // Settings that do not validate (a token but no peer) add none.
  ASSERT_TRUE(
      kova::testkit::write_file(dir_.path() / "phone.json",
                                R"({"pbxBaseUrl": "https://pbx.example", "operatorToken": "op"})"));
  create(3, "вынести мусор", std::nullopt, at(3660));
  tick(60, 1);
  EXPECT_EQ(row(3, "speech"), (Row{"accepted", 0, std::nullopt}));
  EXPECT_EQ(row(3, "phone_push"), std::nullopt);
}

TEST_F(DueWatchTest, FailedDeliveriesAreRecordedByChannel) {
  struct Case {
    const char* name;
    std::optional<os::NotifyError> notify;
    std::chrono::milliseconds answer_after;
    std::size_t capacity;
    Row notification;
    Row speech;
  };
  const Case cases[] = {
      // Nobody on the bus to show the notification: unresolved.
      {"no service", os::NotifyError::Unavailable, 0ms, 64, Row{"pending", 1, "attempt_unresolved"},
       Row{"accepted", 0, std::nullopt}},
      {"refused", os::NotifyError::Failed, 0ms, 64, Row{"pending", 1, "attempt_unresolved"},
       Row{"accepted", 0, std::nullopt}},
      // Shown, but the bus answered after the watch stopped waiting.
      {"answered too late", std::nullopt, 1500ms, 64, Row{"pending", 1, "attempt_unresolved"},
       Row{"accepted", 0, std::nullopt}},
      // A full queue drops the firing's line and fails the speech delivery.
      {"full queue", std::nullopt, 0ms, 0, Row{"accepted", 0, std::nullopt},
       Row{"pending", 1, "native_unavailable"}},
  };
  std::uint32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    create(n);
    notifier_->answer(c.notify, c.answer_after);
    capacity_ = c.capacity;
    lines_.clear();
    tick(static_cast<std::int64_t>(n) * 1000, static_cast<std::int64_t>(n) * 1000);
    EXPECT_EQ(row(n, "notification"), c.notification);
    EXPECT_EQ(row(n, "speech"), c.speech);
    // No retries competing with the next case.
    run_sql(
        "UPDATE reminder_deliveries SET state = 'accepted', next_attempt_at = NULL, "
        "claim_token = NULL, claim_expires_at = NULL");
  }
}

// A task's title is its reminder's body, held to the notification's limit
// of 200 characters (counted as characters, not bytes): a longer one posts
// nothing and its delivery is closed, not retried and not counted as shown.
TEST_F(DueWatchTest, ATaskReminderPostsOnlyATitleWithinTheNotificationLimit) {
  std::string longest;
  for (int i = 0; i < 200; ++i) longest += "я";
  struct Case {
    const char* name;
    std::string title;
    std::vector<std::string> posts;
    Row notification;
  };
  const Case cases[] = {
      {"200 characters", longest, {"Напоминание|" + longest}, Row{"accepted", 0, std::nullopt}},
      {"201 characters", longest + "я", {}, Row{"obsolete", 0, std::nullopt}},
  };
  std::uint32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    const std::int64_t from = static_cast<std::int64_t>(n) * 1000;
    create(n, c.title, std::nullopt, at(3600 + from));
    notifier_->forget_posts();
    tick(from, from);
    EXPECT_EQ(notifier_->posts(), c.posts);
    EXPECT_EQ(row(n, "notification"), c.notification);
    // Nothing left to try again a minute on.
    tick(from + 60, from + 60);
    EXPECT_EQ(notifier_->posts(), c.posts);
    EXPECT_EQ(row(n, "notification"), c.notification);
  }
}

TEST_F(DueWatchTest, ACompletedOrMovedTaskMakesItsDeliveryObsolete) {
  struct Case {
    const char* name;
    bool moved;  // false: completed
  };
  const Case cases[] = {{"completed", false}, {"moved an hour on", true}};
  std::uint32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    const std::int64_t from = static_cast<std::int64_t>(n) * 1000;
    create(n, "купить хлеб", std::nullopt, at(3600 + from));
    notifier_->answer(os::NotifyError::Unavailable);
    tick(from, from);
    ASSERT_EQ(row(n, "notification"), (Row{"pending", 1, "attempt_unresolved"}));
    if (c.moved) {
      move(n, 1, at(3600 + from + 3600));
    } else {
      complete(n, 1);
    }
    notifier_->forget_posts();
    notifier_->answer(std::nullopt);
    tick(from + 2, from + 2);
    EXPECT_EQ(row(n, "notification"), (Row{"obsolete", 1, "attempt_unresolved"}));
    EXPECT_TRUE(notifier_->posts().empty());
  }
}

// A timer is done once it has rung: it leaves the open tasks and the
// overdue count, and still tells that it rang. One rung by a firing that
// was not followed by its close (the daemon ended between the two) is
// closed by its first delivery.
TEST_F(DueWatchTest, ATimerThatHasRungIsDoneAndNeverOverdue) {
  struct Case {
    const char* name;
    bool rung_before;  // fired outside the watch, left open
  };
  const Case cases[] = {{"rung by the watch", false}, {"rung before an end", true}};
  std::uint32_t n = 0;
  std::uint64_t reminders = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t from = static_cast<std::int64_t>(n + 1) * 1000;
    const Timestamp due = at(3600 + from);
    const std::uint32_t timer = ++n;
    create(timer, std::string(core::kTimerTitle), std::nullopt, due);
    const std::uint32_t reminder = ++n;
    create(reminder, "купить хлеб", std::nullopt, due);
    ++reminders;
    const auto task = [this](std::uint32_t k) {
      std::optional<cd::TaskProjection> found;
      for (const cd::TaskProjection& t : current()) {
        if (t.task_id == task_n(k)) found = t;
      }
      return found.value();
    };
    if (c.rung_before) {
      clock_seconds = 3600 + from;
      const due_watch::DueFireRequest request{
          .intent_id = due_watch::fire_intent_id(task_n(timer), due, 0),
          .task_id = task_n(timer),
          .expected_task_revision = task(timer).task_revision,
          .due_at = due,
          .day = kDay};
      ASSERT_EQ(due_watch::fire_due(store_, dir_.path(), request, &manual_clock),
                due_watch::DueFireOutcome::Fired);
      ASSERT_EQ(task(timer).state, cd::TaskState::Open);
    }
    lines_.clear();
    notifier_->forget_posts();
    tick(from, from);

    EXPECT_EQ(task(timer).state, cd::TaskState::Completed);
    EXPECT_TRUE(task(timer).completed_at.has_value());
    EXPECT_EQ(task(reminder).state, cd::TaskState::Open);
    EXPECT_EQ(row(timer, "notification"), (Row{"accepted", 0, std::nullopt}));
    EXPECT_EQ(row(timer, "speech"), (Row{"accepted", 0, std::nullopt}));
    EXPECT_NE(std::ranges::find(lines_, "Время вышло."), lines_.end());
    const std::vector<std::string> posts = notifier_->posts();
    EXPECT_NE(std::ranges::find(posts, "Напоминание|таймер"), posts.end());

    // The next day only the reminders are overdue.
    const auto summary = tasks::day_summary::day_summary(
        current(), tasks::LocalNow{.utc = at(3600 + from + 86400), .offset_seconds = 0});
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->overdue, reminders);
    notifier_->forget_posts();
    tick(from + 5, from + 5);
    EXPECT_TRUE(notifier_->posts().empty());
  }
}

TEST_F(DueWatchTest, FailedFiringsBackOffThenStop) {
  create(1);
  // Every new task version is refused: the firing's execution fails.
  run_sql(
      "CREATE TEMP TRIGGER refuse_versions BEFORE INSERT ON main.task_versions "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  struct Step {
    std::int64_t awake;
    std::int64_t operations;
  };
  // Tries at 0, then 2, 4, 8, 16 and 32 s after each failure; none after
  // the sixth.
  const Step steps[] = {{0, 1},  {1, 1},  {2, 2},  {5, 2},  {6, 3},  {13, 3}, {14, 4},
                        {29, 4}, {30, 5}, {61, 5}, {62, 6}, {94, 6}, {200, 6}};
  for (const Step& step : steps) {
    tick(step.awake, step.awake);
    EXPECT_EQ(fire_operations(), step.operations) << "at " << step.awake;
  }
  EXPECT_EQ(fired(), 0U);
}

TEST_F(DueWatchTest, AFiringHeldAsFailedIsStaleAndTheNextPassFiresRetryOne) {
  create(1);
  run_sql(
      "CREATE TEMP TRIGGER refuse_versions BEFORE INSERT ON main.task_versions "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  tick(0, 0);
  ASSERT_EQ(fire_operations(), 1);
  run_sql("DROP TRIGGER temp.refuse_versions");
  // A watch started afresh tries attempt 0 again: the journal answers with
  // its failure, and the next pass of the same tick fires ":retry1".
  due_watch::DueWatch restarted = make_watch();
  clock_seconds = 3600 + 300;
  restarted.tick(at(3600 + 300), start_ + std::chrono::seconds(300));
  EXPECT_EQ(fired(), 1U);
  EXPECT_EQ(fire_operations(), 2);
  const auto record =
      store_.lookup(engine::ByIntent{due_watch::fire_intent_id(task_n(1), kDue, 1)});
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->state, contracts::OperationState::Succeeded);
  // Spoken as it fired and for its speech delivery.
  EXPECT_EQ(lines_.size(), 2U);
}

contracts::calendar::CalendarEvent event(std::string uid, Timestamp start,
                                         std::vector<std::uint32_t> alarms) {
  contracts::calendar::CalendarEvent e;
  e.uid = uid;
  e.title = "Созвон " + uid;
  e.start = start;
  e.end = *Timestamp::from_parts(start.seconds() + 1800, 0);
  e.alarms = std::move(alarms);
  return e;
}

std::string event_line(const std::string& uid, std::uint32_t minutes) {
  return core::spoken_event_due("Созвон " + uid, minutes)->str();
}

TEST_F(DueWatchTest, AlarmsAreAnnouncedOnceWithinTheirWindow) {
  const Timestamp now = at(0);
  const auto plus = [&](std::int64_t seconds) {
    return *Timestamp::from_parts(now.seconds() + seconds, 0);
  };
  calendar_.events = {
      // 15 minutes before: 300 s ago, just outside the first look-back;
      // 14 minutes before: inside it. 0 minutes: the start, still ahead.
      event("a", plus(600), {15, 14, 0}),
      // Four weeks before is the longest offset; a minute more is ignored.
      event("b", plus(40320 * 60 - 60), {40320, 40321}),
      // Started already: none of its alarms.
      event("c", plus(-60), {1}),
  };
  EXPECT_NE(presence_->snapshot().presence_key, "presence.timer.fired");
  watch_.scan_alarms(now, start_);
  EXPECT_EQ(lines_, (std::vector<std::string>{event_line("a", 14), event_line("b", 40320)}));
  EXPECT_EQ(presence_->snapshot().presence_key, "presence.timer.fired");
  EXPECT_EQ(notifier_->posts(),
            (std::vector<std::string>{"Напоминание|Созвон a", "Напоминание|Созвон b"}));

  // Within 30 s of time awake nothing is read; later scans see the same
  // alarms again but announce none twice.
  watch_.scan_alarms(plus(10), start_ + std::chrono::seconds(10));
  EXPECT_EQ(calendar_.reads, 1);
  watch_.scan_alarms(plus(30), start_ + std::chrono::seconds(30));
  EXPECT_EQ(calendar_.reads, 2);
  EXPECT_EQ(lines_.size(), 2U);

  // A new alarm of the desktop's calendar is spoken and shown as well; one
  // whose title is past the reminder's body limit is not shown.
  calendar_.local = false;
  calendar_.events.push_back(event("d", plus(60 + 120), {2}));
  contracts::calendar::CalendarEvent long_title = event("e", plus(60 + 120), {2});
  long_title.title = std::string(201, 'x');
  calendar_.events.push_back(long_title);
  watch_.scan_alarms(plus(61), start_ + std::chrono::seconds(61));
  EXPECT_EQ(lines_.at(2), event_line("d", 2));
  EXPECT_EQ(notifier_->posts(),
            (std::vector<std::string>{"Напоминание|Созвон a", "Напоминание|Созвон b",
                                      "Напоминание|Созвон d"}));
}

// The desktop's calendar cannot be read for a while: it is asked again on
// the scan's spacing, and an alarm whose time passed meanwhile is told by
// the first read that answers, once, spoken and shown.
TEST_F(DueWatchTest, AnAlarmDueWhileTheCalendarCouldNotBeReadIsToldOnceWhenItAnswers) {
  calendar_.local = false;
  calendar_.events = {event("a", at(300), {3})};  // its alarm at +120
  watch_.scan_alarms(at(0), start_);
  ASSERT_TRUE(lines_.empty());
  calendar_.answers = false;
  watch_.scan_alarms(at(60), start_ + std::chrono::seconds(60));
  EXPECT_EQ(watch_.next_tick_in(at(60), start_ + std::chrono::seconds(60)),
            std::chrono::milliseconds(30'000));
  watch_.scan_alarms(at(150), start_ + std::chrono::seconds(150));
  EXPECT_TRUE(lines_.empty());
  calendar_.answers = true;
  watch_.scan_alarms(at(180), start_ + std::chrono::seconds(180));
  EXPECT_EQ(lines_, std::vector<std::string>{event_line("a", 3)});
  EXPECT_EQ(notifier_->posts(), std::vector<std::string>{"Напоминание|Созвон a"});
  watch_.scan_alarms(at(240), start_ + std::chrono::seconds(240));
  EXPECT_EQ(lines_.size(), 1U);
}

// Which calendar brings the watch back before the hourly sweep without an
// alarm due: only the system calendar, which tells no changes, while it
// answers; the local one wakes the watch with its writes.
TEST_F(DueWatchTest, OnlyAnAnsweringSystemCalendarIsReadAgainWithoutAnAlarmDue) {
  using std::chrono::milliseconds;
  struct Case {
    bool local;
    bool answers;
    milliseconds pause;
    bool tells = false;
  };
  const Case cases[] = {
      {true, true, milliseconds(3'600'000)},
      {false, true, milliseconds(30'000)},
      // One that did not answer is asked again on the scan's spacing.
      {true, false, milliseconds(30'000)},
      {false, false, milliseconds(30'000)},
      // A system calendar that tells its changes wakes the watch itself.
      {false, true, milliseconds(3'600'000), true},
      {true, true, milliseconds(3'600'000), true},
  };
  for (const Case& c : cases) {
    calendar_.local = c.local;
    calendar_.answers = c.answers;
    calendar_.tells = c.tells;
    // An alarm spoken already and one beyond the longest offset bring no wake.
    calendar_.events = {event("spoken", at(600), {14}), event("far", at(40321 * 60 + 60), {40321})};
    due_watch::DueWatch watch = make_watch();
    watch.tick(at(0), start_);
    watch.scan_alarms(at(0), start_);
    EXPECT_EQ(watch.next_tick_in(at(0), start_), c.pause) << c.local << c.answers << c.tells;
    // Only a system calendar that answers is watched.
    EXPECT_EQ(calendar_.change(), c.tells && !c.local && c.answers) << c.local << c.answers;
  }
}

// The watch on its own clock over a system calendar, as its thread runs
// it: each pause ends at its time or at a change that wakes it. A calendar
// that tells its changes is read only at the watch's wake-ups (two reads at
// the first: before and after it began to listen); one that cannot is read
// every 30 s. Either way the alarm of an event added later is spoken at its
// time, once, and a change after it speaks nothing again.
TEST_F(DueWatchTest, ASystemCalendarThatTellsItsChangesIsReadOnlyWhenTold) {
  using std::chrono::milliseconds;
  struct Case {
    bool tells;
    std::vector<std::int64_t> wakes;
    int reads;
  };
  std::vector<std::int64_t> every_30_s;
  for (std::int64_t t = 0; t <= 390; t += 30) every_30_s.push_back(t);
  every_30_s.insert(every_30_s.end(), {400, 420, 450, 480, 510});
  const Case cases[] = {
      {true, {0, 100, 400, 500}, 5},
      {false, every_30_s, 18},
  };
  for (const Case& c : cases) {
    calendar_ = ScriptedCalendar{};
    calendar_.local = false;
    calendar_.tells = c.tells;
    lines_.clear();
    wakes_ = 0;
    due_watch::DueWatch watch = make_watch();
    std::vector<std::int64_t> wakes;
    // The changes: at +100 a call whose alarm is at +400, at +500 another
    // event without alarms.
    std::vector<std::pair<std::int64_t, std::function<void()>>> changes = {
        {100, [&] { calendar_.events.push_back(event("call", at(700), {5})); }},
        {500, [&] { calendar_.events.push_back(event("later", at(900), {})); }},
    };
    std::int64_t t = 0;
    while (t <= 510) {
      wakes.push_back(t);
      const Monotonic monotonic = start_ + std::chrono::seconds(t);
      watch.tick(at(t), monotonic);
      watch.scan_alarms(at(t), monotonic);
      EXPECT_FALSE(watch.calendar_change_told());
      std::int64_t next = t + watch.next_tick_in(at(t), monotonic).count() / 1000;
      for (auto& [when, apply] : changes) {
        if (when <= t || when > next || !apply) continue;
        apply();
        apply = nullptr;
        const int woken = wakes_;
        (void)calendar_.change();
        if (wakes_ != woken) {
          EXPECT_TRUE(watch.calendar_change_told());
          next = when;
        }
      }
      t = next;
    }
    EXPECT_EQ(wakes, c.wakes) << c.tells;
    EXPECT_EQ(calendar_.reads, c.reads) << c.tells;
    // One that cannot tell is not asked again with every read.
    EXPECT_EQ(calendar_.watches, 1) << c.tells;
    EXPECT_EQ(lines_, (std::vector<std::string>{event_line("call", 5)})) << c.tells;
  }
}

TEST(RollDueText, WritesTheUtcTimeWithTheFewestFractionDigits) {
  const std::int64_t due = 1797316200;  // 2026-12-15T06:30:00Z
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "2026-12-15 06:30:00 UTC"},
      {500'000'000, "2026-12-15 06:30:00.500 UTC"},
      {1'000, "2026-12-15 06:30:00.000001 UTC"},
      {1, "2026-12-15 06:30:00.000000001 UTC"},
  };
  for (const auto& [nanos, text] : cases) {
    EXPECT_EQ(due_watch::roll_due_text(*Timestamp::from_parts(due, nanos)), text);
  }
}

// A daily task due 2026-12-15 06:30 UTC, fired twice: one new task, the
// next day at the same time, under the identifier derived from the old due
// text (computed apart: uuid5(uuid5(task, "roll:Daily:2026-12-15 06:30:00
// UTC"), "task")), and no diagnostics event.
TEST_F(DueWatchTest, ADailyRollCreatesOneTaskUnderItsDerivedIdentifier) {
  std::optional<kova::testkit::ScopedEnv> tz;
  tz.emplace("TZ", std::string("UTC"));
  tzset();
  const Timestamp due = *Timestamp::from_parts(1797316200, 0);
  const contracts::CivilDate day = *contracts::CivilDate::from_ymd(2026, 12, 15);
  create(1, "выпить таблетку", cd::TaskRecurrence::Daily, due, day);
  clock_seconds = 1797316200 + 30 - 1740819600;
  for (int run = 0; run < 2; ++run) {
    const due_watch::DueFireRequest request{
        .intent_id = due_watch::fire_intent_id(task_n(1), due, 0),
        .task_id = task_n(1),
        .expected_task_revision = 0,
        .due_at = due,
        .day = day};
    EXPECT_EQ(due_watch::fire_due(store_, dir_.path(), request, &manual_clock),
              due_watch::DueFireOutcome::Fired);
  }
  const std::vector<cd::TaskProjection> tasks = current();
  ASSERT_EQ(tasks.size(), 2U);
  const cd::TaskProjection& next = tasks[0].task_id == task_n(1) ? tasks[1] : tasks[0];
  EXPECT_EQ(next.task_id.to_string(), "96518f92-6eaa-5f2b-b47b-473661abae3d");
  EXPECT_EQ(next.due_at, *Timestamp::from_parts(1797316200 + 86400, 0));
  EXPECT_EQ(next.day_id, *contracts::CivilDate::from_ymd(2026, 12, 16));
  EXPECT_EQ(next.recurrence, cd::TaskRecurrence::Daily);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "diag" / "events.jsonl"));
  tz.reset();
  tzset();
}

// A weekly task due on Friday 27 March 2026 at 09:00 in Berlin (UTC+1),
// fired through the engine: fired once, answered from the journal when
// fired again, and its next occurrence created once, on Friday 3 April at
// 09:00 local time, after the change to summer time (UTC+2).
TEST_F(DueWatchTest, FiringAWeeklyTaskRollsItsNextOccurrenceOnceAcrossAClockChange) {
  std::optional<kova::testkit::ScopedEnv> tz;
  tz.emplace("TZ", std::string("Europe/Berlin"));
  tzset();
  const Timestamp due = *Timestamp::from_parts(1774598400, 0);  // 2026-03-27T08:00:00Z
  const contracts::CivilDate friday = *contracts::CivilDate::from_ymd(2026, 3, 27);
  create(1, "полить цветы", cd::TaskRecurrence::Weekly, due, friday);
  clock_seconds = 1774598400 + 60 - 1740819600;

  struct Step {
    const char* name;
    std::uint32_t attempt;
    due_watch::DueFireOutcome expected;
  };
  const Step steps[] = {{"first", 0, due_watch::DueFireOutcome::Fired},
                        {"replayed", 0, due_watch::DueFireOutcome::Fired}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const due_watch::DueFireRequest request{
        .intent_id = due_watch::fire_intent_id(task_n(1), due, step.attempt),
        .task_id = task_n(1),
        .expected_task_revision = 0,
        .due_at = due,
        .day = friday};
    EXPECT_EQ(due_watch::fire_due(store_, dir_.path(), request, &manual_clock), step.expected);
  }
  // The replay added no operation.
  EXPECT_EQ(fire_operations(), 1);

  // Rolled once more by hand: still one new task.
  const std::vector<cd::TaskProjection> after_fire = current();
  for (const cd::TaskProjection& task : after_fire) {
    if (task.task_id == task_n(1))
      due_watch::roll_next_occurrence(store_, dir_.path(), task, &manual_clock);
  }
  const std::vector<cd::TaskProjection> tasks = current();
  ASSERT_EQ(tasks.size(), 2U);
  const cd::TaskProjection& next = tasks[0].task_id == task_n(1) ? tasks[1] : tasks[0];
  EXPECT_EQ(next.title.str(), "полить цветы");
  EXPECT_EQ(next.recurrence, cd::TaskRecurrence::Weekly);
  EXPECT_EQ(next.due_at, *Timestamp::from_parts(1775199600, 0));  // 2026-04-03T07:00:00Z
  EXPECT_EQ(next.day_id, *contracts::CivilDate::from_ymd(2026, 4, 3));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "diag" / "events.jsonl"));

  EXPECT_EQ(due_watch::next_occurrence(due, cd::TaskRecurrence::Daily),
            *Timestamp::from_parts(1774598400 + 86400, 0));
  tz.reset();
  tzset();
}

// The pause after each tick, as the watch's own clock sees it: no wake-up
// between two moments with work.
TEST_F(DueWatchTest, ThePauseLastsUntilTheNextMomentWithWork) {
  using std::chrono::milliseconds;
  create(1);
  tick(-600, 0);  // ten minutes before the due time
  EXPECT_EQ(fired(), 0U);
  EXPECT_EQ(watch_.next_tick_in(at(3000), start_), milliseconds(600'000));
  tick(0, 600);  // the pause's end is the due time: the task fires
  EXPECT_EQ(fired(), 1U);
  EXPECT_EQ(row(1, "notification"), (Row{"accepted", 0, std::nullopt}));
  // Nothing waits any more but the hourly sweep, an hour after the first tick.
  EXPECT_EQ(watch_.next_tick_in(at(3600), start_ + std::chrono::seconds(600)),
            milliseconds(3'000'000));

  // A delivery that failed is retried when its row says, not before.
  create(2, "позвонить", std::nullopt, at(7200));
  notifier_->answer(os::NotifyError::Unavailable);
  tick(3600, 4200);
  EXPECT_EQ(row(2, "notification"), (Row{"pending", 1, "attempt_unresolved"}));
  const milliseconds retry = watch_.next_tick_in(at(7200), start_ + std::chrono::seconds(4200));
  EXPECT_GT(retry, milliseconds(0));
  EXPECT_LT(retry, milliseconds(600'000));
}

TEST_F(DueWatchTest, AFailedFiringPausesUntilItsRetry) {
  create(1);
  run_sql(
      "CREATE TEMP TRIGGER refuse_versions BEFORE INSERT ON main.task_versions "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  tick(0, 0);
  ASSERT_EQ(fire_operations(), 1);
  // The tick ended at the failure; the next looks a second later, then the
  // firing's back-off (2 s after the first failure) is the next moment.
  EXPECT_EQ(watch_.next_tick_in(at(3600), start_), std::chrono::milliseconds(1000));
  tick(1, 1);
  EXPECT_EQ(watch_.next_tick_in(at(3601), start_ + std::chrono::seconds(1)),
            std::chrono::milliseconds(1000));
}

// How often `thread` waited of its own accord: its voluntary context
// switches less its major page faults, each a wait for a page read back from
// disk (its code, when a loaded machine short of memory dropped it), which
// is no wake-up of the thread's own.
std::int64_t voluntary_switches(pid_t thread) {
  const std::string task = "/proc/self/task/" + std::to_string(thread);
  std::ifstream status(task + "/status");
  std::int64_t switches = -1;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("voluntary_ctxt_switches:")) switches = std::stoll(line.substr(24));
  }
  // The major faults are the tenth field after the command's closing parenthesis.
  std::ifstream stat(task + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(std::min(text.rfind(')') + 1, text.size())));
  std::string field;
  for (int i = 0; i < 10; ++i) fields >> field;
  std::int64_t major_faults = 0;
  if (fields && !field.empty()) major_faults = std::stoll(field);
  return switches < 0 ? -1 : switches - major_faults;
}

// The watch's thread on the real clock: a task written while it waits
// wakes it, it then sleeps to the task's due time and fires it there,
// waking only a few times in between, and the stop ends it at once.
TEST_F(DueWatchTest, TheWatchFiresAtTheDueTimeWithoutWakingBeforeIt) {
  auto [lines_in, lines_out] = node_runtime::make_channel<Announcement>(kAnnouncementCapacity);
  auto stop = std::make_shared<ServiceStop>();
  std::atomic<pid_t> watch_thread{0};
  WatchThread watch = start_watch_thread(std::move(lines_in), stop, watch_thread, notifier_);

  const Timestamp now = SystemRuntime::system_now();
  const Timestamp due = *Timestamp::from_parts(now.seconds() + 3, now.nanos());
  const time_t seconds = static_cast<time_t>(due.seconds());
  tm local{};
  ASSERT_NE(localtime_r(&seconds, &local), nullptr);
  create(1, "купить хлеб", std::nullopt, due,
         *contracts::CivilDate::from_ymd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
  const std::int64_t switches = voluntary_switches(watch_thread);

  // Until just before the due time: the write's wake-up and the one its own
  // writes bring (a poll of a second, or of the stop every 50 ms, would add
  // 2 or 50).
  const Timestamp written = SystemRuntime::system_now();
  std::this_thread::sleep_for(std::chrono::seconds(due.seconds() - written.seconds()) -
                              std::chrono::milliseconds(400));
  EXPECT_LE(voluntary_switches(watch_thread) - switches, 4);

  const auto line =
      lines_out.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(30));
  const Timestamp heard = SystemRuntime::system_now();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->kind, Announcement::Kind::Notice);
  EXPECT_NE(line->text.find("купить хлеб"), std::string::npos) << line->text;
  EXPECT_GE(heard, due);
  // The firing asks the bus twice (the authorisation, then the post), each
  // answered on a thread of its own that the watch waits for.
  EXPECT_LE(voluntary_switches(watch_thread) - switches, 24);

  const auto stop_began = std::chrono::steady_clock::now();
  stop->raise();
  watch.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stop_began, std::chrono::seconds(5));
}

// The watch's thread on the real clock with the local calendar: an event
// saved while it waits wakes it, it then sleeps to the event's alarm and
// speaks it there (a look at the calendar every 30 s would add a wake-up or
// speak it late), and the stop ends it at once.
TEST_F(DueWatchTest, TheWatchSpeaksALocalCalendarAlarmAtItsTimeWithoutWakingBeforeIt) {
  // No desktop calendar, whatever ran before: the local one is read.
  const os::calendar::testing::WithoutDesktopCalendar no_desktop_calendar;
  auto [lines_in, lines_out] = node_runtime::make_channel<Announcement>(kAnnouncementCapacity);
  auto stop = std::make_shared<ServiceStop>();
  std::atomic<pid_t> watch_thread{0};
  WatchThread watch = start_watch_thread(std::move(lines_in), stop, watch_thread, nullptr);

  const Timestamp now = SystemRuntime::system_now();
  // Events start on whole seconds.
  const Timestamp alarm = *Timestamp::from_parts(now.seconds() + 5, 0);
  contracts::calendar::CalendarEvent call =
      event("call", *Timestamp::from_parts(alarm.seconds() + 60, 0), {1});
  const std::int64_t switches = voluntary_switches(watch_thread);
  const auto saved = local_calendar::save(
      store_, contracts::Uuid::new_v4(),
      contracts::format_timestamp(now, contracts::TimestampForm::Millis), std::nullopt, {call});
  if (!saved) {
    stop->raise();
    watch.join();
    FAIL() << int(saved.error().class_) << "/" << int(saved.error().code) << "/"
           << int(saved.error().detail);
  }

  std::this_thread::sleep_until(
      std::chrono::system_clock::time_point(std::chrono::seconds(alarm.seconds())) -
      std::chrono::milliseconds(400));
  const auto early = lines_out.try_recv();
  EXPECT_FALSE(early.has_value()) << early->text;
  // The save's wake-ups: its note rows, each written under the store's lock
  // that the woken watch then waits on (a look at the stop every 50 ms
  // would add 50).
  EXPECT_LE(voluntary_switches(watch_thread) - switches, 8);

  // Spoken at the alarm, not at the next of a scan every 30 s.
  const auto line =
      lines_out.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(10));
  const Timestamp heard = SystemRuntime::system_now();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text, event_line("call", 1));
  EXPECT_GE(heard, alarm);
  EXPECT_LE(voluntary_switches(watch_thread) - switches, 12);

  const auto stop_began = std::chrono::steady_clock::now();
  stop->raise();
  watch.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stop_began, std::chrono::seconds(5));
}

// The watch's thread over the desktop's calendar on a private Evolution
// Data Server, where access is granted.
class DueWatchOnEds : public DueWatchTest {
 protected:
  static void SetUpTestSuite() { ready_ = os::calendar::testing::use_private_calendar(); }
  static inline bool ready_ = false;
};

// An iCalendar UTC time.
std::string due_watch_ical_time(std::int64_t seconds) {
  const auto t = static_cast<time_t>(seconds);
  tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

// Another program adds an event whose alarm comes five seconds later: the
// change it tells wakes the watch, which then sleeps to the alarm and speaks
// it there (read every 30 s instead, it would speak it late or never within
// the wait).
TEST_F(DueWatchOnEds, AnAlarmAnotherProgramAddsIsSpokenAtItsTime) {
  ASSERT_TRUE(ready_) << "Evolution Data Server did not start";
  auto [lines_in, lines_out] = node_runtime::make_channel<Announcement>(kAnnouncementCapacity);
  auto stop = std::make_shared<ServiceStop>();
  std::atomic<pid_t> watch_thread{0};
  WatchThread watch = start_watch_thread(std::move(lines_in), stop, watch_thread, nullptr);

  const Timestamp now = SystemRuntime::system_now();
  const std::int64_t alarm = now.seconds() + 5;
  const std::string made = os::calendar::testing::create_raw_event(
      "BEGIN:VEVENT\r\nUID:kova-due-watch-call\r\nSUMMARY:Созвон call\r\n"
      "DTSTART:" +
      due_watch_ical_time(alarm + 60) + "\r\nDTEND:" + due_watch_ical_time(alarm + 1860) +
      "\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Созвон\r\nTRIGGER:-PT1M\r\n"
      "END:VALARM\r\nEND:VEVENT\r\n");
  if (made.empty()) {
    stop->raise();
    watch.join();
    FAIL() << "the event was not created";
  }
  // The process's calendar is shared with later tests: its alarm is not
  // theirs to hear.
  struct RemovedAtTheEnd {
    const std::string& id;
    ~RemovedAtTheEnd() { (void)os::calendar::testing::remove_raw_event(id); }
  } const removed_at_the_end{made};

  std::this_thread::sleep_until(std::chrono::system_clock::time_point(std::chrono::seconds(alarm)) -
                                std::chrono::milliseconds(400));
  // A line already there while the alarm is still ahead was spoken early
  // (on a loaded machine the sleep may end after the alarm: then it is the
  // line).
  const auto early = lines_out.try_recv();
  if (early) {
    EXPECT_GE(SystemRuntime::system_now().seconds(), alarm)
        << "spoken before its alarm: " << early->text;
  }
  const auto line =
      early ? early
            : lines_out.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(10));
  const Timestamp heard = SystemRuntime::system_now();
  stop->raise();
  watch.join();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text, core::spoken_event_due("Созвон call", 1)->str());
  EXPECT_GE(heard.seconds(), alarm);
}

// The desktop's calendar is slow at the start, as a service activated
// for the first time on a cold login is: its factory answers nothing until
// the first look at the access has given up. The watch reads the local
// calendar meanwhile and chooses again on the scan's spacing; once the
// calendar answers, its alarm that came due while it was slow is told by
// that first answer, and the next one at its time.
TEST_F(DueWatchOnEds, ADesktopCalendarSlowAtTheStartIsAskedAgainSoonAndItsAlarmsAreTold) {
  ASSERT_TRUE(ready_) << "Evolution Data Server did not start";
  namespace eds = os::calendar::testing;
  const std::int64_t t0 = SystemRuntime::system_now().seconds();
  const auto stamp = [t0](std::int64_t seconds) { return *Timestamp::from_parts(t0 + seconds, 0); };
  // Alarms a minute before the start: "early" at +10, "later" at +120.
  std::vector<std::string> made;
  struct RemovedAtTheEnd {
    const std::vector<std::string>& ids;
    ~RemovedAtTheEnd() {
      for (const std::string& id : ids) (void)eds::remove_raw_event(id);
    }
  } const removed_at_the_end{made};
  for (const auto& [uid, alarm] : {std::pair{"early", 10}, std::pair{"later", 120}}) {
    made.push_back(eds::create_raw_event(
        std::string("BEGIN:VEVENT\r\nUID:kova-due-watch-slow-") + uid + "\r\nSUMMARY:Созвон " +
        uid + "\r\nDTSTART:" + due_watch_ical_time(t0 + alarm + 60) +
        "\r\nDTEND:" + due_watch_ical_time(t0 + alarm + 1860) +
        "\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Созвон\r\nTRIGGER:-PT1M\r\n"
        "END:VALARM\r\nEND:VEVENT\r\n"));
    ASSERT_FALSE(made.back().empty()) << uid;
  }
  const std::shared_ptr<DesktopCalendar> desktop = desktop_calendar(std::chrono::milliseconds(200));
  local_calendar::ChosenSource source(store_, due_watch::system_calendar_source(),
                                      [desktop] { return desktop->answered_permission(); });
  due_watch::DueWatch watch = make_watch(&source);
  {
    eds::FactoryPaused paused;
    ASSERT_TRUE(paused.paused());
    watch.scan_alarms(stamp(0), start_);
    EXPECT_TRUE(lines_.empty());
    EXPECT_EQ(watch.next_tick_in(stamp(0), start_), std::chrono::milliseconds(30'000));
    // Past the first alarm, the calendar still silent.
    watch.scan_alarms(stamp(20), start_ + std::chrono::seconds(30));
    EXPECT_TRUE(lines_.empty());
  }
  // Asked again every 30 s of the watch's time; on a loaded machine the
  // service's return may take more than one.
  Monotonic awake = start_ + std::chrono::seconds(30);
  const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (lines_.empty() && std::chrono::steady_clock::now() < given_up) {
    awake += std::chrono::seconds(30);
    watch.scan_alarms(stamp(30), awake);
    if (lines_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(lines_, std::vector<std::string>{event_line("early", 1)});
  EXPECT_LE(watch.next_tick_in(stamp(30), awake), std::chrono::milliseconds(90'000));
  watch.scan_alarms(stamp(119), awake + std::chrono::seconds(89));
  EXPECT_EQ(lines_.size(), 1U);
  watch.scan_alarms(stamp(120), awake + std::chrono::seconds(90));
  EXPECT_EQ(lines_, (std::vector<std::string>{event_line("early", 1), event_line("later", 1)}));
}

}  // namespace due_watch_test
