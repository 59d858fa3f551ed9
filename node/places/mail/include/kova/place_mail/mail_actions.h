// The mail tools: what the user does with the open letter, only while the
// mail access still covers exactly that letter. A request either asks the
// local model to word a reply to the letter (or say what it asks for), or
// carries a prepared action: a day task, a person record or a reply draft
// made from it, or a decision on what it left pending.
//
//   MailToolReply done = route_mail_tool_request(store, MailToolData{sessions, composer},
//       MailActionRequest{.token = key.session_id, .letter = key,
//                         .action = letter_actions::CreateDraft{intent}});
//
// An action runs while the access is held, so no read replaces the letter
// meanwhile; the model never runs while it is held.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/brain/node_failure.h"
#include "kova/contracts/communications_meetings.h"
#include "kova/contracts/operation.h"
#include "kova/engine/ports.h"
#include "kova/node_host/create_task.h"
#include "kova/node_mail/mail_sessions.h"
#include "kova/store/sqlite_store.h"

namespace kova::brain_lane {
class BrainLaneState;
}  // namespace kova::brain_lane

namespace kova::place_mail {

namespace letter_actions {
// A day task from the letter, of the origin "manual".
struct CreateTask {
  node_host::CreateTaskRequest request;
  friend bool operator==(const CreateTask&, const CreateTask&) = default;
};
struct CreatePerson {
  contracts::communications_meetings::CreatePersonRecordIntent intent;
  friend bool operator==(const CreatePerson&, const CreatePerson&) = default;
};
// A reply saved as a communication draft (never sent).
struct CreateDraft {
  contracts::communications_meetings::CreateCommunicationDraftIntent intent;
  friend bool operator==(const CreateDraft&, const CreateDraft&) = default;
};
struct Decide {
  contracts::ConfirmationIntent decision;
  friend bool operator==(const Decide&, const Decide&) = default;
};
}  // namespace letter_actions

using LetterAction = std::variant<letter_actions::CreateTask, letter_actions::CreatePerson,
                                  letter_actions::CreateDraft, letter_actions::Decide>;

// The letter as the screen saw it: the access token it was read under and
// its key (folder, session, reference and the digest of its text).
struct MailActionRequest {
  contracts::Uuid token{};
  node_host::mail::MessageKey letter{};
  LetterAction action;
  friend bool operator==(const MailActionRequest&, const MailActionRequest&) = default;
};

// The access does not cover the request's letter: no session, another
// token, past its 300 s, reads refused, or another letter (or another
// digest) read last.
struct NotCovered {
  friend bool operator==(const NotCovered&, const NotCovered&) = default;
};
// Why an action failed: the engine's error unchanged (a person record or a
// reply draft), or a job error: the one with which the task creation
// refused or failed (or the engine failed to say where the created task's
// operation stands), or the decision's failure as the decisions answer it.
using ActionFailure = std::variant<engine::EngineError, node_host::JobError>;

// An action's operation that has not ended and waits for no answer from the
// user: still being carried out, or confirmed and not carried out yet. Where
// the journal has it.
struct UnderWay {
  contracts::PendingOperation status;
  friend bool operator==(const UnderWay&, const UnderWay&) = default;
};
// Where an action's operation stands: as the engine answered it (ended,
// waiting for the user's answer, or waiting for its window), or under way.
struct ActionStatus {
  std::variant<engine::TerminalOutcome, engine::AwaitingConfirmationOutcome,
               engine::ScheduledOutcome, UnderWay>
      v;
  friend bool operator==(const ActionStatus&, const ActionStatus&) = default;
};
using ActionOutcome = std::expected<ActionStatus, ActionFailure>;
using MailActionResult = std::expected<ActionOutcome, NotCovered>;

// An operation's status as an action's: an ended one with `replayed` as
// given, a pending one waiting for the user's answer as awaiting it, and
// every other pending one as under way.
[[nodiscard]] ActionStatus action_status(const contracts::OperationStatusProjection& status,
                                         bool replayed);

// The receipt outcome of an action that ended; none while it waits or when
// it failed.
[[nodiscard]] std::optional<contracts::ReceiptOutcome> ended_outcome(const ActionOutcome& done);

// A prepared action on the letter, run under its access.
[[nodiscard]] MailActionResult run_mail_action(const store::SqliteStore& store,
                                               node_host::mail::MailSessions& mail,
                                               const MailActionRequest& request);

// A reply to the letter worded by the local model (`propose`), or what the
// letter asks for; `text` is the user's wish for the wording (empty from the
// letter screen, which asks for none).
struct MailComposition {
  contracts::Uuid token{};
  node_host::mail::MessageKey letter{};
  bool propose = false;
  std::string text;
  friend bool operator==(const MailComposition&, const MailComposition&) = default;
};

// Words a composition from the letter's text and the request's text, or
// fails as the brain lane fails.
using Composed = std::expected<std::string, brain::NodeFailure>;
using LetterComposer = std::function<Composed(bool propose, std::string_view letter_text,
                                              std::string_view request_text)>;

// The local model's mail composition over `brain`; without a brain lane it
// fails as a lane without a local brain does ("desktop.native_unavailable").
[[nodiscard]] LetterComposer local_model_composer(
    std::shared_ptr<const brain_lane::BrainLaneState> brain);

// What the mail tools run with: the mail access and the composer.
struct MailToolData {
  node_host::mail::MailSessions& sessions;
  LetterComposer compose;
};

// The composition of `request`, or the composer's failure unchanged: the
// text is copied out, composed with the access released, and a composed
// text kept only when the access still covers the same letter afterwards
// (not replaced by another letter, re-read under a new token or expired);
// the composer's failure comes back whatever the access has become.
using CompositionReply = std::expected<Composed, NotCovered>;
[[nodiscard]] CompositionReply compose_mail_request(const MailComposition& request,
                                                    const MailToolData& data);

// A mail tool request and its reply: a composition goes to
// compose_mail_request, a prepared action to run_mail_action.
using MailToolRequest = std::variant<MailComposition, MailActionRequest>;
using MailToolReply = std::variant<CompositionReply, MailActionResult>;
[[nodiscard]] MailToolReply route_mail_tool_request(const store::SqliteStore& host,
                                                    const MailToolData& data,
                                                    const MailToolRequest& request);

}  // namespace kova::place_mail
