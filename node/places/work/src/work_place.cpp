// The work screens: the list of works, one work with its pause or resume,
// the goal form, the decision a change waits for, and the screen each
// finished work job becomes.

#include <memory>
#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/base/unicode.h"
#include "kova/brain_lane/brain_calls.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/job_key.h"
#include "kova/node_host/local_reads.h"
#include "kova/node_host/pending_key_gate.h"
#include "kova/node_host/project_list.h"
#include "kova/node_host/scene_host.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/place_work/coding_handoff.h"
#include "kova/place_work/place.h"
#include "kova/session/code_actions.h"
#include "kova/session/palette.h"
#include "kova/session/routine_actions.h"
#include "kova/session/work_screens.h"

namespace kova::place_work {
namespace {

using node_host::Answer;
namespace w = contracts::work;
namespace wa = session::work_action;

// The work jobs' kind: "Работаю" while they run.
constexpr auto kWorkJob = static_cast<node_host::JobKind>(40);

const node_host::PlaceModule kWorkModule{.name = kPlaceName,
                                         .make = node_host::make_place<WorkPlace>};

// Builds the change by its position in the variant, because the bare changes carry no data that
// could tell them apart. Here 4 stands for pause, 5 for resume and 8 for clearing the history, so
// the numbers must follow the order of the alternatives in w::Change.
template <std::size_t Kind>
w::Change unit_change() {
  return w::Change{decltype(w::Change::v){std::in_place_index<Kind>, w::Bare{}}};
}

// What the lane's outcome brings to the screen of `pending`.
work_jobs::WorkJobResult result_of(const work_jobs::PendingWorkJob& pending,
                                   const work_lane::WorkLaneOutcome& outcome) {
  // A pending read accepts nothing but a list of works. Any other outcome, a failure or a refusal
  // among them, becomes ReadFailed.
  if (std::holds_alternative<work_jobs::ReadWorks>(pending)) {
    if (const auto* works = std::get_if<work_lane::Works>(&outcome.v)) {
      return work_jobs::WorksRead{works->works};
    }
    return work_jobs::ReadFailed{};
  }
  // For a start or a change the outcome's own type decides the result, not the pending job. The
  // match with the job is made later in show_work_outcome, which looks only for the result its
  // pending kind expects.
  if (const auto* changed = std::get_if<work_lane::Changed>(&outcome.v)) {
    return work_jobs::WorkChanged{changed->work, changed->status};
  }
  if (const auto* work = std::get_if<work_lane::Work>(&outcome.v)) {
    return work_jobs::WorkStarted{work->work};
  }
  if (const auto* focused = std::get_if<work_lane::Focused>(&outcome.v)) {
    return work_jobs::WorkStarted{focused->work};
  }
  // For a start or a change this is no read error on screen: show_work_outcome finds neither
  // WorkStarted nor WorkChanged and shows the "cannot continue" line.
  return work_jobs::ReadFailed{};
}

constexpr std::string_view kContinueVerb = "Продолжить";
constexpr std::string_view kAcceptVerb = "Принять";
constexpr std::string_view kProposedLine = "Предлагаю следующий шаг.";
constexpr std::string_view kNoStepLine = "Следующего шага пока нет.";
constexpr std::string_view kCodingGoalLine = "Задача для агента кода готова.";
constexpr std::string_view kBrainStepLine = "Модель предложила действие, но выполнять его отсюда пока не умею.";
constexpr std::string_view kContinuationLine = "Этот процесс отсюда продолжить пока не умею.";
constexpr std::string_view kContinueFailedLine = "Не получилось продолжить процесс.";
constexpr std::string_view kModelUnavailableLine = "Модель сейчас недоступна.";
constexpr std::string_view kStepFailedLine = "Не получилось.";
constexpr std::string_view kAskVerb = "Спросить";
constexpr std::string_view kQuestionLine = "Что спросить о работе?";
// The limit is written out in this line and the next one, while the check itself is
// work_lane::valid_work_text. A new limit there has to be repeated in both texts.
constexpr std::string_view kQuestionRefusedLine = "Нужен вопрос до 16384 байт.";
constexpr std::string_view kTextRefusedLine = "Нужен текст до 16384 байт.";
constexpr std::string_view kFindVerb = "Найти по цели";

// The form a command's text is typed in: its line, name, field label and
// the verb that sends it.
struct TextForm {
  // The four views own nothing. text_form fills them from literals and constants, and text built
  // at run time would have to outlive the form.
  std::string_view line;
  std::string_view name;
  std::string_view label;
  std::string_view verb;
};

// No command means a free question about the work, which is how AskAboutWork leaves its draft.
TextForm text_form(std::optional<work_lane::WorkCommand> command) {
  using C = work_lane::WorkCommand;
  if (!command) return {kQuestionLine, "Вопрос", "Вопрос", kAskVerb};
  switch (*command) {
    case C::AddConstraint:
      return {"Какое ограничение добавить?", "Ограничение", "Ограничение", "Добавить"};
    case C::AddCriterion:
      return {"Какой критерий добавить?", "Критерий", "Критерий", "Добавить"};
    case C::Assess:
      return {"Чем подтверждается критерий?", "Оценка", "Подтверждение", "Оценить"};
    case C::Correct:
      return {"Что поправить в предложении?", "Поправка", "Поправка", "Поправить"};
    // OpenByGoal ends here, and so does any command without a form of its own, which would then be
    // asked for a goal.
    default:
      return {"Какая цель у работы?", "Поиск", "Цель", "Найти"};
  }
}


// Why the lane would not think about the work, as the user reads it.
std::string_view refusal_line(work_lane::RefusalReason reason) {
  using R = work_lane::RefusalReason;
  switch (reason) {
    case R::Paused:
      return "Работа на паузе.";
    case R::Completed:
      return "Работа завершена.";
    case R::Scope:
      return "Эта работа из другого проекта.";
    case R::Stale:
      return "Данные работы изменились. Спросите ещё раз.";
    case R::Budget:
      return "Материалов слишком много для одного шага.";
    case R::UnknownOutcome:
      return "Исход одного из действий неизвестен. Сначала проверьте его.";
    default:
      return "Следующий шаг сейчас не подобрать.";
  }
}

// What a step job brings back: the outcome and, for a project or a day task
// command of the brain, the projects or the tasks it is made against.
struct StepEnd {
  // Made on the worker and read by the report, so that show_step_outcome needs no store access of
  // its own.
  work_lane::WorkLaneOutcome outcome;
  // Empty unless the step is a planned command that needs projects.
  std::optional<session::ProjectList> projects;
  // Empty when the command needs no tasks, and also when reading them failed.
  std::optional<std::vector<contracts::day::TaskProjection>> tasks;
};

// The brain's answer for a work step, as the lane's failure.
work_lane::BrainStep brain_step_of(const std::shared_ptr<const brain_lane::BrainLaneState>& brain) {
  // The closure holds its own shared pointer, so the brain's state lives as long as the returned
  // function does, whatever its other owners do meanwhile.
  return [brain](std::string_view request, const contracts::cortex::Snapshot& snapshot,
                 std::optional<std::size_t> selected)
             -> std::expected<std::optional<core::ContextualProposal>, work_lane::WorkLaneFailure> {
    // With no brain state the step ends here as ModelUnavailable, which the user reads as the
    // model being unavailable now, not as a general failure.
    if (!brain) return std::unexpected(work_lane::WorkLaneFailure::ModelUnavailable);
    auto step = brain_lane::work_step_proposal(*brain, request, snapshot, selected);
    if (step) return *std::move(step);
    // The lane error carries a plain code, so the two desktop errors are narrowed to the same byte
    // type before they are compared.
    const auto busy = static_cast<std::uint8_t>(brain::DesktopError::OperationInProgress);
    const auto missing = static_cast<std::uint8_t>(brain::DesktopError::NativeUnavailable);
    // A busy model and a missing one look the same to the user. Every other code becomes General,
    // which show_step_outcome shows as kStepFailedLine.
    if (step.error().code == busy || step.error().code == missing) {
      return std::unexpected(work_lane::WorkLaneFailure::ModelUnavailable);
    }
    return std::unexpected(work_lane::WorkLaneFailure::General);
  };
}

// The work item a request works for; none for a new item, the list and an
// accepted proposal.
std::optional<contracts::WorkId> work_item_of(const work_lane::WorkRequest& request) {
  // A command already holds an optional work, empty for creation, the list and a search by goal.
  // The generic branch reads work_id from the remaining requests, so a new request type without
  // that member does not compile until it gets a branch here.
  return std::visit(
      base::Overloaded{
          [](const work_lane::CommandRequest& command) { return command.work_id; },
          [](const work_lane::AcceptRequest&) { return std::optional<contracts::WorkId>(); },
          [](const auto& other) { return std::optional<contracts::WorkId>(other.work_id); },
      },
      request.v);
}

wire::NodeView step_line_view(std::string_view text, wire::Mark mark) {
  return wire::NodeView{.kind = wire::NodeView::Kind::Ack, .line = {.text = std::string(text), .mark = mark}};
}

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kWorkModule;
}

// The lane is held by shared pointer because each job takes a copy of it to the worker and may
// outlast a change of lane_.
WorkPlace::WorkPlace(node_host::PlaceContext& node)
    : node_(node), lane_(std::make_shared<work_lane::Controller>(work_lane::WorkerSetup::installed())) {}

// Only jobs submitted from now on use the new controller. A job already queued or running keeps
// the old one alive through its own copy.
void WorkPlace::use_worker(std::optional<work_lane::WorkerSetup> setup) {
  lane_ = std::make_shared<work_lane::Controller>(std::move(setup));
}

node_host::PlaceRoutes WorkPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.palette.push_back(session::PaletteKind::Work);
  routes.take_action<session::action::Work>();
  return routes;
}

