// The code screens: their actions, the code jobs they send to
// "kova-scene-code", the terminal they follow, and the screens the jobs'
// answers become.
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "kova/base/overloaded.h"
#include "kova/code/presentation.h"
#include "kova/node_host/pending_job.h"
#include "kova/place_code/place.h"
#include "kova/place_code/requests.h"

namespace kova::place_code {
namespace {

namespace ca = session::code_action;
namespace coding = contracts::coding;
using Kind = wire::NodeView::Kind;
using CodeAnswer = CodeReply;
using node_host::Answer;
using node_host::JobKind;

// The key comes in separately because list entries and a loaded checkpoint both carry it beside
// the checkpoint, not inside it. It is taken by value and moved, while the other fields are
// copied, so the checkpoint stays usable by the caller.
session::CheckpointSummary summary_of(std::string key, const coding::Checkpoint& checkpoint) {
  return session::CheckpointSummary{.key = std::move(key),
                                    .workspace = checkpoint.repo.str(),
                                    .name = checkpoint.name.str(),
                                    .goal = checkpoint.goal,
                                    .steps = checkpoint.steps,
                                    .stage = checkpoint.phase};
}

// Offers each action of a screen being built in `offers`.
session::OfferAction offering(session::Offers& offers) {
  // The returned function holds a reference to `offers`, so it must not outlive them. It reads
  // nothing when made: it may be created before the offers are cleared, as long as the clearing
  // comes before the first call.
  return [&offers](session::SessionAction a) { return offers.offer(std::move(a)); };
}

// Whether the job waits for a read (its failure is "failed").
bool reads(const Waited& waited) {
  using C = Waited;
  // A new kind of read has to be added here, or its failure is reported as an unknown outcome. For
  // example, a failed Changes job says "failed", while a failed Decided job says "unknown", since
  // the decision may have taken effect.
  return std::holds_alternative<C::Tasks>(waited.v) ||
         std::holds_alternative<C::Continued>(waited.v) ||
         std::holds_alternative<C::Worktrees>(waited.v) ||
         std::holds_alternative<C::Changes>(waited.v) ||
         std::holds_alternative<C::TerminalOutput>(waited.v);
}

// How far an operation got, reduced to what the screens tell apart. Awaiting means it is held for
// a confirmation; Unknown covers whatever proves neither success nor failure.
enum class Ended : std::uint8_t { Awaiting, Succeeded, Failed, Unknown };

// A finished operation is judged by its receipt, an unfinished one by its pending state. A pending
// operation in a state other than AwaitingConfirmation gives Unknown, not Awaiting, because
// nothing here shows how it will end.
Ended ended_of(const contracts::OperationStatusProjection& status) {
  const auto* ended = std::get_if<contracts::TerminalOperation>(&status.v);
  if (ended == nullptr) {
    const auto* pending = std::get_if<contracts::PendingOperation>(&status.v);
    return pending != nullptr && pending->state == contracts::OperationState::AwaitingConfirmation
               ? Ended::Awaiting
               : Ended::Unknown;
  }
  switch (ended->receipt.outcome) {
    case contracts::ReceiptOutcome::Succeeded:
      return Ended::Succeeded;
    case contracts::ReceiptOutcome::Failed:
      return Ended::Failed;
    case contracts::ReceiptOutcome::Unknown:
      // Leaves the switch for the shared return below, which also catches a value outside the
      // listed outcomes.
      break;
  }
  return Ended::Unknown;
}

// The terminal session an open operation observed, when it is open.
std::optional<contracts::TerminalSessionId> opened_session(
    const contracts::OperationStatusProjection& status) {
  const auto* ended = std::get_if<contracts::TerminalOperation>(&status.v);
  // The order of these tests matters: the receipt may be read once the operation is known to have
  // ended, and `observed` may be dereferenced once it is known to be set.
  if (ended == nullptr || ended->receipt.outcome != contracts::ReceiptOutcome::Succeeded ||
      !ended->receipt.observed) {
    return std::nullopt;
  }
  const auto* entity = ended->receipt.observed->as<coding::ObservedEntity>();
  if (entity == nullptr) return std::nullopt;
  const auto* session = std::get_if<coding::TerminalSessionProjection>(&entity->v);
  // A session that was observed but is no longer running counts as not opened, so even a Succeeded
  // receipt can yield none here.
  if (session == nullptr || !session->running) return std::nullopt;
  return session->session_id;
}

// Has static storage, so the reference that module() returns stays valid until the program ends.
const node_host::PlaceModule kCodeModule{.name = kPlaceName,
                                         .make = node_host::make_place<CodePlace>};

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kCodeModule;
}

// The two routes match the two entry points below: palette entries of kind Code lead to open(),
// and session actions of type Code lead to act(). A further action type would need both a route
// here and a branch in act().
node_host::PlaceRoutes CodePlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.palette.push_back(session::PaletteKind::Code);
  routes.take_action<session::action::Code>();
  return routes;
}

