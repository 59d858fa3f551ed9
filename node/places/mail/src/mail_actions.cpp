#include "kova/place_mail/mail_actions.h"

#include <optional>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/brain_lane/brain_calls.h"
#include "kova/local_domains/communications.h"
#include "kova/local_domains/runtime.h"
#include "kova/types/origin.h"

namespace kova::place_mail {
namespace {

namespace cm = contracts::communications_meetings;

constexpr brain::NodeFailure kNoLocalModel =
    brain::NodeFailure::desktop(brain::DesktopError::NativeUnavailable);

// The engine's answer as an action's outcome, its error unchanged.
ActionOutcome from_engine(engine::EngineResult<engine::OperationOutcome> answered) {
  if (!answered) return std::unexpected(ActionFailure{std::move(answered.error())});
  return *std::move(answered);
}

// The created task's operation as the engine's answer: ended or waiting for
// the user. The creation's job error comes back unchanged; a dispatch that
// left nothing in the journal is an intent the engine does not know.
ActionOutcome task_outcome(
    const std::expected<node_host::DispatchedTask, node_host::JobError>& created) {
  if (!created) return std::unexpected(ActionFailure{created.error()});
  if (!created->status) return std::unexpected(ActionFailure{node_host::JobError::Refused});
  return std::visit(
      base::Overloaded{
          [&](const contracts::TerminalOperation& ended) -> ActionOutcome {
            return engine::OperationOutcome{engine::TerminalOutcome{.receipt = ended.receipt,
                                                                    .projection = ended.projection,
                                                                    .replayed = created->replayed}};
          },
          [](const contracts::PendingOperation& pending) -> ActionOutcome {
            if (!pending.confirmation) {
              return std::unexpected(ActionFailure{engine::EngineError::integrity()});
            }
            return engine::OperationOutcome{
                engine::AwaitingConfirmationOutcome{.confirmation = *pending.confirmation}};
          },
      },
      created->status->v);
}

ActionOutcome run_action(const store::SqliteStore& store, const LetterAction& action) {
  return std::visit(
      base::Overloaded{
          [&](const letter_actions::CreateTask& task) {
            store::SqliteStore clone = store;
            return task_outcome(node_host::dispatch_create_request(
                clone, task.request, types::OperationOrigin::manual()));
          },
          [&](const letter_actions::CreatePerson& person) {
            return from_engine(local_domains::Communications(store).submit(
                cm::Intent{person.intent}, types::OperationOrigin::manual()));
          },
          [&](const letter_actions::CreateDraft& draft) {
            return from_engine(local_domains::Communications(store).submit(
                cm::Intent{draft.intent}, types::OperationOrigin::manual()));
          },
          [&](const letter_actions::Decide& decide) {
            store::SqliteStore clone = store;
            return from_engine(local_domains::decide_confirmation(clone, decide.decision));
          },
      },
      action);
}

}  // namespace

std::optional<contracts::ReceiptOutcome> ended_outcome(const ActionOutcome& done) {
  if (!done) return std::nullopt;
  return local_domains::ended_outcome(engine::EngineResult<engine::OperationOutcome>(*done));
}

MailActionResult run_mail_action(const store::SqliteStore& store,
                                 node_host::mail::MailSessions& mail,
                                 const MailActionRequest& request) {
  std::optional<ActionOutcome> done;
  if (!mail.act_on_letter(request.token, request.letter,
                          [&] { done.emplace(run_action(store, request.action)); })) {
    return std::unexpected(NotCovered{});
  }
  return *std::move(done);
}

LetterComposer local_model_composer(std::shared_ptr<const brain_lane::BrainLaneState> brain) {
  return [brain = std::move(brain)](bool propose, std::string_view letter,
                                    std::string_view request) -> Composed {
    if (!brain) return std::unexpected(kNoLocalModel);
    const auto mode = propose ? core::MailAssistMode::DraftReply : core::MailAssistMode::Analyse;
    return brain_lane::mail_for_composition(*brain, mode, letter, request);
  };
}

CompositionReply compose_mail_request(const MailComposition& request, const MailToolData& data) {
  const std::optional<std::string> text = data.sessions.letter_text(request.token, request.letter);
  if (!text) return std::unexpected(NotCovered{});
  Composed composed = data.compose ? data.compose(request.propose, *text, request.text)
                                   : Composed(std::unexpected(kNoLocalModel));
  // The composer's failure is its own answer, whatever the access has
  // become meanwhile.
  if (!composed) return composed;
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
  return run_mail_action(host, data.sessions, std::get<MailActionRequest>(request));
}

}  // namespace kova::place_mail