// The palette entry is not read, which lets the ListWorks action call this with an empty one. An
// unfinished goal draft is dropped, and the list is read on the worker, so the screen changes when
// that job reports.
Answer WorkPlace::open(const session::PaletteEntry&) {
  draft_.reset();
  return submit_work_job(work_jobs::ReadWorks{},
                         work_lane::WorkRequest{work_lane::CommandRequest{
                             .work_id = std::nullopt,
                             .project_id = std::nullopt,
                             .request_id = contracts::Uuid::new_v4(),
                             .command = work_lane::WorkCommand::List,
                             .text = {},
                             .consent = false}});
}

// The field name contains the draft's identifier, so a value typed into the form of an earlier
// question does not match and false is returned.
bool WorkPlace::fill(std::string_view field, const std::string& value) {
  if (question_ && field == question_field(*question_)) {
    question_->text = value;
    return true;
  }
  return false;
}

// Only the goal draft counts as an open form here. The question form is served by fill instead.
std::optional<node_host::FillRank> WorkPlace::open_form() const noexcept {
  if (!draft_) return std::nullopt;
  return node_host::FillRank::WorkGoal;
}

bool WorkPlace::fill_draft(std::string_view field, const std::string& value) {
  return draft_ && draft_->fill(field, value);
}

// Drops the goal draft alone; question_ stays as it is.
void WorkPlace::close_editors() {
  draft_.reset();
}

std::string WorkPlace::question_field(const QuestionDraft& draft) {
  return "work.ask." + draft.id.to_string();
}

// Needs question_ to be set, since it is read without a check. The offers are cleared before the
// send button is made, because that button must be among the offers that remain.
void WorkPlace::show_question_form(std::string_view line) {
  node_.screen_offers().clear();
  const TextForm form = text_form(question_->command);
  std::string heading;
  // A search by goal has no work, so its form gets an empty caption. A question or a text about a
  // work is headed by the goal of the single work on screen.
  if (question_->work_id && works_.size() == 1) {
    heading = work::presentation::heading(works_.front().goal.description.str());
  }
  wire::NodeView view{.kind = wire::NodeView::Kind::Setup,
                      .caption = std::move(heading),
                      .name = std::string(form.name)};
  // An empty line means the form's own prompt. send_work_text passes a refusal line instead when
  // the typed text was not accepted.
  view.line = {.text = std::string(line.empty() ? form.line : line), .mark = wire::Mark::None};
  // The draft's text is put back as the field's value, so a form shown again after a refusal still
  // holds what was typed.
  view.body = types::Body{std::vector<types::Field>{
      types::Field{.id = *types::FieldId::try_from(question_field(*question_)),
                   .label = std::string(form.label),
                   .value = question_->text,
                   .placeholder = "",
                   .secret = false,
                   .multiline = true}}};
  view.actions.push_back(
      node_.screen_offers().action(session::action::PlaceStep::of(kPlaceName, SendWorkQuestion{}),
                                   std::string(form.verb), wire::Role::Primary));
  node_.present(std::move(view));
}

bool WorkPlace::stop() {
  node_host::PendingKeyGate& gate = node_.scene_host().gate();
  // A withdrawn job that has not started never runs, and so never reports:
  // only a step the worker runs now keeps the place busy until it ends.
  if (step_) {
    // The flag is raised before the key is withdrawn, so a report that arrives later finds it set
    // and shows nothing over the screen the user stopped at.
    step_->stopped->store(true, std::memory_order_release);
    gate.withdraw(step_->key);
    // If the gate is armed with this step's key, step_ stays and submit_step_job keeps answering
    // Busy until the step's report clears it. Otherwise no report will come, and keeping step_
    // would block every later step.
    if (gate.armed() != step_->key) step_.reset();
  }
  for (const WorkJob& job : jobs_) {
    job.stopped->store(true, std::memory_order_release);
    gate.withdraw(job.key);
  }
  // Unlike the step, these jobs do not hold up new ones, so they are forgotten at once. A late
  // report finds no entry to erase and leaves on its raised flag.
  jobs_.clear();
  // The node answers for the withdrawn jobs, and the stop goes on.
  return false;
}

