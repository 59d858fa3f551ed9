#include "kova/place_mail/mail_actions.h"

#include <optional>
#include <utility>

#include "kova/base/overloaded.h"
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

MailActionResult apply_mail_action(const store::SqliteStore& store,
                                   node_host::mail::MailSessions& mail,
                                   const MailActionRequest& request) {
  std::optional<engine::EngineResult<engine::OperationOutcome>> done;
  if (!mail.act_on_letter(request.token, request.letter,
                          [&] { done.emplace(run_action(store, request.action)); })) {
    return std::unexpected(NotCovered{});
  }
  return *std::move(done);
}

std::expected<std::optional<std::string>, NotCovered> compose_mail_reply(
    const node_host::mail::MailSessions& mail, const contracts::Uuid& token,
    const node_host::mail::MessageKey& letter, const ReplyComposer& compose) {
  const std::optional<std::string> text = mail.letter_text(token, letter);
  if (!text) return std::unexpected(NotCovered{});
  std::optional<std::string> reply = compose(*text);
  if (!mail.letter_text(token, letter)) return std::unexpected(NotCovered{});
  return reply;
}

}  // namespace kova::place_mail
