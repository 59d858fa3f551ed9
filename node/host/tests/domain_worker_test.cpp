/*
 * Runs the reader worker on its own thread over a temporary store and checks what comes back
 * through its channels. A test sends a keyed job; the reader runs its closure with its store,
 * calendar and VPN lane and sends the job back in a reply, and the test's thread then finishes it
 * to get the result. A result therefore crosses threads only through the reply. Tasks are made and
 * read back on the test's own thread through the same store, so a change made by a job can be
 * checked apart from its answer. The reader ends when the job sender is dropped, which some tests
 * do early to watch the shutdown.
 */
#include "domain_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "day_read.h"
#include "kova/history/page.h"
#include "kova/local_domains/communications.h"
#include "kova/local_domains/memory.h"
#include "kova/local_domains/notes.h"
#include "kova/local_domains/tasks.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/local_reads.h"
#include "kova/node_host/task_operations.h"
#include "kova/node_vpn/vpn_runtime.h"
#include "kova/os/audio/testing/sound_server.h"
#include "kova/os/calendar/testing/private_calendar.h"
#include "kova/os/native/tools.h"
#include "kova/os/process.h"
#include "kova/sql/connection.h"
#include "kova/testkit/files.h"
#include "kova/testkit/scoped_env.h"
#include "kova/types/origin.h"
#include "worker_test_support.h"

namespace kova::node_host::testing {
namespace {

namespace cd = contracts::day;
using session::DomainOutcome;

// Keys differ only in the last byte of the job id and share one session, so a reply is matched to
// its request by `n` alone. A test that reused a number could not tell a late reply from the
// expected one.
JobKey key_of(std::uint8_t n) {
  contracts::Uuid::Bytes bytes{};
  bytes[15] = n;
  return JobKey{.job = contracts::Uuid{bytes},
                .session = uuid("0a0b0c0d-0e0f-4a1b-8c2d-3e4f5a6b7c8d")};
}

// The local-domains reader over a fresh store, with the node's ends of its
// channels (declared after the worker, so they close before it is joined).
class DomainWorkerTest : public WorkerStore {
 protected:
  void start(std::size_t job_capacity = 16) { start_on(*store_, job_capacity); }
  // Makes both channels and gives the worker the receiving end of the jobs and the sending end of
  // the replies; the fixture keeps the opposite ends. The reply channel has room for 16 whatever
  // the job capacity, so a test may leave a few replies unread without holding up the reader.
  void start_on(const store::SqliteStore& store, std::size_t job_capacity = 16,
                std::shared_ptr<CalendarPort> calendar = system_calendar()) {
    auto jobs = node_runtime::make_channel<LocalJob>(job_capacity);
    auto replies = node_runtime::make_channel<LocalReply>(16);
    // The lambda is mutable because the inputs are moved out of it into the worker's loop; it can
    // run only once.
    worker_.emplace([in = DomainWorkerInputs{.jobs = std::move(jobs.second),
                                             .replies = std::move(replies.first),
                                             .store = store,
                                             .calendar = std::move(calendar)}]() mutable {
      run_domain_worker(std::move(in));
    });
    jobs_.emplace(std::move(jobs.first));
    replies_.emplace(std::move(replies.second));
  }