// Buttons can outlive the screen they were made for, so the branches compare what the action names
// with works_, question_, draft_ or brain_command_ and answer Stale when that has moved on.
Answer WorkPlace::act(const session::SessionAction& action) {
  if (const auto* step = std::get_if<session::action::PlaceStep>(&action)) {
    if (const auto* go_on = step->get<ContinueWork>()) {
      // works_ mirrors what is on screen. Continuing needs exactly one work there and the same one
      // the button was made for: with a list of three shown, a button from an earlier item screen
      // is refused.
      if (works_.size() != 1 || works_.front().id != go_on->work_id) {
        return std::unexpected(wire::Refusal::Stale);
      }
      // The request identifier comes from the button, not from a new draw, so pressing the same
      // button twice sends the same identifier.
      return submit_step_job(work_lane::WorkRequest{work_lane::CommandRequest{
          .work_id = go_on->work_id,
          .project_id = std::nullopt,
          .request_id = go_on->request_id,
          .command = work_lane::WorkCommand::Continue,
          .text = {},
          .consent = false}});
    }
    if (const auto* ask = step->get<AskAboutWork>()) {
      if (works_.size() != 1 || works_.front().id != ask->work_id) {
        return std::unexpected(wire::Refusal::Stale);
      }
      // The empty command marks this as a question. The fresh identifier names the form field now
      // and becomes the request's identifier when the question is sent.
      question_ = QuestionDraft{ask->work_id, contracts::Uuid::new_v4(), {}, std::nullopt};
      show_question_form(kQuestionLine);
      return {};
    }
    if (step->get<SendWorkQuestion>() != nullptr) {
      if (!question_) return std::unexpected(wire::Refusal::Stale);
      // The draft is taken out before sending, so a second press finds none and is Stale.
      // send_work_text puts it back if the text is refused.
      QuestionDraft typed = *std::move(question_);
      question_.reset();
      return send_work_text(std::move(typed));
    }
    if (const auto* type = step->get<TypeWorkText>()) {
      // Only a goal to find a work by is typed without a work on screen.
      const bool finds = type->command == work_lane::WorkCommand::OpenByGoal;
      // The conditional covers the whole test: with a work, that work must be the only one on
      // screen; without a work, the command must be OpenByGoal. So OpenByGoal without a work
      // passes, and AddCriterion without a work is Stale.
      if (type->work_id ? works_.size() != 1 || works_.front().id != *type->work_id : !finds) {
        return std::unexpected(wire::Refusal::Stale);
      }
      // Reading front() relies on the check above, which lets Assess through only with a single
      // work on screen. Without an unassessed criterion there is nothing the typed proof could
      // belong to.
      if (type->command == work_lane::WorkCommand::Assess &&
          !work_lane::first_unassessed_criterion(works_.front())) {
        return std::unexpected(wire::Refusal::Stale);
      }
      question_ = QuestionDraft{type->work_id, contracts::Uuid::new_v4(), {}, type->command};
      show_question_form({});
      return {};
    }
    // The check against the work on screen is made inside submit_change.
    if (const auto* flag = step->get<ChangeWorkFlag>()) {
      return submit_change(flag->work_id, flag->request_id, flag->command, {}, flag->consent);
    }
    if (const auto* focus = step->get<FocusWorkProject>()) {
      if (works_.size() != 1 || works_.front().id != focus->work_id) {
        return std::unexpected(wire::Refusal::Stale);
      }
      // The lane answers this with Focused on success, and show_step_outcome then draws the item
      // with a Done mark.
      return submit_step_job(work_lane::WorkRequest{work_lane::OpenRequest{focus->work_id}});
    }
    if (const auto* carry = step->get<CarryOutBrainStep>()) {
      // Each proposal has its own intent identifier, so a button of an earlier proposal cannot
      // carry out the command that replaced it.
      if (!brain_command_ || brain_command_->intent_id != carry->intent_id) {
        return std::unexpected(wire::Refusal::Stale);
      }
      return carry_out_brain_command();
    }
    if (const auto* accept = step->get<AcceptWorkStep>()) {
      // Kept beyond this step: if the accepted step ends in a coding goal, hand_off_goal derives
      // the intent's identifier from it.
      accepted_ = accept->proposal_id;
      return submit_step_job(work_lane::WorkRequest{work_lane::AcceptRequest{accept->proposal_id}});
    }
    return std::unexpected(wire::Refusal::Stale);
  }
  const auto* work = std::get_if<session::action::Work>(&action);
  if (work == nullptr) return std::unexpected(wire::Refusal::Stale);
  // The cast at the end of this call hands std::visit the plain variant that the action derives
  // from. Its list of alternatives must stay the same as the base's, or the cast no longer
  // compiles.
  return std::visit(
      base::Overloaded{
          [this](const wa::ListWorks&) { return open(session::PaletteEntry{}); },
          [this](const wa::OpenWork& open) -> Answer {
            show_item(open.work, wire::Mark::None);
            return {};
          },
          [this](const wa::NewWork&) -> Answer {
            node_.take_editor(*this);
            draft_ = work::presentation::draft::Draft{.text = {}, .id = contracts::Uuid::new_v4()};
            // Old offers go before the form is built, since the form's view registers its own
            // buttons through the callback below.
            node_.screen_offers().clear();
            const session::OfferAction offer = [this](session::SessionAction next) {
              return node_.screen_offers().offer(std::move(next));
            };
            node_.present(session::work_goal_form_view(*draft_, offer, session::kWorkGoalPromptLine));
            return {};
          },
          [this](const wa::StartWork&) -> Answer {
            if (!draft_) return std::unexpected(wire::Refusal::Stale);
            // The draft's identifier names the creation's intent; the lane
            // derives the new item's identifier from it.
            const contracts::Uuid intent_id = draft_->id;
            const contracts::WorkId work_id{node_host::host_effects::derived_id(intent_id, "work")};
            const auto intent = draft_->intent(work_id);
            if (!intent) {
              // The draft is kept when it yields no intent, so the form comes back with the typed
              // text under the refusal line and can be corrected and sent again.
              node_.screen_offers().clear();
              const session::OfferAction offer = [this](session::SessionAction next) {
                return node_.screen_offers().offer(std::move(next));
              };
              node_.present(
                  session::work_goal_form_view(*draft_, offer, session::kWorkGoalRefusedLine));
              return {};
            }
            // The pointer is used without a check, so it relies on the draft's intent holding the
            // first alternative, the one with the goal. It points into intent and not into draft_,
            // and so survives the reset below.
            const auto* goal = std::get_if<0>(&intent->change.v);
            const std::string text = goal->goal.description.str();
            // With the draft gone, a repeated StartWork is answered as Stale and does not submit a
            // second creation.
            draft_.reset();
            return submit_work_job(
                work_jobs::ChangeWork{work::presentation::heading(text), 0, intent->change},
                work_lane::WorkRequest{work_lane::CommandRequest{
                    .work_id = std::nullopt,
                    .project_id = std::nullopt,
                    .request_id = intent_id,
                    .command = work_lane::WorkCommand::Create,
                    .text = text,
                    .consent = false}});
          },
          [this](const wa::ChangeWorkState& change) { return change_work(change); },
          [this](const wa::DecideWorkChange& decide) -> Answer {
            if (works_.size() != 1) return std::unexpected(wire::Refusal::Stale);
            // A copy, because the request is built from the work as it stood when the decision was
            // made.
            const w::Work current = works_.front();
            work_lane::ConfirmRequest confirm{current.id, decide.confirm,
                                              decide.confirmation.confirmation_id,
                                              decide.confirmation.operation_id};
            // The pending kind picks the screen that follows. Going on waits as StartWork and ends
            // on the work's own screen.
            if (decide.confirm) {
              return submit_work_job(work_jobs::StartWork{}, work_lane::WorkRequest{confirm});
            }
            // Declining waits as ReadWorks although the request is a confirmation. submit_work_job
            // recognises this pair and reads the list after the decision.
            return submit_work_job(work_jobs::ReadWorks{}, work_lane::WorkRequest{confirm});
          },
      },
      static_cast<const std::variant<wa::ListWorks, wa::OpenWork, wa::NewWork, wa::StartWork,
                                     wa::DecideWorkChange, wa::ChangeWorkState>&>(work->work));
}

