/*
 * Carries out the mail tools' two kinds of request and sorts every result into the header's
 * outcome types. A prepared action runs inside a callback of the mail sessions, so it happens only
 * while they accept the token and the letter, and its engine or job result becomes an
 * ActionOutcome. A composition instead copies the letter's text, calls the composer and asks the
 * sessions again before handing the text out. Losing the letter is reported as NotCovered, outside
 * the action's or composer's own failure, so callers have two levels to check.
 */
#include "kova/place_mail/mail_actions.h"

#include <optional>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/brain_lane/brain_calls.h"
#include "kova/local_domains/communications.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/process_stop.h"
#include "kova/node_host/workspace.h"
#include "kova/types/origin.h"

namespace kova::place_mail {
namespace {

namespace cm = contracts::communications_meetings;

// Shared by the composer without a brain lane and by tool data without a composer, so both cases
// give callers the same failure.
constexpr brain::NodeFailure kNoLocalModel =
    brain::NodeFailure::desktop(brain::DesktopError::NativeUnavailable);

// The engine's answer as an action's outcome, its error unchanged.
ActionOutcome from_engine(engine::EngineResult<engine::OperationOutcome> answered) {
  if (!answered) return std::unexpected(ActionFailure{std::move(answered.error())});
  // Each outcome type is moved into ActionStatus as it is, so an engine outcome that ActionStatus
  // has no alternative for stops the build here.
  return std::visit([](auto&& outcome) { return ActionStatus{std::move(outcome)}; },
                    std::move(answered->v));
}

// A day task from the letter, answered by where its operation stands once
// created, read by its intent id: nothing read about the day can turn a
// creation into a failure. The creation's job error comes back unchanged; an
// intent the engine does not know after it is refused.
ActionOutcome create_task(const store::SqliteStore& store,
                          const node_host::CreateTaskRequest& request) {
  store::SqliteStore handle = store;
  const auto created =
      node_host::dispatch_create_operation(handle, request, types::OperationOrigin::manual());
  if (!created) return std::unexpected(ActionFailure{created.error()});
  // The request carries the intent id as text while the lookup needs a Uuid. The creation has
  // already been answered at this point, so Refused from here on does not mean that no task was
  // made.
  const std::optional<contracts::Uuid> intent_id =
      contracts::Uuid::parse_canonical(request.intent_id);
  if (!intent_id) return std::unexpected(ActionFailure{node_host::JobError::Refused});
  // The answer has two layers: the outer one fails when the engine could not be asked, the inner
  // one is empty when it knows no such intent. They are checked in that order below.
  const auto status = node_host::with_host_engine(handle, [&](const engine::OperationEngine& e) {
    return e.operation_status(engine::ByIntent{*intent_id});
  });
  if (!status) return std::unexpected(ActionFailure{node_host::job_error(status.error())});
  if (!*status) return std::unexpected(ActionFailure{node_host::JobError::Refused});
  // `replayed` comes from the creation, because the status lookup cannot tell a first request from
  // a repeated one.
  return action_status(**status, created->replayed);
}

// The user's decision on what the letter left pending, taken by the
// workspace's decision road over the host's effects: where the decided
// operation stands, or the road's failure as a job error.
ActionOutcome decide_pending(const store::SqliteStore& store,
                             const contracts::ConfirmationIntent& decision) {
  namespace ws = node_host::workspace;
  ws::ContextSourceAnswer answered = ws::read_context_source(store, ws::source::Decision{decision});
  const auto* decided = std::get_if<ws::answer::Operation>(&answered);
  if (decided == nullptr) {
    // A Decision source is expected to be answered with an Operation. Any other answer breaks that
    // rule inside the program, so the process stops before the null pointer is used below.
    node_host::stop_process("internal error: entered unreachable code: decision mutation");
  }
  if (!decided->status) {
    return std::unexpected(ActionFailure{ws::job_error(decided->status.error())});
  }
  return action_status(*decided->status, false);
}

// Takes no token or letter and checks no access itself; run_mail_action calls it from within the
// sessions' callback, and a new caller would have to hold the access in the same way.
ActionOutcome run_action(const store::SqliteStore& store, const LetterAction& action) {
  return std::visit(
      base::Overloaded{
          [&](const letter_actions::CreateTask& task) { return create_task(store, task.request); },
          [&](const letter_actions::CreatePerson& person) {
            return from_engine(local_domains::Communications(store).submit(
                cm::Intent{person.intent}, types::OperationOrigin::manual()));
          },
          [&](const letter_actions::CreateDraft& draft) {
            return from_engine(local_domains::Communications(store).submit(
                cm::Intent{draft.intent}, types::OperationOrigin::manual()));
          },
          [&](const letter_actions::Decide& decide) {
            return decide_pending(store, decide.decision);
          },
      },
      action);
}

}  // namespace

// `replayed` matters only for an ended operation. A pending one counts as awaiting the user only
// if its state says so and a confirmation is present that is itself still Awaiting. With the state
// AwaitingConfirmation but a confirmation already answered, the result is UnderWay, so no question
// is put twice.
ActionStatus action_status(const contracts::OperationStatusProjection& status, bool replayed) {
  return std::visit(
      base::Overloaded{
          [&](const contracts::TerminalOperation& ended) {
            return ActionStatus{engine::TerminalOutcome{
                .receipt = ended.receipt, .projection = ended.projection, .replayed = replayed}};
          },
          [](const contracts::PendingOperation& pending) {
            if (pending.state == contracts::OperationState::AwaitingConfirmation &&
                pending.confirmation &&
                pending.confirmation->status == contracts::ConfirmationStatus::Awaiting) {
              return ActionStatus{
                  engine::AwaitingConfirmationOutcome{.confirmation = *pending.confirmation}};
            }
            return ActionStatus{UnderWay{pending}};
          },
      },
      status.v);
}

// An empty result covers both a failure and an action still waiting, so a caller that must tell
// them apart has to look at `done` itself.
std::optional<contracts::ReceiptOutcome> ended_outcome(const ActionOutcome& done) {
  if (!done) return std::nullopt;
  const auto* ended = std::get_if<engine::TerminalOutcome>(&done->v);
  if (ended == nullptr) return std::nullopt;
  return ended->receipt.outcome;
}

MailActionResult run_mail_action(const store::SqliteStore& store,
                                 node_host::mail::MailSessions& mail,
                                 const MailActionRequest& request) {
  // Starts empty because an ActionOutcome exists only once the action has run. The callback fills
  // it through a reference to this local, so it has to run before act_on_letter returns.
  std::optional<ActionOutcome> done;
  if (!mail.act_on_letter(request.token, request.letter,
                          [&] { done.emplace(run_action(store, request.action)); })) {
    return std::unexpected(NotCovered{});
  }
  // A failed action is still a value here: an engine error comes back inside the outcome, while
  // NotCovered means the action was not run.
  return *std::move(done);
}

LetterComposer local_model_composer(std::shared_ptr<const brain_lane::BrainLaneState> brain) {
  // The composer owns a share of the brain lane's state, which lives at least as long as any copy
  // of the composer. A null `brain` is accepted here and reported on each call.
  return [brain = std::move(brain)](bool propose, std::string_view letter,
                                    std::string_view request) -> Composed {
    if (!brain) return std::unexpected(kNoLocalModel);
    const auto mode = propose ? core::MailAssistMode::DraftReply : core::MailAssistMode::Analyse;
    return brain_lane::mail_for_composition(*brain, mode, letter, request);
  };
}

CompositionReply compose_mail_request(const MailComposition& request, const MailToolData& data) {
  // `text` is this function's own copy, so the view given to the composer stays valid even if
  // another letter is read during a slow composition.
  const std::optional<std::string> text = data.sessions.letter_text(request.token, request.letter);
  if (!text) return std::unexpected(NotCovered{});
  Composed composed = data.compose ? data.compose(request.propose, *text, request.text)
                                   : Composed(std::unexpected(kNoLocalModel));
  // The composer's failure is its own answer, whatever the access has
  // become meanwhile.
  if (!composed) return composed;
  // Only whether the letter is still covered counts here; the text read is dropped. If composing
  // starts 290 s into the 300 s access and takes 20 s, the finished wording is thrown away as
  // NotCovered.
  if (!data.sessions.letter_text(request.token, request.letter)) {
    return std::unexpected(NotCovered{});
  }
  return composed;
}

MailToolReply route_mail_tool_request(const store::SqliteStore& host, const MailToolData& data,
                                      const MailToolRequest& request) {
  if (const auto* composition = std::get_if<MailComposition>(&request)) {
    return compose_mail_request(*composition, data);
  }
  // With two kinds of request, what is not a composition must be an action. A third kind added to
  // the variant would compile but throw from std::get here.
  return run_mail_action(host, data.sessions, std::get<MailActionRequest>(request));
}

}  // namespace kova::place_mail