  // The assertion leaves only this helper, not the calling test. After a failed send, `ask` goes
  // on to wait for a reply and normally ends with none.
  void send(LocalJob job) {
    ASSERT_EQ(jobs_->send_until(std::move(job), Clock::now() + kPatience),
              node_runtime::SendResult::Sent);
  }
  // A job that runs nothing: the reply alone shows it was served.
  static std::shared_ptr<ReaderJob> idle_job() {
    return reader_job([](ReaderWork&) { return 0; }, [](int) {});
  }
  // Runs `run` on the reader as job `n` and finishes it as the node does:
  // what it found, or none when no reply with its key came back.
  template <class Run>
  auto ask(std::uint8_t n, Run run) -> std::optional<std::invoke_result_t<Run&, ReaderWork&>> {
    using Found = std::invoke_result_t<Run&, ReaderWork&>;
    // The slot is shared between this frame and the job's completion. When `ask` gives up early
    // the job may still be alive on the reader, and a reference to a local would then dangle.
    auto found = std::make_shared<std::optional<Found>>();
    send({.key = key_of(n),
          .job = reader_job(std::move(run), [found](Found f) { *found = std::move(f); })});
    // One reply is taken for each call, so only one request may be outstanding. If job 1 answers
    // after its wait ran out, the call for job 2 receives key 1 and returns none instead of
    // passing off the wrong result.
    auto reply = replies_->recv_until(Clock::now() + kPatience);
    if (!reply || reply->key != key_of(n) || !reply->job) return std::nullopt;
    reply->job->finish();
    return *found;
  }
  // The outcome of one task operation job.
  std::optional<DomainOutcome> operate(std::uint8_t n, const cd::Intent& intent,
                                       const contracts::TaskId& task) {
    // The target is given apart from the intent, so a test can plan an intent for a task other
    // than the one it names.
    const tasks::presentation::TaskRequest request{.intent = intent, .target = {task, kDay}};
    // Captured by value: the closure runs on the reader and may outlast this call if the wait runs
    // out.
    return ask(n, [request](ReaderWork& work) {
      return dispatch_task_request(work.store, request, types::OperationOrigin::manual(),
                                   host_effects::canonical_host_now());
    });
  }
  // The task as the facade reads it now (none once removed).
  std::optional<cd::TaskProjection> current(const contracts::TaskId& task) {
    // Reads on the test's thread, not through the worker. A failed read folds into none as well,
    // so none alone does not prove that the task was removed.
    return local_domains::Tasks(*store_).task(task).value_or(std::nullopt);
  }

  // This computer's calendar is one without a desktop calendar, whatever
  // ran before in the process.
  const os::calendar::testing::WithoutDesktopCalendar no_desktop_calendar_;
  // Members are destroyed in reverse order, so this outlives the worker below it. The VPN lane
  // writes its file in this folder as the reader ends, so the folder setting has to stay in place
  // until then.
  ScopedDataDir data_{dir_.path()};
  // These are optional so that a test can prepare the store before the reader starts, and can
  // later drop either channel end on its own.
  std::optional<WorkerThread> worker_;
  std::optional<node_runtime::Sender<LocalJob>> jobs_;
  std::optional<node_runtime::Receiver<LocalReply>> replies_;
};

// The second task is created and then removed before the reader starts, so both reads must leave
// it out and give just the first one.
TEST_F(DomainWorkerTest, TaskReadsGiveTheTasksToShow) {
  const auto task = create_task("Хлеб");
  remove_task(create_task("Молоко"));
  start();
  const std::vector<contracts::day::TaskProjection> tasks{task};

  EXPECT_EQ(ask(1, [](ReaderWork& work) { return read_tasks(work.store); }), TaskRead(tasks));
  // No desktop calendar: the local calendar document, empty, is read.
  EXPECT_EQ(ask(2,
                [](ReaderWork& work) {
                  return read_day_on(work.store, work.calendar, SystemRuntime::system_now());
                }),
            (DayRead{.tasks = tasks, .events_read = true}));
}

// A calendar that records the windows it is asked for and answers with one
// event.
class WindowCalendar final : public CalendarPort {
 public:
  // Filled on the reader's thread without a lock. The test looks at it only after `ask` has
  // returned, when the read that wrote it is over.
  std::vector<std::pair<contracts::Timestamp, contracts::Timestamp>> windows;
  // Given back when they overlap the window read.
  std::vector<contracts::calendar::CalendarEvent> events;

