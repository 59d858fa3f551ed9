// "Продолжить" on a work item through the real work lane on a real store:
// the scripted cortex worker program is asked only while every training
// consent its bundle was trained under still stands, and its proposal is
// accepted only while it does; without a worker the brain over the fake
// llama-server proposes the step, and its project, event and day task
// commands are carried out once the user accepts them, the section it names
// opened and its recall searched.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "cortex_fixture.h"
#include "kova/brain/brain_settings.h"
#include "kova/contracts/projects.h"
#include "kova/json/api.h"
#include "kova/json/writer.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/local_reads.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/node_host/workspace.h"
#include "kova/node_voice/audio_lease.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/place_calendar/place.h"
#include "kova/place_work/place.h"
#include "kova/project_storage/reads.h"
#include "kova/session/code_actions.h"
#include "kova/session/desk_actions.h"
#include "kova/session/work_screens.h"
#include "kova/sql/connection.h"
#include "kova/store/testing/new_store.h"
#include "kova/work_storage/memory.h"
#include "kova_test_paths.h"
#include "lane_test_support.h"
#include "legacy_node_test_support.h"
#include "place_job_support.h"

namespace kova::node_host {
namespace work_step_lane_test {

namespace w = kova::contracts::work;
namespace wl = kova::work_lane;
namespace cf = cortex_fixture;

// Every decision kind calibrated, so that the proposal check lets a
// delegation through.
cf::c::Quality consent_quality() {
  // Starts from the fixture's passing quality and overrides only what a decision kind needs to
  // count as calibrated. The six entries of each array stand side by side: 300 accepted with 300
  // correct means no wrong answer in any slot, and 250'000 ppm is a coverage of a quarter. Each
  // call builds an equal value, which lets a test put one into the bundle and read the digests for
  // the worker's script from another.
  cf::c::Quality q = cf::passing();
  q.calibration.enabled = {true, true, true, true, true, true};
  q.accepted = {300, 300, 300, 300, 300, 300};
  q.correct = {300, 300, 300, 300, 300, 300};
  q.coverage_ppm = {250'000, 250'000, 250'000, 250'000, 250'000, 250'000};
  return q;
}

// A bundle trained under the consent of the work item `work_id` given at
// `revision`.
std::string consent_lineage(const contracts::WorkId& work_id, std::uint64_t revision) {
  // The JSON is put together by hand, with the work named only by the digest of its id's text
  // form. The pair of digest and revision is what ties the bundle to one particular consent, so
  // `revision` has to be the work's revision right after consent was given, not the one it was
  // created with.
  return "{\"local_consent\":[{\"work_id_sha256\":\"" + cf::digest_of(work_id.to_string()) +
         "\",\"consent_revision\":" + std::to_string(revision) + "}],\"public_corpus_sha256\":[]}";
}

// Drives the node without a worker thread. Pressing an action queues a job on `jobs_`, and the
// test itself takes that job and runs it against `store_`, so each step has finished by the time
// the next line looks at the screen. Changes a test makes through `changed` go straight to the
// same store and leave the node's current screen as it was.
class WorkStepLane : public legacy_node_testing::LegacyNodeTest {
 protected:
  // The base fixture is set up first, then the store, then the node is opened; the place can be
  // looked up only once the node exists.
  void SetUp() override {
    LegacyNodeTest::SetUp();
    auto opened = store::testing::open_new_store((temp_.path() / "worker.sqlite3").string());
    ASSERT_TRUE(opened.has_value());
    store_.emplace(std::move(*opened));
    open();
    // The node hands places out by name under a common base type, so the cast comes back null both
    // when no such place exists and when it is of another type. The assertion below stops every
    // test early in either case.
    place_ = dynamic_cast<place_work::WorkPlace*>(node_->find_place(place_work::kPlaceName));
    ASSERT_NE(place_, nullptr);
  }

  // A change through the lane, confirmed: the item after it.
  w::Work changed(wl::WorkCommand command, std::optional<contracts::WorkId> work_id,
                  std::string text, bool consent,
                  std::optional<contracts::Uuid> project = std::nullopt) {
    // A controller of its own, built without a worker, makes the change beside the node. It has to
    // be the same one for both calls below: the first proposes, the second confirms.
    wl::Controller lane{std::nullopt};
    const std::atomic<bool> go_on{false};
    // This call changes nothing for good yet: it answers with the proposed change and a
    // confirmation that must be sent back. A text command and a consent command use the same
    // request; the fields the command does not need are passed empty or false.
    auto proposed =
        lane.execute(*store_,
                     wl::WorkRequest{wl::CommandRequest{.work_id = work_id,
                                                        .project_id = project,
                                                        .request_id = contracts::Uuid::new_v4(),
                                                        .command = command,
                                                        .text = std::move(text),
                                                        .consent = consent}},
                     go_on);
    // Any other answer than a proposed change makes `std::get` throw, which fails the test here
    // and not later with a stale work.
    const auto& change = std::get<wl::Changed>(proposed.v);
    const auto& confirmation = change.status.confirmation();
    EXPECT_TRUE(confirmation.has_value());
    // The confirmation repeats the work id, the confirmation id and the operation id from the
    // proposal's own answer, so it can only agree to that very change.
    auto done = lane.execute(*store_,
                             wl::WorkRequest{wl::ConfirmRequest{
                                 change.work.id, true, confirmation->descriptor.confirmation_id,
                                 change.status.operation_id()}},
                             go_on);
    // The work as it stands after the confirmation, with its new revision. Callers that go on with
    // the item must keep this value, since the one they passed in by id is now behind the store.
    return std::get<wl::Work>(done.v).work;
  }

