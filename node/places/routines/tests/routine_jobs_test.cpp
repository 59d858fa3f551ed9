// The routine jobs of the scene-host worker on a real store file: a run
// started from a routine, refused when the routine changed since it was
// shown, a run's waiting operation decided through the engine, a run
// stopped, and saves and archives, each answered with the routines and
// recent runs read afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kova/brain_lane/lane_state.h"
#include "kova/contracts/day.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/web.h"
#include "kova/engine/engine.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/system_runtime.h"
#include "kova/place_routines/routine_store.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"
#include "kova/workflows/runs.h"

namespace routine_jobs_test {

using namespace kova;
using namespace kova::node_host;
using namespace kova::place_routines;
namespace c = kova::contracts;
namespace wf = kova::contracts::workflow;
using routines::RoutineStep;

const std::string kSubmitted = "2026-03-01T09:00:00.000Z";
// No such program exists: a step that ran anyway would start nothing.
const std::string kApplication = "KovaNoSuchApplication";

class RoutineJobsTest : public ::testing::Test {
 protected:
  RoutineJobsTest() : store_(*store::testing::open_new_store(dir_.file("kova.sqlite3"))) {}

  routine_jobs::Done job(routine_jobs::Request request) {
    return routine_store::run_job(store_, dir_.path(), request, SystemRuntime::system_now());
  }
  routines::SavedRoutine saved(std::string name) {
    auto done = job({routine_jobs::Save{{.expected_revision = std::nullopt,
                                         .name = std::move(name),
                                         .steps = {RoutineStep{RoutineStep::App{kApplication}}},
                                         .submitted_at = kSubmitted,
                                         .routine_id = std::nullopt,
                                         .intent_id = c::Uuid::new_v4()}}});
    EXPECT_EQ(done.error, std::nullopt);
    EXPECT_TRUE(done.read && !done.read->routines.empty());
    return done.read ? done.read->routines.front() : routines::SavedRoutine{};
  }
  // A run parked at the confirmation of its one operation (quitting an
  // application), advanced by a Continue job.
  c::Uuid parked_run() {
    const c::Uuid run_id = c::Uuid::new_v4();
    auto definition = wf::WorkflowDefinition::try_new(
        c::Uuid::new_v4(), wf::kWorkflowDefinitionVersion,
        {wf::WorkflowStepDefinition{wf::WorkflowStepDefinition::Operation{
            c::Intent{c::machine::Intent{c::machine::QuitApplicationIntent{
                c::Uuid::new_v4(), *c::machine::ApplicationName::try_new(kApplication)}}}}}});
    EXPECT_TRUE(definition);
    EXPECT_TRUE(workflows::create_run::create_run(store_, run_id, *definition,
                                                  SystemRuntime::system_now()));
    EXPECT_EQ(job({routine_jobs::Continue{run_id}}).error, std::nullopt);
    return run_id;
  }
  static const session::RoutineRun* find(const routine_jobs::Done& done, const c::Uuid& run) {
    if (!done.read) return nullptr;
    for (const session::RoutineRun& read : done.read->runs) {
      if (read.run_id == run.to_string()) return &read;
    }
    return nullptr;
  }