// A work that is not the one on screen is not refused here: the change is still sent, only with an
// empty heading and state 0 for the outcome screen.
Answer WorkPlace::change_work(const wa::ChangeWorkState& change) {
  std::string heading;
  std::size_t state = 0;
  if (works_.size() == 1 && works_.front().id == change.work_id) {
    heading = work::presentation::heading(works_.front().goal.description.str());
    state = static_cast<std::size_t>(works_.front().state);
  }
  // The job is described twice: ChangeWork is what the outcome screen is drawn from, and
  // CommandRequest is what the lane executes. Both must name the same change, which is why each
  // picks its value by change.pause.
  return submit_work_job(
      work_jobs::ChangeWork{std::move(heading), state,
                            change.pause ? unit_change<4>() : unit_change<5>()},
      work_lane::WorkRequest{work_lane::CommandRequest{
          .work_id = change.work_id,
          .project_id = std::nullopt,
          .request_id = change.intent_id,
          .command = change.pause ? work_lane::WorkCommand::Pause : work_lane::WorkCommand::Resume,
          .text = {},
          .consent = false}});
}

Answer WorkPlace::send_work_text(QuestionDraft typed) {
  using C = work_lane::WorkCommand;
  // Only this copy is trimmed. typed.text stays as the user wrote it, in case the form has to be
  // shown again.
  std::string text(base::unicode::trim(typed.text));
  if (!work_lane::valid_work_text(text)) {
    // The draft returns with its old identifier, so the field keeps its name and fill goes on
    // matching it.
    question_ = std::move(typed);
    show_question_form(question_->command ? kTextRefusedLine : kQuestionRefusedLine);
    return {};
  }
  // Only AskAboutWork makes a draft without a command, and it sets the work, so work_id can be
  // read here without a check.
  if (!typed.command) {
    return submit_step_job(
        work_lane::WorkRequest{work_lane::AskRequest{*typed.work_id, typed.id, std::move(text)}});
  }
  // These two run as steps, so their outcome goes to show_step_outcome, which can draw a new
  // proposal, a found work or a list. They are also the commands for which change_of has no
  // description.
  if (*typed.command == C::Correct || *typed.command == C::OpenByGoal) {
    return submit_step_job(
        work_lane::WorkRequest{work_lane::CommandRequest{.work_id = typed.work_id,
                                                         .project_id = std::nullopt,
                                                         .request_id = typed.id,
                                                         .command = *typed.command,
                                                         .text = std::move(text),
                                                         .consent = false}});
  }
  // act lets only OpenByGoal through without a work, and that command has returned above, so
  // work_id is set.
  return submit_change(*typed.work_id, typed.id, *typed.command, std::move(text), false);
}

// Describes the change for the outcome screen; the lane gets the command and text separately.
// Needs a work in works_, because front() is read before the command is looked at, and
// submit_change makes sure of that.
std::optional<w::Change> WorkPlace::change_of(work_lane::WorkCommand command,
                                              const std::string& text, bool consent) const {
  using C = work_lane::WorkCommand;
  const w::Work& current = works_.front();
  switch (command) {
    // The decision shows the goal's heading, which neither addition changes.
    case C::AddConstraint:
    case C::AddCriterion:
      return w::Change{
          decltype(w::Change::v){std::in_place_index<1>, w::Change::WithGoal{current.goal}}};
    case C::Assess: {
      // The criterion is chosen again at sending time, since the work on screen may have changed
      // after the form was opened. For criteria A, assessed, and B, not assessed, the proof goes
      // to B.
      const w::Criterion* criterion = work_lane::first_unassessed_criterion(current);
      auto proof = w::WorkText::try_new(text);
      // Without a criterion, or with text that WorkText refuses, there is no change to describe,
      // and submit_change answers Stale.
      if (criterion == nullptr || !proof) return std::nullopt;
      return w::Change{decltype(w::Change::v){
          std::in_place_index<6>,
          w::Change::Assess{
              w::Assessment{criterion->id, w::CriterionProof{w::CriterionProof::Owner{*proof}}}}}};
    }
    case C::TrainingConsent:
      return w::Change{
          decltype(w::Change::v){std::in_place_index<7>, w::Change::TrainingConsent{consent}}};
    case C::ClearHistory:
      return unit_change<8>();
    // Commands that are sent in other ways, such as Pause, Continue or Correct, have no
    // description here.
    default:
      return std::nullopt;
  }
}

Answer WorkPlace::submit_change(const contracts::WorkId& work_id, const contracts::Uuid& request_id,
                                work_lane::WorkCommand command, std::string text, bool consent) {
  // This guard also serves change_of and the reads of front() below, so it has to stay first.
  if (works_.size() != 1 || works_.front().id != work_id) {
    return std::unexpected(wire::Refusal::Stale);
  }
  // The description is made while text is still whole; further down the text is moved into the
  // request.
  auto change = change_of(command, text, consent);
  if (!change) return std::unexpected(wire::Refusal::Stale);
  const w::Work& current = works_.front();
  return submit_work_job(
      work_jobs::ChangeWork{work::presentation::heading(current.goal.description.str()),
                            static_cast<std::size_t>(current.state), *std::move(change)},
      work_lane::WorkRequest{work_lane::CommandRequest{.work_id = work_id,
                                                       .project_id = std::nullopt,
                                                       .request_id = request_id,
                                                       .command = command,
                                                       .text = std::move(text),
                                                       .consent = consent}});
}

// Registers an offer, so the caller must have cleared the old offers already. Clearing them
// afterwards would take this button's offer away.
void WorkPlace::add_find_action(wire::NodeView& view) {
  view.actions.push_back(node_.screen_offers().action(
      session::action::PlaceStep::of(
          kPlaceName, TypeWorkText{std::nullopt, work_lane::WorkCommand::OpenByGoal}),
      std::string(kFindVerb), wire::Role::Quiet));
}

