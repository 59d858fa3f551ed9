// Finished routine jobs shown by the node: the list after a reading or a
// run, a run whose result could not be read, never repeated, a run read
// back; and the routines actions that send the jobs, the editor's save
// among them.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "kova/node_host/legacy_node.h"
#include "kova/place_routines/place.h"
#include "kova/session/routine_screens.h"
#include "kova/testkit/temp_dir.h"
#include "kova/wire/testing/first_run.h"
#include "legacy_node_test_support.h"

namespace kova::node_host {
namespace routines_outcome_test {

using place_routines::RoutineJob;
namespace routine_jobs = place_routines::routine_jobs;

// The tests stand in for the workers: an action puts a job into `jobs_`, the test takes it out,
// looks at its request and hands back an answer of its own choice. Nothing is really run, so every
// outcome can be set up at will.
class RoutinesOutcome : public legacy_node_testing::LegacyNodeTest {
 protected:
  void SetUp() override {
    LegacyNodeTest::SetUp();
    node_ = legacy_node_testing::assemble_over_test_workers(temp_.path(), LegacyNode::Options{},
                                                            jobs_, results_, chunks_);
    (void)shown();
  }
  // Gives the place a pending job and its result directly, without sending a job first. If no view
  // comes, an empty one is returned, so the test fails at its own expectations and does not read a
  // missing value.
  wire::NodeView outcome(const routine_jobs::PendingRoutineJob& pending,
                         const routine_jobs::RoutineJobResult& result) {
    EXPECT_TRUE(routines_place().show_routines_outcome(pending, result));
    return shown().value_or(wire::NodeView{});
  }