  testkit::TempDir dir_;
  store::SqliteStore store_;
};

TEST(RoutineWorkflowSteps, EachStepIsOneOperationNamedByItsPosition) {
  const c::Uuid ns = c::Uuid::new_v4();
  const std::vector<RoutineStep> steps{{RoutineStep::App{"Telegram"}},
                                       {RoutineStep::Link{"https://example.org/"}},
                                       {RoutineStep::Volume{100}}};
  auto made = routine_store::workflow_steps(steps, ns);
  ASSERT_TRUE(made);
  ASSERT_EQ(made->size(), 3U);
  const char one = 1;
  const auto& second = std::get<wf::WorkflowStepDefinition::Operation>((*made)[1].value);
  EXPECT_EQ(second.intent.intent_id(), c::Uuid::new_v5(ns, std::string_view(&one, 1)));
  EXPECT_NE(second.intent.as<c::web::Intent>(), nullptr);
  // The same steps under the same namespace are the same intents.
  EXPECT_EQ(routine_store::workflow_steps(steps, ns), made);
  for (const RoutineStep& bad :
       {RoutineStep{RoutineStep::Volume{101}}, RoutineStep{RoutineStep::App{"a/b"}},
        RoutineStep{RoutineStep::Link{"ftp://example.org/"}}}) {
    const std::vector<RoutineStep> with_bad{steps[0], bad};
    EXPECT_EQ(routine_store::workflow_steps(with_bad, ns), std::unexpected(JobError::Refused));
  }
}

TEST(RoutineStepLabels, EachOperationIsLabelledByWhatItDoes) {
  namespace cd = c::day;
  namespace km = c::knowledge_memory;
  const c::Uuid id = c::Uuid::new_v4();
  const struct {
    c::Intent intent;
    std::string label;
  } cases[] = {
      {c::Intent{cd::Intent{cd::CreateTaskIntent{id, *cd::TaskTitle::try_new("Купить хлеб"),
                                                 std::nullopt, std::nullopt, std::nullopt}}},
       "Создать задачу: Купить хлеб"},
      {c::Intent{c::web::Intent{c::web::OpenWebLinkIntent{
           .intent_id = id, .link = *c::web_context::WebLink::try_new("https://ya.ru/")}}},
       "Передать ссылку браузеру: https://ya.ru/"},
      {c::Intent{c::machine::Intent{c::machine::OpenApplicationIntent{
           .intent_id = id, .application = *c::machine::ApplicationName::try_new("Telegram")}}},
       "Открыть приложение: Telegram"},
      {c::Intent{c::machine::Intent{c::machine::SetVolumeIntent{
           .intent_id = id, .level = *c::machine::VolumeLevel::try_new(40)}}},
       "Громкость: 40%"},
      {c::Intent{km::Intent{km::CreateNoteIntent{.intent_id = id,
                                                 .title = *km::NoteTitle::try_new("Итоги"),
                                                 .body = *km::MemoryText::try_new("Всё сделано")}}},
       "Сохранить заметку: Итоги\n\nВсё сделано"},
  };
  for (const auto& one : cases) EXPECT_EQ(routine_store::step_label(one.intent), one.label);
  // Any other operation is its JSON, two spaces to a level.
  const c::Intent quit{c::machine::Intent{c::machine::QuitApplicationIntent{
      .intent_id = id, .application = *c::machine::ApplicationName::try_new("Telegram")}}};
  const std::string other = routine_store::step_label(quit);
  EXPECT_TRUE(other.starts_with("{\n  \"")) << other;
  EXPECT_NE(other.find("Telegram"), std::string::npos);
}

TEST(RoutineDefinitions, SixteenStepsMakeOneDefinitionPerRoutineAndSeventeenNone) {
  const c::Uuid routine = c::Uuid::new_v4();
  const std::vector<RoutineStep> sixteen(16, RoutineStep{RoutineStep::Volume{40}});
  const auto first = routine_store::routine_definition(sixteen, routine, c::Uuid::new_v4());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->steps().size(), 16U);
  EXPECT_EQ(first->definition_id(), c::Uuid::new_v5(routine, "routine-definition"));
  const auto second = routine_store::routine_definition(sixteen, routine, c::Uuid::new_v4());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->definition_id(), first->definition_id()) << "the same routine, run again";
  const std::vector<RoutineStep> seventeen(17, RoutineStep{RoutineStep::Volume{40}});
  EXPECT_EQ(routine_store::routine_definition(seventeen, routine, c::Uuid::new_v4()),
            std::unexpected(JobError::Refused));
  EXPECT_EQ(routine_store::routine_definition({}, routine, c::Uuid::new_v4()),
            std::unexpected(JobError::Refused));
}

TEST_F(RoutineJobsTest, ARoutineRunsOnceAsANewRunOfItsSteps) {
  const routines::SavedRoutine routine = saved("Утро");
  const c::Uuid run_id = c::Uuid::new_v4();
  const auto started = job({routine_jobs::Run{routine, run_id}});
  EXPECT_EQ(started.error, std::nullopt);
  const session::RoutineRun* run = find(started, run_id);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->step_labels, std::vector<std::string>{"Открыть приложение: " + kApplication});
  // Advanced once: its one step has run (the application does not exist).
  EXPECT_TRUE(wf::is_terminal(static_cast<wf::WorkflowRunState>(run->state)));
  EXPECT_EQ(run->step_operations,
            (std::vector<std::optional<session::StepOperation>>{session::StepOperation::Failed}));
  // The same run id again starts nothing new.
  EXPECT_TRUE(job({routine_jobs::Run{routine, run_id}}).error.has_value());
  EXPECT_EQ(job({routine_jobs::Read{}}).read->runs.size(), 1U);
}