// Starts a job whose key is known to the pending key gate, which is what lets stop() withdraw it
// later. On success the key is written into started; on failure started is left alone.
Answer WorkPlace::start_gated(std::shared_ptr<node_host::PlaceJob> job, WorkJob& started,
                              std::optional<contracts::WorkId> work_item) {
  node_host::PendingKeyGate& gate = node_.scene_host().gate();
  // Checked before the job is touched, so a full gate refuses without starting anything.
  if (gate.full()) return std::unexpected(wire::Refusal::Busy);
  // Has to come before the start, where the job is moved away.
  job->set_work_item(std::move(work_item));
  std::optional<node_host::JobKey> entered;
  // The factory captures locals by reference and notes the key it was given. The key is registered
  // before the job is handed over, so the gate knows it by the time the job can run.
  Answer answer = node_.start_job(kWorkJob, [&](const node_host::JobKey& key) {
    entered = key;
    (void)gate.register_key(key);
    return node_host::SceneJob{.key = key,
                               .v = node_host::scene_jobs::Place{.worker = node_host::Worker::Host,
                                                                 .job = std::move(job)}};
  });
  if (!answer) {
    // start_job can fail before or after it calls the factory. Only in the second case was a key
    // registered, and the gate is then told about it.
    if (entered) gate.observe(*entered);
    return answer;
  }
  // Relies on a successful start having called the factory; otherwise entered would be empty.
  started.key = *entered;
  return answer;
}

Answer WorkPlace::submit_work_job(work_jobs::PendingWorkJob pending, work_lane::WorkRequest request) {
  // True only for a declined decision, the one case where a confirmation waits as a read. A plain
  // list waits as ReadWorks with a CommandRequest and needs no second call.
  const bool list_after = std::holds_alternative<work_jobs::ReadWorks>(pending) &&
                          std::holds_alternative<work_lane::ConfirmRequest>(request.v);
  // Taken before the request is moved into the worker's closure.
  std::optional<contracts::WorkId> item = work_item_of(request);
  // The shared flag has two uses: stop() raises it to silence the report, and its address tells
  // this job from the others in jobs_.
  WorkJob started{.key = {}, .stopped = std::make_shared<std::atomic<bool>>(false)};
  Answer answer = start_gated(
      node_host::brain_place_job(
          [lane = lane_, request = std::move(request), list_after,
           gate = &node_.scene_host().gate()](node_host::PlaceWork& work) mutable {
            // The gate's cancel flag goes to the lane as a live reference, so a cancel raised
            // during the run can be seen by it. It is separate from started.stopped, which only
            // the report reads.
            const std::atomic<bool>& running = gate->cancel_flag();
            work_lane::WorkLaneOutcome outcome = lane->execute(work.store, std::move(request), running);
            // A decision not to go on shows the works as they now are.
            if (list_after && !std::holds_alternative<work_lane::Failed>(outcome.v)) {
              // Replaces the answer to the decision with a list, which is the outcome result_of
              // accepts for a pending read. A failed decision skips this and is shown as a read
              // error.
              outcome = lane->execute(
                  work.store,
                  work_lane::WorkRequest{work_lane::CommandRequest{
                      .work_id = std::nullopt,
                      .project_id = std::nullopt,
                      .request_id = contracts::Uuid::new_v4(),
                      .command = work_lane::WorkCommand::List,
                      .text = {},
                      .consent = false}},
                  running);
            }
            return outcome;
          },
          [this, pending = std::move(pending),
           stopped = started.stopped](const work_lane::WorkLaneOutcome& outcome) {
            // Jobs are matched by the flag and not by the key, because the key is not known yet
            // when this closure is made: start_gated fills it in afterwards. The entry is erased
            // before the stop check, so a stopped job leaves nothing behind either.
            std::erase_if(jobs_, [&](const WorkJob& job) { return job.stopped == stopped; });
            // The stop that ended the job has answered for it.
            if (stopped->load(std::memory_order_acquire) ||
                std::holds_alternative<work_lane::Stopped>(outcome.v)) {
              return;
            }
            (void)show_work_outcome(pending, result_of(pending, outcome));
          }),
      started, std::move(item));
  // Recorded only after a successful start, so a refused job never appears among those stop()
  // withdraws.
  if (answer) jobs_.push_back(std::move(started));
  return answer;
}

// Steps may call the model, and only one is held at a time: a second is Busy while step_ is set.
// Jobs of submit_work_job are not limited in this way.
Answer WorkPlace::submit_step_job(work_lane::WorkRequest request) {
  if (step_) return std::unexpected(wire::Refusal::Busy);
  std::optional<contracts::WorkId> item = work_item_of(request);
  WorkJob started{.key = {}, .stopped = std::make_shared<std::atomic<bool>>(false)};
  Answer answer = start_gated(
      node_host::brain_place_job(
          [lane = lane_, request = std::move(request),
           gate = &node_.scene_host().gate()](node_host::PlaceWork& work) mutable {
            const std::atomic<bool>& cancel = gate->cancel_flag();
            // The lane first answers from the store, and generate then takes that outcome further
            // with the brain. Both get the same cancel flag, so a stop can reach either stage.
            StepEnd end{lane->execute(work.store, std::move(request), cancel), std::nullopt,
                        std::nullopt};
            // A failed first stage is reported as it is, and the model is not asked.
            if (std::holds_alternative<work_lane::Failed>(end.outcome.v)) return end;
            end.outcome = work_lane::generate(work.store, brain_step_of(work.brain),
                                              std::move(end.outcome), cancel);
            // A project command is made against the projects as they are now.
            if (const auto* action = std::get_if<work_lane::BrainAction>(&end.outcome.v)) {
              const auto* planned = std::get_if<core::PlannedCommand>(&action->step.v);
              // The lists are read only for a planned command that needs them, so other steps do
              // not pay for the read.
              if (planned != nullptr && brain_command::needs_projects(*planned)) {
                end.projects = node_host::read_project_list(work.store);
              }
              if (planned != nullptr && brain_command::needs_tasks(*planned)) {
                // A failed read does not fail the step. tasks stays empty, and
                // brain_command::of_task is given the empty value when the screen is drawn.
                if (auto tasks = node_host::read_tasks(work.store)) end.tasks = *std::move(tasks);
              }
            }
            return end;
          },
          [this, stopped = started.stopped](const StepEnd& end) {
            // A stopped step may have been replaced by a newer one, so step_ is cleared only if it
            // is still this step. This comes before the stop check, because for a stopped step
            // that was running it is what ends the Busy state.
            if (step_ && step_->stopped == stopped) step_.reset();
            if (stopped->load(std::memory_order_acquire)) return;
            (void)show_step_outcome(end.outcome, end.projects, end.tasks);
          }),
      started, std::move(item));
  if (answer) step_ = std::move(started);
  return answer;
}