  CalendarAccess permission() override { return CalendarAccess::Granted; }
  std::expected<std::vector<CalendarInfo>, CalendarStoreFailure> calendars() override {
    return std::vector<CalendarInfo>{};
  }
  std::expected<std::optional<std::string>, CalendarStoreFailure> default_calendar(bool) override {
    return std::nullopt;
  }
  std::expected<std::vector<contracts::calendar::CalendarEvent>, CalendarStoreFailure> read_events(
      contracts::Timestamp from, contracts::Timestamp to) override {
    windows.emplace_back(from, to);
    std::vector<contracts::calendar::CalendarEvent> read;
    for (const contracts::calendar::CalendarEvent& e : events) {
      // Both comparisons are strict, so the window is half open: an event that starts exactly at
      // `to` or ends exactly at `from` is left out, while one that merely reaches into the window
      // is kept whole.
      if (e.start < to && from < e.end) read.push_back(e);
    }
    return read;
  }
  void request_access() override {}
  std::expected<void, CalendarStoreFailure> open_settings() override {
    return std::unexpected(CalendarStoreFailure{});
  }
};

// For dates that exist only: the result is dereferenced without a check.
contracts::CivilDate date(int year, int month, int day) {
  return *contracts::CivilDate::from_ymd(year, month, day);
}
// Midnight in UTC, as whole days since the epoch times 86400. For 1 May 2024 that is 19844 days,
// or 1714521600 seconds.
contracts::Timestamp midnight(int year, int month, int day) {
  return *contracts::Timestamp::from_parts(date(year, month, day).days_since_epoch() * 86400, 0);
}

TEST_F(DomainWorkerTest, OverviewsReadTheirCalendarWindowAndTheTasksEitherWay) {
  const std::vector<cd::TaskProjection> tasks{create_task("Хлеб")};
  auto calendar = std::make_shared<WindowCalendar>();
  // Each event lasts half an hour, and its end falls on a whole second even when its start does
  // not.
  const auto event = [](std::string uid, contracts::Timestamp start) {
    contracts::calendar::CalendarEvent e;
    e.uid = std::move(uid);
    e.title = "Врач";
    e.start = start;
    e.end = *contracts::Timestamp::from_parts(start.seconds() + 1800, 0);
    return e;
  };
  // Seconds into a UTC day: 43200 is 12:00, 84600 is 23:30 and 32400 is 09:00.
  const auto at = [](contracts::Timestamp day, std::int64_t seconds) {
    return *contracts::Timestamp::from_parts(day.seconds() + seconds, 0);
  };
  // The day before May, the last evening of May, the first morning of June
  // and the hour now.
  const contracts::calendar::CalendarEvent before_may =
      event("e1", at(midnight(2024, 4, 30), 43200));
  // Runs from 23:30 to exactly midnight, so it ends on the very instant the May window closes and
  // must still be listed.
  const contracts::calendar::CalendarEvent end_of_may =
      event("e2", at(midnight(2024, 5, 31), 84600));
  const contracts::calendar::CalendarEvent june = event("e3", at(midnight(2024, 6, 1), 32400));
  const contracts::calendar::CalendarEvent now = event("e4", SystemRuntime::system_now());
  // Set before the reader starts, since the reader's thread goes through this list on every
  // calendar read.
  calendar->events = {before_may, end_of_may, june, now};
  start_on(*store_, 16, calendar);
  // A range that is turned down costs only the events. The tasks are still given, and the flag
  // tells an unread calendar from an empty one.
  const CalendarOverview without_events{.tasks = tasks, .events = {}, .events_read = false};
  struct Case {
    const char* name;
    contracts::CivilDate first;
    contracts::CivilDate last;
    CalendarOverview expected;
  };
  // The May case lists the event of 30 April because the window opens a day early. The last range,
  // 1 January to 30 June 2024, covers 182 days with both ends counted, well over the limit.
  const Case cases[] = {
      {"May: the first day of June is past it",
       date(2024, 5, 1),
       date(2024, 5, 31),
       {.tasks = tasks, .events = {before_may, end_of_may}, .events_read = true}},
      {"inverted dates", date(2024, 5, 31), date(2024, 5, 1), without_events},
      {"over 120 days", date(2024, 1, 1), date(2024, 6, 30), without_events},
  };
  std::uint8_t n = 0;
  for (const Case& c : cases) {
    ++n;
    EXPECT_EQ(ask(n,
                  [first = c.first, last = c.last](ReaderWork& work) {
                    return month_overview(work.store, work.calendar, first, last);
                  }),
              c.expected)
        << c.name;
  }
  // Only May was read: from the day before its first day to the midnight
  // that ends its last.
  ASSERT_EQ(calendar->windows.size(), 1u);
  // One day of lead and the 31 days of May make a window of 32 days. The single entry also shows
  // that the two refused ranges never reached the calendar.
  EXPECT_EQ(calendar->windows[0], std::pair(midnight(2024, 4, 30), midnight(2024, 6, 1)));

  // The reader takes its own time somewhere between this reading and the one after the call. The
  // start of the window can therefore only be checked as a range, while its length is exact.
  const contracts::Timestamp before = SystemRuntime::system_now();
  EXPECT_EQ(ask(9,
                [](ReaderWork& work) {
                  return three_day_overview(work.store, work.calendar, SystemRuntime::system_now());
                }),
            (CalendarOverview{.tasks = tasks, .events = {now}, .events_read = true}));
  const contracts::Timestamp after = SystemRuntime::system_now();
  ASSERT_EQ(calendar->windows.size(), 2u);
  const auto [from, to] = calendar->windows[1];
  // The window is 72 hours starting 24 hours before the reader's time, so it reaches 48 hours
  // ahead of it. The spring events of 2024 lie outside, and the event made for the current hour is
  // inside.
  EXPECT_EQ(to.seconds() - from.seconds(), 72 * 3600);
  EXPECT_GE(from.seconds(), before.seconds() - 86400);
  EXPECT_LE(from.seconds(), after.seconds() - 86400);
}

// The day read in the first test reports its events as read on a computer like this one. An
// overview does not: without a desktop calendar it reports them as unread, and still lists the
// tasks.
TEST_F(DomainWorkerTest, ThisComputersCalendarGivesOverviewsWithoutEvents) {
  const std::vector<cd::TaskProjection> tasks{create_task("Хлеб")};
  start();
  EXPECT_EQ(ask(1,
                [](ReaderWork& work) {
                  return three_day_overview(work.store, work.calendar, SystemRuntime::system_now());
                }),
            (CalendarOverview{.tasks = tasks, .events = {}, .events_read = false}));
}

TEST_F(DomainWorkerTest, ATaskReadFailureIsTheReplysError) {
  // A store whose schema version claims the versioned task tables but
  // lacks them.
  auto connection = sql::Connection::open(dir_.file("broken.sqlite3"));
  // The version is the only thing written to this file, so the store opens but the first task
  // query has no table to read.
  ASSERT_TRUE(connection && connection->execute_batch("PRAGMA user_version = 4"));
  start_on(store::SqliteStore(std::move(*connection)));
  const TaskRead broken = std::unexpected(sql::StoreFailure::Invalid);

  EXPECT_EQ(ask(1, [](ReaderWork& work) { return read_tasks(work.store); }), broken);
  // The failure travels inside the day's task part, and the reply itself still arrives. The events
  // count as unread here, although the same calendar setup gives a read day on the intact store.
  EXPECT_EQ(ask(2,
                [](ReaderWork& work) {
                  return read_day_on(work.store, work.calendar, SystemRuntime::system_now());
                }),
            (DayRead{.tasks = broken, .events_read = false}));
}

TEST_F(DomainWorkerTest, TaskOperationsComeBackWithTheirOutcomeAndTheTaskAfterThem) {
  const auto toggled = create_task("Хлеб");
  const auto removed = create_task("Молоко");
  const auto stale = create_task("Сыр");
  const auto other = create_task("Чай");
  struct Case {
    const char* name;
    cd::Intent intent;
    contracts::TaskId subject;  // the task the intent addresses
    contracts::TaskId target;   // the task it is planned for
    DomainOutcome expected;     // a finished outcome's task is the one read back afterwards
    std::optional<std::uint64_t> revision_after;  // none: the task is gone
  };
  // The task is left empty because it is known only after the job has run; the loop below fills it
  // in.
  const auto finished = [](contracts::ReceiptOutcome outcome) {
    return DomainOutcome{DomainOutcome::Finished{.outcome = outcome, .task = std::nullopt}};
  };
  // Two kinds of failure are kept apart. A revision one ahead of the stored one is carried through
  // to a finished operation whose receipt says Failed. An intent planned for another task is an
  // error with no receipt at all. Neither moves the revision of the task it names.
  const std::vector<Case> cases{
      {"toggle",
       cd::Intent{cd::SetTaskStateIntent{contracts::Uuid::new_v4(), toggled.task_id, kDay,
                                         toggled.task_revision, cd::TaskState::Completed}},
       toggled.task_id, toggled.task_id, finished(contracts::ReceiptOutcome::Succeeded),
       toggled.task_revision + 1},
      {"delete",
       cd::Intent{cd::DeleteTaskIntent{contracts::Uuid::new_v4(), removed.task_id, kDay,
                                       removed.task_revision}},
       removed.task_id, removed.task_id, finished(contracts::ReceiptOutcome::Succeeded),
       std::nullopt},
      {"stale revision",
       cd::Intent{cd::SetTaskStateIntent{contracts::Uuid::new_v4(), stale.task_id, kDay,
                                         stale.task_revision + 1, cd::TaskState::Completed}},
       stale.task_id, stale.task_id, finished(contracts::ReceiptOutcome::Failed),
       stale.task_revision},
      {"planned for another task",
       cd::Intent{cd::SetTaskStateIntent{contracts::Uuid::new_v4(), other.task_id, kDay,
                                         other.task_revision, cd::TaskState::Completed}},
       other.task_id, toggled.task_id,
       DomainOutcome{contracts::OperationError{
           .code = contracts::OperationErrorCode::PlanInvariantViolation, .recoverable = false}},
       other.task_revision},
  };
  start();
  std::uint8_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = operate(++n, c.intent, c.target);
    const auto after = current(c.subject);
    DomainOutcome expected = c.expected;
    // The task in the answer must equal a separate read made after it. After the delete both are
    // none; after the stale request both are the untouched task. An error carries no task, so it
    // is compared as it stands.
    if (auto* done = std::get_if<DomainOutcome::Finished>(&expected.v)) done->task = after;
    EXPECT_EQ(outcome, expected);
    EXPECT_EQ(after ? std::optional(after->task_revision) : std::nullopt, c.revision_after);
  }
  // The mismatched request had this task as its target, so it is read once more after all the
  // cases to show that it is still completed.
  EXPECT_EQ(current(toggled.task_id)->state, cd::TaskState::Completed);
  EXPECT_EQ(current(stale.task_id)->state, cd::TaskState::Open);
}

// Both sends carry the same intent id and the same expected revision. Judged afresh, the second
// would name an outdated revision and fail as the stale case above does. It answers Succeeded
// instead, and the revision goes up by one, not two.
TEST_F(DomainWorkerTest, TheSameTaskOperationTwiceIsAppliedOnce) {
  const auto task = create_task("Хлеб");
  const cd::Intent toggle{cd::SetTaskStateIntent{contracts::Uuid::new_v4(), task.task_id, kDay,
                                                 task.task_revision, cd::TaskState::Completed}};
  start();
  const auto first = operate(1, toggle, task.task_id);
  const auto second = operate(2, toggle, task.task_id);

  const auto after = current(task.task_id);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->task_revision, task.task_revision + 1);
  const DomainOutcome done{
      DomainOutcome::Finished{.outcome = contracts::ReceiptOutcome::Succeeded, .task = after}};
  // The first answer is compared with a task read after both jobs, so this also shows that the
  // second job left the task as the first one made it.
  EXPECT_EQ(first, done);
  EXPECT_EQ(second, done);
}