Answer CodePlace::act(const session::SessionAction& action) {
  const auto* code = std::get_if<session::action::Code>(&action);
  // Any other alternative of the session action is refused without touching the screen or queueing
  // a job.
  if (code == nullptr) return std::unexpected(wire::Refusal::Stale);
  return handle_code_action(code->action);
}

// The entry's contents are not looked at: opening from the palette is the same as asking for the
// task list, so the screen appears when the List job answers.
Answer CodePlace::open(const session::PaletteEntry&) {
  return handle_code_action(ca::ShowTasks{});
}

std::optional<Answer> CodePlace::understood_first(std::string_view text) {
  // While the terminal screen is the current screen, what the user types or
  // says goes to the terminal; a stop never comes this far.
  return terminal_input(text);
}

Answer CodePlace::submit_code_job(Waited waited, CodeRequest command, JobKind kind) {
  // Copied out before `command` is moved into the job's closure. Both are arguments of one call,
  // whose evaluation order is not fixed, so reading `command.work_id` there could read a
  // moved-from value.
  std::optional<contracts::WorkId> work_id = command.work_id;
  return node_.start_code_job(
      kind, std::move(work_id),
      node_host::code_job([command = std::move(command)](
                              node_host::CodeWork& work) { return serve(command, work); },
                          [this, waited = std::move(waited)](
                              std::expected<CodeReply::Answer, node_host::DesktopFailure> outcome) {
                            // `waited` travels with the job and is handed back with the answer,
                            // which is how the same answer type can lead to different screens. The
                            // closure keeps `this`, so the place must still exist when the answer
                            // arrives.
                            present_code_result(waited, CodeReply{.outcome = std::move(outcome)});
                          }));
}