  // Runs exactly one job. `try_recv` does not wait, so the job must already be queued, and an
  // action that queues two needs two calls. The assertion leaves only this function: `press` still
  // goes on to read the screen after a failure here. `brain_` is read at each run, so a test may
  // set it any time before the job.
  void run_on_worker() {
    auto job = jobs_->try_recv();
    ASSERT_TRUE(job);
    kova::node_host::legacy_node_testing::run_place_job(*job, *results_, *store_, temp_.path(), brain_);
  }

  // Presses the action of `view` named `verb` and runs the job it starts
  // (none when `job` is false).
  std::optional<wire::NodeView> press(const wire::NodeView& view, std::string_view verb,
                                      bool job = true) {
    // The first action with the verb wins, which matters on screens that offer the same verb more
    // than once.
    for (const auto& action : view.actions) {
      if (action.verb != verb) continue;
      // The view carries only an id; the action behind it is kept by the node's offers and is
      // taken from there. An id the node no longer knows fails the test and gives no view.
      auto taken = node_->screen_offers().take(action.id.value());
      EXPECT_TRUE(taken);
      if (!taken) return std::nullopt;
      const auto answered = node_->dispatch_session_action(*taken);
      // With `job` false the answer of the dispatch is not checked and no job is taken. Use it for
      // actions that the place answers at once, such as opening a form: running a worker for them
      // would fail on the empty queue.
      if (!job) return shown();
      EXPECT_TRUE(answered);
      run_on_worker();
      return shown();
    }
    ADD_FAILURE() << "no action " << verb;
    return std::nullopt;
  }

  // The screen of "Продолжить" on `work`.
  std::optional<wire::NodeView> continue_work(const w::Work& work) {
    // The item's screen is made from the `w::Work` passed in, with no job in between, so the
    // caller should pass the latest value it has.
    EXPECT_TRUE(node_->dispatch_session_action(
        session::action::Work{session::WorkAction{session::work_action::OpenWork{work}}}));
    // The action is looked up on the screen just shown, so the item has to be on screen before
    // "Продолжить" can be pressed. The press then runs the one job that asks for the step.
    const auto item = shown();
    if (!item) return std::nullopt;
    return press(*item, "Продолжить");
  }

  // The store that both the worker's jobs and the tests' direct changes use. It is optional only
  // because it is opened in `SetUp`.
  std::optional<store::SqliteStore> store_;
  // Points into `node_` and is not owned here.
  place_work::WorkPlace* place_ = nullptr;
  // The model state handed to every job. It stays null in tests that do not set it, and then there
  // is no brain to propose a step.
  std::shared_ptr<const brain_lane::BrainLaneState> brain_;
};

// Each case trains a bundle under a fresh work's consent and withdraws that consent at a different
// moment. The withdrawal goes directly to the store, so the node learns of it only by checking the
// stored consent again: once when the step is asked for and once more when the proposal is
// accepted.
TEST_F(WorkStepLane, TheWorkerIsAskedOnlyWhileEveryConsentItWasTrainedUnderStands) {
  struct Case {
    const char* name;
    bool withdraw_before_step;
    bool withdraw_before_accept;
    const char* step_line;    // what "Продолжить" shows
    const char* accept_line;  // what "Принять" shows; none: nothing is shown
  };
  // A null accept line is read only in the second row, where it means that no screen may appear.
  // The first row never gets that far, because its step brings no proposal. In the kept case the
  // line after "Принять" also says the model is unavailable; what sets it apart from the withdrawn
  // case is that a screen is shown at all.
  const Case cases[] = {
      {"consent withdrawn before the step", true, false, "Модель сейчас недоступна.", nullptr},
      {"consent withdrawn before the acceptance", false, true, "Предлагаю следующий шаг.", nullptr},
      {"consent kept", false, false, "Предлагаю следующий шаг.", "Модель сейчас недоступна."},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Creation and consent are two separate changes, and `work` is overwritten by the second. The
    // bundle below therefore records the revision of the consent itself; taking the revision of
    // the created work would name a consent that was never given.
    w::Work work = changed(wl::WorkCommand::Create, std::nullopt, "Подготовить отчёт", false);
    work = changed(wl::WorkCommand::TrainingConsent, work.id, {}, true);
    // The folder holds the bundle, the trust file and the temporary files of this case. It has to
    // live until the end of the loop body, because the worker set up below is still using its
    // paths at the acceptance.
    cf::CortexFolder folder{consent_quality(), consent_lineage(work.id, work.revision)};
    const cf::c::Quality quality = consent_quality();
    // The scripted worker's answers lie beside the trust file, under its name with ".replies"
    // added. It first reports itself ready with the same digests and calibration that the bundle
    // was built with, and later proposes delegating candidate 0. The script holds a single
    // proposal.
    cf::write_file(folder.trust.string() + ".replies",
                   "ready {\"kind\":\"ready\",\"modelDigest\":\"" + quality.model_digest +
                       "\",\"tokenizerDigest\":\"" + quality.tokenizer_digest +
                       "\",\"calibration\":" + json::to_json(quality.calibration) +
                       "}\necho\npropose " + quality.model_digest +
                       " {\"kind\":\"delegate\",\"candidate\":0}\n");
    // Replaces the worker of the previous case. The floors file lies in this case's own temporary
    // folder, so no state of an earlier bundle carries over.
    place_->use_worker(wl::WorkerSetup{cf::c::WorkerPaths{
        KOVA_WORK_CORTEX_WORKER, folder.folder, folder.trust, folder.temp.path() / "floors.json"}});
    // Done after the bundle was built, so its lineage still names the consent that is now gone.
    // The new value is kept in `work` so that the item opened next is the current one.
    if (test.withdraw_before_step)
      work = changed(wl::WorkCommand::TrainingConsent, work.id, {}, false);

    const auto step = continue_work(work);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->line.text, test.step_line);
    // Tests the line that was shown, not the one expected: if a proposal is missing, the mismatch
    // has been reported above and the case ends without looking for an action that is not there.
    if (step->line.text != "Предлагаю следующий шаг.") continue;
    // Candidate 0 is shown as a list entry with the text the work was created with.
    EXPECT_EQ(step->body, (types::Body{std::string("- Подготовить отчёт")}));

    // The returned work is dropped on purpose of the case: the proposal on screen stays the one
    // made under the old consent.
    if (test.withdraw_before_accept) changed(wl::WorkCommand::TrainingConsent, work.id, {}, false);
    const auto accepted = press(*step, "Принять");
    if (test.accept_line == nullptr) {
      // The message is evaluated only when the expectation fails, that is when `accepted` holds a
      // view, so reading through it is fine.
      EXPECT_FALSE(accepted) << accepted->line.text;
    } else {
      ASSERT_TRUE(accepted);
      EXPECT_EQ(accepted->line.text, test.accept_line);
    }
  }
}

// The model's answer to a work step: the tool call `tool` with `input`, as
// the fake llama-server streams it.
std::string brain_tool_delta(std::string_view tool, std::string_view input) {
  // The whole answer is written as one JSON string literal, quotes escaped, since the delta
  // carries text. For "navigate" with {"target":"settings"} the text inside the quotes is
  // {"schemaVersion":1,"tool":{"name":"navigate","input":{"target":"settings"}}}. `input` is
  // pasted in as it is and must be valid JSON already; the last two braces close the tool and the
  // envelope.
  std::string delta;
  json::JsonWriter(delta).string(R"({"schemaVersion":1,"tool":{"name":")" + std::string(tool) +
                                 R"(","input":)" + std::string(input) + "}}");
  return delta;
}