TEST_F(DomainWorkerTest, OperationStatusOfAKnownAndAnUnknownOperation) {
  (void)create_task("Хлеб");
  // Creating the task is itself a journalled operation, which gives the test a finished one to ask
  // about.
  const contracts::OperationId known = last_operation_;
  start();

  const auto reply =
      ask(1, [known](ReaderWork& work) { return operation_status(work.store, known); });
  ASSERT_TRUE(reply.has_value());
  // Two layers are unwrapped here: the outer one says whether a reply came, the inner one whether
  // the operation has a status.
  const auto& status = *reply;
  ASSERT_TRUE(status.has_value());
  const auto* ended = std::get_if<contracts::TerminalOperation>(&status->v);
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(ended->operation_id, known);
  EXPECT_EQ(ended->receipt.outcome, contracts::ReceiptOutcome::Succeeded);

  const contracts::OperationId unknown = uuid("9f8e7d6c-5b4a-4938-8271-6a5b4c3d2e1f");
  // Built in place, this is a reply that holds no status. A plain nullopt would mean that no reply
  // came, and the comparison would then accept a lost job.
  EXPECT_EQ(ask(2, [unknown](ReaderWork& work) { return operation_status(work.store, unknown); }),
            std::make_optional<OperationStatusRead>());

  // The status screen's own job reads the same, and an unknown operation
  // as no status rather than a failure.
  const auto screen =
      ask(3, [known](ReaderWork& work) { return operation_status_screen(work.store, known); });
  ASSERT_TRUE(screen.has_value());
  const auto& shown = *screen;
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(*shown, status);
  EXPECT_EQ(
      ask(4, [unknown](ReaderWork& work) { return operation_status_screen(work.store, unknown); }),
      StatusScreenRead(std::nullopt));
}

