/*
 * Checks the way from a create request to a stored task on a real store. The ids of the task, its
 * operation and its plan are derived from the request's intent, so tests work them out beforehand
 * and look them up, while the journal's rows show whether a request reached the engine and under
 * which origin. A replay has to reach the recorded operation without a second row. Further tests
 * send the job through the scene worker's channels, compare a worked-out day with a whole read,
 * pin refusal texts and error codes, and cover skill proposals and observation grants.
 */
#include "kova/node_host/create_task.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/contracts/machine.h"
#include "kova/contracts/wall_clock.h"
#include "kova/node_host/operation_view.h"
#include "kova/node_host/pending_key_gate.h"
#include "kova/place_tasks/place.h"
#include "kova/sql/connection.h"
#include "kova/task_storage/current_tasks.h"
#include "kova/task_storage/reads.h"
#include "kova/workflows/capture.h"
#include "scene_worker.h"
#include "worker_test_support.h"

namespace kova::node_host::testing {
namespace {

using contracts::Uuid;
using contracts::day::TaskRecurrence;

// In canonical lower case, the one spelling the request check accepts; the same id in upper case
// or in braces is among the refusals below.
constexpr const char* kIntent = "3f6a2c1e-8b4d-4e7f-9a10-2b3c4d5e6f70";

// Valid in each field, so a test that changes one field of a copy knows what caused the refusal.
// Both timestamps are in the exact UTC millisecond form.
CreateTaskRequest bread_request() {
  return CreateTaskRequest{.intent_id = kIntent,
                           .title = "Купить хлеб",
                           .day_id = "2026-12-15",
                           .submitted_at = "2026-12-15T09:30:00.000Z",
                           .due_at = "2026-12-15T18:00:00.000Z",
                           .project_id = std::nullopt,
                           .recurrence = std::nullopt};
}

// A version 5 id depends on nothing but its namespace and name, so derived("task") and
// derived("operation") give the ids that a job of bread_request() will use, before it has run.
Uuid derived(const char* name) {
  return Uuid::new_v5(uuid(kIntent), name);
}

// The row a job of bread_request() answers with: the new task as stored.
TaskRow bread_row() {
  // due_time is the hour and minute of due_at, here 18:00 from 18:00:00.000Z, and a task that was
  // just created stands at revision 0.
  return TaskRow{.task_id = derived("task").to_string(),
                 .title = "Купить хлеб",
                 .due_time = "18:00",
                 .due_at = "2026-12-15T18:00:00.000Z",
                 .task_revision = 0,
                 .state = contracts::day::TaskState::Open};
}

// A store file with the data folder pointed at the test's folder, so that
// the host's effects never look at a real one.
class CreateTaskTest : public WorkerStore {
 protected:
  // One text per journal row, in row order: "<operation id> <origin>".
  std::vector<std::string> journal() {
    // In SQL, joining text with NULL gives NULL, so without coalesce a row that has no origin
    // would lose its operation id as well.
    return texts(
        "SELECT operation_id || ' ' || coalesce(origin, 'none') FROM operation_journal "
        "ORDER BY rowid");
  }