Answer CodePlace::handle_code_action(const session::CodeAction& action) {
  using C = Waited;
  using J = CodeRequest;
  const session::OfferAction offer = offering(node_.screen_offers());
  const auto submit = [this](C::Variant continuation, auto command) {
    return submit_code_job(C{std::move(continuation)}, J{.v = std::move(command), .work_id = {}});
  };
  // Actions that already carry their data draw a screen at once; the others queue a job and leave
  // the drawing to present_code_result(). The job branches do not clear the offers, so the buttons
  // on screen keep theirs while the job is pending.
  return std::visit(
      base::Overloaded{
          [&](const ca::ShowTasks&) { return submit(C::Tasks{}, J::List{}); },
          [&](const ca::ShowCheckpoint& show) -> Answer {
            // The clearing must come before the view is built: the view's own buttons are offered
            // into the same set while it is being built, and clearing afterwards would withdraw
            // them.
            node_.screen_offers().clear();
            node_.present(session::checkpoint_view(show.summary, contracts::Uuid::new_v4(), offer));
            return {};
          },
          [&](const ca::ShowTask& show) -> Answer {
            node_.screen_offers().clear();
            node_.present(session::coding_task_view(show.task, offer));
            return {};
          },
          [&](const ca::Worktrees& w) {
            return submit(C::Worktrees{w.repository}, J::ListWorktrees{w.repository});
          },
          [&](const ca::Changes& c) {
            return submit(C::Changes{c.repository, c.name}, J::ReadChanges{c.repository, c.name});
          },
          [&](const ca::TerminalInput& input) -> Answer {
            // The size test uses >= to leave room for the line feed added below: with a limit of N
            // bytes, the longest accepted text is N - 1 bytes, and N are sent. Input meant for an
            // earlier session is refused too, so it cannot reach the terminal that replaced it.
            if (!code_terminal_ || code_terminal_->session != input.session_id ||
                input.text.size() >= session::kTerminalInputLimit) {
              return std::unexpected(wire::Refusal::Stale);
            }
            // A line for the shell is a thinking job, as a model's answer
            // is: "stop" withdraws it, and the working line says so.
            return submit_code_job(
                C{C::TerminalWritten{}},
                J{.v = J::TerminalWrite{input.session_id, input.text + "\n"}, .work_id = {}},
                node_host::kCancellableJobKind);
          },
          [&](const ca::TerminalRefresh& r) {
            // The session is not compared with the followed one here; that happens when the output
            // arrives, since the followed terminal may change while the job is pending.
            return submit(C::TerminalOutput{}, J::TerminalRead{r.session_id, r.cursor});
          },
          [&](const ca::Prioritize& p) {
            return submit(C::TaskChanged{}, J::Prioritize{p.task_id, p.priority});
          },
          [&](const ca::Cancel& c) { return submit(C::TaskChanged{}, J::Cancel{c.task_id}); },
          [&](const ca::ContinueCheckpoint& c) {
            // No expected revision is passed, so the request names the checkpoint by key alone.
            return submit(C::Continued{}, J::LoadCheckpoint{c.key, std::nullopt});
          },
          [&](const ca::Run& run) {
            node_.present(wire::NodeView{
                .kind = Kind::Process,
                .line = {std::string(session::kCodeTasksLine), wire::Mark::Loading}});
            // A Run job answers with an operation status, which does not say here what was run.
            // Opening and closing a terminal therefore get continuations of their own, the first
            // also carrying the root for the screen; other intents end in the plain replies for a
            // status.
            C::Variant continuation = C::TaskChanged{};
            if (const auto* open = std::get_if<coding::OpenTerminalIntent>(&run.intent.v)) {
              continuation = C::TerminalOpened{open->root.str()};
            } else if (std::holds_alternative<coding::CloseTerminalIntent>(run.intent.v)) {
              continuation = C::TerminalClosed{};
            }
            return submit(std::move(continuation), J::Run{run.intent});
          },
          [&](const ca::Decide& d) { return submit(C::Decided{}, J::Decide{d.decision}); },
      },
      action);
}

std::optional<Answer> CodePlace::terminal_input(std::string_view text) {
  // `on_screen` is not set back when another screen replaces the terminal, so the generation is
  // what detects that. Returning none lets the text be understood elsewhere, whereas a refusal
  // from the call below is an answer: overlong text is refused as stale and not passed on as
  // ordinary speech.
  if (!code_terminal_ || !code_terminal_->on_screen ||
      code_terminal_->generation != node_.screen_offers().generation()) {
    return std::nullopt;
  }
  return handle_code_action(ca::TerminalInput{code_terminal_->session, std::string(text)});
}

// Rebuilds the whole terminal screen from the kept state, after opening and after each accepted
// output. `close_intent` is made once at opening and reused in every redraw.
void CodePlace::show_terminal() {
  if (!code_terminal_) return;
  node_.screen_offers().clear();
  const session::OfferAction offer = offering(node_.screen_offers());
  CodeTerminal& terminal = *code_terminal_;
  wire::NodeView view = session::terminal_screen(terminal.root, terminal.session,
                                                 terminal.close_intent, terminal.shown, offer);
  // Before the first output there is no cursor to continue from, and after the exit there is no
  // button for further reading.
  if (terminal.shown && !terminal.shown->exited) {
    view.actions.push_back(wire::Action{
        offer(session::action::Code{ca::TerminalRefresh{terminal.session, terminal.shown->cursor}}),
        "Обновить", wire::Role::Quiet});
  }
  terminal.on_screen = true;
  // Taken after the last offer, so that anything building the screen does to the generation is
  // already counted. Read earlier, it could differ from the value terminal_input() compares with,
  // and typed text would miss the terminal.
  terminal.generation = node_.screen_offers().generation();
  node_.present(std::move(view));
}