// The cases share one store and build on each other, so their order matters. The project selected
// by the third case was created by the first, and the risk of the fourth lands in it only because
// the third was accepted and brought it into focus.
TEST_F(WorkStepLane, TheBrainsProjectAndEventCommandsAreCarriedOutOnceAccepted) {
  lane_test_support::BrainBundle bundle;
  lane_test_support::Lane lane{bundle.data()};
  // The folder is set before `brain_` is built from `lane.lane` just below, so that the state the
  // jobs receive already knows its bundle. `bundle` and `lane` stay alive for the whole test, as
  // every case changes the bundle's answer.
  ASSERT_TRUE(lane.lane.set_bundle_dir(bundle.folder()));
  brain_ = std::make_shared<const brain_lane::BrainLaneState>(lane.lane);
  // With no cortex worker set, the step is asked of the brain.
  place_->use_worker(std::nullopt);

  // Two columns choose the path of a case. A null `body` expects a refusal with nothing to accept.
  // A null `done_line` expects the acceptance to lead to another place, and the tool then tells
  // the settings from the calendar.
  struct Case {
    const char* name;
    const char* tool;
    const char* input;
    const char* step_line;  // what "Продолжить" shows
    const char* body;       // the proposal's body; none: nothing to accept
    const char* done_line;  // what "Принять" shows; none: the screen of another place
  };
  const Case cases[] = {
      {"a new project", "create_project", R"({"name":"Ремонт кухни"})",
       "Модель предлагает создать проект.", "Ремонт кухни", "Сделал."},
      {"another new project", "create_project", R"({"name":"Дача"})",
       "Модель предлагает создать проект.", "Дача", "Сделал."},
      {"a project chosen by its name in any case", "select_project", R"({"name":"ремонт КУХНИ"})",
       "Модель предлагает выбрать проект.", "Ремонт кухни", "Сделал."},
      {"a risk of the project in focus", "create_project_record",
       R"({"kind":"risk","title":"Сроки"})",
       "Модель предлагает добавить запись в проект «Ремонт кухни».", "Риск: Сроки", "Сделал."},
      {"a project that is not there", "select_project", R"({"name":"Баня"})", "Проекта «Баня» нет.",
       nullptr, nullptr},
      {"an event, into the calendar's editor", "create_event",
       R"({"title":"Замер","start":"2031-03-04 10:00","end":"2031-03-04 11:00"})",
       "Модель предлагает добавить событие.", "Замер", nullptr},
      {"the settings opened", "navigate", R"({"target":"settings"})",
       "Модель предлагает открыть раздел.", "Настройки", nullptr},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Set before the step is asked, as the server answers with whatever is set at that moment. One
    // delta holds the whole tool call.
    bundle.set_deltas({brain_tool_delta(test.tool, test.input)});
    // Asked from a work item of the project in focus.
    const auto focus = store_->project_cockpit({});
    // Read again in each case, because accepted commands move the focus. In the first case there
    // is no project yet, and the work is created without one.
    ASSERT_TRUE(focus);
    const w::Work work = changed(wl::WorkCommand::Create, std::nullopt,
                                 std::string("Цель: ") + test.name, false, focus->selected_id);
    const auto step = continue_work(work);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->line.text, test.step_line);
    if (test.body == nullptr) {
      // A name that matches no project is reported on the step itself, and the empty action list
      // shows that there is no way to accept it.
      EXPECT_EQ(step->line.mark, wire::Mark::Failed);
      EXPECT_TRUE(step->actions.empty());
      continue;
    }
    EXPECT_EQ(step->kind, wire::NodeView::Kind::Decision);
    EXPECT_EQ(step->body, (types::Body{std::string(test.body)}));
    // `tool` is a plain C string, so it is wrapped to compare the text and not the pointers.
    if (test.done_line == nullptr && std::string_view(test.tool) == "navigate") {
      // Opening a section is done in the node itself and queues no job on the store's worker.
      const auto opened = press(*step, "Принять", false);
      ASSERT_TRUE(opened);
      EXPECT_EQ(opened->name, "Настройки");
      continue;
    }
    if (test.done_line == nullptr) {
      // The calendar's editor holds the event; it shows once its calendars
      // are read on the local-domains reader, which this node has none of.
      (void)press(*step, "Принять", false);
      // The event is not stored by the acceptance; it is only drafted, so the check looks into the
      // calendar's own scene instead of the store.
      const auto* calendar = dynamic_cast<place_calendar::CalendarPlace*>(
          node_->find_place(place_calendar::kPlaceName));
      ASSERT_NE(calendar, nullptr);
      EXPECT_TRUE(calendar->scene().editing());
      const auto drafted = calendar->scene().editor_event(host_effects::canonical_host_now());
      ASSERT_TRUE(drafted);
      EXPECT_EQ(drafted->title, "Замер");
      // Only the order of the two moments is checked. The model gave 10:00 and 11:00 without a
      // zone.
      EXPECT_LT(drafted->start, drafted->end);
      continue;
    }
    const auto done = press(*step, "Принять");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->line.text, test.done_line);
    EXPECT_EQ(done->line.mark, wire::Mark::Done);
  }
  // What each accepted command wrote.
  const auto cockpit = store_->project_cockpit({});
  ASSERT_TRUE(cockpit);
  // Two projects, from the two creating cases: selecting one, naming a missing one and opening a
  // section must add none.
  ASSERT_EQ(cockpit->projects.size(), 2U);
  const auto& items = cockpit->projects.items();
  const auto project = std::ranges::find_if(
      items, [](const auto& listed) { return listed.name.str() == "Ремонт кухни"; });
  ASSERT_NE(project, items.end());
  // "Дача" was created after "Ремонт кухни", so this also shows that the selection by a name in
  // another letter case took effect and lasted.
  EXPECT_EQ(cockpit->selected_id, project->project_id);
  const auto records = store_->project_records({std::nullopt, project->project_id, 100});
  ASSERT_TRUE(records);
  // The single record is the risk of the fourth case, stored under the focused project.
  ASSERT_EQ(records->records.items().size(), 1U);
  EXPECT_EQ(records->records.items().front().title.str(), "Сроки");
  EXPECT_EQ(records->records.items().front().kind, contracts::projects::ProjectRecordKind::Risk);
}

