// Moving the overdue tasks on: the list of where each goes, for the user to
// review, and what became of each once moved.
#include <string>
#include <utility>
#include <variant>

#include "kova/node_host/host_effects.h"
#include "kova/place_tasks/place.h"
#include "kova/session/rows.h"

namespace kova::place_tasks {
namespace {

using node_host::Answer;
namespace ws = node_host::workspace;

// Lists the overdue tasks with a proposed new time for each, moves them once the user agrees, and
// shows how each one ended. Each half is a host job whose callback presents the result:
// review_overdue feeds show_overdue_review, and move_overdue feeds show_overdue_moved. The
// review's button carries the listed entries back through the place's act as a MoveReviewed step,
// so the two halves share no field of the place. The result screen can lead on to a new review, to
// the waiting operations, or to a move of whatever is overdue by then.
constexpr auto kOverdueJob = node_host::JobKind::ChangeTask;
constexpr std::string_view kOverdueName = "Перенести просроченные";

// How one moved task ended, as its row says it; whether it waits for the
// user's confirmation.
struct MovedRow {
  // Views a string literal in every return of moved_row, so it stays valid after the row is gone.
  // A text built at run time would need an owner elsewhere.
  std::string_view status;
  types::StatusKind kind = types::StatusKind::Working;
  // Counted by show_overdue_moved for the "N из M" line; set for a succeeded receipt and nothing
  // else.
  bool done = false;
  // One such row is enough to switch the result screen's main button from moving the rest to the
  // waiting operations.
  bool awaiting = false;
};

// Checks from the most final state to the least: no outcome at all, then a terminal receipt, then
// an awaited confirmation, and otherwise still running. A terminal receipt that is neither
// Succeeded nor Failed is shown as unknown, so the user is not told that the task stayed where it
// was.
MovedRow moved_row(const ws::AppliedRollForward& moved) {
  if (!moved.outcome) return {.status = "Не получилось", .kind = types::StatusKind::Denied};
  if (const auto* ended = std::get_if<contracts::TerminalOperation>(&moved.outcome->v)) {
    switch (ended->receipt.outcome) {
      case contracts::ReceiptOutcome::Succeeded:
        return {.status = "Перенесена", .kind = types::StatusKind::Granted, .done = true};
      case contracts::ReceiptOutcome::Failed:
        return {.status = "Не получилось", .kind = types::StatusKind::Denied};
      default:
        return {.status = "Исход неизвестен", .kind = types::StatusKind::Unavailable};
    }
  }
  const auto& confirmation = moved.outcome->confirmation();
  if (confirmation && confirmation->status == contracts::ConfirmationStatus::Awaiting) {
    return {.status = "Ждёт подтверждения", .kind = types::StatusKind::Ask, .awaiting = true};
  }
  return {.status = "Выполняется", .kind = types::StatusKind::Working};
}

}  // namespace

// The time is captured when the review is asked for, so every proposed date is worked out from
// that one moment even if the job has to wait before it runs.
Answer TasksPlace::review_overdue() {
  return node_.start_job(
      kOverdueJob, node_host::Worker::Host,
      node_host::place_job(
          [now = node_.now()](node_host::PlaceWork& work) {
            return ws::list_roll_forward(work.store, now);
          },
          [this](const std::expected<std::vector<ws::RollForwardItem>, node_host::DesktopFailure>&
                     listed) { show_overdue_review(listed); }));
}

void TasksPlace::show_overdue_review(
    const std::expected<std::vector<ws::RollForwardItem>, node_host::DesktopFailure>& listed) {
  // The previous screen's offers are cleared before any branch, so the failure and empty replies
  // leave none of the old buttons live.
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  if (!listed) {
    // InvalidInput from the listing is worded as the limit of 100 tasks; any other error kind gets
    // the general reading failure.
    const bool too_many = listed.error().kind == node_host::DesktopFailureKind::InvalidInput;
    node_.say(wire::NodeView::Kind::Ack,
              too_many ? "Просроченных задач больше 100: столько за раз не переношу."
                       : "Не удалось прочитать задачи.",
              wire::Mark::Failed);
    return;
  }
  if (listed->empty()) {
    node_.say(wire::NodeView::Kind::Ack, "Просроченных задач нет.", wire::Mark::None);
    return;
  }
  wire::NodeView view{.kind = wire::NodeView::Kind::List,
                      .name = std::string(kOverdueName),
                      .line = {.text = "Перенесу так:", .mark = wire::Mark::None}};
  // Collects the same entries the rows are drawn from, so pressing the button moves the tasks to
  // the times the user has seen instead of working them out again.
  MoveReviewed reviewed;
  for (const ws::RollForwardItem& item : *listed) {
    types::Row row;
    row.title = item.title;
    view.rows.push_back(session::row_with_detail(
        std::move(row), "на " + session::local_day_month_hm(item.entry.new_due_at)));
    reviewed.entries.push_back(item.entry);
  }
  // The entries are moved into the action here, after the loop; reviewed is empty afterwards and
  // must not be read below.
  view.actions.push_back(
      offers.action(session::action::PlaceStep::of(kPlaceName, std::move(reviewed)), "Перенести",
                    wire::Role::Primary));
  view.actions.push_back(
      offers.action(session::action::Home{wire::Place::Day}, "Задачи дня", wire::Role::Quiet));
  node_.present(std::move(view));
}

// Serves both moves. MoveReviewed comes in as Items with fixed entries, and MoveOverdueNow as
// RollOver, which names no tasks. Both end in the same result screen.
Answer TasksPlace::move_overdue(ws::ContextSource moved) {
  return node_.start_job(
      kOverdueJob, node_host::Worker::Host,
      node_host::place_job(
          [moved = std::move(moved), now = node_.now()](node_host::PlaceWork& work) {
            // The local time is fixed at the moment of the request, while the system clock is
            // passed as a function to be read during the job.
            auto answered = ws::read_context_source(
                work.store, moved, &node_host::SystemRuntime::system_now, [now] { return now; });
            auto* tasks = std::get_if<ws::answer::Tasks>(&answered);
            // An answer of another kind is turned into an OperationFailed inside a Tasks answer,
            // so the callback has a single failure path to handle.
            if (tasks == nullptr) {
              return ws::answer::Tasks{std::unexpected(
                  node_host::DesktopFailure{node_host::DesktopFailureKind::OperationFailed})};
            }
            return std::move(*tasks);
          },
          [this](const ws::answer::Tasks& done) { show_overdue_moved(done); }));
}

void TasksPlace::show_overdue_moved(const ws::answer::Tasks& moved) {
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  if (!moved.applied) {
    // A task of the list changed or went since the review: nothing was moved.
    if (moved.applied.error().kind == node_host::DesktopFailureKind::InvalidInput) {
      wire::NodeView view{.kind = wire::NodeView::Kind::Ack,
                          .line = {.text = "Задачи изменились после проверки. Ничего не перенёс.",
                                   .mark = wire::Mark::Failed}};
      view.actions.push_back(
          offers.action(session::action::PlaceStep::of(kPlaceName, ReviewOverdue{}),
                        "Посмотреть заново", wire::Role::Primary));
      node_.present(std::move(view));
      return;
    }
    node_.say(wire::NodeView::Kind::Ack, "Не получилось перенести задачи.", wire::Mark::Failed);
    return;
  }
  wire::NodeView view{.kind = wire::NodeView::Kind::List, .name = std::string(kOverdueName)};
  // With three tasks of which two succeeded and one failed, done is 2 and all is 3: the line says
  // 2 из 3, the mark is Unknown, and the button to move the rest appears.
  std::size_t done = 0;
  bool awaiting = false;
  for (const ws::AppliedRollForward& item : *moved.applied) {
    const MovedRow row = moved_row(item);
    done += row.done ? 1 : 0;
    awaiting = awaiting || row.awaiting;
    types::Row shown;
    shown.title = item.title;
    view.rows.push_back(session::row_with_status(std::move(shown), row.kind, row.status));
  }
  // An empty result also meets done == all (0 == 0), so "Просроченных задач нет." gets the Done
  // mark and no button to move more.
  const std::size_t all = moved.applied->size();
  view.line = {.text = all == 0 ? std::string("Просроченных задач нет.")
                                : "Перенёс задач: " + std::to_string(done) + " из " +
                                      std::to_string(all) + ".",
               .mark = done == all ? wire::Mark::Done : wire::Mark::Unknown};
  // Rows that wait for confirmation count as not done, so done < all holds here as well. This
  // branch takes precedence, and the user is sent to confirm first.
  if (awaiting) {
    view.actions.push_back(
        offers.action(session::action::PlaceStep::of(kPlaceName, ShowOperations{}), "К операциям",
                      wire::Role::Primary));
  }
  // Held back while a confirmation is awaited, because MoveOverdueNow asks for everything overdue
  // and not for the rows that failed here, so it could take in a task whose first move is still
  // waiting.
  if (done < all && !awaiting) {
    view.actions.push_back(
        offers.action(session::action::PlaceStep::of(kPlaceName, MoveOverdueNow{}),
                      "Перенести оставшиеся", wire::Role::Primary));
  }
  view.actions.push_back(
      offers.action(session::action::Home{wire::Place::Day}, "Задачи дня", wire::Role::Quiet));
  node_.present(std::move(view));
}

}  // namespace kova::place_tasks