TEST_F(RoutineJobsTest, AnOperationAwaitingConfirmationIsDecidedThroughTheEngine) {
  const c::Uuid run_id = parked_run();
  const auto read = job({routine_jobs::Read{}});
  const session::RoutineRun* run = find(read, run_id);
  ASSERT_NE(run, nullptr);
  ASSERT_EQ(run->state, static_cast<std::uint8_t>(wf::WorkflowRunState::WaitingUser));
  ASSERT_TRUE(run->confirmation.has_value());
  ASSERT_EQ(run->step_operations.size(), run->step_labels.size());
  EXPECT_TRUE(std::ranges::count(run->step_operations,
                                 std::optional(session::StepOperation::AwaitingConfirmation)) == 1);
  const session::RunConfirmation confirmation = *run->confirmation;

  // An answer for another operation touches nothing.
  session::RunConfirmation other = confirmation;
  other.operation_id = c::Uuid::new_v4();
  EXPECT_EQ(job({routine_jobs::Decide{run_id, other, false}}).error, JobError::Refused);
  const auto untouched = job({routine_jobs::Read{}});
  ASSERT_NE(find(untouched, run_id), nullptr);
  EXPECT_EQ(find(untouched, run_id)->confirmation, confirmation);

  const auto declined = job({routine_jobs::Decide{run_id, confirmation, false}});
  EXPECT_EQ(declined.error, std::nullopt);
  const session::RoutineRun* after = find(declined, run_id);
  ASSERT_NE(after, nullptr);
  EXPECT_TRUE(wf::is_terminal(static_cast<wf::WorkflowRunState>(after->state)));
  EXPECT_NE(after->state, static_cast<std::uint8_t>(wf::WorkflowRunState::Completed));
  EXPECT_EQ(after->confirmation, std::nullopt);
  // Decided already: the same answer again finds nothing waiting.
  EXPECT_EQ(job({routine_jobs::Decide{run_id, confirmation, true}}).error, JobError::Refused);
}

// A run still waits at an operation that was answered elsewhere (through
// the engine, its run not advanced since): neither answer reaches the engine
// again.
TEST_F(RoutineJobsTest, AnOperationAnsweredElsewhereIsNotAnsweredAgain) {
  for (const bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "confirm" : "decline");
    const c::Uuid run_id = parked_run();
    const auto read = job({routine_jobs::Read{}});
    const session::RoutineRun* run = find(read, run_id);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(run->confirmation.has_value());
    const session::RunConfirmation confirmation = *run->confirmation;
    node_host::with_host_engine(store_, [&](const engine::OperationEngine& engine) {
      ASSERT_TRUE(engine.handle_confirmation(c::ConfirmationIntent{
          c::CancelIntent{confirmation.confirmation_id, confirmation.operation_id}}));
    });

    EXPECT_EQ(job({routine_jobs::Decide{run_id, confirmation, confirm}}).error, JobError::Refused);
    const auto again = job({routine_jobs::Read{}});
    const session::RoutineRun* after = find(again, run_id);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->state, static_cast<std::uint8_t>(wf::WorkflowRunState::WaitingUser));
  }
}

TEST_F(RoutineJobsTest, AnAnswerToARunsQuestionCountsOnlyAtTheRevisionShown) {
  const c::Uuid run_id = c::Uuid::new_v4();
  auto definition = wf::WorkflowDefinition::try_new(
      c::Uuid::new_v4(), wf::kWorkflowDefinitionVersion,
      {wf::WorkflowStepDefinition{
          wf::WorkflowStepDefinition::WaitUser{*wf::AskText::try_new("Продолжить утро?")}}});
  ASSERT_TRUE(definition);
  ASSERT_TRUE(
      workflows::create_run::create_run(store_, run_id, *definition, SystemRuntime::system_now()));
  const auto parked = job({routine_jobs::Continue{run_id}});
  const session::RoutineRun* run = find(parked, run_id);
  ASSERT_NE(run, nullptr);
  ASSERT_EQ(run->state, static_cast<std::uint8_t>(wf::WorkflowRunState::WaitingUser));
  EXPECT_EQ(run->gate, "Продолжить утро?");
  EXPECT_EQ(run->confirmation, std::nullopt);

  EXPECT_EQ(job({routine_jobs::DecideGate{run_id, run->revision + 1, true}}).error,
            JobError::Refused);
  const auto stale = job({routine_jobs::Read{}});
  ASSERT_NE(find(stale, run_id), nullptr);
  EXPECT_EQ(find(stale, run_id)->state, run->state);
  const auto approved = job({routine_jobs::DecideGate{run_id, run->revision, true}});
  EXPECT_EQ(approved.error, std::nullopt);
  EXPECT_EQ(find(approved, run_id)->state,
            static_cast<std::uint8_t>(wf::WorkflowRunState::Completed));
  EXPECT_EQ(find(approved, run_id)->gate, std::nullopt);
}