// The reader still answers; the refusal is inside the answer. There is no status to show beside
// it, since no operation has that id.
TEST_F(DomainWorkerTest, ADecisionOnAnUnknownOperationIsRefused) {
  start();
  const contracts::ConfirmationIntent decision{
      contracts::CancelIntent{.confirmation_id = uuid("8e7d6c5b-4a39-4827-9160-5a4b3c2d1e0f"),
                              .operation_id = uuid("9f8e7d6c-5b4a-4938-8271-6a5b4c3d2e1f")}};
  const auto reply =
      ask(1, [decision](ReaderWork& work) { return decide_operation(work.store, decision); });
  ASSERT_TRUE(reply.has_value());
  const auto& answer = *reply;
  EXPECT_FALSE(answer.outcome.has_value());
  EXPECT_EQ(answer.status, std::nullopt);
}

TEST_F(DomainWorkerTest, JobsOfAbsentDomainsAnswerUnavailable) {
  // A request of a domain this build does not carry runs nothing on the
  // reader and is still answered, each under its own key, in order.
  struct Unavailable {
    // Needed by the comparison in the loop. With no fields, any two values are equal, so what is
    // really tested is that a reply with the right key arrived.
    bool operator==(const Unavailable&) const = default;
  };
  start();
  for (std::uint8_t n = 1; n <= 4; ++n) {
    EXPECT_EQ(ask(n, [](ReaderWork&) { return Unavailable{}; }), Unavailable{}) << "job " << int{n};
  }
}