Answer WorkPlace::show_step_outcome(
    const work_lane::WorkLaneOutcome& outcome, const std::optional<session::ProjectList>& projects,
    const std::optional<std::vector<contracts::day::TaskProjection>>& tasks) {
  // The order matters: a process of another place is tried first, then the outcomes that are
  // simply a work's screen. The rest is drawn by the visit below, whose branches assume the offers
  // have been cleared.
  if (std::holds_alternative<work_lane::Stopped>(outcome.v)) return {};
  if (const auto* delegated = std::get_if<work_lane::Delegated>(&outcome.v)) {
    // An empty result means the action is no such process, and the Delegated branch below takes
    // it. Otherwise the screen has been dealt with, even if the other place refused.
    if (auto continued = continue_process(*delegated)) return *continued;
  }
  if (const auto* shown = std::get_if<work_lane::Work>(&outcome.v)) {
    show_item(shown->work, wire::Mark::None);
    return {};
  }
  // The item's project is now the one in focus.
  if (const auto* focused = std::get_if<work_lane::Focused>(&outcome.v)) {
    show_item(focused->work, wire::Mark::Done);
    return {};
  }
  // Must come before the visit, whose branches register the buttons of the new screen.
  node_.screen_offers().clear();
  wire::NodeView view = std::visit(
      base::Overloaded{
          [&](const work_lane::Proposed& proposed) {
            // Set even when no step was proposed, so that later actions are checked against the
            // work this outcome is about.
            works_ = {proposed.work};
            if (proposed.lines.empty()) return step_line_view(kNoStepLine, wire::Mark::None);
            std::string body;
            // The lines become a dashed list with breaks only between items: "a" and "b" give "-
            // a", a line break, "- b", with none at the end.
            for (const std::string& line : proposed.lines) {
              if (!body.empty()) body += '\n';
              body += "- " + line;
            }
            wire::NodeView shown{.kind = wire::NodeView::Kind::Decision,
                                 .name = work::presentation::heading(proposed.work.goal.description.str()),
                                 .line = {.text = std::string(kProposedLine), .mark = wire::Mark::None}};
            shown.body = types::Body{std::move(body)};
            shown.actions.push_back(node_.screen_offers().action(
                session::action::PlaceStep::of(kPlaceName, AcceptWorkStep{proposed.proposal_id}),
                std::string(kAcceptVerb), wire::Role::Primary));
            shown.actions.push_back(node_.screen_offers().action(
                session::action::PlaceStep::of(
                    kPlaceName, TypeWorkText{proposed.work.id, work_lane::WorkCommand::Correct}),
                "Поправить", wire::Role::Quiet));
            shown.actions.push_back(node_.screen_offers().action(
                session::action::Work{session::WorkAction{wa::OpenWork{proposed.work}}}, "Назад",
                wire::Role::Quiet));
            return shown;
          },
          [&](const work_lane::Delegated& delegated) {
            works_ = {delegated.work};
            // Workflow and coding checkpoint actions have already returned through
            // continue_process, so a null goal here means some other kind of action that this
            // place cannot continue.
            const auto* goal = std::get_if<contracts::cortex::CandidateAction::Generate>(&delegated.action.v);
            if (goal == nullptr) return step_line_view(kContinuationLine, wire::Mark::Unknown);
            // A goal for any other lane is only shown with its text; no job is started for it.
            if (goal->lane != contracts::cortex::Lane::Coding) {
              wire::NodeView shown{.kind = wire::NodeView::Kind::Object,
                                   .name = work::presentation::heading(delegated.work.goal.description.str()),
                                   .line = {.text = std::string(kCodingGoalLine), .mark = wire::Mark::Done}};
              shown.body = types::Body{goal->query};
              return shown;
            }
            // Only starts the job. The screen built below says the goal is being handed over, and
            // show_handoff replaces it when the job reports. A start that is refused gets the
            // failure line at once.
            if (!hand_off_goal(delegated.work, goal->query)) {
              return step_line_view(coding_handoff::line_of(coding_handoff::HandOffFailure::Refused),
                                    wire::Mark::Failed);
            }
            wire::NodeView shown{.kind = wire::NodeView::Kind::Object,
                                 .name = work::presentation::heading(delegated.work.goal.description.str()),
                                 .line = {.text = std::string(coding_handoff::kHandingLine),
                                          .mark = wire::Mark::None}};
            shown.body = types::Body{goal->query};
            return shown;
          },
          // The works whose goal is the one looked for, when not exactly one.
          [&](const work_lane::Works& found) {
            works_ = found.works;
            const session::OfferAction offer = [this](session::SessionAction next) {
              return node_.screen_offers().offer(std::move(next));
            };
            wire::NodeView list = session::work_list_view(works_, offer);
            // Offered even when nothing was found, so the user can search again with another goal.
            // The plain list in show_work_outcome adds it only when there are works.
            add_find_action(list);
            return list;
          },
          [&](const work_lane::BrainReply& reply) {
            works_ = {reply.work};
            return wire::NodeView{.kind = wire::NodeView::Kind::Answer,
                                  .line = {.text = reply.text, .mark = wire::Mark::None}};
          },
          [&](const work_lane::BrainAction& action) {
            works_ = {action.work};
            // An Ask step is shown as an answer only; brain_command_ is left untouched.
            if (const auto* ask = std::get_if<core::Ask>(&action.step.v)) {
              return wire::NodeView{.kind = wire::NodeView::Kind::Answer,
                                    .line = {.text = ask->answer, .mark = wire::Mark::None}};
            }
            const auto* planned = std::get_if<core::PlannedCommand>(&action.step.v);
            // Three states: empty means the step is no planned command, an inner error is a line
            // for the user, and an inner value is a command ready to be offered.
            std::optional<std::expected<brain_command::BrainCommand, std::string>> made;
            if (planned != nullptr) {
              const contracts::Uuid intent_id = contracts::Uuid::new_v4();
              // The form that needs no stored data is tried first. Only if it does not apply are
              // the tasks or the projects read by the job used, with the projects as the last
              // resort. The intent identifier is the same for all three.
              if (auto plain = brain_command::of(*planned, intent_id, node_.now())) {
                made = *std::move(plain);
              } else if (brain_command::needs_tasks(*planned)) {
                made = brain_command::of_task(*planned, intent_id, node_.now(), tasks);
              } else {
                made = brain_command::of_project(*planned, intent_id, node_.now(), projects);
              }
            }
            if (!made) return step_line_view(kBrainStepLine, wire::Mark::Unknown);
            if (!*made) return step_line_view(made->error(), wire::Mark::Failed);
            auto& command = *made;
            const std::string heading = work::presentation::heading(action.work.goal.description.str());
            wire::NodeView shown{.kind = wire::NodeView::Kind::Decision,
                                 .name = heading,
                                 .line = {.text = command->proposal_line, .mark = wire::Mark::None}};
            shown.body = types::Body{command->subject};
            shown.actions.push_back(node_.screen_offers().action(
                session::action::PlaceStep::of(kPlaceName, CarryOutBrainStep{command->intent_id}),
                std::string(kAcceptVerb), wire::Role::Primary));
            shown.actions.push_back(node_.screen_offers().action(
                session::action::Work{session::WorkAction{wa::OpenWork{action.work}}}, "Назад",
                wire::Role::Quiet));
            // Moved only now, because the line, the body and the button above still read from
            // command. The button's identifier equals the stored command's, and act checks that
            // before carrying it out.
            brain_command_ = *std::move(command);
            // Kept apart from works_, which may hold another work by the time the command ends.
            brain_command_heading_ = heading;
            return shown;
          },
          [&](const work_lane::Refused& refused) {
            return step_line_view(refusal_line(refused.reason), wire::Mark::Unknown);
          },
          [&](const work_lane::Failed& failed) {
            // Only ModelUnavailable has its own line; General from brain_step_of and the lane's
            // other failures share kStepFailedLine.
            return step_line_view(failed.reason == work_lane::WorkLaneFailure::ModelUnavailable
                                      ? kModelUnavailableLine
                                      : kStepFailedLine,
                                  wire::Mark::Failed);
          },
          [&](const auto&) { return step_line_view(kNoStepLine, wire::Mark::Unknown); },
      },
      outcome.v);
  node_.present(std::move(view));
  return {};
}

