// The operations screens: the unfinished operations a page at a time, the
// journal's newest ones, one operation's status and the user's
// confirmation, each on the local-domains reader.
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/contracts/capability.h"
#include "kova/core/section_phrase.h"
#include "kova/place_operations/place.h"
#include "kova/session/history_screens.h"
#include "kova/session/operation_title.h"

namespace kova::place_operations {
namespace {

namespace c = contracts;
namespace decisions = node_host::decisions;
using node_host::Answer;
using node_host::JobKind;
namespace steps = operation_steps;

// The one descriptor of this place, shared by every caller of module(); it sits in static storage,
// so the reference handed out stays good until the program ends.
const node_host::PlaceModule kOperationsModule{.name = kPlaceName,
                                               .make = node_host::make_place<OperationsPlace>};

// Registers the step with the screen's offers and puts the id it gets back into the button. A
// press is known by that id, so the view must go out with the same offers it was built from.
wire::Action operations_action(session::Offers& offers, OperationStep step, std::string verb,
                               wire::Role role) {
  return wire::Action{
      .id = offers.offer(operation_step(std::move(step))), .verb = std::move(verb), .role = role};
}

// The confirmation an operation waits for, while it can still be answered.
const c::ConfirmationDescriptor* open_confirmation(const c::OperationStatusProjection& status,
                                                   c::Timestamp now) {
  // The descriptor returned below points into the caller's status, so it may be used only while
  // that status lives.
  const auto* pending = std::get_if<c::PendingOperation>(&status.v);
  // Both the operation's state and the confirmation's own status must say it is awaiting. The
  // optional is tested before it is read, since a pending operation may carry no confirmation.
  if (pending == nullptr || pending->state != c::OperationState::AwaitingConfirmation ||
      !pending->confirmation || pending->confirmation->status != c::ConfirmationStatus::Awaiting) {
    return nullptr;
  }
  // The expiry moment itself is already too late: with an expiry of 12:00:00, a reading at
  // 11:59:59 still gives the descriptor and one at 12:00:00 gives null.
  if (!(now < pending->confirmation->descriptor.expires_at)) return nullptr;
  return &pending->confirmation->descriptor;
}

}  // namespace

// Wraps the step under this place's name as the whole OperationStep variant, which is the type
// act() asks for when it unwraps a pressed button.
session::SessionAction operation_step(OperationStep step) {
  return session::action::PlaceStep::of(kPlaceName, std::move(step));
}

// Builds the list in the page's order. It only adds offers, so the caller has to clear the
// previous screen's first.
wire::NodeView pending_operations_view(session::Offers& offers,
                                       const decisions::PendingPage& page) {
  wire::NodeView view{.kind = wire::NodeView::Kind::List, .name = "Операции"};
  view.line = {.text = std::string(page.operations.empty() ? kNothingPendingLine : kPendingLine),
               .mark = wire::Mark::None};
  for (const c::PendingOperation& operation : page.operations) {
    types::Row row;
    row.title = std::string(session::operation_title(c::id(operation.capability)));
    row.meta = std::string(session::history_state_label(operation.state));
    // The row carries just the operation's id: opening it reads the status anew, so a page that
    // has been on screen for a while doesn't decide what the user sees next.
    row.open = offers.offer(operation_step(steps::ShowStatus{operation.operation_id}));
    view.rows.push_back(std::move(row));
  }
  // A cursor is there only when more operations follow. With 33 waiting and 32 to a page, the
  // first page offers the next one and the second, with its single row, does not.
  if (page.next_cursor) {
    view.actions.push_back(operations_action(offers, steps::ShowPending{page.next_cursor},
                                             "Показать ещё", wire::Role::Primary));
  }
  // Added on every page, the empty one too, so the recent operations can be reached when nothing
  // is waiting.
  view.actions.push_back(
      operations_action(offers, steps::ShowRecent{}, "Недавние", wire::Role::Quiet));
  return view;
}

// Takes the session's status screen as it is and adds only the confirmation, which depends on the
// time passed in.
wire::NodeView decision_status_view(session::Offers& offers,
                                    const std::optional<c::OperationStatusProjection>& status,
                                    c::Timestamp now) {
  wire::NodeView view = session::operation_status_view(offers, status, now);
  // Without a status there is nothing to confirm, and the dereference below needs one.
  if (!status) return view;
  if (const c::ConfirmationDescriptor* open = open_confirmation(*status, now)) {
    // Goes in front of the actions the session's view brought, so confirming comes before the
    // cancel. Both ids are taken from the same open descriptor.
    view.actions.insert(
        view.actions.begin(),
        operations_action(
            offers,
            steps::Decide{c::ConfirmationIntent{c::ConfirmIntent{
                .confirmation_id = open->confirmation_id, .operation_id = open->operation_id}}},
            "Подтвердить", wire::Role::Primary));
  }
  return view;
}

const node_host::PlaceModule& module() noexcept {
  return kOperationsModule;
}

node_host::PlaceRoutes OperationsPlace::routes() const {
  node_host::PlaceRoutes routes;
  // Claims spoken requests for a screen as a whole; understood() then turns down those for other
  // sections.
  routes.take_understood<intake::Understood::Screen>();
  return routes;
}

Answer OperationsPlace::act(const session::SessionAction& action) {
  const auto* step = std::get_if<session::action::PlaceStep>(&action);
  // Two different misses: an action that is no place step isn't for this place, while a place step
  // holding something other than an OperationStep is answered as stale.
  if (step == nullptr) return node_.not_here();
  const auto* own = step->get<OperationStep>();
  if (own == nullptr) return std::unexpected(wire::Refusal::Stale);
  return handle(*own);
}

Answer OperationsPlace::understood(std::string_view, const intake::Understood& phrase) {
  const auto* screen = std::get_if<intake::Understood::Screen>(&phrase.v);
  // The other sections' screens come with their places.
  if (screen == nullptr || screen->code != core::Section::History) return node_.not_here();
  // A step without a cursor starts at the first page, so asking again by voice begins the list
  // anew.
  return handle(steps::ShowPending{});
}

void OperationsPlace::show_status(const decisions::StatusAnswer& answer) {
  session::Offers& offers = node_.screen_offers();
  // Must come before the view is built, which registers its buttons as it goes; clearing
  // afterwards would drop the ids just placed on the screen.
  offers.clear();
  // An engine that could not tell shows as no status read.
  node_.present(decision_status_view(offers, answer.value_or(std::nullopt), node_.now().utc));
}

// Each branch submits a job made of two callables: the first reads through the job's store, the
// second takes the result and changes the screen. The returned answer is only that of the
// submission. The first callable captures copies of what it needs, not the step, which belongs to
// the caller.
Answer OperationsPlace::handle(const OperationStep& step) {
  return std::visit(
      base::Overloaded{
          [this](const steps::ShowPending& pending) {
            return node_.submit_domain_job(
                JobKind::History,
                node_host::reader_job(
                    [cursor = pending.cursor](node_host::ReaderWork& work) {
                      return decisions::pending_page(work.store, cursor);
                    },
                    [this](std::expected<decisions::PendingPage, node_host::JobError> page) {
                      session::Offers& offers = node_.screen_offers();
                      // Cleared before the result is looked at, so the old screen's buttons are
                      // withdrawn after a failed read as well.
                      offers.clear();
                      if (!page) {
                        node_.say(wire::NodeView::Kind::Ack, kJournalUnreadLine,
                                  wire::Mark::Failed);
                        return;
                      }
                      node_.present(pending_operations_view(offers, *page));
                    }));
          },
          [this](const steps::ShowRecent&) {
            return node_.submit_domain_job(
                JobKind::History,
                node_host::reader_job(
                    [](node_host::ReaderWork& work) {
                      // No cursor is given, so this reads the newest page; further pages are asked
                      // for by the history screen's own steps.
                      return decisions::recent_page(work.store, std::nullopt);
                    },
                    [this](std::expected<history::OperationHistoryPage, node_host::JobError> page) {
                      session::Offers& offers = node_.screen_offers();
                      offers.clear();
                      // The failure has to end here: history_view takes an expected with a store
                      // failure as its error, not a job error, so only a page that was read is
                      // wrapped for it below.
                      if (!page) {
                        node_.say(wire::NodeView::Kind::Ack, kJournalUnreadLine,
                                  wire::Mark::Failed);
                        return;
                      }
                      // The history's own screen: its rows and "Показать ещё"
                      // are the history's steps.
                      node_.present(session::history_view(
                          offers, std::expected<history::OperationHistoryPage, sql::StoreFailure>(
                                      *std::move(page))));
                    }));
          },
          [this](const steps::ShowStatus& status) {
            return node_.submit_domain_job(
                JobKind::OperationCheck,
                node_host::reader_job(
                    [operation = status.operation_id](node_host::ReaderWork& work) {
                      return decisions::operation_status(work.store, operation);
                    },
                    [this](decisions::StatusAnswer answer) { show_status(answer); }));
          },
          [this](const steps::Decide& decide) {
            // Deciding answers with a status just as reading one does, so both share show_status()
            // and the user sees at once where the decision left the operation.
            return node_.submit_domain_job(
                JobKind::OperationCheck,
                node_host::reader_job(
                    [decision = decide.decision](node_host::ReaderWork& work) {
                      return decisions::decide(work.store, decision);
                    },
                    [this](decisions::StatusAnswer answer) { show_status(answer); }));
          },
      },
      step);
}

}  // namespace kova::place_operations