// A day task of `title`, due at `due` (none: no due moment), in the store.
void add_task(store::SqliteStore& store, std::string title, std::optional<std::string> due) {
  // One reading of the clock serves both the day and the moment of submission, so that the two
  // cannot fall on different days around midnight UTC.
  const contracts::Timestamp now = host_effects::canonical_host_now();
  const auto made = workspace::operation_of(workspace::read_context_source(
      store, workspace::source::TaskFromItem{
                 CreateTaskRequest{.intent_id = contracts::Uuid::new_v4().to_string(),
                                   .title = std::move(title),
                                   .day_id = contracts::format_date(now.utc_date()),
                                   .submitted_at = contracts::format_timestamp(
                                       now.truncated_to_millis(), contracts::TimestampForm::Millis),
                                   .due_at = std::move(due),
                                   .project_id = std::nullopt,
                                   .recurrence = std::nullopt}}));
  // Two layers are checked: first that the operation gave a result at all, then that the result is
  // a success. A failed assertion leaves only this helper, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(made.status) << made.status.error().code();
  ASSERT_TRUE(workspace::succeeded(made)) << made.status->v.index();
}

// The cases run in order over the same two tasks. "Купить хлеб" goes from open to completed, is
// refused a second completion, and is opened again; "Позвонить маме" has its due moved from 1
// March 12:00 to 4 March 10:00 and then removed. Leaving out or moving a case changes what the
// next one finds.
TEST_F(WorkStepLane, TheBrainsTaskCommandsChangeTheTaskItNamesOnceAccepted) {
  lane_test_support::BrainBundle bundle;
  lane_test_support::Lane lane{bundle.data()};
  ASSERT_TRUE(lane.lane.set_bundle_dir(bundle.folder()));
  brain_ = std::make_shared<const brain_lane::BrainLaneState>(lane.lane);
  place_->use_worker(std::nullopt);
  ASSERT_NO_FATAL_FAILURE(add_task(*store_, "Купить хлеб", std::nullopt));
  ASSERT_NO_FATAL_FAILURE(add_task(*store_, "Позвонить маме", "2031-03-01T12:00:00.000Z"));

  using State = contracts::day::TaskState;
  // `task`, `state` and `due` are read only after an acceptance. In rows with a null `body` they
  // are mere fillers, so the `State::Open` there asserts nothing.
  struct Case {
    const char* name;
    const char* tool;
    const char* input;
    const char* step_line;  // what "Продолжить" shows
    const char* body;       // the proposal's body; none: nothing to accept
    const char* task;       // the task read back after "Принять"
    State state;
    const char* due;  // its due moment after; none: no due
  };
  // Names are matched without regard to letter case, while the proposal shows the title as stored:
  // "купить ХЛЕБ" comes back as "Купить хлеб". A due such as "2031-03-04 10:00" carries no zone
  // and is expected back as the same clock time in UTC, 2031-03-04T10:00:00.000Z.
  const Case cases[] = {
      {"a task closed by its name in any case", "complete_task",
       R"({"title":"купить ХЛЕБ","state":"completed"})",
       "Модель предлагает отметить задачу выполненной.", "Купить хлеб", "Купить хлеб",
       State::Completed, nullptr},
      {"the same task closed again", "complete_task",
       R"({"title":"Купить хлеб","state":"completed"})", "Задача «Купить хлеб» уже выполнена.",
       nullptr, nullptr, State::Open, nullptr},
      {"the task back at work", "complete_task", R"({"title":"Купить хлеб","state":"open"})",
       "Модель предлагает вернуть задачу в работу.", "Купить хлеб", "Купить хлеб", State::Open,
       nullptr},
      {"a due moved", "set_task_due", R"({"title":"Позвонить маме","due":"2031-03-04 10:00"})",
       "Модель предлагает перенести срок задачи.", "Позвонить маме — до 04.03 10:00",
       "Позвонить маме", State::Open, "2031-03-04T10:00:00.000Z"},
      {"a due removed", "set_task_due", R"({"title":"Позвонить маме","due":null})",
       "Модель предлагает снять срок задачи.", "Позвонить маме", "Позвонить маме", State::Open,
       nullptr},
      {"a task that is not there", "complete_task", R"({"title":"Баня","state":"completed"})",
       "Задачи «Баня» нет.", nullptr, nullptr, State::Open, nullptr},
      {"no task named", "set_task_due", R"({"title":null,"due":null})", "Модель не назвала задачу.",
       nullptr, nullptr, State::Open, nullptr},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    bundle.set_deltas({brain_tool_delta(test.tool, test.input)});
    const w::Work work =
        changed(wl::WorkCommand::Create, std::nullopt, std::string("Цель: ") + test.name, false);
    const auto step = continue_work(work);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->line.text, test.step_line);
    if (test.body == nullptr) {
      EXPECT_EQ(step->line.mark, wire::Mark::Failed);
      EXPECT_TRUE(step->actions.empty());
      continue;
    }
    EXPECT_EQ(step->kind, wire::NodeView::Kind::Decision);
    EXPECT_EQ(step->body, (types::Body{std::string(test.body)}));
    const auto done = press(*step, "Принять");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->line.text, "Сделал.");
    EXPECT_EQ(done->line.mark, wire::Mark::Done);
    // Read afresh from the store after each acceptance. The listing has to include completed tasks
    // too, as the first case looks for its task there.
    const auto tasks = read_tasks(*store_);
    ASSERT_TRUE(tasks);
    const auto task = std::ranges::find_if(
        *tasks, [&](const auto& listed) { return listed.title.str() == test.task; });
    ASSERT_NE(task, tasks->end());
    EXPECT_EQ(task->state, test.state);
    if (test.due == nullptr) {
      EXPECT_FALSE(task->due_at);
    } else {
      ASSERT_TRUE(task->due_at);
      EXPECT_EQ(contracts::format_timestamp(*task->due_at, contracts::TimestampForm::Millis),
                test.due);
    }
  }
  // Nothing but the changes accepted: the two tasks, once each.
  const auto tasks = read_tasks(*store_);
  ASSERT_TRUE(tasks);
  // Refused commands and repeated changes must neither add a task nor leave a second copy of one.
  EXPECT_EQ(tasks->size(), 2U);
}