// The steps build on one another and their order matters: the draft is confirmed with ids taken
// from the first answer, and the history at the end counts every operation written on the way.
TEST_F(DomainWorkerTest, MailMemoryNotesAndHistoryJobsGoThroughTheLocalFacades) {
  namespace km = contracts::knowledge_memory;
  start();
  // A draft to somebody not yet known: the person waits for the user.
  mail::composer::Draft draft(contracts::Uuid::new_v4());
  draft.fill(mail::composer::field_id(draft.id(), "recipient"), "Анна");
  draft.fill(mail::composer::field_id(draft.id(), "body"), "Привет!");
  // Used twice, first without a decision to learn what needs confirming, then with one. The draft
  // is moved into the closure because that runs on the reader.
  const auto compose = [](mail::composer::Draft d,
                          std::optional<contracts::ConfirmationIntent> decision) {
    return [d = std::move(d), decision](ReaderWork& work) {
      return local_domains::Communications(work.store).compose(d, decision);
    };
  };
  auto asked = ask(1, compose(draft, std::nullopt));
  ASSERT_TRUE(asked && asked->result);
  const auto* waiting = std::get_if<engine::AwaitingConfirmationOutcome>(&asked->result->v);
  ASSERT_NE(waiting, nullptr);
  const contracts::ConfirmationIntent confirm{
      contracts::ConfirmIntent{waiting->confirmation.descriptor.confirmation_id,
                               waiting->confirmation.descriptor.operation_id}};
  // Goes on with the draft that came back from the first step, not the local one, so the decision
  // is applied to the draft it was asked about.
  auto saved = ask(2, compose(asked->draft, confirm));
  ASSERT_TRUE(saved);
  EXPECT_EQ(local_domains::ended_outcome(saved->result), contracts::ReceiptOutcome::Succeeded);
  const auto drafts =
      ask(3, [](ReaderWork& work) { return local_domains::Communications(work.store).drafts(); });
  // The first test is for the reply, the second for the read inside it; both must hold before the
  // list is touched.
  ASSERT_TRUE(drafts && *drafts);
  ASSERT_EQ((*drafts)->size(), 1U);
  EXPECT_EQ((*drafts)->front().recipient_names, std::vector<std::string>{"Анна"});
  const auto people =
      ask(4, [](ReaderWork& work) { return local_domains::Communications(work.store).people(); });
  ASSERT_TRUE(people && *people);
  EXPECT_EQ((*people)->size(), 1U);

  // An episode remembered and recalled; a note written and read.
  const km::Intent episode{
      km::RememberEpisodeIntent{.intent_id = contracts::Uuid::new_v4(),
                                .content = *km::MemoryText::try_new("ключи у соседа"),
                                .occurred_at = now(),
                                .project_id = std::nullopt}};
  const auto remembered = ask(5, [episode](ReaderWork& work) {
    return local_domains::Memory(work.store).submit(episode, types::OperationOrigin::manual());
  });
  ASSERT_TRUE(remembered);
  EXPECT_EQ(local_domains::ended_outcome(*remembered), contracts::ReceiptOutcome::Succeeded);
  // A blank query still finds the one remembered episode.
  const auto recalled =
      ask(6, [](ReaderWork& work) { return local_domains::Memory(work.store).recall(" "); });
  ASSERT_TRUE(recalled && *recalled);
  ASSERT_EQ((*recalled)->size(), 1U);
  EXPECT_EQ((*recalled)->front().episode.content.str(), "ключи у соседа");
  EXPECT_FALSE((*recalled)->front().conflicted);
  const km::Intent note{km::CreateNoteIntent{.intent_id = contracts::Uuid::new_v4(),
                                             .title = *km::NoteTitle::try_new("Покупки"),
                                             .body = *km::MemoryText::try_new("хлеб")}};
  const auto written = ask(7, [note](ReaderWork& work) {
    return local_domains::Notes(work.store).submit(note, types::OperationOrigin::manual());
  });
  ASSERT_TRUE(written);
  EXPECT_EQ(local_domains::ended_outcome(*written), contracts::ReceiptOutcome::Succeeded);
  const auto notes = ask(8, [](ReaderWork& work) {
    return local_domains::Notes(work.store).read_with_heads(std::nullopt);
  });
  ASSERT_TRUE(notes && *notes);
  ASSERT_EQ((*notes)->page.notes.size(), 1U);
  EXPECT_EQ((*notes)->page.notes.front().title.str(), "Покупки");

  // The history, newest first: the note, the episode, the draft, the person.
  const auto history = ask(9, [](ReaderWork& work) {
    return work.store.with_connection(
        [](sql::Connection& db) { return history::page::read_page(db, 20, std::nullopt); });
  });
  ASSERT_TRUE(history && *history);
  // Four entries from nine jobs: the two compose calls leave the person and the draft between
  // them, the episode and the note leave one each, and the reads leave none. They fit on one page,
  // so there is no position to continue from.
  ASSERT_EQ((*history)->entries.size(), 4U);
  EXPECT_EQ((*history)->entries.front().capability, "knowledge.note.create");
  EXPECT_EQ((*history)->entries.back().capability, "person.record.create");
  EXPECT_EQ((*history)->next_before, std::nullopt);
}