TEST_F(RoutineJobsTest, AWaitReadsAlikeAQuestionIsItsOwnAndAnUnreadableOperationEndsTheSteps) {
  const c::Uuid run_id = c::Uuid::new_v4();
  auto definition = wf::WorkflowDefinition::try_new(
      c::Uuid::new_v4(), wf::kWorkflowDefinitionVersion,
      {wf::WorkflowStepDefinition{
           wf::WorkflowStepDefinition::WaitUser{*wf::AskText::try_new("Начать уборку?")}},
       wf::WorkflowStepDefinition{
           wf::WorkflowStepDefinition::WaitTime{*c::Timestamp::from_parts(1'900'000'000, 0)}}});
  ASSERT_TRUE(definition);
  ASSERT_TRUE(
      workflows::create_run::create_run(store_, run_id, *definition, SystemRuntime::system_now()));
  const auto parked = job({routine_jobs::Continue{run_id}});
  const session::RoutineRun* run = find(parked, run_id);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->step_labels,
            (std::vector<std::string>{"Начать уборку?", "Ожидание или разрешённое наблюдение"}));
  EXPECT_EQ(run->gate, "Начать уборку?");

  // The journal row of a step's operation that no longer reads: the run is
  // listed without any of its steps.
  const c::Uuid waiting = parked_run();
  ASSERT_TRUE(store_.with_connection([](sql::Connection& db) {
    auto update = db.prepare("UPDATE operation_journal SET plan_json = 'not json'");
    return update && update->step();
  }));
  const auto read = job({routine_jobs::Read{}});
  const session::RoutineRun* broken = find(read, waiting);
  ASSERT_NE(broken, nullptr);
  EXPECT_TRUE(broken->step_labels.empty());
  EXPECT_TRUE(broken->step_states.empty());
  EXPECT_TRUE(broken->step_operations.empty());
}

TEST_F(RoutineJobsTest, ATaskRunIsStartedAtItsQuestionAndNamedInTheAnswer) {
  const auto started = job({routine_jobs::StartTask{"Купить хлеб"}});
  EXPECT_EQ(started.error, std::nullopt);
  ASSERT_TRUE(started.run_id);
  const session::RoutineRun* run = find(started, *started.run_id);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->gate, "Создать задачу «Купить хлеб»?");

  EXPECT_EQ(job({routine_jobs::CheckRevision{*started.run_id, run->revision}}).error, std::nullopt);
  EXPECT_EQ(job({routine_jobs::CheckRevision{*started.run_id, run->revision + 1}}).error,
            JobError::Refused);
  EXPECT_EQ(job({routine_jobs::CheckRevision{c::Uuid::new_v4(), 1}}).error, JobError::Refused);
  // A title the question cannot hold starts nothing.
  const auto refused = job({routine_jobs::StartTask{std::string(239, 'x')}});
  EXPECT_EQ(refused.error, workflows::cancel_run::StartTaskFailure::Invalid);
  EXPECT_EQ(refused.run_id, std::nullopt);
  EXPECT_EQ(job({routine_jobs::Read{}}).read->runs.size(), 1U);
}

TEST_F(RoutineJobsTest, ARoutineChangedSinceItWasShownDoesNotStart) {
  routines::SavedRoutine shown = saved("Вечер");
  auto edited = job({routine_jobs::Save{{.expected_revision = shown.revision,
                                         .name = "Вечер поздний",
                                         .steps = shown.steps,
                                         .submitted_at = kSubmitted,
                                         .routine_id = shown.id,
                                         .intent_id = c::Uuid::new_v4()}}});
  ASSERT_EQ(edited.error, std::nullopt);
  EXPECT_EQ(job({routine_jobs::Run{shown, c::Uuid::new_v4()}}).error, JobError::Refused);
  const auto after = job({routine_jobs::Read{}});
  ASSERT_TRUE(after.read);
  EXPECT_TRUE(after.read->runs.empty());
  shown.id = c::Uuid::new_v4().to_string();
  EXPECT_EQ(job({routine_jobs::Run{shown, c::Uuid::new_v4()}}).error, JobError::Refused);
}

// Only a request that succeeded is answered with the routines and runs
// read after it; a failed one carries its error alone.
TEST_F(RoutineJobsTest, OnlyASuccessIsAnsweredWithTheRoutinesAndRunsRead) {
  routines::SavedRoutine shown = saved("Вечер");
  routines::SavedRoutine edited = shown;
  edited.revision += 1;
  ASSERT_EQ(job({routine_jobs::Save{{.expected_revision = shown.revision,
                                     .name = shown.name,
                                     .steps = shown.steps,
                                     .submitted_at = kSubmitted,
                                     .routine_id = shown.id,
                                     .intent_id = c::Uuid::new_v4()}}})
                .error,
            std::nullopt);
  const c::Uuid parked = parked_run();
  const auto waiting = job({routine_jobs::Read{}});
  ASSERT_NE(find(waiting, parked), nullptr);
  ASSERT_TRUE(find(waiting, parked)->confirmation);
  session::RunConfirmation other = *find(waiting, parked)->confirmation;
  other.operation_id = c::Uuid::new_v4();
  const c::Uuid started = c::Uuid::new_v4();
  struct Case {
    const char* name;
    routine_jobs::Request request;
    std::optional<routine_jobs::JobFailure> error;
  };
  const Case cases[] = {
      {"a routine edited since it was shown",
       {routine_jobs::Run{shown, c::Uuid::new_v4()}},
       JobError::Refused},
      {"a routine as it stands", {routine_jobs::Run{edited, started}}, std::nullopt},
      {"the same run started again", {routine_jobs::Run{edited, started}}, JobError::Unavailable},
      {"a run continued that is not there",
       {routine_jobs::Continue{c::Uuid::new_v4()}},
       JobError::Unavailable},
      {"a run stopped that is not there",
       {routine_jobs::Stop{c::Uuid::new_v4()}},
       JobError::Unavailable},
      {"an answer for another operation",
       {routine_jobs::Decide{parked, other, true}},
       JobError::Refused},
      {"a task title the question cannot hold",
       {routine_jobs::StartTask{std::string(239, 'x')}},
       workflows::cancel_run::StartTaskFailure::Invalid},
      {"a gate answer for a run that is not there",
       {routine_jobs::DecideGate{c::Uuid::new_v4(), 1, true}},
       workflows::WorkflowFailure::Missing},
      {"a revision check of a run that is not there",
       {routine_jobs::CheckRevision{c::Uuid::new_v4(), 1}},
       JobError::Refused},
      {"a refresh", {routine_jobs::Read{}}, std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const auto done = job(row.request);
    EXPECT_EQ(done.error, row.error);
    ASSERT_EQ(done.read.has_value(), !row.error);
    if (done.read) {
      EXPECT_NE(find(done, parked), nullptr);
    }
  }
}

TEST(RoutineJobFailures, TheScreenTellsACoordinatorsFailureAsBefore) {
  struct Case {
    const char* name;
    routine_jobs::JobFailure failure;
    JobError shown;
  };
  const Case cases[] = {
      {"the place's own answer", JobError::Busy, JobError::Busy},
      {"a task run refused as invalid", workflows::cancel_run::StartTaskFailure::Invalid,
       JobError::Refused},
      {"a task run that failed", workflows::cancel_run::StartTaskFailure::Failed, JobError::Failed},
      {"a summary run refused as invalid", workflows::start_summary::SummaryFailure::invalid(),
       JobError::Refused},
      {"a summary run that failed", workflows::start_summary::SummaryFailure::failed(),
       JobError::Failed},
      {"a gate answer the coordinator could not take", workflows::WorkflowFailure::Storage,
       JobError::Failed},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(routine_jobs::shown_as(row.failure), row.shown);
  }
}

TEST_F(RoutineJobsTest, AStoppedRunIsCancelledAndArchivingLeavesTheList) {
  const routines::SavedRoutine routine = saved("Тишина");
  const c::Uuid run_id = parked_run();
  const auto stopped = job({routine_jobs::Stop{run_id}});
  EXPECT_EQ(stopped.error, std::nullopt);
  ASSERT_NE(find(stopped, run_id), nullptr);
  EXPECT_EQ(find(stopped, run_id)->state,
            static_cast<std::uint8_t>(wf::WorkflowRunState::Cancelled));

  const auto archived = job({routine_jobs::Archive{{.routine_id = routine.id,
                                                    .submitted_at = kSubmitted,
                                                    .intent_id = c::Uuid::new_v4(),
                                                    .expected_revision = routine.revision}}});
  EXPECT_EQ(archived.error, std::nullopt);
  ASSERT_TRUE(archived.read);
  EXPECT_TRUE(archived.read->routines.empty());
  // Its run stays among the recent runs.
  EXPECT_NE(find(archived, run_id), nullptr);
  // Archived already: the same routine at the same revision is refused.
  EXPECT_TRUE(job({routine_jobs::Archive{{.routine_id = routine.id,
                                          .submitted_at = kSubmitted,
                                          .intent_id = c::Uuid::new_v4(),
                                          .expected_revision = routine.revision}}})
                  .error.has_value());
}

TEST_F(RoutineJobsTest, RunSummariesAreReadForEveryIdOrNotAtAll) {
  const c::Uuid run_id = parked_run();
  const auto one = routine_store::workflow_run_summaries(store_, std::vector<c::Uuid>{run_id});
  ASSERT_TRUE(one.has_value());
  ASSERT_EQ(one->size(), 1U);
  const auto read = job({routine_jobs::Read{}});
  ASSERT_NE(find(read, run_id), nullptr);
  EXPECT_EQ(one->front(), *find(read, run_id));
  EXPECT_EQ(one->front().step_labels.size(), 1U);
  // A run that is gone ends the reading: no list that leaves it out.
  const auto gone = routine_store::workflow_run_summaries(
      store_, std::vector<c::Uuid>{run_id, c::Uuid::new_v4()});
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), JobError::Refused);
}

TEST_F(RoutineJobsTest, ASaveCarriesTheRoutineAsStoredAndEveryAnswerWhetherABrainIsAdmitted) {
  enum class Lane { None, Empty, Admitted };
  const auto save = [](std::optional<std::string> routine_id) {
    return routine_jobs::Request{routine_jobs::Save{
        {.expected_revision = routine_id ? std::optional<std::uint64_t>(1) : std::nullopt,
         .name = "Утро",
         .steps = {RoutineStep{RoutineStep::App{kApplication}}},
         .submitted_at = kSubmitted,
         .routine_id = std::move(routine_id),
         .intent_id = c::Uuid::new_v4()}}};
  };
  struct Case {
    const char* name;
    routine_jobs::Request request;
    Lane lane;
    bool fails;
    bool saves;
    bool brain;
  };
  const Case cases[] = {
      {"a new routine saved", save(std::nullopt), Lane::None, false, true, false},
      {"an edit of a routine that is not there", save(c::Uuid::new_v4().to_string()),
       Lane::Admitted, true, false, true},
      {"a refresh with a brain admitted",
       {routine_jobs::Read{}},
       Lane::Admitted,
       false,
       false,
       true},
      {"a refresh with a lane but no brain",
       {routine_jobs::Read{}},
       Lane::Empty,
       false,
       false,
       false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::shared_ptr<brain_lane::BrainLaneState> lane;
    if (row.lane != Lane::None) {
      lane = std::make_shared<brain_lane::BrainLaneState>(
          brain_lane::BrainLaneState::with_cancellation(
              std::make_shared<std::atomic<bool>>(false)));
    }
    if (row.lane == Lane::Admitted) {
      ASSERT_TRUE(lane->set_bundle_dir(dir_.file("brain")));
    }
    const auto done =
        routine_store::run_job(store_, dir_.path(), row.request, SystemRuntime::system_now(), lane);
    EXPECT_EQ(done.brain_available, row.brain);
    EXPECT_EQ(done.error.has_value(), row.fails);
    ASSERT_EQ(done.saved.has_value(), row.saves);
    if (!row.saves) continue;
    ASSERT_TRUE(done.read);
    const auto stored = std::find_if(
        done.read->routines.begin(), done.read->routines.end(),
        [&](const routines::SavedRoutine& routine) { return routine.id == done.saved->id; });
    ASSERT_NE(stored, done.read->routines.end());
    EXPECT_EQ(*done.saved, *stored);
  }
}

}  // namespace routine_jobs_test
