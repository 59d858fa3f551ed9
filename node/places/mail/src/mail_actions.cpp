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

// The created task's operation as the engine's answer: ended, waiting for
// the user, or a dispatch that left nothing in the journal (an error).
engine::EngineResult<engine::OperationOutcome> task_outcome(
    const std::expected<node_host::DispatchedTask, node_host::JobError>& created) {
  if (!created || !created->status) return std::unexpected(engine::EngineError::integrity());
  return std::visit(
      base::Overloaded{
          [&](const contracts::TerminalOperation& ended)
              -> engine::EngineResult<engine::OperationOutcome> {
            return engine::OperationOutcome{engine::TerminalOutcome{.receipt = ended.receipt,
                                                                    .projection = ended.projection,
                                                                    .replayed = created->replayed}};
          },
          [](const contracts::PendingOperation& pending)
              -> engine::EngineResult<engine::OperationOutcome> {
            if (!pending.confirmation) return std::unexpected(engine::EngineError::integrity());
            return engine::OperationOutcome{
                engine::AwaitingConfirmationOutcome{.confirmation = *pending.confirmation}};
          },
      },
      created->status->v);
}

engine::EngineResult<engine::OperationOutcome> run_action(const store::SqliteStore& store,
                                                          const LetterAction& action) {
  return std::visit(base::Overloaded{
                        [&](const letter_actions::CreateTask& task) {
                          store::SqliteStore clone = store;
                          return task_outcome(node_host::dispatch_create_request(
                              clone, task.request, types::OperationOrigin::manual()));
                        },
                        [&](const letter_actions::CreatePerson& person) {
                          return local_domains::Communications(store).submit(
                              cm::Intent{person.intent}, types::OperationOrigin::manual());
                        },
                        [&](const letter_actions::CreateDraft& draft) {
                          return local_domains::Communications(store).submit(
                              cm::Intent{draft.intent}, types::OperationOrigin::manual());
                        },
                        [&](const letter_actions::Decide& decide) {
                          store::SqliteStore clone = store;
                          return local_domains::decide_confirmation(clone, decide.decision);
                        },
                    },
                    action);
}

}  // namespace

MailActionResult run_mail_action(const store::SqliteStore& store,
                                 node_host::mail::MailSessions& mail,
                                 const MailActionRequest& request) {
  std::optional<engine::EngineResult<engine::OperationOutcome>> done;
  if (!mail.act_on_letter(request.token, request.letter,
                          [&] { done.emplace(run_action(store, request.action)); })) {
    return std::unexpected(NotCovered{});
  }
  return *std::move(done);
}

LetterComposer local_model_composer(std::shared_ptr<const brain_lane::BrainLaneState> brain) {
  return [brain = std::move(brain)](bool propose,
                                    std::string_view text) -> std::optional<std::string> {
    if (!brain) return std::nullopt;
    const auto mode = propose ? core::MailAssistMode::DraftReply : core::MailAssistMode::Analyse;
    auto answer = brain_lane::mail_for_composition(*brain, mode, text, {});
    if (!answer) return std::nullopt;
    return *std::move(answer);
  };
}

CompositionReply compose_mail_request(const MailComposition& request, const MailToolData& data) {
  const std::optional<std::string> text = data.sessions.letter_text(request.token, request.letter);
  if (!text) return std::unexpected(NotCovered{});
  std::optional<std::string> composed =
      data.compose ? data.compose(request.propose, *text) : std::nullopt;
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