  // The node's routines place.
  [[nodiscard]] place_routines::RoutinesPlace& routines_place() const {
    // The cast gives null both when there is no such place and when it is of another type. Since a
    // reference is returned, null cannot be passed on; the exception makes gtest report the test
    // as failed.
    auto* place =
        dynamic_cast<place_routines::RoutinesPlace*>(node_->find_place(place_routines::kPlaceName));
    if (place == nullptr) throw std::runtime_error("no routines place");
    return *place;
  }
  // The routine job a scene job carries; null for another job.
  static RoutineJob* routine_job(const SceneJob& job) {
    // Null can arise in two ways: the scene job is no place job at all, or it belongs to a place
    // whose jobs are of another type. The pointer is not const although the scene job is, because
    // apply_done writes the answer into the job.
    const auto* placed = std::get_if<scene_jobs::Place>(&job.v);
    return placed != nullptr ? dynamic_cast<RoutineJob*>(placed->job.get()) : nullptr;
  }
  // The reference leads into the job, so the caller must keep the SceneJob alive while it uses the
  // request.
  static const routine_jobs::Request& request_of(const SceneJob& job) {
    const RoutineJob* routine = routine_job(job);
    if (routine == nullptr) throw std::runtime_error("no routine job");
    return routine->request();
  }
  // Answers `job` with `done` as its worker would.
  void apply_done(const SceneJob& job, routine_jobs::Done done) {
    // The answer is written into the job first, and then that same job goes back to the node under
    // its own key. In the other order the node would look at a job without an answer. The key is
    // what ties the result to the job still pending.
    RoutineJob* routine = routine_job(job);
    if (routine == nullptr) throw std::runtime_error("no routine job");
    routine->answer(std::move(done));
    node_->apply_job_result(JobResult{
        job_results::Place{.key = job.key, .job = std::get<scene_jobs::Place>(job.v).job}});
  }
};

TEST_F(RoutinesOutcome, ARunWithoutRoutinesReadOffersACheckAndNoRepeat) {
  // The run was asked for and the reading after it failed, so it may or may not have taken place.
  // Hence the mark Unknown and not Failed, and a check in place of a second run, which could do
  // the steps twice.
  const wire::NodeView view =
      outcome(routine_jobs::RunRoutine{"r1"}, std::unexpected(routine_jobs::ReadFailed{}));
  EXPECT_EQ(view.kind, wire::NodeView::Kind::Ack);
  EXPECT_EQ(view.line.text, session::kRoutineRunUnknown);
  EXPECT_EQ(view.line.mark, wire::Mark::Unknown);
  ASSERT_EQ(view.actions.size(), 1U);
  EXPECT_EQ(view.actions[0].verb, "Проверить");
  // The offered check is the only action: the run itself is not offered again.
  EXPECT_EQ(node_->offers().size(), 1U);
}

TEST_F(RoutinesOutcome, AReadingShowsTheListOrItsFailure) {
  // There are runs here but no routines, so the single row in the list must come from the run.
  session::RoutinesRead runs_only;
  runs_only.runs = {session::RoutineRun{
      .run_id = "r1", .state = 6, .at = {}, .step_labels = {}, .step_states = {}}};
  const wire::NodeView list = outcome(routine_jobs::ReadRoutines{}, runs_only);
  EXPECT_EQ(list.name, "Рутины");
  ASSERT_EQ(list.rows.size(), 1U);
  EXPECT_EQ(list.rows[0].detail, "Не выполнено");

  // A failed reading changes nothing, so it is plainly marked Failed, unlike the run above, whose
  // result is in doubt.
  const wire::NodeView failed =
      outcome(routine_jobs::ReadRoutines{}, std::unexpected(routine_jobs::ReadFailed{}));
  EXPECT_EQ(failed.line.text, session::kRoutinesReadFailed);
  EXPECT_EQ(failed.line.mark, wire::Mark::Failed);
}

namespace ra = session::routine_action;

TEST_F(RoutinesOutcome, ARoutineActionSendsItsJobAndTheResultShowsTheRun) {
  ASSERT_TRUE(node_->dispatch_session_action(session::action::Routine{ra::ListRoutines{}}));
  std::optional<SceneJob> read = jobs_->try_recv();
  ASSERT_TRUE(read);
  // The pointer is checked before its request is read, because routine_job gives null for a job of
  // another kind.
  const RoutineJob* routines = routine_job(*read);
  ASSERT_NE(routines, nullptr);
  EXPECT_TRUE(std::holds_alternative<routine_jobs::Read>(routines->request().v));
  // The reading is left unanswered on purpose: the count at the end of the test shows that the
  // result of the run settles its own job and not this one.
  EXPECT_EQ(node_->pending_jobs(), 1U);

  routines::SavedRoutine routine{.id = contracts::Uuid::new_v4().to_string(),
                                 .name = "Утро",
                                 .steps = {{routines::RoutineStep::Volume{30}}},
                                 .created_at = {},
                                 .revision = 2};
  ASSERT_TRUE(node_->dispatch_session_action(session::action::Routine{ra::RunRoutine{routine}}));
  std::optional<SceneJob> run_job = jobs_->try_recv();
  ASSERT_TRUE(run_job);
  const auto& run = std::get<routine_jobs::Run>(request_of(*run_job).v);
  // The job carries the whole routine as the action gave it, its revision included, and not just
  // its identifier.
  EXPECT_EQ(run.routine, routine);

  // The run is listed under the identifier that the node itself put into the job, which lets the
  // node find it in the reading.
  session::RoutinesRead after;
  after.runs = {session::RoutineRun{.run_id = run.run_id.to_string(),
                                    .state = 2,
                                    .at = {},
                                    .step_labels = {"Громкость 30%"},
                                    .step_states = {2},
                                    .confirmation = session::RunConfirmation{}}};
  apply_done(*run_job, {.error = std::nullopt, .read = after});
  const wire::NodeView shown_run = shown().value_or(wire::NodeView{});
  // The run waits for a confirmation, so the node shows it as a decision to be made and not as a
  // plain list of runs.
  EXPECT_EQ(shown_run.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(shown_run.name, "Запуск");
  EXPECT_EQ(node_->pending_jobs(), 1U);  // the reading is still out
}

TEST_F(RoutinesOutcome, TheEditorSavesATrimmedNameOrShowsItselfAgain) {
  // The editor opens on an empty draft and gets one volume step, which makes two fields: the name,
  // then the percentage.
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Routine{ra::NewRoutine{routines::presentation::editor::Draft{}}}));
  ASSERT_TRUE(node_->dispatch_session_action(session::action::Routine{
      ra::AddRoutineStep{routines::presentation::editor::StepKind::Volume}}));
  wire::NodeView editor = shown().value_or(wire::NodeView{});
  // A copy, because `editor` is assigned a new view further down while the old field identifiers
  // are still needed there.
  const auto fields = std::get<std::vector<types::Field>>(editor.body->v);
  ASSERT_EQ(fields.size(), 2U);
  // The blanks around the name are deliberate: the request sent at the end must hold it without
  // them.
  EXPECT_TRUE(node_->send(wire::Request{
      wire::Request::Fill{.field = fields[0].id.checked().value(), .value = " Тишина "}}));
  // 101 is one above what a volume step allows. The field takes the text all the same; it is
  // judged when the draft is saved.
  EXPECT_TRUE(node_->send(
      wire::Request{wire::Request::Fill{.field = fields[1].id.checked().value(), .value = "101"}}));
  // The action itself is accepted. What shows that the draft is invalid is the line in the editor
  // and the lack of a job.
  ASSERT_TRUE(node_->dispatch_session_action(session::action::Routine{ra::SaveRoutine{}}));
  editor = shown().value_or(wire::NodeView{});
  EXPECT_EQ(editor.line.text, session::kRoutineDraftInvalid);
  EXPECT_FALSE(jobs_->try_recv());