// Each case is checked in two ways: the planned command is translated directly and compared with
// the action or phrase the section should receive, and the same tool call goes through a real step
// and is accepted. The first check covers also the sections whose screen cannot be shown in this
// node.
TEST_F(WorkStepLane, TheSectionsTheBrainNamesOpenAndItsRecallLooksThroughTheMemories) {
  lane_test_support::BrainBundle bundle;
  lane_test_support::Lane lane{bundle.data()};
  ASSERT_TRUE(lane.lane.set_bundle_dir(bundle.folder()));
  brain_ = std::make_shared<const brain_lane::BrainLaneState>(lane.lane);
  place_->use_worker(std::nullopt);

  namespace sa = session::action;
  struct Case {
    const char* name;
    const char* tool;
    const char* input;
    const char* step_line;         // what "Продолжить" shows
    const char* body;              // the proposal's body
    // Written out by hand and not parsed from `input`, so the two columns of a row must be kept in
    // agreement.
    core::PlannedCommand planned;  // the tool call as the brain's command
    // What the section's place is handed: the action its own screens offer,
    // or the phrase it takes.
    std::variant<session::SessionAction, intake::Understood> opens;
    // The screen "Принять" shows: its name (none: a screen without one) and
    // line; none when it is read on a worker this node lacks (the
    // local-domains reader, the code worker).
    std::optional<std::pair<const char*, const char*>> screen;
  };
  // `data()` can serve as a C string in the rows below because the view covers a whole string
  // literal.
  const std::string_view open_line = "Модель предлагает открыть раздел.";
  // "the files" is the only row that hands over a phrase; the others hand over an action. Both
  // recalls, from the memory and from the notes, end in the same `RecallMemory` action and differ
  // only in the line of the step.
  const Case cases[] = {
      {"the conversation", "navigate", R"({"target":"layout"})", open_line.data(), "Разговор",
       core::PlannedCommand{core::PlannedCommand::Navigate{core::NavigateTarget::Layout}},
       sa::Home{wire::Place::Talk}, std::pair{"", "Я здесь. Готов помочь."}},
      {"the day", "navigate", R"({"target":"calendar"})", open_line.data(), "День",
       core::PlannedCommand{core::PlannedCommand::Navigate{core::NavigateTarget::Calendar}},
       sa::Home{wire::Place::Day}, std::nullopt},
      {"the notes", "navigate", R"({"target":"knowledge"})", open_line.data(), "Заметки",
       core::PlannedCommand{core::PlannedCommand::Navigate{core::NavigateTarget::Knowledge}},
       sa::Desk{session::desk_action::ReadNotes{}}, std::nullopt},
      {"a meeting", "navigate", R"({"target":"connection"})", open_line.data(), "Встреча",
       core::PlannedCommand{core::PlannedCommand::Navigate{core::NavigateTarget::Connection}},
       sa::Meeting{meetings::MeetingAction{meetings::MeetingAction::NewMeeting{}}},
       std::pair{"Встреча", "Укажите тему и участников встречи."}},
      {"the coding agents", "navigate", R"({"target":"agents"})", open_line.data(), "Код",
       core::PlannedCommand{core::PlannedCommand::Navigate{core::NavigateTarget::Agents}},
       sa::Code{session::CodeAction{session::code_action::ShowTasks{}}}, std::nullopt},
      {"the mail", "navigate", R"({"target":"mail"})", open_line.data(), "Почта",
       core::PlannedCommand{core::PlannedCommand::Navigate{core::NavigateTarget::Mail}},
       sa::Home{wire::Place::Mail},
       std::pair{"Подключите почту",
                 "Чтение папок и писем разрешается на 5 минут. Пароль храню только в памяти."}},
      {"the files", "navigate", R"({"target":"files"})", open_line.data(), "Файлы",
       core::PlannedCommand{core::PlannedCommand::Navigate{core::NavigateTarget::Files}},
       intake::Understood{.v = intake::Understood::Screen{.code = core::Section::Files}},
       std::pair{"Найти файлы", "Что найти в разрешённых папках?"}},
      {"what was done", "navigate", R"({"target":"history"})", open_line.data(), "Что делал Кова",
       core::PlannedCommand{core::PlannedCommand::Navigate{core::NavigateTarget::History}},
       sa::Desk{session::desk_action::ReadHistory{}}, std::nullopt},
      {"a recall in the memory", "recall", R"({"source":"memory","query":"пароль от wifi"})",
       "Модель предлагает поискать в памяти.", "пароль от wifi",
       core::PlannedCommand{
           core::PlannedCommand::Recall{core::RecallSource::Memory, "пароль от wifi"}},
       sa::Desk{session::desk_action::RecallMemory{"пароль от wifi"}}, std::nullopt},
      {"a recall in the notes", "recall", R"({"source":"knowledge","query":"рецепт"})",
       "Модель предлагает поискать в заметках.", "рецепт",
       core::PlannedCommand{core::PlannedCommand::Recall{core::RecallSource::Knowledge, "рецепт"}},
       sa::Desk{session::desk_action::RecallMemory{"рецепт"}}, std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    bundle.set_deltas({brain_tool_delta(test.tool, test.input)});
    const w::Work work =
        changed(wl::WorkCommand::Create, std::nullopt, std::string("Цель: ") + test.name, false);
    const auto step = continue_work(work);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->line.text, test.step_line);
    EXPECT_EQ(step->kind, wire::NodeView::Kind::Decision);
    EXPECT_EQ(step->body, (types::Body{std::string(test.body)}));
    // The action the section's place is handed: the one its own screens
    // offer (the brain's command, as the step made it).
    const auto made = place_work::brain_command::of(test.planned, contracts::Uuid::new_v4(), {});
    ASSERT_TRUE(made);
    // Exactly one of the two pointers is set, and the expectations below demand that the other
    // side be empty. For "the files" `opens` must hold nothing and `phrase` the Files screen; for
    // "the mail" it is the other way round.
    const auto* action = std::get_if<session::SessionAction>(&test.opens);
    const auto* phrase = std::get_if<intake::Understood>(&test.opens);
    EXPECT_EQ(made->opens, action != nullptr ? std::optional(*action) : std::nullopt);
    EXPECT_EQ(made->phrase, phrase != nullptr ? std::optional(*phrase) : std::nullopt);
    // Pressed in every case, so the offer behind "Принять" is checked even where no screen is
    // expected and the result goes unread.
    const auto opened = press(*step, "Принять", false);
    if (!test.screen) continue;
    ASSERT_TRUE(opened);
    // The conversation's view has no name, which the row states as an empty string.
    EXPECT_EQ(opened->name.value_or(""), test.screen->first);
    EXPECT_EQ(opened->line.text, test.screen->second);
  }
}