Answer WorkPlace::hand_off_goal(const w::Work& work, const std::string& goal) {
  // Without a remembered acceptance, the work's own identifier takes its place as the base of the
  // intent's identifier.
  const contracts::Uuid accepted = accepted_.value_or(work.id.uuid());
  const contracts::Uuid intent_id = coding_handoff::handoff_intent_id(accepted, goal);
  const std::string heading = work::presentation::heading(work.goal.description.str());
  // The closures own copies of the work, the goal and the heading, since they run after this call
  // has returned. The answer tells only whether the job started; the result of the handoff arrives
  // through show_handoff.
  return node_.start_code_job(
      kWorkJob, work.id,
      node_host::code_job(
          [work, goal, intent_id](node_host::CodeWork& code)
              -> std::expected<coding_handoff::HandOffResult, node_host::DesktopFailure> {
            return coding_handoff::hand_off(code.store, work, goal, intent_id);
          },
          [this, heading](
              const std::expected<coding_handoff::HandOffResult, node_host::DesktopFailure>& done) {
            // A failure of the job itself is turned into Refused, so show_handoff has a single
            // kind of failure to draw.
            const coding_handoff::HandOffResult result =
                done ? *done : coding_handoff::HandOffResult{std::unexpected(
                                   coding_handoff::HandOffFailure::Refused)};
            show_handoff(heading, result);
          }));
}

void WorkPlace::show_handoff(const std::string& heading, const coding_handoff::HandOffResult& result) {
  node_.screen_offers().clear();
  wire::NodeView view{.kind = wire::NodeView::Kind::Object, .name = heading};
  if (result) {
    view.line = {.text = std::string(coding_handoff::kQueuedLine), .mark = wire::Mark::Done};
    // The goal is read back from the queued task, so the body shows what the queue holds and not
    // what was sent.
    if (const auto* run = std::get_if<contracts::coding::RunAgentIntent>(&result->intent.v)) {
      view.body = types::Body{run->goal.str()};
    }
    // The queue's screen, where the run waits for its confirmation.
    view.actions.push_back(node_.screen_offers().action(
        session::action::Code{session::CodeAction{session::code_action::ShowTasks{}}}, "Код",
        wire::Role::Primary));
  } else {
    // A missing repository is marked Unknown because nothing was attempted for it; the other
    // failures are marked Failed.
    view.line = {.text = std::string(coding_handoff::line_of(result.error())),
                 .mark = result.error() == coding_handoff::HandOffFailure::NoRepository
                             ? wire::Mark::Unknown
                             : wire::Mark::Failed};
  }
  // The job ends some time after it was started, and the user may have moved to a list meanwhile.
  // The way back is offered only when one work is held, and it leads to that one.
  if (works_.size() == 1) {
    view.actions.push_back(node_.screen_offers().action(
        session::action::Work{session::WorkAction{wa::OpenWork{works_.front()}}}, "К работе",
        wire::Role::Quiet));
  }
  node_.present(std::move(view));
}

// Turns a workflow run or a coding checkpoint into the action that continues it and dispatches it
// through the node. An empty result leaves the outcome to the caller; a filled one means it is
// finished with, refused or not.
std::optional<Answer> WorkPlace::continue_process(const work_lane::Delegated& delegated) {
  namespace cx = contracts::cortex;
  std::optional<session::SessionAction> next;
  if (const auto* run = std::get_if<cx::CandidateAction::Workflow>(&delegated.action.v)) {
    next = session::action::Routine{
        session::RoutineAction{session::routine_action::ContinueRun{run->run_id.to_string()}}};
  } else if (const auto* checkpoint = std::get_if<cx::CandidateAction::Coding>(&delegated.action.v)) {
    next = session::action::Code{
        session::CodeAction{session::code_action::ContinueCheckpoint{checkpoint->checkpoint_key}}};
  }
  if (!next) return std::nullopt;
  // Set before the dispatch, so the work is already the current one when the other place takes
  // over.
  works_ = {delegated.work};
  // The place that owns the process carries it on and shows where it stands.
  Answer handed = node_.dispatch(*std::move(next));
  // On success the screen is left to the place that took the action. Only a refusal is drawn here.
  if (!handed) {
    node_.screen_offers().clear();
    node_.present(step_line_view(kContinueFailedLine, wire::Mark::Failed));
  }
  return handed;
}

// Needs brain_command_ to be set, which act checks first. A command goes one of three ways: an
// action for another place, a phrase for the node, or a job on the store. The first that applies
// is taken.
Answer WorkPlace::carry_out_brain_command() {
  // A store job is still out. Starting again before it reports would run the same command twice at
  // once.
  if (brain_command_running_) return std::unexpected(wire::Refusal::Busy);
  if (brain_command_->opens) {
    // The place that owns the screen carries the command on.
    Answer handed = node_.dispatch(*brain_command_->opens);
    // Forgotten only once it has been taken over. After a refusal it stays, and the same button
    // can be pressed again.
    if (handed) brain_command_.reset();
    return handed;
  }
  if (brain_command_->phrase) {
    // The place that takes the phrase carries the command on.
    Answer handed = node_.carry_out("", *brain_command_->phrase);
    if (handed) brain_command_.reset();
    return handed;
  }
  // The job works on its own copy and returns it with the status, so the report knows which
  // command ended even if brain_command_ has been replaced. It is in neither step_ nor jobs_, so
  // stop() does not withdraw it.
  Answer started = node_.start_job(
      kWorkJob, node_host::Worker::Host,
      node_host::place_job(
          [command = *brain_command_](node_host::PlaceWork& work) {
            return std::make_pair(command, brain_command::carry_out(work.store, command));
          },
          [this](const std::pair<brain_command::BrainCommand, node_host::DispatchResult>& done) {
            // Cleared whatever the status is, or every later command would be Busy.
            brain_command_running_ = false;
            show_brain_command_outcome(done.first, done.second);
          }));
  // Set only if the job started, because a refused start sends no report that would clear it.
  if (started) brain_command_running_ = true;
  return started;
}

