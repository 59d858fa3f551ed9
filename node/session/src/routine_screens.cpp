/*
 * Builds the screens for saved routines and their runs as NodeView values, from snapshots that the
 * caller passes in. Each button or openable row wraps a RoutineAction in a SessionAction and hands
 * it to the caller's offer callback, whose result is stored in the view, so offers are made while
 * a view is being built. The functions run, save and archive nothing themselves: a question screen
 * offers the action, and its outcome comes back as an argument to an acknowledgement screen. The
 * editor, the step chooser and the save review work on one Draft, and the review hands back the
 * editor when that draft does not validate.
 */
#include "kova/session/routine_screens.h"

#include <array>
#include <string>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/contracts/capability.h"
#include "kova/routines/copy.h"
#include "kova/session/rows.h"
#include "kova/session/session_action.h"

namespace kova::session {
namespace {

using wire::NodeView;

// The offers in this file pass through here, so the callback sees a routine action as the Routine
// case of SessionAction. The action is taken by value and moved on, because it may carry a whole
// routine, run or draft.
SessionAction routine_offer(RoutineAction action) {
  return action::Routine{std::move(action)};
}

}  // namespace

// The state number is the index, so the order of the table has to follow the numbering of the run
// states. A number from 8 up gets entry 4, the unknown outcome, so an unfamiliar state is not
// shown as finished or failed.
std::string_view routine_run_state_label(std::uint8_t state) noexcept {
  static constexpr std::array<std::string_view, 8> kLabels = {
      "В очереди",        "Выполняется", "Нужно решение", "Ждёт времени",
      "Исход неизвестен", "Завершено",   "Не выполнено",  "Шаги отменены"};
  return state < kLabels.size() ? kLabels[state] : kLabels[4];
}

// Picks the Russian plural form from the last digits: 1 and 21 take "шаг", 3 and 24 take "шага",
// and 0, 5 and 20 keep the default "шагов".
std::string step_count_text(std::size_t n) {
  std::string_view word = "шагов";
  // Numbers ending in 11 to 14 keep the default although their last digit says otherwise: 112 %
  // 100 is 12, so it reads "112 шагов" and not "112 шага".
  if (n % 100 < 11 || n % 100 > 14) {
    if (n % 10 == 1) {
      word = "шаг";
    } else if (n % 10 >= 2 && n % 10 <= 4) {
      word = "шага";
    }
  }
  return std::to_string(n) + " " + std::string(word);
}

// One row per routine in the given order. The open action is built from the routine itself and not
// from its position, so it does not depend on the list staying in the same order.
std::vector<types::Row> saved_routine_rows(std::span<const routines::SavedRoutine> routines,
                                           const OfferAction& offer) {
  std::vector<types::Row> rows;
  for (const routines::SavedRoutine& routine : routines) {
    types::Row row;
    row.title = routine.name;
    row.meta = step_count_text(routine.steps.size());
    row.open = offer(routine_offer(routine_action::OpenRoutine{routine}));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Saved routines come first and runs follow in the same row list, each group in the order it was
// read. The button for a new routine is offered even when both groups are empty.
NodeView routines_list_view(const RoutinesRead& read, const OfferAction& offer) {
  NodeView view{.kind = NodeView::Kind::List, .name = std::string(kRoutinesName)};
  // A partial read still shows the rows that could be read; the caption is what tells the user
  // that some are absent.
  if (read.some_unreadable) view.caption = std::string(kRoutinesUnreadable);
  // Runs count as content too, so a read with no saved routines but one run does not get the "no
  // routines" line.
  const bool any = !read.routines.empty() || !read.runs.empty();
  view.line = wire::Line{std::string(any ? kSomeRoutines : kNoRoutines), wire::Mark::None};
  view.rows = saved_routine_rows(read.routines, offer);
  for (const RoutineRun& run : read.runs) {
    types::Row row;
    row.title = "Запуск";
    row.detail = std::string(routine_run_state_label(run.state));
    row.meta = routines::copy::run_date(run.at);
    row.open = offer(routine_offer(routine_action::OpenRun{run}));
    view.rows.push_back(std::move(row));
  }
  // A new routine starts from a default Draft, whose editing member is what the editor later tests
  // to tell a new routine from a saved one.
  view.actions.push_back(wire::Action{
      offer(routine_offer(routine_action::NewRoutine{routines::presentation::editor::Draft{}})),
      "Создать рутину", wire::Role::Primary});
  return view;
}

namespace {

// Shared by the screens that can only send the user back to a fresh look at the list. The button
// offers ListRoutines and no repeat of what was attempted; the mark carries the difference between
// done, failed and unknown.
NodeView check_again_view(std::string_view text, wire::Mark mark, const OfferAction& offer) {
  NodeView view{.kind = NodeView::Kind::Ack, .line = {.text = std::string(text), .mark = mark}};
  view.actions.push_back(wire::Action{offer(routine_offer(routine_action::ListRoutines{})),
                                      "Проверить", wire::Role::Primary});
  return view;
}

}  // namespace

NodeView routines_read_failed_view(const OfferAction& offer) {
  return check_again_view(kRoutinesReadFailed, wire::Mark::Failed, offer);
}

// With the outcome unknown the routine may already have run, so the screen offers a check of the
// list and no second start.
NodeView routine_run_unknown_view(const OfferAction& offer) {
  return check_again_view(kRoutineRunUnknown, wire::Mark::Unknown, offer);
}

// Here the result is known, so the button is a quiet way back to the list and not the prominent
// check that check_again_view gives.
NodeView routine_not_run_view(const OfferAction& offer) {
  NodeView view{.kind = NodeView::Kind::Ack,
                .line = {.text = std::string(kRoutineNotRun), .mark = wire::Mark::Failed}};
  view.actions.push_back(wire::Action{offer(routine_offer(routine_action::ListRoutines{})),
                                      "К рутинам", wire::Role::Quiet});
  return view;
}

namespace {

namespace ra = routine_action;
namespace ed = routines::presentation::editor;

// The offer is made at the moment the button is built, so calling this for a button that is then
// not shown would still register its action with the callback.
wire::Action routine_button(const OfferAction& offer, RoutineAction action, std::string_view verb,
                            wire::Role role) {
  return wire::Action{offer(routine_offer(std::move(action))), std::string(verb), role};
}

// The middle part must end in a dot, or its last digit would run into the generation. For
// generation 3, "name." gives "routine.name.3" and "step.1." gives "routine.step.1.3". A changed
// generation therefore renames the fields of the form.
std::string routine_field_id(std::string_view middle, std::uint32_t generation) {
  return "routine." + std::string(middle) + std::to_string(generation);
}

}  // namespace

// Takes the routine and a draft of it side by side: running and archiving work from the routine,
// while editing gets the draft, which is moved into its action. The run and archive buttons offer
// only the Ask actions, so a question stands between this screen and the real effect.
NodeView routine_view(const routines::SavedRoutine& routine, ed::Draft draft,
                      const OfferAction& offer) {
  NodeView view{.kind = NodeView::Kind::Object,
                .name = routine.name,
                .line = {std::string(kRoutineRunLine), wire::Mark::None}};
  view.facts = {{"Создана", routines::copy::run_date(routine.created_at)},
                {"Шагов", step_count_text(routine.steps.size())}};
  // Step rows get a title but no open action, so they are for reading only; changes go through the
  // editor.
  for (const routines::RoutineStep& step : routine.steps) {
    types::Row row;
    row.title = routines::copy::step_label(step);
    view.rows.push_back(std::move(row));
  }
  view.actions.push_back(
      routine_button(offer, ra::AskRunRoutine{routine}, "Запустить", wire::Role::Primary));
  view.actions.push_back(
      routine_button(offer, ra::EditRoutine{std::move(draft)}, "Изменить", wire::Role::Quiet));
  view.actions.push_back(
      routine_button(offer, ra::AskArchiveRoutine{routine}, "В архив", wire::Role::Danger));
  return view;
}

// The second stage of starting a routine: only this confirm button offers RunRoutine. Declining
// offers OpenRoutine for the same routine.
NodeView routine_run_question_view(const routines::SavedRoutine& routine,
                                   const OfferAction& offer) {
  NodeView view{.kind = NodeView::Kind::Decision,
                .name = routine.name,
                .line = {std::string(kRoutineRunLine), wire::Mark::None}};
  // The step limit in the note is fixed text and is not derived from routines::kMaxSteps, so a
  // change of the limit has to be carried into this wording and into the same note in the save
  // review.
  view.body = types::Body{types::Change{.before = "Рутина не запущена",
                                        .after = routines::copy::steps_text(routine.steps),
                                        .note = "До 16 шагов. Сохранение рутину не запускает."}};
  view.actions.push_back(
      routine_button(offer, ra::RunRoutine{routine}, "Запустить один раз", wire::Role::Primary));
  view.actions.push_back(
      routine_button(offer, ra::OpenRoutine{routine}, "Отменить", wire::Role::Quiet));
  return view;
}

// Asks before archiving, with the change shown in the opposite direction to the run question: the
// steps stand on the before side and the empty text on the after side.
NodeView routine_archive_question_view(const routines::SavedRoutine& routine,
                                       const OfferAction& offer) {
  NodeView view{
      .kind = NodeView::Kind::Decision,
      .name = routine.name,
      .line = {"Рутина исчезнет из списка. История запусков сохранится.", wire::Mark::None}};
  view.body = types::Body{types::Change{.before = routines::copy::steps_text(routine.steps),
                                        .after = "Шагов ещё нет",
                                        .note = std::string(kRoutinesName)}};
  view.actions.push_back(
      routine_button(offer, ra::ArchiveRoutine{routine}, "Архивировать", wire::Role::Primary));
  view.actions.push_back(
      routine_button(offer, ra::OpenRoutine{routine}, "Оставить", wire::Role::Quiet));
  return view;
}

// Shows the draft as a form: the name field first, then one field per step in draft order. The
// line is supplied by the caller, which lets routine_save_review_view return this same form with
// its message about an invalid draft.
NodeView routine_editor_view(const ed::Draft& draft, std::string_view line,
                             const OfferAction& offer) {
  NodeView view{.kind = NodeView::Kind::Setup,
                .name = draft.editing ? draft.editing->name : std::string("Новая рутина"),
                .line = {std::string(line), wire::Mark::None}};
  std::vector<types::Field> fields;
  // The id is dereferenced straight away, so FieldId must accept ids made of lowercase letters,
  // dots and digits. Anyone changing the id format has to keep within what try_from accepts.
  fields.push_back(
      types::Field{.id = *types::FieldId::try_from(routine_field_id("name.", draft.generation)),
                   .label = "Название",
                   .value = draft.name,
                   .placeholder = {},
                   .secret = false,
                   .multiline = false});
  for (std::size_t i = 0; i < draft.steps.size(); ++i) {
    // Sized by the label table, so a shorter label table fails to compile, while a longer one
    // leaves the added kinds with an empty placeholder.
    static constexpr std::array<std::string_view, kRoutineStepLabels.size()> kPlaceholders = {
        "Editor", "https://…", "0–100"};
    // The step kind is the index into both tables, so labels and placeholders must be in the order
    // of the StepKind values. A new kind needs an entry in each.
    const auto kind = static_cast<std::size_t>(draft.steps[i].kind);
    const std::string_view label = kRoutineStepLabels[kind];
    const std::string_view placeholder = kPlaceholders[kind];
    fields.push_back(types::Field{.id = *types::FieldId::try_from(routine_field_id(
                                      "step." + std::to_string(i) + ".", draft.generation)),
                                  .label = std::string(label),
                                  .value = draft.steps[i].text,
                                  .placeholder = std::string(placeholder),
                                  .secret = false,
                                  .multiline = false});
  }
  view.body = types::Body{std::move(fields)};
  // Reviewing and adding a step carry no draft in their actions, unlike EditRoutine, so the
  // handler has to have the current draft, including what was typed, at hand.
  view.actions.push_back(
      routine_button(offer, ra::ReviewRoutine{}, "Проверить", wire::Role::Primary));
  // At the limit the button is left out, so the form stops offering further steps once the draft
  // holds kMaxSteps of them.
  if (draft.steps.size() < routines::kMaxSteps) {
    view.actions.push_back(
        routine_button(offer, ra::ChooseRoutineStep{}, "Добавить шаг", wire::Role::Quiet));
  }
  view.actions.push_back(routine_button(offer, ra::ListRoutines{}, "Отменить", wire::Role::Quiet));
  return view;
}

// Converts the draft and validates it before asking to save. Any failure leads back to the editor
// with the same draft, so the save button is offered only for a draft that passed.
NodeView routine_save_review_view(const ed::Draft& draft, const OfferAction& offer) {
  auto steps = draft.to_steps();
  // The trimmed name is what gets validated and shown as the title. The draft keeps the name as
  // typed, and that is what returning to the editor shows.
  const std::string name(base::unicode::trim(draft.name));
  // The test for steps must come first: when the conversion fails there is no value to dereference
  // for valid.
  if (!steps || !routines::valid(name, *steps)) {
    return routine_editor_view(draft, kRoutineDraftInvalid, offer);
  }
  NodeView view{.kind = NodeView::Kind::Decision,
                .name = name,
                .line = {"Сохранить рутину с этими шагами?", wire::Mark::None}};
  // When a saved routine is being edited, its stored steps are the before side, so the user
  // compares old with new. A new routine has nothing to compare with and gets the empty text.
  view.body = types::Body{
      types::Change{.before = draft.editing ? routines::copy::steps_text(draft.editing->steps)
                                            : std::string("Шагов ещё нет"),
                    .after = routines::copy::steps_text(*steps),
                    .note = "До 16 шагов. Сохранение рутину не запускает."}};
  view.actions.push_back(
      routine_button(offer, ra::SaveRoutine{}, "Сохранить", wire::Role::Primary));
  view.actions.push_back(
      routine_button(offer, ra::EditRoutine{draft}, "Изменить", wire::Role::Quiet));
  return view;
}

// Lets the user append a step of a chosen kind or drop the last one. Cancelling offers EditRoutine
// with the draft it was given, so nothing changes.
NodeView routine_step_kinds_view(const ed::Draft& draft, const OfferAction& offer) {
  NodeView view{.kind = NodeView::Kind::List,
                .name = std::string(kRoutinesName),
                .line = {"Какой шаг добавить?", wire::Mark::None}};
  // The row index is cast to the step kind, so the order of kRoutineStepLabels decides which kind
  // a row adds. Reordering the labels alone would make rows add the wrong kind.
  view.rows = routine_step_rows([&](std::size_t kind) {
    return offer(routine_offer(ra::AddRoutineStep{static_cast<ed::StepKind>(kind)}));
  });
  // Dropping needs a step to drop, so an empty draft does not get the button.
  if (!draft.steps.empty()) {
    view.actions.push_back(
        routine_button(offer, ra::DropRoutineStep{}, "Убрать последний шаг", wire::Role::Danger));
  }
  view.actions.push_back(
      routine_button(offer, ra::EditRoutine{draft}, "Отменить", wire::Role::Quiet));
  return view;
}

// Each outcome leads somewhere different: success to the list, failure back to the editor with the
// draft, and unknown to a check of the list, since a repeated save could store the routine twice.
NodeView routine_saved_view(RoutineOutcome outcome, ed::Draft draft, const OfferAction& offer) {
  switch (outcome) {
    case RoutineOutcome::Succeeded: {
      NodeView view = check_again_view("Сохранил рутину.", wire::Mark::Done, offer);
      return view;
    }
    // The draft is moved into the edit action so that what the user entered survives the failed
    // save.
    case RoutineOutcome::Failed: {
      NodeView view{.kind = NodeView::Kind::Ack,
                    .line = {"Не сохранил. Рутина осталась в редакторе.", wire::Mark::Failed}};
      view.actions.push_back(routine_button(offer, ra::EditRoutine{std::move(draft)}, "Изменить",
                                            wire::Role::Primary));
      return view;
    }
    // Leaves the switch for the return below it, which also covers a value outside the
    // enumerators. With no default case, compilers can warn when an outcome is added.
    case RoutineOutcome::Unknown:
      break;
  }
  return check_again_view("Не знаю, сохранилось ли. Сам повторять не буду.", wire::Mark::Unknown,
                          offer);
}

// The outcome is the index into the lines, so their order must be that of RoutineOutcome. Unlike
// after a save, the three cases share one button, because there is no draft to go back to.
NodeView routine_archived_view(RoutineOutcome outcome, const OfferAction& offer) {
  static constexpr std::array<std::pair<std::string_view, wire::Mark>, 3> kLines = {
      {{"Убрал рутину в архив.", wire::Mark::Done},
       {"Не получилось. Рутина осталась в списке.", wire::Mark::Failed},
       {"Не знаю, архивировалась ли. Сам повторять не буду.", wire::Mark::Unknown}}};
  const auto& [text, mark] = kLines[static_cast<std::size_t>(outcome)];
  NodeView view{.kind = NodeView::Kind::Ack, .line = {std::string(text), mark}};
  view.actions.push_back(
      routine_button(offer, ra::ListRoutines{}, "К рутинам", wire::Role::Primary));
  return view;
}

namespace {

// The words of a risk class in a step's decision.
std::string_view routine_risk_word(contracts::RiskClass risk) noexcept {
  // The gravest class shares the final return with any value outside the enum, so an unrecognised
  // risk is worded as an irreversible external action and not as something milder.
  switch (risk) {
    case contracts::RiskClass::ReadOnly:
      return "только чтение";
    case contracts::RiskClass::LocalReversible:
      return "обратимое изменение";
    case contracts::RiskClass::LocalIrreversible:
      return "необратимое изменение";
    case contracts::RiskClass::ExternalReversible:
      return "обратимое внешнее действие";
    case contracts::RiskClass::ExternalIrreversible:
      break;
  }
  return "необратимое внешнее действие";
}

// A step's text with where its linked operation stands.
std::string routine_step_text(const RoutineRun& run, std::size_t i) {
  // The index must lie within step_labels; the list of operations has its own length and is
  // checked separately.
  std::string text = run.step_labels[i];
  // The operations may be fewer than the labels, and an entry may be empty when a step has no
  // linked operation. In both cases the label stands alone, which differs from an operation whose
  // outcome is unknown.
  if (i >= run.step_operations.size() || !run.step_operations[i]) return text;
  switch (*run.step_operations[i]) {
    case StepOperation::Running:
      return text + " · выполняется";
    case StepOperation::AwaitingConfirmation:
      return text + " · ждёт подтверждения";
    case StepOperation::Succeeded:
      return text + " · выполнено";
    case StepOperation::Failed:
      return text + " · не выполнено";
    case StepOperation::Unknown:
      break;
  }
  return text + " · исход неизвестен";
}

// A run that waits at a step: its operation's confirmation, else its gate.
NodeView routine_step_view(const RoutineRun& run, const OfferAction& offer) {
  NodeView view{.kind = NodeView::Kind::Decision,
                .caption = std::string(routine_run_state_label(run.state)),
                .name = "Запуск",
                .line = {"Рутина ждёт решения по шагу.", wire::Mark::None}};
  // A pending confirmation takes precedence over the gate, and the early return keeps the two
  // pairs of buttons from appearing together.
  if (run.confirmation) {
    const RunConfirmation& waiting = *run.confirmation;
    view.body = types::Body{types::Change{
        .before = "Шаг не выполнен",
        .after = waiting.step_text,
        .note = "Подтверждение движка · " + std::string(contracts::id(waiting.capability)) + " · " +
                std::string(routine_risk_word(waiting.risk))}};
    // Both answers carry the confirmation that is on screen, so a decision refers to the request
    // the user read and not just to the run.
    view.actions.push_back(routine_button(offer, ra::DecideRun{run.run_id, waiting, true},
                                          "Подтвердить", wire::Role::Primary));
    view.actions.push_back(routine_button(offer, ra::DecideRun{run.run_id, waiting, false},
                                          "Отклонить", wire::Role::Quiet));
    return view;
  }
  // Without gate text a general word for waiting is shown, so the decision still has something on
  // its after side.
  view.body = types::Body{types::Change{.before = "Шаг не выполнен",
                                        .after = run.gate.value_or("Ожидание"),
                                        .note = "Будущие шаги отменены."}};
  // The answer carries the run's revision, which ties it to the run as it was displayed.
  view.actions.push_back(routine_button(offer, ra::DecideStep{run.run_id, run.revision, true},
                                        "Подтвердить шаг", wire::Role::Primary));
  view.actions.push_back(routine_button(offer, ra::DecideStep{run.run_id, run.revision, false},
                                        "Отказать", wire::Role::Danger));
  return view;
}

}  // namespace

// Shows a run as a progress list with a line and buttons that depend on its state. A run waiting
// for the user is a decision instead, so it leaves early for routine_step_view.
NodeView routine_run_view(const RoutineRun& run, const OfferAction& offer) {
  using State = contracts::workflow::WorkflowRunState;
  const auto state = static_cast<State>(run.state);
  if (state == State::WaitingUser) return routine_step_view(run, offer);
  NodeView view{.kind = NodeView::Kind::Process,
                .caption = std::string(routine_run_state_label(run.state)),
                .name = "Запуск"};
  std::vector<routines::copy::RunStep> steps;
  for (std::size_t i = 0; i < run.step_labels.size(); ++i) {
    // The states may be fewer than the labels; a step without one is passed on with state value 0,
    // so no label is dropped from the progress.
    steps.push_back(
        {routine_step_text(run, i), static_cast<contracts::workflow::WorkflowStepState>(
                                        i < run.step_states.size() ? run.step_states[i] : 0)});
  }
  std::vector<types::Step> body;
  for (const routines::copy::StepProgress& step : routines::copy::run_progress(steps)) {
    // Indexed by the mark that run_progress assigns, so the order done, now, next, failed has to
    // match the values of that mark.
    static constexpr std::array<types::StepState, 4> kStates = {
        types::StepState::Done, types::StepState::Now, types::StepState::Next,
        types::StepState::Failed};
    body.push_back(types::Step{step.label, kStates[static_cast<std::size_t>(step.mark)]});
  }
  view.body = types::Body{std::move(body)};
  const auto to_routines = [&](wire::Role role, std::string_view verb) {
    view.actions.push_back(routine_button(offer, ra::ListRoutines{}, verb, role));
  };
  // Used for the states in which the run can still go on. Both actions name the run by its id
  // alone, unlike the step decision, which adds the revision.
  const auto stop_or_continue = [&] {
    view.actions.push_back(
        routine_button(offer, ra::StopRun{run.run_id}, "Стоп", wire::Role::Danger));
    view.actions.push_back(
        routine_button(offer, ra::ContinueRun{run.run_id}, "Продолжить", wire::Role::Quiet));
  };
  // Ready, running and timed waiting offer stop and continue; the ended states offer a quiet link
  // to the list.
  switch (state) {
    case State::Ready:
    case State::Running:
      view.line = {"Выполняю рутину.", wire::Mark::Loading};
      stop_or_continue();
      break;
    case State::WaitingTime:
      view.line = {"Рутина ждёт заданного времени.", wire::Mark::None};
      stop_or_continue();
      break;
    case State::Completed:
      view.line = {"Рутина выполнена.", wire::Mark::Done};
      to_routines(wire::Role::Quiet, "К рутинам");
      break;
    case State::Failed:
      view.line = {std::string(kRoutineNotRun), wire::Mark::Failed};
      to_routines(wire::Role::Quiet, "К рутинам");
      break;
    case State::Cancelled:
      view.line = {"Будущие шаги отменены.", wire::Mark::None};
      to_routines(wire::Role::Quiet, "К рутинам");
      break;
    // A state number without a case of its own ends here and is reported as unknown, with the
    // check as the primary button.
    default:
      view.line = {std::string(kRoutineRunUnknown), wire::Mark::Unknown};
      to_routines(wire::Role::Primary, "Проверить");
      break;
  }
  return view;
}

}  // namespace kova::session