  // The editor came back numbered afresh: the old field ids are not taken.
  EXPECT_FALSE(node_->send(
      wire::Request{wire::Request::Fill{.field = fields[1].id.checked().value(), .value = "40"}}));
  // A reference is enough here, as `editor` is not assigned again after this.
  const auto& again = std::get<std::vector<types::Field>>(editor.body->v);
  // Only the percentage is filled in again. The name is not, and it still reaches the saved
  // request, so the draft has kept it through the failed save.
  EXPECT_TRUE(node_->send(
      wire::Request{wire::Request::Fill{.field = again[1].id.checked().value(), .value = "40"}}));
  // The editor's «Проверить» asks before the save.
  ASSERT_TRUE(node_->dispatch_session_action(session::action::Routine{ra::ReviewRoutine{}}));
  const wire::NodeView review = shown().value_or(wire::NodeView{});
  EXPECT_EQ(review.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(review.line.text, "Сохранить рутину с этими шагами?");
  EXPECT_EQ(std::get<types::Change>(review.body->v).after, "Громкость 40%");
  // The question is asked by the node alone; no job goes out until the save is confirmed.
  EXPECT_FALSE(jobs_->try_recv());
  ASSERT_TRUE(node_->dispatch_session_action(session::action::Routine{ra::SaveRoutine{}}));
  std::optional<SceneJob> save = jobs_->try_recv();
  ASSERT_TRUE(save);
  const auto& request = std::get<routine_jobs::Save>(request_of(*save).v).request;
  EXPECT_EQ(request.name, "Тишина");
  EXPECT_EQ(request.steps,
            (std::vector<routines::RoutineStep>{{routines::RoutineStep::Volume{40}}}));
  // Without an identifier the request asks for a new routine and not for an edit.
  EXPECT_EQ(request.routine_id, std::nullopt);
  // The draft leaves the place as soon as the save is sent. With nothing left to review, the same
  // action that worked before is now answered as Stale.
  EXPECT_FALSE(routines_place().routine_draft().has_value());
  EXPECT_EQ(node_->dispatch_session_action(session::action::Routine{ra::ReviewRoutine{}}),
            Answer{std::unexpected(wire::Refusal::Stale)});

  // A refused save goes back to the editor with the draft.
  apply_done(*save, {.error = JobError::Busy, .read = std::unexpected(routine_jobs::ReadFailed{})});
  const wire::NodeView failed = shown().value_or(wire::NodeView{});
  EXPECT_EQ(failed.line.mark, wire::Mark::Failed);
  // The one action leads back to the editor, so the steps need not be entered again after a store
  // that was merely Busy.
  ASSERT_EQ(failed.actions.size(), 1U);
  EXPECT_EQ(failed.actions[0].verb, "Изменить");
}

TEST_F(RoutinesOutcome, StartingATaskOrSummaryRunShowsTheStartedRunAtItsQuestion) {
  // This job and the summary job below are both sent before either is answered, so each answer has
  // to find its own by the key.
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Routine{ra::PrepareTask{"Купить хлеб"}}));
  std::optional<SceneJob> task = jobs_->try_recv();
  ASSERT_TRUE(task);
  // The whole request is compared: it equals one built from the title alone, so no identifier of a
  // run is known yet. It comes with the answer.
  EXPECT_EQ(request_of(*task), (routine_jobs::Request{routine_jobs::StartTask{"Купить хлеб"}}));