TEST_F(DomainWorkerTest, MachineStateReadsTheSettingsAndTheVolume) {
  os::audio::testing::PrivateSoundServer sound;
  if (!sound.ready()) GTEST_SKIP() << "no pulseaudio here";
  // The environment is set before the reader starts, so that its read of the machine meets the
  // private sound server and a system bus address where nothing listens, rather than those of the
  // computer running the test.
  const testkit::ScopedEnv pulse("PULSE_SERVER", sound.address());
  const testkit::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", std::string("unix:path=/nonexistent"));
  os::set_tool_program("/sys/class/backlight", (dir_.path() / "no-backlight").string());
  ASSERT_EQ(os::native::run_tool("pactl", {"set-sink-volume", "@DEFAULT_SINK@", "64%"}),
            os::native::NativeStatus::Done);
  start();
  const auto machine = ask(1, [](ReaderWork&) { return read_machine(); });
  os::set_tool_program("/sys/class/backlight", "");
  ASSERT_TRUE(machine.has_value());
  // The 64% set above through the command line tool comes back as the plain number 64.
  EXPECT_EQ(machine->volume, 64);
  EXPECT_EQ(machine->state.mute, false);
  // No backlight, no NetworkManager, no layouts here.
  EXPECT_EQ(machine->state.brightness, std::nullopt);
  EXPECT_EQ(machine->state.wifi, std::nullopt);
  EXPECT_TRUE(machine->state.sources.empty());
  EXPECT_EQ(machine->state.bluetooth, std::nullopt);
}

