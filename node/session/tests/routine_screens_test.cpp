// The routines screens: step-count words, the list of routines and runs, a
// run whose result could not be read, one routine, the editor and its step
// kinds, the save and archive outcomes, and one run.
#include "kova/session/routine_screens.h"

#include <gtest/gtest.h>

#include "kova/session/session_action.h"
#include "session_test_support.h"

namespace kova::session {
namespace routine_screens_test {

// Gathers the actions that the views offer while a test builds them. The reference is bound to
// this object's own record, and a copied Recorder would still refer to the first one's actions, so
// keep one per test and use it in place.
struct Recorder {
  testing::Offered record;
  std::vector<SessionAction>& offered = record.actions;
  // Each call returns a function over the same record, so several views built in one test append
  // to one list and their positions run on from one view to the next.
  OfferAction offer() { return record.fn(); }
};

// The tests depend on the zone of the base fixture: the run at the epoch below is expected as
// "01.01 03:00", which is three hours east of UTC.
class RoutineScreensTest : public testing::ZonedTest {};

// Builds a routine whose steps all set the volume to 10, so two of them differ only in name and
// step count. The id and revision are fixed.
routines::SavedRoutine routine(std::string name, std::size_t steps) {
  return routines::SavedRoutine{
      .id = "0e0c7c1a-6a33-4d7e-9b7a-1d2b3c4d5e6f",
      .name = std::move(name),
      .steps = std::vector<routines::RoutineStep>(steps, {routines::RoutineStep::Volume{10}}),
      .created_at = {},
      .revision = 1};
}

// The word follows the last two digits of the count. 11 and 111 take "шагов" although they end in
// 1, while 21 takes "шаг"; 112 takes "шагов", but 102 ends in 02 and takes "шага".
TEST_F(RoutineScreensTest, StepCountsTakeTheRussianPlural) {
  const std::vector<std::pair<std::size_t, std::string>> cases{
      {1, "1 шаг"},    {2, "2 шага"},    {5, "5 шагов"},     {11, "11 шагов"},   {21, "21 шаг"},
      {22, "22 шага"}, {25, "25 шагов"}, {111, "111 шагов"}, {112, "112 шагов"}, {102, "102 шага"}};
  // The count is streamed into the message so that a failure names the case that broke.
  for (const auto& [n, text] : cases) EXPECT_EQ(step_count_text(n), text) << n;
}

TEST_F(RoutineScreensTest, RoutinesComeFirstThenTheRuns) {
  Recorder recorder;
  RoutinesRead read;
  read.routines = {routine("Утро", 3)};
  // State 2 is a run waiting for a decision, and the epoch makes the expected time easy to work
  // out: 00:00 UTC is 03:00 in the test zone.
  read.runs = {RoutineRun{.run_id = "r1",
                          .state = 2,
                          .at = *contracts::Timestamp::from_parts(0, 0),
                          .step_labels = {},
                          .step_states = {}}};
  // An incomplete read must not hide what was read: the caption carries the warning while both
  // rows stay.
  read.some_unreadable = true;
  const wire::NodeView view = routines_list_view(read, recorder.offer());
  EXPECT_EQ(view.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(view.name, "Рутины");
  EXPECT_EQ(view.caption, std::string(kRoutinesUnreadable));
  EXPECT_EQ(view.line.text, kSomeRoutines);
  // Stops the test here if a row is missing, because the checks below index both rows.
  ASSERT_EQ(view.rows.size(), 2U);
  EXPECT_EQ(view.rows[0].title, "Утро");
  EXPECT_EQ(view.rows[0].meta, "3 шага");
  // The step count goes to meta and leaves detail empty; a run uses both, its state in detail and
  // its time in meta.
  EXPECT_EQ(view.rows[0].detail, std::nullopt);
  EXPECT_EQ(view.rows[1].title, "Запуск");
  EXPECT_EQ(view.rows[1].detail, "Нужно решение");
  EXPECT_EQ(view.rows[1].meta, "01.01 03:00");
  ASSERT_EQ(view.actions.size(), 1U);
  EXPECT_EQ(view.actions[0].verb, "Создать рутину");
  EXPECT_EQ(view.actions[0].role, wire::Role::Primary);
  // Two row actions and the create button. Rows are offered before the button, so positions 0 and
  // 1 match the rows.
  ASSERT_EQ(recorder.offered.size(), 3U);
  // The action carries the whole routine as it was read, not just its id, and the run below is
  // passed on the same way.
  EXPECT_EQ(recorder.offered[0],
            SessionAction{action::Routine{routine_action::OpenRoutine{read.routines[0]}}});
  EXPECT_EQ(recorder.offered[1],
            SessionAction{action::Routine{routine_action::OpenRun{read.runs[0]}}});
}

// Runs alone still count as something to list, so the line stays kSomeRoutines. The empty line
// needs both the routines and the runs to be empty.
TEST_F(RoutineScreensTest, RunsWithoutRoutinesStillListAndNothingSaysSo) {
  Recorder recorder;
  RoutinesRead runs_only;
  runs_only.runs = {
      RoutineRun{.run_id = "r1", .state = 5, .at = {}, .step_labels = {}, .step_states = {}}};
  const wire::NodeView view = routines_list_view(runs_only, recorder.offer());
  EXPECT_EQ(view.line.text, kSomeRoutines);
  // With some_unreadable left at its default there is no caption at all, rather than an empty one.
  EXPECT_EQ(view.caption, std::nullopt);
  ASSERT_EQ(view.rows.size(), 1U);
  EXPECT_EQ(view.rows[0].title, "Запуск");
  EXPECT_EQ(view.rows[0].detail, "Завершено");
  EXPECT_EQ(routines_list_view({}, recorder.offer()).line.text, kNoRoutines);
}

// When the result could not be read, the run may or may not have happened. The screen therefore
// offers a look at the list and no way to start the run again.
TEST_F(RoutineScreensTest, AnUnreadRunIsNeverRepeated) {
  Recorder recorder;
  const wire::NodeView view = routine_run_unknown_view(recorder.offer());
  EXPECT_EQ(view.kind, wire::NodeView::Kind::Ack);
  EXPECT_EQ(view.line.text, kRoutineRunUnknown);
  EXPECT_EQ(view.line.mark, wire::Mark::Unknown);
  // The count matters as much as the verb: a second button here could be a repeat.
  ASSERT_EQ(view.actions.size(), 1U);
  EXPECT_EQ(view.actions[0].verb, "Проверить");
  EXPECT_EQ(recorder.offered.back(),
            SessionAction{action::Routine{routine_action::ListRoutines{}}});
}

namespace ra = routine_action;
namespace ed = routines::presentation::editor;

// Unwraps two nested variants, first the routine action and then the wanted kind, and gives null
// if either does not match. The pointer leads into the given action, so one taken from
// recorder.offered is good only until another view is built, as the growing vector may move its
// elements.
template <class T>
const T* routine_action_of(const SessionAction& action) {
  const auto* routine = std::get_if<action::Routine>(&action);
  return routine == nullptr ? nullptr : std::get_if<T>(&routine->action);
}

// Keeps the order of the buttons, so comparing the result checks their number and order as well as
// their words.
std::vector<std::string> verbs(const wire::NodeView& view) {
  std::vector<std::string> out;
  for (const wire::Action& action : view.actions) out.push_back(action.verb);
  return out;
}

// The rows of steps offer no action here: the three buttons take positions 0 to 2 of the recorder,
// even with 21 rows above them.
TEST_F(RoutineScreensTest, ARoutineShowsItsStepsAndOffersRunEditAndArchive) {
  Recorder recorder;
  // 21 steps show that this screen lists them all, beyond the sixteen at which the editor stops
  // adding, and that the count takes the singular word.
  routines::SavedRoutine saved = routine("Утро", 21);
  const wire::NodeView view = routine_view(saved, ed::Draft::edit(saved, 4), recorder.offer());
  EXPECT_EQ(view.name, "Утро");
  EXPECT_EQ(view.line.text, kRoutineRunLine);
  ASSERT_EQ(view.facts.size(), 2U);
  EXPECT_EQ(view.facts[1].value, "21 шаг");
  EXPECT_EQ(view.rows.size(), 21U);
  EXPECT_EQ(view.rows[0].title, "Громкость 10%");
  EXPECT_EQ(verbs(view), (std::vector<std::string>{"Запустить", "Изменить", "В архив"}));
  // "Запустить" asks first; the question's own button runs it.
  ASSERT_NE(routine_action_of<ra::AskRunRoutine>(recorder.offered[0]), nullptr);
  // Built with the same recorder, so its first button lands at position 3, after the three of the
  // routine's own screen.
  const wire::NodeView ask = routine_run_question_view(saved, recorder.offer());
  EXPECT_EQ(ask.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(verbs(ask), (std::vector<std::string>{"Запустить один раз", "Отменить"}));
  // The action that really runs the routine first appears with the question; the button before it
  // offered just AskRunRoutine.
  EXPECT_NE(routine_action_of<ra::RunRoutine>(recorder.offered[3]), nullptr);
}

// Field ids end in the draft's generation, so fields of two generations get different ids.
TEST_F(RoutineScreensTest, TheEditorNumbersItsFieldsAndOffersAStepUpToSixteen) {
  Recorder recorder;
  ed::Draft draft;
  draft.generation = 7;
  draft = draft.with_step(ed::StepKind::Link);
  // Set again after the step is added, so the ids checked below end in 7 whatever with_step does
  // with the number.
  draft.generation = 7;
  const wire::NodeView view = routine_editor_view(draft, kRoutineEditorLine, recorder.offer());
  EXPECT_EQ(view.name, "Новая рутина");
  // std::get throws if the body holds something other than fields, which fails the test before any
  // field is read.
  const auto& fields = std::get<std::vector<types::Field>>(view.body->v);
  ASSERT_EQ(fields.size(), 2U);
  EXPECT_EQ(fields[0].id.value(), "routine.name.7");
  // The step's index comes first and the generation second: step 0 of generation 7. The name field
  // has no index.
  EXPECT_EQ(fields[1].id.value(), "routine.step.0.7");
  EXPECT_EQ(fields[1].label, "Ссылка");
  EXPECT_EQ(verbs(view), (std::vector<std::string>{"Проверить", "Добавить шаг", "Отменить"}));

  ed::Draft full = draft;
  // The added steps are empty ones. That is enough here, because the add button depends on the
  // number of steps and not on what they hold.
  full.steps.resize(15);
  EXPECT_EQ(routine_editor_view(full, "", recorder.offer()).actions.size(), 3U);
  // Sixteen is the limit itself: at 15 one more step still fits, at 16 the add button is gone
  // while the other two stay.
  full.steps.resize(16);
  EXPECT_EQ(verbs(routine_editor_view(full, "", recorder.offer())),
            (std::vector<std::string>{"Проверить", "Отменить"}));
  // Dropping a step is offered only when there is one.
  EXPECT_EQ(verbs(routine_step_kinds_view(ed::Draft{}, recorder.offer())),
            std::vector<std::string>{"Отменить"});
  // The draft still has the one link step added above, so there is something to drop.
  EXPECT_EQ(verbs(routine_step_kinds_view(draft, recorder.offer())),
            (std::vector<std::string>{"Убрать последний шаг", "Отменить"}));
}

// Ties three orders together: the titles, the step kinds and the actions offered. A reordered row
// that kept its old action would add the wrong kind of step.
TEST_F(RoutineScreensTest, TheStepKindsAreTheRoutinesThreeKindsEachAddingItsOwn) {
  struct Case {
    std::string title;
    ed::StepKind kind;
  };
  const Case cases[] = {{"Приложение", ed::StepKind::App},
                        {"Ссылка", ed::StepKind::Link},
                        {"Громкость", ed::StepKind::Volume}};
  Recorder recorder;
  const wire::NodeView view = routine_step_kinds_view(ed::Draft{}, recorder.offer());
  EXPECT_EQ(view.line.text, "Какой шаг добавить?");
  // The loop runs over the rows but indexes cases, so the sizes must agree before it starts.
  ASSERT_EQ(view.rows.size(), std::size(cases));
  for (std::size_t i = 0; i < view.rows.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.title);
    const types::Row& row = view.rows[i];
    EXPECT_EQ(row.title, c.title);
    EXPECT_EQ(row.mark, types::RowMark::None);
    // Nothing but the title and the open action may be set.
    EXPECT_FALSE(row.detail || row.meta || row.check || row.status || row.icon);
    // Ids are numbered from one in the order of offering, so row 0 opens "o1" and row 2 opens
    // "o3".
    ASSERT_EQ(row.open, types::ActionId::try_from("o" + std::to_string(i + 1)).value());
    // The rows are offered before the cancel button, which is why position i in the recorder
    // belongs to row i.
    const auto* add = routine_action_of<ra::AddRoutineStep>(recorder.offered[i]);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->kind, c.kind);
  }
}

// Success, failure and an unknown end must stay distinct. After an unknown save the button checks
// instead of saving again, since the first attempt may have gone through.
TEST_F(RoutineScreensTest, SaveAndArchiveOutcomesByHowTheyEnded) {
  struct Case {
    wire::NodeView view;
    std::string line;
    wire::Mark mark;
    std::string verb;
  };
  Recorder recorder;
  ed::Draft kept;
  kept.name = "Утро";
  // A braced list is evaluated from left to right and each of these views offers one action, so
  // offered[i] belongs to cases[i]. The checks after the loop rely on this.
  const std::vector<Case> cases{
      {routine_saved_view(RoutineOutcome::Succeeded, kept, recorder.offer()), "Сохранил рутину.",
       wire::Mark::Done, "Проверить"},
      {routine_saved_view(RoutineOutcome::Failed, kept, recorder.offer()),
       "Не сохранил. Рутина осталась в редакторе.", wire::Mark::Failed, "Изменить"},
      {routine_saved_view(RoutineOutcome::Unknown, kept, recorder.offer()),
       "Не знаю, сохранилось ли. Сам повторять не буду.", wire::Mark::Unknown, "Проверить"},
      {routine_archived_view(RoutineOutcome::Succeeded, recorder.offer()), "Убрал рутину в архив.",
       wire::Mark::Done, "К рутинам"},
      {routine_archived_view(RoutineOutcome::Failed, recorder.offer()),
       "Не получилось. Рутина осталась в списке.", wire::Mark::Failed, "К рутинам"},
      {routine_archived_view(RoutineOutcome::Unknown, recorder.offer()),
       "Не знаю, архивировалась ли. Сам повторять не буду.", wire::Mark::Unknown, "К рутинам"},
      {routine_not_run_view(recorder.offer()), "Рутина не выполнена.", wire::Mark::Failed,
       "К рутинам"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.view.kind, wire::NodeView::Kind::Ack) << c.line;
    EXPECT_EQ(c.view.line.text, c.line);
    EXPECT_EQ(c.view.line.mark, c.mark) << c.line;
    // Compares the whole list of verbs, so an extra button fails too.
    EXPECT_EQ(verbs(c.view), std::vector<std::string>{c.verb}) << c.line;
  }
  // The failed save's "Изменить" carries the kept draft back to the editor.
  const auto* edit = routine_action_of<ra::EditRoutine>(recorder.offered[1]);
  ASSERT_NE(edit, nullptr);
  // The whole draft is compared, so nothing the user typed may be lost on the way back.
  EXPECT_EQ(edit->draft, kept);
  // A start that ran nothing leads back to the routines, quietly.
  EXPECT_EQ(cases.back().view.actions[0].role, wire::Role::Quiet);
  EXPECT_NE(routine_action_of<ra::ListRoutines>(recorder.offered.back()), nullptr);
}

// Follows one draft over the limit: fifteen steps, sixteen, the question before saving, the same
// question for an edited routine, and a step that is refused.
TEST_F(RoutineScreensTest, TheSaveIsAskedForWithTheStepsAtFifteenAndSixteen) {
  Recorder recorder;
  ed::Draft draft;
  // The spaces around the name are there on purpose: the question below must show it trimmed, as
  // "Утро".
  draft.name = "  Утро ";
  for (int i = 0; i < 15; ++i) {
    draft = draft.with_step(ed::StepKind::Volume);
    // with_step returns a new draft with the step at the end, so back() is the one just added. The
    // text is set because the question checks the steps' values.
    draft.steps.back().text = "10";
  }
  const wire::NodeView fifteen = routine_editor_view(draft, kRoutineEditorLine, recorder.offer());
  EXPECT_EQ(verbs(fifteen), (std::vector<std::string>{"Проверить", "Добавить шаг", "Отменить"}));
  draft = draft.with_step(ed::StepKind::App);
  draft.steps.back().text = "Telegram";
  EXPECT_EQ(verbs(routine_editor_view(draft, kRoutineEditorLine, recorder.offer())),
            (std::vector<std::string>{"Проверить", "Отменить"}));

  const wire::NodeView review = routine_save_review_view(draft, recorder.offer());
  EXPECT_EQ(review.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(review.name, "Утро");
  EXPECT_EQ(review.line.text, "Сохранить рутину с этими шагами?");
  const auto& change = std::get<types::Change>(review.body->v);
  // A new routine has no earlier steps, so a fixed phrase stands in their place.
  EXPECT_EQ(change.before, "Шагов ещё нет");
  // Steps are listed one to a line in their order, so the sixteenth comes last, after a line
  // break.
  EXPECT_TRUE(change.after.ends_with("\nОткрыть Telegram")) << change.after;
  EXPECT_EQ(change.note, "До 16 шагов. Сохранение рутину не запускает.");
  EXPECT_EQ(verbs(review), (std::vector<std::string>{"Сохранить", "Изменить"}));
  // The question offers two actions, so the one before the last is its first button, "Сохранить".
  ASSERT_NE(routine_action_of<ra::SaveRoutine>(recorder.offered[recorder.offered.size() - 2]),
            nullptr);

  // An edited routine shows its old steps; a step out of its rule is the
  // editor again.
  draft.editing = routine("Утро", 1);
  EXPECT_EQ(
      std::get<types::Change>(routine_save_review_view(draft, recorder.offer()).body->v).before,
      "Громкость 10%");
  // Swaps the last step instead of adding one. The count stays at sixteen, so the refusal below
  // comes from the value 101 and not from too many steps.
  draft = draft.without_last_step().with_step(ed::StepKind::Volume);
  draft.steps.back().text = "101";
  const wire::NodeView refused = routine_save_review_view(draft, recorder.offer());
  // An invalid draft gets no save button: the same call returns the editor's kind of screen with
  // the reason in its line.
  EXPECT_EQ(refused.kind, wire::NodeView::Kind::Setup);
  EXPECT_EQ(refused.line.text, kRoutineDraftInvalid);
}

TEST_F(RoutineScreensTest, ARunShowsTheLineAndActionsOfItsState) {
  Recorder recorder;
  // Run states and step states are separate scales. A step state of 3 is a finished step, while a
  // run state of 3 is a run waiting for its time.
  RoutineRun run{.run_id = "r1",
                 .state = 0,
                 .at = {},
                 .step_labels = {"Открыть приложение: Telegram", "Громкость: 10%"},
                 .step_states = {3, 0}};
  // State 2 is left out because its screen is a decision whose content depends on the confirmation
  // or the question; it is checked further down.
  const struct {
    std::uint8_t state;
    std::string_view caption;
    std::string_view line;
    wire::Mark mark;
    std::vector<std::string> verbs;
  } cases[] = {
      {0, "В очереди", "Выполняю рутину.", wire::Mark::Loading, {"Стоп", "Продолжить"}},
      {1, "Выполняется", "Выполняю рутину.", wire::Mark::Loading, {"Стоп", "Продолжить"}},
      {3,
       "Ждёт времени",
       "Рутина ждёт заданного времени.",
       wire::Mark::None,
       {"Стоп", "Продолжить"}},
      {4,
       "Исход неизвестен",
       "Не знаю, как далеко дошла рутина. Сам повторять не буду.",
       wire::Mark::Unknown,
       {"Проверить"}},
      {5, "Завершено", "Рутина выполнена.", wire::Mark::Done, {"К рутинам"}},
      {6, "Не выполнено", "Рутина не выполнена.", wire::Mark::Failed, {"К рутинам"}},
      {7, "Шаги отменены", "Будущие шаги отменены.", wire::Mark::None, {"К рутинам"}},
  };
  for (const auto& c : cases) {
    // The rest of the run stays the same, so a difference between the views comes from the state
    // alone.
    run.state = c.state;
    const wire::NodeView view = routine_run_view(run, recorder.offer());
    EXPECT_EQ(view.kind, wire::NodeView::Kind::Process) << c.line;
    EXPECT_EQ(view.name, "Запуск");
    EXPECT_EQ(view.caption, std::string(c.caption));
    EXPECT_EQ(view.line, (wire::Line{std::string(c.line), c.mark}));
    EXPECT_EQ(verbs(view), c.verbs) << c.line;
    const auto& steps = std::get<std::vector<types::Step>>(view.body->v);
    ASSERT_EQ(steps.size(), 2U);
    // A finished step stays finished in all of these states, also when the run failed or its later
    // steps were cancelled.
    EXPECT_EQ(steps[0].state, types::StepState::Done);
  }
  EXPECT_NE(routine_action_of<ra::ListRoutines>(recorder.offered.back()), nullptr);

  // The step a failed run stopped at shows as failed, not as under way.
  run.state = 6;
  // The run ended, so its second step, in state 4, may not look as if it were still working.
  run.step_states = {3, 4};
  const wire::NodeView stopped = routine_run_view(run, recorder.offer());
  const auto& ended = std::get<std::vector<types::Step>>(stopped.body.value().v);
  EXPECT_EQ(ended.at(1).state, types::StepState::Failed);
  // Puts the second step back to 0 before the operation texts are checked.
  run.step_states = {3, 0};

  // Each step with a linked operation says where that operation stands.
  run.state = 6;
  // The text is the step's label, then " · " and the operation's standing. Without an operation
  // the label stands alone, with no separator.
  const struct {
    std::optional<StepOperation> operation;
    std::string_view text;
  } statuses[] = {
      {std::nullopt, "Открыть приложение: Telegram"},
      {StepOperation::Running, "Открыть приложение: Telegram · выполняется"},
      {StepOperation::AwaitingConfirmation, "Открыть приложение: Telegram · ждёт подтверждения"},
      {StepOperation::Succeeded, "Открыть приложение: Telegram · выполнено"},
      {StepOperation::Failed, "Открыть приложение: Telegram · не выполнено"},
      {StepOperation::Unknown, "Открыть приложение: Telegram · исход неизвестен"},
  };
  for (const auto& c : statuses) {
    // One status for two steps: the list may be shorter than the steps, and the view must not read
    // past its end.
    run.step_operations = {c.operation};
    const wire::NodeView shown = routine_run_view(run, recorder.offer());
    const auto& steps = std::get<std::vector<types::Step>>(shown.body->v);
    ASSERT_EQ(steps.size(), 2U);
    EXPECT_EQ(steps[0].text, std::string(c.text));
    EXPECT_EQ(steps[1].text, "Громкость: 10%") << "a step past the statuses has none";
  }
  // Cleared so that the decision screens below are built without operation statuses.
  run.step_operations.clear();

  // Waiting at an operation the engine holds: its capability and risk.
  run.state = 2;
  run.step_states = {3, 2};
  // With a confirmation the proposed change comes from step_text, and the note from the
  // capability's id and the words for its risk. The step labels are not used for it.
  run.confirmation = RunConfirmation{.confirmation_id = {},
                                     .operation_id = {},
                                     .capability = contracts::Capability::DayTaskCreate,
                                     .risk = contracts::RiskClass::LocalReversible,
                                     .step_text = "Создать задачу: Хлеб"};
  const wire::NodeView deciding = routine_run_view(run, recorder.offer());
  EXPECT_EQ(deciding.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(deciding.caption, "Нужно решение");
  EXPECT_EQ(deciding.line.text, "Рутина ждёт решения по шагу.");
  EXPECT_EQ(
      std::get<types::Change>(deciding.body->v),
      (types::Change{.before = "Шаг не выполнен",
                     .after = "Создать задачу: Хлеб",
                     .note = "Подтверждение движка · day.task.create · обратимое изменение"}));
  EXPECT_EQ(verbs(deciding), (std::vector<std::string>{"Подтвердить", "Отклонить"}));
  // The decision's two buttons were offered last, confirm before reject, so confirm is the one
  // before the last.
  const auto* confirm =
      routine_action_of<ra::DecideRun>(recorder.offered[recorder.offered.size() - 2]);
  ASSERT_NE(confirm, nullptr);
  EXPECT_TRUE(confirm->confirm);

  // Waiting at a question, and at one no step names.
  run.confirmation.reset();
  run.gate = "Продолжить утро?";
  // The decision must carry this revision back, as checked on the refusal below.
  run.revision = 4;
  const wire::NodeView question = routine_run_view(run, recorder.offer());
  EXPECT_EQ(std::get<types::Change>(question.body->v).after, "Продолжить утро?");
  EXPECT_EQ(std::get<types::Change>(question.body->v).note, "Будущие шаги отменены.");
  EXPECT_EQ(verbs(question), (std::vector<std::string>{"Подтвердить шаг", "Отказать"}));
  // Refusing cancels the steps still to come, as the note says, so the button is marked as
  // dangerous.
  EXPECT_EQ(question.actions[1].role, wire::Role::Danger);
  const auto* refuse = routine_action_of<ra::DecideStep>(recorder.offered.back());
  ASSERT_NE(refuse, nullptr);
  EXPECT_EQ(refuse->revision, 4U);
  EXPECT_FALSE(refuse->approve);
  run.gate.reset();
  // With neither a confirmation nor a question the screen still needs some text for what it waits
  // at, and falls back to a general word.
  EXPECT_EQ(std::get<types::Change>(routine_run_view(run, recorder.offer()).body->v).after,
            "Ожидание");
}

}  // namespace routine_screens_test
}  // namespace kova::session