  const ra::SummarizeWindow window{.application = "Telegram",
                                   .window_title = "Чат",
                                   .window_number = 7,
                                   .process_id = 4242,
                                   .task_title = "Ответить",
                                   .note_title = "Ответ",
                                   .draft_heading = "Черновик"};
  ASSERT_TRUE(node_->dispatch_session_action(session::action::Routine{window}));
  std::optional<SceneJob> summary = jobs_->try_recv();
  ASSERT_TRUE(summary);
  // The fields are checked one by one because they cross between two types, where `application`
  // becomes `application_label`. The window and process numbers differ, so a swap would be seen.
  const auto& start = std::get<routine_jobs::StartSummary>(request_of(*summary).v);
  EXPECT_EQ(start.request.application_label, "Telegram");
  EXPECT_EQ(start.request.window_title, "Чат");
  EXPECT_EQ(start.request.window_number, 7U);
  EXPECT_EQ(start.request.process_id, 4242U);
  EXPECT_EQ(start.request.task_title, "Ответить");
  EXPECT_EQ(start.request.note_title, "Ответ");
  EXPECT_EQ(start.request.draft_heading, "Черновик");

  // The task run comes back started, parked at its question, beside an
  // older run: the started one is shown with the answers to its question.
  const contracts::Uuid started = contracts::Uuid::new_v4();
  // The started run is second on purpose. A node that took the first run in the reading would show
  // the older one, so the choice must go by the `run_id` in the answer.
  session::RoutinesRead after;
  after.runs = {session::RoutineRun{.run_id = contracts::Uuid::new_v4().to_string(),
                                    .state = 5,
                                    .at = {},
                                    .step_labels = {},
                                    .step_states = {}},
                session::RoutineRun{.run_id = started.to_string(),
                                    .state = 2,
                                    .at = {},
                                    .step_labels = {"Вопрос", "Задача"},
                                    .step_states = {2, 0},
                                    .gate = "Создать задачу «Купить хлеб»?",
                                    .revision = 2}};
  apply_done(*task, {.error = std::nullopt, .read = after, .run_id = started});
  const wire::NodeView shown_run = shown().value_or(wire::NodeView{});
  EXPECT_EQ(shown_run.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(shown_run.name, "Запуск");
  EXPECT_EQ(shown_run.line.text, "Рутина ждёт решения по шагу.");
  ASSERT_TRUE(shown_run.body);
  // The text of the question comes from the run's `gate` and is shown as what the decision would
  // bring about.
  EXPECT_EQ(std::get<types::Change>(shown_run.body->v).after, "Создать задачу «Купить хлеб»?");

  // The summary was refused: nothing started, and that is said.
  apply_done(*summary,
             {.error = JobError::Refused, .read = std::unexpected(routine_jobs::ReadFailed{})});
  EXPECT_EQ(shown().value_or(wire::NodeView{}).line.text, session::kRoutineNotRun);
  // Both answers have been given, the refused one too, so a failure also clears its job from those
  // pending.
  EXPECT_EQ(node_->pending_jobs(), 0U);
}

// A job that failed brings no routines read: a start refused says that
// nothing ran, any other failure that it is not known how far the run got.
TEST_F(RoutinesOutcome, AFailedRunJobIsAnsweredByItsErrorWithoutAReading) {
  const routines::SavedRoutine routine{.id = contracts::Uuid::new_v4().to_string(),
                                       .name = "Утро",
                                       .steps = {{routines::RoutineStep::Volume{30}}},
                                       .created_at = {},
                                       .revision = 2};
  const std::string run = contracts::Uuid::new_v4().to_string();
  // One failed job and what must be shown for it: the line, its mark and the verb of the single
  // action. The name goes into the trace, so that a failure tells which row it was.
  struct Case {
    const char* name;
    session::RoutineAction action;
    JobError error;
    std::string_view line;
    wire::Mark mark;
    const char* verb;
  };
  // A start that is Refused or Busy never began, so the line can say that nothing ran and the way
  // leads back to the routines. Failed, Unavailable and Storage leave that open, so a check is
  // offered. The last row has the same error as the first but the other outcome: an answer to a
  // step's question concerns a run that already exists, so "nothing ran" would be untrue.
  const Case cases[] = {
      {"a routine start refused", ra::RunRoutine{routine}, JobError::Refused,
       session::kRoutineNotRun, wire::Mark::Failed, "К рутинам"},
      {"a routine start busy", ra::RunRoutine{routine}, JobError::Busy, session::kRoutineNotRun,
       wire::Mark::Failed, "К рутинам"},
      {"a routine start that failed", ra::RunRoutine{routine}, JobError::Failed,
       session::kRoutineRunUnknown, wire::Mark::Unknown, "Проверить"},
      {"a routine start whose run was not made or moved", ra::RunRoutine{routine},
       JobError::Unavailable, session::kRoutineRunUnknown, wire::Mark::Unknown, "Проверить"},
      {"a task start refused", ra::PrepareTask{"Купить хлеб"}, JobError::Refused,
       session::kRoutineNotRun, wire::Mark::Failed, "К рутинам"},
      {"a task start whose store read failed", ra::PrepareTask{"Купить хлеб"}, JobError::Storage,
       session::kRoutineRunUnknown, wire::Mark::Unknown, "Проверить"},
      {"an answer to a question refused", ra::DecideStep{run, 3, true}, JobError::Refused,
       session::kRoutineRunUnknown, wire::Mark::Unknown, "Проверить"},
  };
  // All rows go through one node, one after another. Each must leave no job pending, or the next
  // would start from a different state.
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(node_->dispatch_session_action(session::action::Routine{row.action}));
    std::optional<SceneJob> sent = jobs_->try_recv();
    ASSERT_TRUE(sent);
    // The reading is a failure in every row, so the error alone decides between the two lines.
    apply_done(*sent, {.error = row.error, .read = std::unexpected(routine_jobs::ReadFailed{})});
    const wire::NodeView view = shown().value_or(wire::NodeView{});
    EXPECT_EQ(view.kind, wire::NodeView::Kind::Ack);
    EXPECT_EQ(view.line, (wire::Line{std::string(row.line), row.mark}));
    ASSERT_EQ(view.actions.size(), 1U);
    EXPECT_EQ(view.actions[0].verb, row.verb);
    EXPECT_EQ(node_->pending_jobs(), 0U);
  }
}

}  // namespace routines_outcome_test
}  // namespace kova::node_host