// The work screen's own commands through the real lane on a real store:
// each change asked on the item's screen is proposed, confirmed and shown
// with its effect on the stored work.
TEST_F(WorkStepLane, EachChangeAskedOnTheWorkScreenIsMadeOnceConfirmed) {
  // The only work in this store, which the comparison with the place's whole list at the end of
  // each case relies on.
  const w::Work work = changed(wl::WorkCommand::Create, std::nullopt, "Переезд", false);
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Work{session::WorkAction{session::work_action::OpenWork{work}}}));
  auto item = shown();
  ASSERT_TRUE(item);

  // The rows are steps of one story: each is pressed on the screen the previous one left. Consent
  // is given a second time before "Очистить историю", since otherwise the check that clearing
  // withdraws it would hold already.
  const struct Case {
    const char* verb;
    const char* text;  // none: the change takes no text
    const char* form_line;
    const char* send_verb;
    const char* line;  // of the work after the change
    bool (*holds)(const w::Work&);
  } cases[] = {
      {"Добавить ограничение", " без долгов ", "Какое ограничение добавить?", "Добавить",
       "Работа идёт.",
       [](const w::Work& got) {
         // The text was typed with spaces around it and is stored without them.
         return got.goal.constraints.size() == 1 && got.goal.constraints[0].str() == "без долгов";
       }},
      {"Добавить критерий", "Ключи сданы", "Какой критерий добавить?", "Добавить", "Работа идёт.",
       [](const w::Work& got) {
         // The work was created with one criterion, number 0, so the added one is the second and
         // has the id 1.
         return got.goal.criteria.size() == 2 && got.goal.criteria[1].id == 1 &&
                got.goal.criteria[1].description.str() == "Ключи сданы";
       }},
      {"Оценить критерий", "Договор подписан", "Чем подтверждается критерий?", "Оценить",
       "Работа ждёт проверки.",
       [](const w::Work& got) {
         // One of two criteria is assessed, so the work waits for the rest and is not finished
         // yet.
         return got.assessments.size() == 1 && got.assessments[0].criterion_id == 0;
       }},
      {"Оценить критерий", "Ключи у хозяина", "Чем подтверждается критерий?", "Оценить",
       "Работа завершена.",
       [](const w::Work& got) {
         // The same verb now leads to criterion 1, as criterion 0 no longer needs an assessment.
         // With both assessed the work is finished.
         return got.assessments.size() == 2 && got.assessments[1].criterion_id == 1;
       }},
      {"Разрешить обучение", nullptr, nullptr, nullptr, "Работа завершена.",
       [](const w::Work& got) { return got.training_consent; }},
      {"Запретить обучение", nullptr, nullptr, nullptr, "Работа завершена.",
       [](const w::Work& got) { return !got.training_consent; }},
      {"Разрешить обучение", nullptr, nullptr, nullptr, "Работа завершена.",
       [](const w::Work& got) { return got.training_consent; }},
      {"Очистить историю", nullptr, nullptr, nullptr, "Работа завершена.",
       [](const w::Work& got) { return !got.training_consent; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb);
    std::optional<wire::NodeView> decision;
    // A change with a text takes a form first. Opening the form and sending it blank are answered
    // by the place without a job; only the filled form queues one.
    if (c.text != nullptr) {
      auto form = press(*item, c.verb, false);
      ASSERT_TRUE(form);
      EXPECT_EQ(form->line.text, c.form_line);
      ASSERT_TRUE(form->body);
      const auto& fields = std::get<std::vector<types::Field>>(form->body->v);
      ASSERT_EQ(fields.size(), 1U);
      // A blank text is asked for again.
      form = press(*form, c.send_verb, false);
      ASSERT_TRUE(form);
      EXPECT_EQ(form->line.text, "Нужен текст до 16384 байт.");
      EXPECT_TRUE(place_->fill(fields[0].id.value(), c.text));
      decision = press(*form, c.send_verb);
    } else {
      // Without a text the first press already asks the lane, so the decision comes after one job.
      decision = press(*item, c.verb);
    }
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->kind, wire::NodeView::Kind::Decision);
    EXPECT_EQ(decision->line.text, "Внесу это изменение в работу.");
    // The second job of the change. As in `changed`, the lane first proposes and writes the change
    // only on the confirmation.
    item = press(*decision, "Подтвердить");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->line, (wire::Line{c.line, wire::Mark::Done}));
    auto stored = store_->read_work(work.id);
    // The read may fail, and it may find no such work; both are ruled out before the double
    // dereference.
    ASSERT_TRUE(stored && *stored);
    EXPECT_TRUE(c.holds(**stored));
    // The place's own list has to hold the changed work too, not just the screen, or later screens
    // would be made from an old revision.
    EXPECT_EQ(place_->works(), std::vector{**stored});
  }
  // Every criterion assessed: none is left to assess.
  EXPECT_FALSE(std::ranges::any_of(
      item->actions, [](const wire::Action& a) { return a.verb == "Оценить критерий"; }));
}