// Used both for a failed job and for an answer that does not fit what was waited for.
void CodePlace::code_failure_reply(const Waited& continuation) {
  if (reads(continuation)) {
    node_.say(Kind::Ack, session::kCodeReadFailed, wire::Mark::Failed);
  } else {
    node_.say(Kind::Ack, session::kCodeOutcomeUnknown, wire::Mark::Unknown);
  }
}

void CodePlace::present_code_result(const Waited& continuation, const CodeAnswer& result) {
  using C = Waited;
  // Returns before the offers are cleared, so a failure message leaves the buttons of the current
  // screen working.
  if (!result.outcome) {
    code_failure_reply(continuation);
    return;
  }
  // Output of a terminal no longer followed is dropped without a reply.
  if (const auto* output = std::get_if<CodeAnswer::TerminalOutput>(&*result.outcome);
      output != nullptr && std::holds_alternative<C::TerminalOutput>(continuation.v) &&
      (!code_terminal_ || code_terminal_->session != output->session_id)) {
    // This has to come before the clearing below, or late output would disable the buttons of an
    // unrelated screen. It also guarantees that the output branch further down finds a followed
    // terminal with the same session.
    return;
  }
  node_.screen_offers().clear();
  const session::OfferAction offer = offering(node_.screen_offers());
  const CodeAnswer::Answer& answer = *result.outcome;
  const C::Variant& waited = continuation.v;

  // From here on the answer is matched with what was waited for. A pair that no branch accepts
  // falls through to the failure reply at the end.
  if (const auto* listed = std::get_if<CodeAnswer::Listed>(&answer);
      listed != nullptr && std::holds_alternative<C::Tasks>(waited)) {
    std::vector<session::CheckpointSummary> summaries;
    for (const engine::CodingCheckpointEntry& entry : listed->checkpoints) {
      summaries.push_back(summary_of(entry.key, entry.checkpoint));
    }
    node_.present(session::code_tasks_view(summaries, listed->queue, std::nullopt, offer));
    return;
  }
  if (const auto* loaded = std::get_if<CodeAnswer::Loaded>(&answer);
      loaded != nullptr && std::holds_alternative<C::Continued>(waited)) {
    wire::NodeView view = session::checkpoint_view(
        summary_of(loaded->key, loaded->checkpoint.checkpoint), contracts::Uuid::new_v4(), offer);
    view.line = {std::string(session::kCheckpointContinued), wire::Mark::Done};
    node_.present(std::move(view));
    return;
  }
  // Accepted whatever was waited for, as the task in the answer is all the screen needs.
  if (const auto* changed = std::get_if<CodeAnswer::QueueChange>(&answer)) {
    node_.present(session::coding_task_view(changed->task, offer));
    return;
  }
  if (const auto* worktrees = std::get_if<CodeAnswer::Worktrees>(&answer)) {
    if (const auto* asked = std::get_if<C::Worktrees>(&waited)) {
      std::vector<session::WorktreeShown> entries;
      for (const CodeAnswer::Worktree& entry : worktrees->entries) {
        entries.push_back({entry.name, entry.path});
      }
      // The repository comes from the request, because the answer's entries are used for names and
      // paths.
      node_.present(session::worktrees_screen(asked->repository, entries, worktrees->more, offer));
      return;
    }
  }
  if (const auto* changes = std::get_if<CodeAnswer::Changes>(&answer)) {
    if (const auto* asked = std::get_if<C::Changes>(&waited)) {
      node_.present(session::changes_screen(asked->repository, asked->name, changes->diff,
                                            changes->truncated, changes->candidate,
                                            contracts::Uuid::new_v4(), offer));
      return;
    }
  }
  if (const auto* operation = std::get_if<CodeAnswer::Status>(&answer)) {
    const Ended ended = ended_of(operation->status);
    if (const auto* opened = std::get_if<C::TerminalOpened>(&waited)) {
      if (auto session_id = opened_session(operation->status)) {
        // Replaces any terminal followed before. Output still on its way for the old session then
        // fails the session check above and is dropped.
        code_terminal_ = CodeTerminal{.root = opened->root,
                                      .session = *session_id,
                                      .close_intent = contracts::Uuid::new_v4(),
                                      .shown = std::nullopt,
                                      .on_screen = false,
                                      .generation = 0};
        // The screen is shown empty first, then the output is read from cursor 0. The answer to
        // that read creates `shown` and draws the screen again, this time with the refresh button
        // if the shell still runs.
        show_terminal();
        (void)handle_code_action(ca::TerminalRefresh{*session_id, 0});
        return;
      }
      // Reached when no running session was found. A Succeeded receipt without one is also
      // reported as unknown, since there is no terminal to follow.
      if (ended == Ended::Failed) {
        node_.say(Kind::Ack, session::kCodeFailed, wire::Mark::Failed);
      } else {
        node_.say(Kind::Ack, session::kCodeOutcomeUnknown, wire::Mark::Unknown);
      }
      return;
    }
    if (std::holds_alternative<C::TerminalClosed>(waited)) {
      bool known = false;
      std::uint32_t exit_code = 0;
      // The exit code is known only from output read earlier, so it must be copied out before the
      // reset below discards the terminal.
      if (code_terminal_ && code_terminal_->shown && code_terminal_->shown->exit_code) {
        known = true;
        exit_code = *code_terminal_->shown->exit_code;
      }
      code_terminal_.reset();
      // Awaiting matches none of the three tests below and so keeps NoReceipt.
      code::presentation::Outcome outcome = code::presentation::Outcome::NoReceipt;
      if (ended == Ended::Succeeded) outcome = code::presentation::Outcome::Succeeded;
      if (ended == Ended::Failed) outcome = code::presentation::Outcome::Failed;
      if (ended == Ended::Unknown) outcome = code::presentation::Outcome::Unknown;
      node_.present(code::presentation::terminal::closed(outcome, known, exit_code));
      return;
    }
    // Statuses of the remaining operations and of decisions end here with a short message. Every
    // case returns, so a status does not reach the branches below.
    switch (ended) {
      case Ended::Awaiting:
        node_.say(Kind::Ack, "Ждёт решения", wire::Mark::None);
        return;
      case Ended::Succeeded:
        node_.say(Kind::Ack, "Готово", wire::Mark::Done);
        return;
      case Ended::Failed:
        node_.say(Kind::Ack, session::kCodeFailed, wire::Mark::Failed);
        return;
      case Ended::Unknown:
        node_.say(Kind::Ack, session::kCodeOutcomeUnknown, wire::Mark::Unknown);
        return;
    }
  }
  if (std::holds_alternative<CodeAnswer::Done>(answer) &&
      std::holds_alternative<C::TerminalWritten>(waited)) {
    if (code_terminal_) {
      // Continues where the last output ended: if that read left the cursor at 120, this one asks
      // from 120. With no output kept yet it starts from 0.
      const std::uint64_t cursor = code_terminal_->shown ? code_terminal_->shown->cursor : 0;
      (void)handle_code_action(ca::TerminalRefresh{code_terminal_->session, cursor});
    }
    // If the terminal was closed while the write was pending, there is nothing to read and nothing
    // is said.
    return;
  }
  if (const auto* output = std::get_if<CodeAnswer::TerminalOutput>(&answer);
      output != nullptr && std::holds_alternative<C::TerminalOutput>(waited)) {
    // The first output of a session creates the record; later ones extend it. Dereferencing
    // `code_terminal_` relies on the early return above.
    session::TerminalShown& shown =
        code_terminal_->shown ? *code_terminal_->shown : code_terminal_->shown.emplace();
    const bool cut = session::append_terminal_output(shown, output->bytes);
    // Replaced, not added to: the worker's `next_cursor` is already the position for the next
    // read.
    shown.cursor = output->next_cursor;
    shown.exit_code = output->exit_code;
    shown.exited = output->exited;
    // Stays set once set: if the first read was truncated and the second was not, the screen still
    // reports missing output. The append is done in its own statement above, so short-circuiting
    // here cannot skip it.
    shown.truncated = shown.truncated || cut || output->truncated;
    show_terminal();
    return;
  }
  // Reached by a mismatched pair, for example Done for a decision, which is then reported as
  // unknown.
  code_failure_reply(continuation);
}

}  // namespace kova::place_code