TEST_F(DomainWorkerTest, ClosingTheJobsEndsTheReaderAfterTheQueuedReplies) {
  start();
  send({.key = key_of(1), .job = idle_job()});
  send({.key = key_of(2), .job = idle_job()});
  jobs_.reset();
  // Waited for first because the reads below do not wait. The replies outlive the reader, since
  // the fixture still holds the receiving end.
  EXPECT_TRUE(worker_->ended_within(kPatience));
  EXPECT_EQ(replies_->try_recv()->key, key_of(1));
  EXPECT_EQ(replies_->try_recv()->key, key_of(2));
  EXPECT_FALSE(replies_->try_recv().has_value());
}

TEST_F(DomainWorkerTest, AnUndeliverableReplyIsDroppedAndTheReaderGoesOn) {
  start(/*job_capacity=*/1);
  // With the receiving end gone, every reply the reader tries to send fails.
  replies_.reset();
  // With room for one waiting job, each further send succeeds only once the
  // reader took the job before it, after its reply failed.
  for (std::uint8_t n = 1; n <= 4; ++n) send({.key = key_of(n), .job = idle_job()});
  // A wait of zero just asks whether the reader has already ended. It has to come before the job
  // channel is closed, which ends the reader in any case.
  EXPECT_FALSE(worker_->ended_within(std::chrono::milliseconds(0)));
  jobs_.reset();
  EXPECT_TRUE(worker_->ended_within(kPatience));
}

TEST_F(DomainWorkerTest, VpnRequestsAreAnsweredAndTheLaneShutsDownWithTheReader) {
  // Unset for this test, so that a core installed on the computer cannot be picked up through the
  // variable and change the refusal below.
  const kova::testkit::ScopedEnv no_core("KOVA_SINGBOX_PATH", std::nullopt);
  start();
  // Kept as a named job because it is asked before and after the refused switch; the two answers
  // should differ only in the refusal.
  const auto status = [](ReaderWork& work) { return work.vpn.read_status(); };
  EXPECT_EQ(ask(1, status), vpn::VpnAnswer(vpn::VpnScreenFacts{}));
  // No core in the data folder: the switch is refused and the reason kept.
  EXPECT_EQ(ask(2, [](ReaderWork& work) { return work.vpn.set_enabled(true); }),
            vpn::VpnAnswer(std::string("desktop.native_unavailable")));
  vpn::VpnScreenFacts refused;
  refused.refusal = kova::vpn_rules::VpnRefusal::CoreMissing;
  EXPECT_EQ(ask(3, status), vpn::VpnAnswer(refused));
  // The reader's end runs the lane's shutdown: a disable, which clears it.
  jobs_.reset();
  EXPECT_TRUE(worker_->ended_within(kPatience));
  // Read only once the reader has ended, since its shutdown writes this. The null `lastError`
  // shows that the refusal seen a moment ago was cleared.
  EXPECT_EQ(kova::testkit::read_file(dir_.path() / "vpn.json"),
            R"({"enabled":false,"server":null,"serverLabel":null,"servers":[],)"
            R"("preferredServerHost":null,"proxyService":null,"proxyPrevious":null,)"
            R"("lastError":null,"pid":null,"version":1})");
}

}  // namespace
}  // namespace kova::node_host::testing