  // A member of the derived class, so it is set up after dir_ and undone before dir_ goes away.
  ScopedDataDir data_dir_{dir_.path()};
};

TEST_F(CreateTaskTest, JobCreatesTheTaskOfItsDayAndReportsTheSucceededOperation) {
  const auto done = run_create_task_job(*store_, bread_request());
  ASSERT_TRUE(done.has_value());
  const OperationView& view = done->operation;
  EXPECT_EQ(view.status, OperationView::Status::Succeeded);
  // The operation id comes from the intent and not from chance, which is what lets a replay find
  // it.
  EXPECT_EQ(view.operation_id, derived("operation").to_string());
  ASSERT_TRUE(view.receipt.has_value());
  EXPECT_EQ(view.receipt->operation_id, derived("operation").to_string());
  EXPECT_EQ(view.receipt->outcome, contracts::ReceiptOutcome::Succeeded);
  // RFC 3339 in UTC with exactly three fractional digits.
  ASSERT_EQ(view.receipt->created_at.size(), 24U);
  // "2026-12-15T09:30:00" takes indexes 0 to 18, so the point is at 19; with 24 characters in all
  // and the Z last, three digits are left for the fraction.
  EXPECT_EQ(view.receipt->created_at[19], '.');
  EXPECT_TRUE(view.receipt->created_at.ends_with('Z'));
  EXPECT_FALSE(view.pending.has_value());
  EXPECT_TRUE(done->speech.empty());  // no skill pack in this build
  // The reply's row is the new task as stored.
  EXPECT_EQ(done->created, bread_row());

  // The task carries the identifier derived from the intent, on its day.
  const auto task = task_projection(contracts::TaskId{derived("task")});
  // Read from the store by the derived id, so this checks what was written and not what the job
  // reported.
  ASSERT_TRUE(task.has_value());
  EXPECT_EQ(contracts::format_date(task->day_id), "2026-12-15");
  EXPECT_EQ(task->title.str(), "Купить хлеб");
  EXPECT_EQ(task->task_revision, 0U);
  EXPECT_EQ(task->due_at, contracts::parse_canonical_submitted_at("2026-12-15T18:00:00.000Z"));
  // A typed creation is journaled as "spoken".
  EXPECT_EQ(journal(), std::vector<std::string>{derived("operation").to_string() + " spoken"});
}

// With the road's statements prepared ahead, the first job prepares no
// statement of its own for the connection's cache (the list and the road
// name the same texts) and answers as a job on a store without them.
TEST_F(CreateTaskTest, TheFirstJobFindsTheStatementsPreparedAhead) {
  // Counts the statements the store's connection keeps. The job must run on this same connection
  // for the count to say anything about it.
  const auto cached = [this] {
    return store_->with_connection([](sql::Connection& db) { return db.cached_statements(); });
  };
  const std::size_t before = cached();
  prepare_create_road(*store_);
  const std::size_t ahead = cached();
  EXPECT_GT(ahead, before);
  prepare_create_road(*store_);
  // Preparing twice adds nothing, so the call may be repeated on the same store.
  EXPECT_EQ(cached(), ahead);

  const auto done = run_create_task_job(*store_, bread_request());
  ASSERT_TRUE(done.has_value());
  // Had the job used a statement that the prepared list lacks, the count would have grown past
  // ahead.
  EXPECT_EQ(cached(), ahead);
  EXPECT_EQ(done->operation.status, OperationView::Status::Succeeded);
  EXPECT_EQ(done->operation.operation_id, derived("operation").to_string());
  ASSERT_TRUE(done->operation.receipt.has_value());
  EXPECT_EQ(done->operation.receipt->outcome, contracts::ReceiptOutcome::Succeeded);
  EXPECT_EQ(done->created, bread_row());
  EXPECT_EQ(journal(), std::vector<std::string>{derived("operation").to_string() + " spoken"});
  // The replay gives an equal outcome as a whole: operation, receipt and created row.
  EXPECT_EQ(run_create_task_job(*store_, bread_request()), done);
}

TEST_F(CreateTaskTest, DispatchReadsTheDayBack) {
  const auto other = create_task("Молоко");  // on another day: not in the snapshot
  const auto dispatched =
      dispatch_create_request(*store_, bread_request(), types::OperationOrigin::manual());
  ASSERT_TRUE(dispatched.has_value());
  EXPECT_FALSE(dispatched->replayed);
  ASSERT_TRUE(dispatched->status.has_value());
  const DispatchTaskSnapshot& snapshot = dispatched->snapshot;
  EXPECT_EQ(snapshot.day, "2026-12-15");
  // The bread task is the first write to this day, so the revision has gone from 0 to 1; the task
  // on the other day did not move it.
  EXPECT_EQ(snapshot.day_revision, 1U);
  EXPECT_EQ(snapshot.tasks, (std::vector<TaskRow>{{.task_id = derived("task").to_string(),
                                                   .title = "Купить хлеб",
                                                   .due_time = "18:00",
                                                   .due_at = "2026-12-15T18:00:00.000Z",
                                                   .task_revision = 0,
                                                   .state = contracts::day::TaskState::Open}}));
  // The snapshot's operation is the view of the very status returned beside it, so the two cannot
  // tell different stories.
  EXPECT_EQ(snapshot.operation, operation_view(*dispatched->status));

  // A day never written reads as revision 0 without tasks.
  const auto empty =
      dispatch_snapshot(*store_, *contracts::CivilDate::from_ymd(2030, 1, 1), std::nullopt);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, (DispatchTaskSnapshot{
                        .day = "2030-01-01", .tasks = {}, .operation = {}, .day_revision = 0}));
  // Guards the setup: had the other task landed on the bread's day, its absence from the snapshot
  // would no longer show that days are kept apart.
  EXPECT_NE(other.day_id, *contracts::CivilDate::from_ymd(2026, 12, 15));
}

// A create answers with its day worked out from the day the last one
// answered with only when the store shows that nothing but the new task
// changed the tasks since; that day is then the one a whole read gives (the
// same rows, in the same order, with the same fields), and whatever else
// wrote, the day is read whole.
TEST_F(CreateTaskTest, TheDayAfterACreateIsTheDayAWholeReadGives) {
  const contracts::CivilDate other_day = *contracts::CivilDate::from_ymd(2025, 3, 2);
  int made = 0;
  // Each call takes the next number as the end of its intent, ...000000000001 first, so no request
  // replays another unless a case sends the same one again.
  const auto request_on = [&](contracts::CivilDate day) {
    // The 24 characters of the fixed part and 12 digits make 36, and one more holds the closing
    // zero.
    char intent[37];
    std::snprintf(intent, sizeof intent, "3f6a2c1e-8b4d-4e7f-9a10-%012d", ++made);
    return CreateTaskRequest{.intent_id = intent,
                             .title = "Задача " + std::to_string(made),
                             .day_id = contracts::format_date(day),
                             .submitted_at = "2025-03-01T09:30:00.000Z",
                             .due_at = std::nullopt,
                             .project_id = std::nullopt,
                             .recurrence = std::nullopt};
  };
  // At one moment, so that they are in the order of their ids (1, 11, 21,
  // 31), with room between.
  const auto edited = create_task("Хлеб");
  // create_task takes one number itself, so adding 9 moves the next id from 2 to 11. The gaps let
  // a later task be put between two of these.
  created_tasks_ += 9;
  const auto removed = create_task("Молоко");
  created_tasks_ += 9;
  const auto moved_here = create_task("Сыр");
  created_tasks_ += 9;
  const auto moved_elsewhere = create_task("Чай");
  // A later version of `task` on the other day, written past the engine.
  const auto move_off = [&](sql::Connection& db, const contracts::day::TaskProjection& task) {
    const std::string id = task.task_id.to_string();
    // Copies the task's current version with the next revision and the other day, in the columns
    // and in the JSON alike, then raises that day's revision and points task_current at the copy.
    // The revision of the day it leaves stays as it was, so comparing that number alone would miss
    // the move. Foreign keys are off meanwhile because "moved <id>" is no journaled operation.
    ASSERT_TRUE(
        db.execute_batch(
              "PRAGMA foreign_keys = OFF;"
              "INSERT INTO task_versions (task_id, task_revision, operation_id, day_id, "
              "day_revision, created_at, updated_at, projection_json) "
              "SELECT v.task_id, v.task_revision + 1, 'moved ' || v.task_id, '2025-03-02', "
              "(SELECT revision + 1 FROM day_projections WHERE day_id = '2025-03-02'), "
              "v.created_at, v.updated_at, json_set(v.projection_json, '$.dayId', '2025-03-02', "
              "'$.taskRevision', v.task_revision + 1) FROM task_versions AS v "
              "JOIN task_current AS c ON c.task_id = v.task_id AND c.task_revision = "
              "v.task_revision WHERE v.task_id = '" +
              id +
              "';"
              "UPDATE day_projections SET revision = revision + 1 WHERE day_id = '2025-03-02';"
              "UPDATE task_current SET task_revision = task_revision + 1 WHERE task_id = '" +
              id + "'; PRAGMA foreign_keys = ON;")
            .has_value());
  };
  // A failed ASSERT inside the work leaves just that lambda and the test runs on, which is why the
  // loop checks again that shown was filled.
  const auto on_the_store = [&](const auto& work) {
    store_->with_connection([&](sql::Connection& db) { work(db); });
  };

  // One round of the loop: the day is shown, between runs, a task is created, and the day worked
  // out from the shown one is compared with a whole read.
  struct Case {
    const char* name;
    std::function<void()> between;  // after the day is shown, before the create
    contracts::CivilDate created_on;
    bool again;                    // the create is the one that showed the day, replayed
    bool worked_out;               // the day is worked out rather than read whole
    bool among_the_first = false;  // made at the first tasks' moment, its id between theirs
  };
  // The order matters. "A task on another day" gives 2025-03-02 its day_projections row, without
  // which the subselect in move_off would yield NULL, and the refused edit needs the completed
  // edit before it.
  const Case cases[] = {
      {"a task placed among the first", [] {}, kDay, false, true, true},
      {"a task on the day shown", [] {}, kDay, false, true},
      {"a task on another day", [] {}, other_day, false, false},
      {"an edit on the day", [&] { complete_task(edited); }, kDay, false, false},
      {"a removal on the day", [&] { remove_task(removed); }, kDay, false, false},
      {"an edit refused for its revision",
       [&] {
         // edited still carries the revision from its creation, while "an edit on the day" has
         // completed the task since. The engine therefore refuses this change, the tasks stay as
         // they were, and the day can still be worked out.
         contracts::day::SetTaskStateIntent stale{Uuid::new_v4(), edited.task_id, kDay,
                                                  edited.task_revision,
                                                  contracts::day::TaskState::Completed};
         (void)run_day(contracts::Intent{contracts::day::Intent{std::move(stale)}}, edited.task_id);
       },
       kDay, false, true},
      {"the create replayed", [] {}, kDay, true, true},
      {"a task moved off the day on this connection",
       [&] { on_the_store([&](sql::Connection& db) { move_off(db, moved_here); }); }, kDay, false,
       false},
      {"a task moved off the day by another connection",
       [&] {
         // Opens the same file a second time, so the change does not pass through the store's own
         // connection; a check that watched just that connection's writes would not see it.
         auto other = sql::Connection::open(dir_.file("kova.sqlite3"));
         ASSERT_TRUE(other.has_value());
         move_off(*other, moved_elsewhere);
       },
       kDay, false, false},
      {"the day's revision moved past the engine, the create replayed",
       [&] {
         // No task changes here, just the number of the day. A day whose revision no longer fits
         // the one shown must still be read whole, even when the create is a replay.
         on_the_store([](sql::Connection& db) {
           ASSERT_TRUE(
               db.execute_batch("UPDATE day_projections SET revision = revision + 1 WHERE day_id "
                                "= '2025-03-01'")
                   .has_value());
         });
       },
       kDay, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round adds a task to kDay before showing it, so the day shown is the one a create has
    // just answered with.
    const CreateTaskRequest shows = request_on(kDay);
    ASSERT_TRUE(dispatch_create_request(*store_, shows, types::OperationOrigin::manual()));
    std::optional<task_storage::MarkedDay> shown;
    // Read together with its mark, since day_after_creation_v4 needs both: the rows to add to, and
    // the mark to tell whether anything else has written since.
    on_the_store([&](sql::Connection& db) {
      auto read = task_storage::read_marked_day_v4(db, kDay);
      ASSERT_TRUE(read.has_value() && read->second.has_value());
      shown = task_storage::MarkedDay{read->first, *read->second};
    });
    ASSERT_TRUE(shown);
    c.between();
    std::optional<contracts::TaskId> made_task;
    if (c.among_the_first) {
      // Turning the counter back to 15 makes this task number 16, between 11 and 21. Made at the
      // same moment as those, it has to be sorted in among them by its id and cannot just be added
      // at the end.
      created_tasks_ = 15;
      made_task = create_task("Масло").task_id;
    } else {
      // With again the request is the one that showed the day, so its task is among the shown rows
      // already and must not appear twice.
      const CreateTaskRequest request = c.again ? shows : request_on(c.created_on);
      const auto created =
          dispatch_create_request(*store_, request, types::OperationOrigin::manual());
      ASSERT_TRUE(created.has_value());
      EXPECT_EQ(created->replayed, c.again);
      // Whichever way the create got its day, its answer has to equal a snapshot read from the
      // store afterwards.
      EXPECT_EQ(created->snapshot, dispatch_snapshot(*store_, c.created_on, created->status));
      made_task = created_task_id(uuid(request.intent_id.c_str()));
    }
    on_the_store([&](sql::Connection& db) {
      // Gives no value when the shown day cannot be carried forward; the caller then has to read
      // the day whole.
      const auto worked = task_storage::day_after_creation_v4(db, *shown, *made_task);
      const auto whole = task_storage::read_marked_day_v4(db, kDay);
      ASSERT_TRUE(whole.has_value());
      EXPECT_EQ(worked.has_value(), c.worked_out);
      // For the cases that expect no worked-out day, the missing value is the whole result and
      // there is nothing to compare.
      if (!worked) return;
      EXPECT_EQ(worked->day, whole->first);
      // The mark has to match as well as the rows, because the next create starts from it; a wrong
      // mark would spoil the day after.
      EXPECT_EQ(worked->mark, whole->second);
    });
  }
  // The moves took the tasks off the day, the removal left it, and every
  // create of the day is on it.
  const auto day = dispatch_snapshot(*store_, kDay, std::nullopt);
  ASSERT_TRUE(day.has_value());
  // The 2 are the bread, completed but still on the day, and the task placed among the first. The
  // 10 are the tasks that show the day, one for each case. The 6 are the creates on kDay that are
  // neither replays nor the placed one. That makes 18.
  EXPECT_EQ(day->tasks.size(), 2U + 10U + 6U);
}

TEST_F(CreateTaskTest, TheSameRequestTwiceReachesTheSameOperation) {
  const auto first = run_create_task_job(*store_, bread_request());
  ASSERT_TRUE(first.has_value());

  // Sent by the other entry point, to show that both derive the same operation from the intent and
  // that either one recognises what the other has recorded.
  const auto again =
      dispatch_create_request(*store_, bread_request(), types::OperationOrigin::spoken());
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->replayed);
  EXPECT_EQ(again->snapshot.operation, first->operation);
  EXPECT_EQ(run_create_task_job(*store_, bread_request()), first);

  // The same intent with another title meets the engine's idempotency check
  // and fails without touching the recorded operation.
  CreateTaskRequest changed = bread_request();
  // Title and intent no longer belong together. The intent still leads to the recorded operation,
  // whose content differs, so this is an error and not a replay.
  changed.title = "Купить молоко";
  EXPECT_FALSE(run_create_task_job(*store_, changed).has_value());
  // The failed attempt must leave the record usable: the original request still gets its first
  // answer.
  EXPECT_EQ(run_create_task_job(*store_, bread_request()), first);

  // One journal row, one task.
  EXPECT_EQ(journal().size(), 1U);
  EXPECT_EQ(task_storage::current_task_projections(*store_).value().size(), 1U);
}

TEST_F(CreateTaskTest, AnInvalidRequestIsRefusedBeforeTheEngine) {
  const std::vector<std::pair<const char*, CreateTaskRequest>> cases = [] {
    std::vector<std::pair<const char*, CreateTaskRequest>> c;
    // Starts from a fresh bread_request() for each case and spoils one field, so a refusal can be
    // traced to that field.
    auto with = [&c](const char* name, auto change) {
      CreateTaskRequest request = bread_request();
      change(request);
      c.emplace_back(name, std::move(request));
    };
    with("upper-case intent",
         [](auto& r) { r.intent_id = "3F6A2C1E-8B4D-4E7F-9A10-2B3C4D5E6F70"; });
    with("title with outer space", [](auto& r) { r.title = " Хлеб"; });
    with("day not in its form", [](auto& r) { r.day_id = "2026-12-5"; });
    with("submitted-at without fraction", [](auto& r) { r.submitted_at = "2026-12-15T09:30:00Z"; });
    with("due time with an offset", [](auto& r) { r.due_at = "2026-12-15T18:00:00.000+00:00"; });
    return c;
  }();
  for (const auto& [name, request] : cases) {
    EXPECT_EQ(run_create_task_job(*store_, request), std::unexpected(JobError::Refused)) << name;
  }
  // No journal row for any of the cases shows that they were turned away before the engine could
  // record an operation.
  EXPECT_TRUE(journal().empty());
}

TEST_F(CreateTaskTest, OneJobThroughTheSceneHostWorker) {
  // Each channel is a pair, the sender first and the receiver second. The worker gets the
  // receiving end of jobs and the sending ends of results and chunks; the test keeps the opposite
  // ends.
  auto jobs = node_runtime::make_channel<SceneJob>(16);
  auto results = node_runtime::make_channel<JobResult>(16);
  auto chunks = node_runtime::make_channel<SceneEvent>(16);
  const JobKey key{.job = uuid("0a0b0c0d-0e0f-4a1b-8c2d-3e4f5a6b7c01"),
                   .session = uuid("0a0b0c0d-0e0f-4a1b-8c2d-3e4f5a6b7c8d")};
  std::optional<JobResult> result;
  // Declared outside the block because the job's callback refers to it and is still to run after
  // the worker has ended.
  std::optional<place_tasks::CreatedTask> finished;
  {
    WorkerThread worker(
        [in = SceneWorkerInputs{.jobs = std::move(jobs.second),
                                .results = std::move(results.first),
                                .chunks = std::move(chunks.first),
                                .store = *store_,
                                .data_dir = dir_.path(),
                                .gate = std::make_shared<PendingKeyGate>()}]() mutable {
          run_scene_host_worker(std::move(in));
        });
    // Moved into a local declared after worker, so the sender is destroyed before the worker on
    // each way out, a failed ASSERT included. Left in jobs.first, it would still be open when
    // worker is destroyed.
    node_runtime::Sender<SceneJob> sender = std::move(jobs.first);
    ASSERT_EQ(
        sender.send_until(
            SceneJob{.key = key,
                     .v =
                         scene_jobs::Place{
                             .worker = Worker::Host,
                             .job = place_tasks::create_task_job(
                                 place_tasks::CreateTask{bread_request(), std::nullopt},
                                 [&finished](place_tasks::CreatedTask done) { finished = done; })}},
            Clock::now() + kPatience),
        node_runtime::SendResult::Sent);
    // Waits with a limit, so a worker that answers nothing fails the test instead of hanging it.
    // The result is checked after the block, once the thread is gone.
    result = results.second.recv_until(Clock::now() + kPatience);
    { node_runtime::Sender<SceneJob> closed = std::move(sender); }
  }
  ASSERT_TRUE(result.has_value());
  const auto* placed = std::get_if<job_results::Place>(&result->v);
  ASSERT_NE(placed, nullptr);
  // The worker hands the job back with its work done, and finish() delivers the outcome to the
  // callback here on the test's own thread, so finished needs no lock.
  placed->job->finish();
  ASSERT_TRUE(finished.has_value());
  const place_tasks::CreatedTask* created = &*finished;
  EXPECT_EQ(placed->key, key);
  ASSERT_TRUE(created->outcome.has_value());
  EXPECT_EQ(created->outcome->operation.status, OperationView::Status::Succeeded);
  EXPECT_EQ(created->outcome->operation.operation_id, derived("operation").to_string());
  // The answer alone could come from anywhere; the stored task shows that the worker wrote to the
  // same store.
  EXPECT_TRUE(task_projection(contracts::TaskId{derived("task")}).has_value());
}

TEST(CreateTaskRequestCheck, RefusalsInOrderWithTheirMessages) {
  struct Case {
    const char* intent;
    const char* title;
    std::optional<std::string_view> due;
    std::optional<TaskRecurrence> recurrence;
    const char* day;
    const char* submitted;
    std::optional<std::string_view> refusal;  // none: accepted
  };
  constexpr const char* kOk = "2026-12-15T09:30:00.000Z";
  // A value that cannot be read and one that is merely spelled differently get different messages:
  // 2026-02-30 is no date and gives "invalid dayId", while 2026-2-3 is a date in the wrong form.
  // The intent follows the same split, but the timestamps have a single message.
  const std::vector<Case> cases{
      {kIntent, "Хлеб", std::nullopt, std::nullopt, "2026-12-15", kOk, std::nullopt},
      {kIntent, "Хлеб", kOk, TaskRecurrence::Weekly, "2026-12-15", kOk, std::nullopt},
      {"хлеб", "Хлеб", std::nullopt, std::nullopt, "2026-12-15", kOk, "intentId must be a UUID"},
      {"3F6A2C1E-8B4D-4E7F-9A10-2B3C4D5E6F70", "Хлеб", std::nullopt, std::nullopt, "2026-12-15",
       kOk, "intentId must be canonical lowercase hyphenated UUID"},
      {"{3f6a2c1e-8b4d-4e7f-9a10-2b3c4d5e6f70}", "Хлеб", std::nullopt, std::nullopt, "2026-12-15",
       kOk, "intentId must be canonical lowercase hyphenated UUID"},
      {kIntent, "Хлеб ", std::nullopt, std::nullopt, "2026-12-15", kOk,
       "title must use the exact canonical task-title form"},
      {kIntent, "", std::nullopt, std::nullopt, "2026-12-15", kOk,
       "title must use the exact canonical task-title form"},
      // The recurrence is looked at before the day.
      {kIntent, "Хлеб", std::nullopt, TaskRecurrence::Daily, "2026-02-30", kOk,
       "recurrence requires dueAt"},
      {kIntent, "Хлеб", std::nullopt, std::nullopt, "2026-02-30", kOk, "invalid dayId"},
      {kIntent, "Хлеб", std::nullopt, std::nullopt, "завтра", kOk, "invalid dayId"},
      {kIntent, "Хлеб", std::nullopt, std::nullopt, "2026-2-3", kOk,
       "dayId must use exact YYYY-MM-DD form"},
      {kIntent, "Хлеб", std::nullopt, std::nullopt, "2026-12-15", "2026-12-15T09:30:00Z",
       "timestamp must use exact UTC millisecond Z form"},
      {kIntent, "Хлеб", std::nullopt, std::nullopt, "2026-12-15", "2026-12-15T09:30:00.000+00:00",
       "timestamp must use exact UTC millisecond Z form"},
      {kIntent, "Хлеб", "2026-12-15T18:00:00.0000Z", std::nullopt, "2026-12-15", kOk,
       "timestamp must use exact UTC millisecond Z form"},
  };
  for (const Case& c : cases) {
    // The check works on plain texts and touches no store, so these cases need no fixture.
    const auto checked =
        validate_request_v2(c.intent, c.title, c.due, c.recurrence, c.day, c.submitted);
    if (c.refusal) {
      EXPECT_EQ(checked, std::unexpected(*c.refusal)) << c.intent << " " << c.title << " " << c.day;
    } else {
      EXPECT_TRUE(checked.has_value()) << c.intent << " " << c.title << " " << c.day;
    }
  }
}

TEST(CreateTaskJobError, EngineFailuresMapToJobErrorCodes) {
  struct Case {
    std::uint16_t engine_code;
    std::uint8_t byte;
  };
  // Refusal reasons 0..19, storage 20, in progress 25, the last kind 28
  // (the only code without a name); the rest fail.
  const std::vector<Case> cases{{0, 0},  {10, 0}, {19, 0}, {20, 2}, {21, 4}, {22, 4},
                                {23, 4}, {24, 4}, {25, 1}, {26, 4}, {27, 4}, {28, 7}};
  // The codes 0, 10 and 19 stand for both ends and the middle of the refusals, and 20 is the first
  // code past them, so a range that is off by one shows up here.
  for (const Case& c : cases) {
    // Compared as numbers, so the table pins the byte values themselves; the checks by name below
    // would still pass if the enumerators were renumbered.
    EXPECT_EQ(static_cast<std::uint8_t>(job_error(c.engine_code)), c.byte) << c.engine_code;
  }
  // The same mapping entered with EngineError values instead of bare codes, one for each of the
  // four named results.
  EXPECT_EQ(job_error(engine::EngineError::core(types::CoreError::policy_denied())),
            JobError::Refused);
  EXPECT_EQ(job_error(engine::EngineError::journal(engine::JournalFailure::Integrity)),
            JobError::Storage);
  EXPECT_EQ(job_error(engine::EngineError::in_flight()), JobError::Busy);
  EXPECT_EQ(job_error(engine::EngineError::confirmation_stale()), JobError::Failed);
  EXPECT_EQ(job_error(engine::EngineError::receipt_invariant(
                contracts::OperationErrorCode::EvidenceMismatch)),
            JobError::Failed);
}

TEST(CreateTaskIdentifiers, DerivedFromTheIntentByName) {
  const Uuid intent = uuid(kIntent);
  const std::vector<Uuid> ids{created_task_id(intent).uuid(), derived("operation"),
                              derived("plan")};
  for (const Uuid& id : ids) EXPECT_EQ(id.version(), 5U);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  // Spells out the rule behind created_task_id: the intent is the namespace and "task" the name.
  // Changing either would give replayed requests a new task id.
  EXPECT_EQ(ids[0], Uuid::new_v5(intent, "task"));
  // The key, a colon and the time with milliseconds.
  EXPECT_EQ(skills::skill_intent_id(intent, "skill.task.v2", at(0, 123'456'789)),
            Uuid::new_v5(intent, "skill.task.v2:2025-03-01T09:00:00.123Z"));
}

TEST_F(CreateTaskTest, OperationViewOfEachStatus) {
  const auto done = run_create_task_job(*store_, bread_request());
  ASSERT_TRUE(done.has_value());

  const DayCreation creation = day_creation(uuid("7d1e2f30-4a5b-4c6d-8e7f-90a1b2c3d4e5"), at(0));
  // Seeded past the engine because a job runs through to its receipt; this way the operation stays
  // claimed and reads as pending.
  const auto claimed = seed_claimed(*store_, creation);
  ASSERT_TRUE(claimed.has_value());
  HostEffects effects = HostEffects::assemble(*store_, NativeEffects{dir_.path()});
  const engine::OperationEngine engine(effects.store(), effects, effects, runtime_,
                                       host_core::services());
  const auto status = engine.operation_status(engine::ByOperation{*claimed});
  // Two layers: the outer one says whether the read worked, the inner one whether the operation is
  // known. Both have to be there before the double dereference.
  ASSERT_TRUE(status.has_value() && status->has_value());
  const OperationView pending = operation_view(**status);
  EXPECT_EQ(pending.status, OperationView::Status::Pending);
  EXPECT_EQ(pending.operation_id, claimed->to_string());
  EXPECT_FALSE(pending.receipt.has_value());
  ASSERT_TRUE(pending.pending.has_value());
  EXPECT_EQ(pending.pending->intent_id, "7d1e2f30-4a5b-4c6d-8e7f-90a1b2c3d4e5");
  // The constant that seed_claimed puts into its prepared effect.
  EXPECT_EQ(pending.pending->effect_id, "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d");
  EXPECT_EQ(pending.pending->state, contracts::OperationState::Claimed);
  // A claimed operation that waits for no confirmation has no time of asking, and the view leaves
  // the field empty instead of inventing one.
  EXPECT_EQ(pending.pending->confirmation_requested_at, std::nullopt);

  // A well-formed id that was not put into this store, so the view keeps the id asked for and
  // leaves both receipt and pending empty.
  const Uuid unknown = uuid("00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(missing_operation_view(unknown),
            (OperationView{.status = OperationView::Status::NotFound,
                           .operation_id = unknown.to_string(),
                           .receipt = std::nullopt,
                           .pending = std::nullopt}));
  // Pins the number behind Succeeded, so that reordering the enumeration does not go unnoticed.
  EXPECT_EQ(static_cast<int>(done->operation.status), 2);
}

TEST_F(CreateTaskTest, ProposedTasksBecomeTasksOfTheirOwn) {
  const auto done = run_create_task_job(*store_, bread_request());
  ASSERT_TRUE(done.has_value());
  // The outer value is a read that worked, the inner one a receipt that exists; either one missing
  // would throw here and fail the test.
  const contracts::Receipt receipt =
      store_->receipt(contracts::OperationId{derived("operation")}).value().value();

  skills::SkillRunOutcome outcome;
  // The second title starts with a space and so is not in canonical form: it is passed over
  // without stopping the third. The third repeats the title of the bread task and still becomes a
  // task of its own, since its id comes from the receipt's operation and not from the title alone.
  outcome.proposals = {{.skill = "shopping", .kind = {"Купить масло"}},
                       {.skill = "shopping", .kind = {" не канонично"}},
                       {.skill = "echo", .kind = {"Купить хлеб"}}};
  skills::create_proposed_tasks(*store_, receipt, outcome);

  // Follows the derivation in steps: operation id and title give a namespace, that with the skill
  // key and the receipt's time gives an intent, and the intent gives the task id. Nothing else
  // goes in, so the same receipt leads to the same tasks.
  const auto task_of = [&receipt](const std::string& title) {
    const Uuid space = Uuid::new_v5(receipt.operation_id, title);
    return created_task_id(skills::skill_intent_id(space, "skill.task.v2", receipt.created_at));
  };
  for (const char* title : {"Купить масло", "Купить хлеб"}) {
    const auto task = task_projection(task_of(title));
    ASSERT_TRUE(task.has_value()) << title;
    EXPECT_EQ(task->title.str(), title);
    // A proposed task falls on the UTC date of the receipt, not on 2026-12-15, the day the bread
    // was asked for.
    EXPECT_EQ(task->day_id, receipt.created_at.utc_date());
  }
  // The bread and the two accepted proposals; the title with the space left nothing behind.
  EXPECT_EQ(task_storage::current_task_projections(*store_).value().size(), 3U);
  const auto rows = journal();
  ASSERT_EQ(rows.size(), 3U);
  // The origin names the fixed skill key, so the rows of "shopping" and "echo" end alike.
  EXPECT_TRUE(rows[1].ends_with(" skill:skill.task.v2")) << rows[1];
  EXPECT_TRUE(rows[2].ends_with(" skill:skill.task.v2")) << rows[2];

  // Created again from the same receipt: the same operations, no new task.
  skills::create_proposed_tasks(*store_, receipt, outcome);
  EXPECT_EQ(journal().size(), 3U);
}

// Reads a fixed text from the window it is asked about.
class FixedWindowText final : public workflows::capture::ObservationPort {
 public:
  // Gives back the source it was asked about, so that the reading belongs to the window the grant
  // names.
  std::expected<workflows::capture::Captured, workflows::capture::RefusalReason> capture(
      const workflows::capture::CaptureRequest&,
      const contracts::context::ObservationSource& source, std::uint32_t) override {
    return workflows::capture::Captured{source, "Купить хлеб до шести", false};
  }
};

// A task made from a window reading is created while the reading's grant
// stands; once the user revokes the grant, a task from the same reading is
// refused as Unavailable and nothing reaches the engine.
TEST_F(CreateTaskTest, JobFromAnObservationNeedsItsGrantStill) {
  namespace cx = contracts::context;
  namespace cap = workflows::capture;
  // The real clock, because the capture below runs on system_clock(). The grant opens 5 seconds
  // before this moment and closes 300 seconds after it, so it stands for the whole test; fixed
  // dates would lie outside it.
  const contracts::Timestamp now = contracts::wall_clock_now();
  // The grant, the capture request and the observation handed to the job all name this consumer
  // and the ReadSummary purpose, so neither can be the cause of the refusals below.
  const cx::ContextConsumer session{cx::Interactive{uuid("6b1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f")}};
  const cx::ObservationSource window{*contracts::machine::WindowRef::try_new(
      *contracts::machine::ApplicationName::try_new("Telegram"), 4242, 7, "win-7")};
  const auto granted = cx::ContextGrant::try_new(
      uuid("7c2e3f40-5b6c-4d7e-8f90-ab1c2d3e4f50"), session, window, cx::DataKind::VisibleText,
      cx::ContextPurpose::ReadSummary, cx::ContextDestination::LocalOnly, 4096,
      *contracts::Timestamp::from_parts(now.seconds() - 5, 0),
      *contracts::Timestamp::from_parts(now.seconds() + 300, 0));
  ASSERT_TRUE(granted.has_value());
  const cx::ContextGrant& grant = *granted;
  ASSERT_TRUE(store_->insert_context_grant(grant));
  FixedWindowText reader;
  const auto seen =
      cap::capture_under_grant(*store_, &reader,
                               cap::CaptureRequest{grant.grant_id(), grant.revision(), 4096,
                                                   session, cx::ContextPurpose::ReadSummary},
                               cap::system_clock());
  ASSERT_TRUE(seen.has_value());
  const ContextObservationRef observed{
      .record = seen->record(), .consumer = session, .purpose = cx::ContextPurpose::ReadSummary};

  const auto made = run_create_task_job(*store_, bread_request(), observed);
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->operation.status, OperationView::Status::Succeeded);

  // Another reading of it: the same record with another digest.
  ContextObservationRef changed = observed;
  // Flipping one bit is enough to make another digest. The grant still stands at this point, so
  // the refusal comes from the digest alone.
  changed.record.digest[0] ^= 1;
  CreateTaskRequest other = bread_request();
  // A new intent, since the first one already has a recorded operation and would no longer test a
  // fresh creation.
  other.intent_id = "4a7b3d2f-9c5e-4f80-8b21-3c4d5e6f7081";
  EXPECT_EQ(run_create_task_job(*store_, other, changed), std::unexpected(JobError::Unavailable));

  ASSERT_TRUE(store_->revoke_context_grant(grant.grant_id(), contracts::wall_clock_now()));
  // The same request with the true digest this time, so the revoked grant is all that stands in
  // its way.
  EXPECT_EQ(run_create_task_job(*store_, other, observed), std::unexpected(JobError::Unavailable));
  // Still the single row of the first job: neither refusal reached the engine, although the
  // request itself was valid.
  EXPECT_EQ(journal(), std::vector<std::string>{derived("operation").to_string() + " spoken"});
}

}  // namespace
}  // namespace kova::node_host::testing