// A work found by its goal, in any letter case, is opened and its project
// brought into focus; a goal of several works or of none lists them; a
// correction of a proposal is recorded before the step is asked again.
TEST_F(WorkStepLane, AWorkIsFoundByItsGoalItsProjectFocusedAndAProposalCorrected) {
  namespace p = kova::contracts::projects;
  // Creates a project by an intent sent straight to the store and returns its id, found by name.
  // The rest of the test relies on the project made last being the one in focus.
  const auto new_project = [&](std::string name) {
    auto before = store_->project_cockpit({});
    EXPECT_TRUE(before.has_value());
    // The intent names the version of the cockpit it was made against, so the version is read anew
    // for each project.
    p::Intent intent{p::CreateProjectIntent{contracts::Uuid::new_v4(), before ? before->version : 0,
                                            *p::ProjectName::try_new(name)}};
    const auto context = host_effects::planning_context(
        intent.intent_id(), host_effects::canonical_host_now(), host_effects::NoBinding{});
    EXPECT_TRUE(dispatch_intent(*store_, contracts::Intent{intent}, context,
                                contracts::ContractDomain::Projects)
                    .has_value());
    const auto cockpit = store_->project_cockpit({});
    EXPECT_TRUE(cockpit.has_value());
    for (const auto& project : cockpit->projects.items()) {
      if (project.name.str() == name) return project.project_id;
    }
    ADD_FAILURE() << "no project " << name;
    return contracts::Uuid{};
  };
  const contracts::Uuid kitchen = new_project("Кухня");
  const w::Work repair =
      changed(wl::WorkCommand::Create, std::nullopt, "Ремонт кухни", false, kitchen);
  // Two goals that differ only in letter case, so that one search matches both.
  changed(wl::WorkCommand::Create, std::nullopt, "Переезд", false);
  changed(wl::WorkCommand::Create, std::nullopt, "ПЕРЕЕЗД", false);
  // Moves the focus away from "Кухня", so that opening the repair later has a project to select.
  new_project("Дом");

  // Spaces around the goal and its letter case do not count: " переезд " finds both works of that
  // name. Zero rows mean an empty list in the second case, while in the third the column is not
  // read, as a single match is opened at once.
  const struct Case {
    const char* goal;
    std::size_t rows;  // a list of this many rows; none for an opened work
    const char* opened;
  } cases[] = {
      {" переезд ", 2, nullptr},
      {"Чужая цель", 0, nullptr},
      {"ремонт КУХНИ", 0, "Ремонт кухни"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.goal);
    // The list is opened anew for each search, which queues a job that has to be run before there
    // is a screen.
    ASSERT_TRUE(place_->open(session::PaletteEntry{}));
    run_on_worker();
    auto list = shown();
    ASSERT_TRUE(list);
    // All three works are listed here, whatever the previous search found.
    ASSERT_EQ(list->rows.size(), 3U);
    auto form = press(*list, "Найти по цели", false);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->line.text, "Какая цель у работы?");
    ASSERT_TRUE(form->body);
    EXPECT_TRUE(
        place_->fill(std::get<std::vector<types::Field>>(form->body->v)[0].id.value(), c.goal));
    const auto found = press(*form, "Найти");
    ASSERT_TRUE(found);
    if (c.opened == nullptr) {
      EXPECT_EQ(found->kind, wire::NodeView::Kind::List);
      EXPECT_EQ(found->rows.size(), c.rows);
      continue;
    }
    EXPECT_EQ(found->kind, wire::NodeView::Kind::Object);
    EXPECT_EQ(found->name, std::optional<std::string>(c.opened));
    // Its project had to be selected.
    EXPECT_EQ(found->line, (wire::Line{"Работа идёт.", wire::Mark::Done}));
    // Finding the work changed the stored focus as well, from "Дом" back to "Кухня".
    EXPECT_EQ(store_->project_cockpit({})->selected_id, std::optional{kitchen});
  }

  // "Выбрать проект" with the project already in focus shows the work as it is.
  new_project("Сад");
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Work{session::WorkAction{session::work_action::OpenWork{repair}}}));
  auto item = shown();
  ASSERT_TRUE(item);
  // Opening the item by the action above left the focus on "Сад", so this press has a change to
  // make and its line is marked Done.
  auto focused = press(*item, "Выбрать проект");
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->line, (wire::Line{"Работа идёт.", wire::Mark::Done}));
  EXPECT_EQ(store_->project_cockpit({})->selected_id, std::optional{kitchen});
  focused = press(*focused, "Выбрать проект");
  ASSERT_TRUE(focused);
  // The same text as before but no mark: nothing was changed this time.
  EXPECT_EQ(focused->line, (wire::Line{"Работа идёт.", wire::Mark::None}));

  // A correction of the proposal on screen is recorded as the work's
  // event; with no worker the next step is not to be had.
  place_->use_worker(std::nullopt);
  // The proposal is handed to the place directly, so no model is needed to get one on screen.
  ASSERT_TRUE(place_->show_step_outcome(
      {wl::Proposed{repair,
                    contracts::cortex::Decision{contracts::cortex::Decision::Wait{}},
                    {"Выбрать плитку"},
                    contracts::Uuid::new_v4()}}));
  auto proposal = shown();
  ASSERT_TRUE(proposal);
  auto form = press(*proposal, "Поправить", false);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->line.text, "Что поправить в предложении?");
  EXPECT_TRUE(place_->fill(std::get<std::vector<types::Field>>(form->body->v)[0].id.value(),
                           "Сначала стены"));
  // One job both records the correction and asks for the next step.
  const auto step = press(*form, "Поправить");
  ASSERT_TRUE(step);
  // Neither a worker nor a brain is set in this test, so the step fails; the event read below
  // shows that the correction is kept all the same.
  EXPECT_EQ(step->line, (wire::Line{"Модель сейчас недоступна.", wire::Mark::Failed}));
  // Read from the stored events of the work, since the screen tells nothing of the correction once
  // the step has failed.
  const auto events = store_->with_connection([&](sql::Connection& db) {
    return *work_storage::memory::read_work_events(db, repair.id, 0, 128);
  });
  EXPECT_TRUE(std::ranges::any_of(events, [](const w::Event& e) {
    const auto* correction = std::get_if<w::EventKind::Correction>(&e.event.v);
    return correction != nullptr;
  }));
}

}  // namespace work_step_lane_test
}  // namespace kova::node_host