void WorkPlace::show_brain_command_outcome(const brain_command::BrainCommand& command,
                                           const node_host::DispatchResult& status) {
  const brain_command::CarriedOut carried = brain_command::outcome_of(command, status);
  // Done or known to have failed: a new proposal is needed to try again.
  if (carried.line.mark != wire::Mark::Unknown && brain_command_ &&
      brain_command_->intent_id == command.intent_id) {
    brain_command_.reset();
  }
  node_.screen_offers().clear();
  if (carried.receipt) node_.record_receipt(*carried.receipt, std::nullopt);
  wire::NodeView view{.kind = wire::NodeView::Kind::Ack, .name = brain_command_heading_,
                      .line = carried.line};
  // The repeat button carries the same intent identifier as the first try, so it passes the check
  // in act and the command runs again under that identifier.
  if (carried.line.mark == wire::Mark::Unknown && brain_command_) {
    view.actions.push_back(node_.screen_offers().action(
        session::action::PlaceStep::of(kPlaceName, CarryOutBrainStep{command.intent_id}),
        "Повторить", wire::Role::Primary));
  }
  if (works_.size() == 1) {
    view.actions.push_back(node_.screen_offers().action(
        session::action::Work{session::WorkAction{wa::OpenWork{works_.front()}}}, "К работе",
        wire::Role::Quiet));
  }
  node_.present(std::move(view));
}

// Draws one work and makes it the current one. It clears the offers itself, so callers need not,
// and anything they had offered before is gone.
void WorkPlace::show_item(const w::Work& work, wire::Mark mark) {
  node_.screen_offers().clear();
  const session::OfferAction offer = [this](session::SessionAction action) {
    return node_.screen_offers().offer(std::move(action));
  };
  // Exactly this one work is held from now on, which is what the checks in act and submit_change
  // compare the buttons below with.
  works_ = {work};
  wire::NodeView view = session::work_item_view(work, offer, contracts::Uuid::new_v4());
  // None means no opinion and keeps the view's own mark; it does not erase it.
  if (mark != wire::Mark::None) view.line.mark = mark;
  if (work.state == w::WorkState::Active) {
    // Continue goes to the front and Ask right behind it, ahead of the view's own buttons: with A
    // and B there, the order becomes Continue, Ask, A, B. The request identifier is drawn here,
    // once for each drawing of the screen.
    view.actions.insert(view.actions.begin(),
                        node_.screen_offers().action(
                            session::action::PlaceStep::of(
                                kPlaceName, ContinueWork{work.id, contracts::Uuid::new_v4()}),
                            std::string(kContinueVerb), wire::Role::Primary));
    view.actions.insert(view.actions.begin() + 1,
                        node_.screen_offers().action(
                            session::action::PlaceStep::of(kPlaceName, AskAboutWork{work.id}),
                            std::string(kAskVerb), wire::Role::Quiet));
  }
  // Takes any step type by value, so each button below can carry its own data; all of them are
  // quiet and go to the end.
  const auto add = [&](auto step, std::string_view verb) {
    view.actions.push_back(
        node_.screen_offers().action(session::action::PlaceStep::of(kPlaceName, std::move(step)),
                                     std::string(verb), wire::Role::Quiet));
  };
  using C = work_lane::WorkCommand;
  if (work.state == w::WorkState::Active) {
    add(TypeWorkText{work.id, C::AddConstraint}, "Добавить ограничение");
    add(TypeWorkText{work.id, C::AddCriterion}, "Добавить критерий");
  }
  // Also offered while the work needs review, unlike the additions above. The same search is
  // repeated in act when the button is pressed, since the button may be old by then.
  if ((work.state == w::WorkState::Active || work.state == w::WorkState::NeedsReview) &&
      work_lane::first_unassessed_criterion(work) != nullptr) {
    add(TypeWorkText{work.id, C::Assess}, "Оценить критерий");
  }
  if (work.goal.project) add(FocusWorkProject{work.id}, "Выбрать проект");
  // The button carries the opposite of the present consent: if training is allowed now, it is
  // labelled as forbidding it and sends false.
  add(ChangeWorkFlag{work.id, contracts::Uuid::new_v4(), C::TrainingConsent,
                     !work.training_consent},
      work.training_consent ? "Запретить обучение" : "Разрешить обучение");
  // The false is only a filler for the consent field; change_of does not look at it for this
  // command.
  add(ChangeWorkFlag{work.id, contracts::Uuid::new_v4(), C::ClearHistory, false},
      "Очистить историю");
  node_.present(std::move(view));
}

Answer WorkPlace::show_work_outcome(const work_jobs::PendingWorkJob& pending,
                                    const work_jobs::WorkJobResult& result) {
  // A successful start is the item's screen, which show_item draws in full. A start with any other
  // result falls through to the visit.
  if (std::holds_alternative<work_jobs::StartWork>(pending)) {
    if (const auto* started = std::get_if<work_jobs::WorkStarted>(&result)) {
      show_item(started->work, wire::Mark::Done);
      return {};
    }
  }
  node_.screen_offers().clear();
  const session::OfferAction offer = [this](session::SessionAction action) {
    return node_.screen_offers().offer(std::move(action));
  };
  // The visit goes by what was asked and not by what came back, so each branch has to handle a
  // result that does not fit it.
  wire::NodeView view = std::visit(
      base::Overloaded{
          [&](const work_jobs::ReadWorks&) {
            if (const auto* read = std::get_if<work_jobs::WorksRead>(&result)) {
              // Stored before the view is built, so the list on screen and the one later actions
              // are checked against are the same.
              works_ = read->works;
              wire::NodeView list = session::work_list_view(works_, offer);
              if (!works_.empty()) add_find_action(list);
              return list;
            }
            return session::work_error_view(session::kWorkReadFailedLine, offer);
          },
          [&](const work_jobs::StartWork&) {
            return wire::NodeView{.kind = wire::NodeView::Kind::Ack,
                                  .line = {.text = std::string(session::kWorkCannotContinueLine),
                                           .mark = wire::Mark::Unknown}};
          },
          [&](const work_jobs::ChangeWork& change) {
            if (const auto* changed = std::get_if<work_jobs::WorkChanged>(&result)) {
              // The work as it is after the change, while the heading and state in change were
              // taken before it was sent. The view gets both the old state and the new status.
              works_ = {changed->work};
              return session::work_change_outcome_view(changed->status, change.change,
                                                       change.heading, change.state,
                                                       node_.now().utc, offer);
            }
            // Reached for any result other than WorkChanged. works_ is left as it was, so the work
            // shown before remains the current one.
            return wire::NodeView{.kind = wire::NodeView::Kind::Ack,
                                  .line = {.text = std::string(session::kWorkCannotContinueLine),
                                           .mark = wire::Mark::Unknown}};
          },
      },
      pending);
  node_.present(std::move(view));
  return {};
}

}  // namespace kova::place_work
