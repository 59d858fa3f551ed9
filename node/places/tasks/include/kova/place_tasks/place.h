// The day's tasks as a place of the node: a task created from a typed or
// spoken title (the create-task job on "kova-scene-host"), the task editor
// and its review, marking a task done or open again, deleting it, moving
// the overdue tasks on once the user has reviewed where each goes, the
// overview of the day with the notes and memories, and the
// reply to each. On the day screen an outcome is shown on the day read
// again; elsewhere as its own ack.
//
//   register_place(place_tasks::module());   // once, by the composition root
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/node_host/create_task.h"
#include "kova/node_host/local_reads.h"
#include "kova/node_host/place.h"
#include "kova/node_host/workspace.h"
#include "kova/session/left_editor.h"
#include "kova/session/task_editor.h"
#include "kova/session/task_forms.h"
#include "kova/tasks/presentation.h"

namespace kova::place_tasks {

inline constexpr std::string_view kPlaceName = "tasks";

// Create one day task from a typed or spoken request.
struct CreateTask {
  node_host::CreateTaskRequest request;
  // The observation the request was made from, checked again by the job.
  std::optional<node_host::ContextObservationRef> observed;
  friend bool operator==(const CreateTask&, const CreateTask&) = default;
};
// Where the created task's operation stands, the lines the skills want said
// and their proposals stored for after the reply, or the job's failure.
struct CreatedTask {
  std::expected<node_host::CreateTaskJobResult, node_host::JobError> outcome;
  friend bool operator==(const CreatedTask&, const CreatedTask&) = default;
};

// List the overdue tasks again for the user's review.
struct ReviewOverdue {
  friend bool operator==(const ReviewOverdue&, const ReviewOverdue&) = default;
};
// Move the overdue tasks the user reviewed to the new times shown.
struct MoveReviewed {
  std::vector<node_host::workspace::RollForwardEntry> entries;
  friend bool operator==(const MoveReviewed&, const MoveReviewed&) = default;
};
// Move every task overdue now, as the rule places it now (after a reviewed
// move left some behind).
struct MoveOverdueNow {
  friend bool operator==(const MoveOverdueNow&, const MoveOverdueNow&) = default;
};
// Cancel the task editor: its draft is dropped and the day shown.
struct CancelTaskEdit {
  friend bool operator==(const CancelTaskEdit&, const CancelTaskEdit&) = default;
};
// The operations that wait for the user, on the operations place's screen.
struct ShowOperations {
  friend bool operator==(const ShowOperations&, const ShowOperations&) = default;
};

// Show the overview: its first page, or the page after `after`.
struct ShowOverview {
  std::optional<store::knowledge_memory::PageCursor> after;
  friend bool operator==(const ShowOverview&, const ShowOverview&) = default;
};

// The create-task job for "kova-scene-host": `done` takes what it came to.
[[nodiscard]] std::shared_ptr<node_host::PlaceJob> create_task_job(
    CreateTask create, std::function<void(CreatedTask)> done);

class TasksPlace final : public node_host::Place {
 public:
  explicit TasksPlace(node_host::PlaceContext& node) : node_(node) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  node_host::Answer understood(std::string_view text, const intake::Understood& phrase) override;
  [[nodiscard]] std::optional<node_host::FillRank> open_form() const noexcept override;
  bool fill_draft(std::string_view field, const std::string& value) override;
  void close_editors() override;

  // The task editor's draft, while the editor or its review is open.
  [[nodiscard]] const std::optional<session::TaskEditorDraft>& task_draft() const noexcept {
    return task_draft_;
  }

 private:
  // What a task operation's reply becomes.
  struct Toggled {
    std::string title;
    bool completed = false;
  };
  struct Deleted {
    std::string title;
  };
  // A task edit; the draft goes back to the editor when the save fails.
  struct Saved {
    session::TaskEditorDraft draft;
  };
  // A due moved or taken away by a command.
  struct Moved {
    std::string title;
    std::optional<contracts::Timestamp> due;
  };
  using Operation = std::variant<Toggled, Deleted, Saved, Moved>;
  // What a command that names a task asks of it: a state, or else a due.
  struct NamedChange {
    std::string title;
    std::optional<contracts::day::TaskState> state;
    std::optional<contracts::Timestamp> due;
    // The start of a day said without a clock time, as the command gave it:
    // a task due at a time of day keeps that time on this day.
    std::optional<contracts::OffsetDateTime> day = std::nullopt;
  };

  node_host::Answer create_task_from_text(std::string_view title,
                                          std::optional<contracts::Timestamp> due,
                                          std::optional<contracts::CivilDate> day);
  node_host::Answer submit_creation(session::TaskCreation creation);
  node_host::Answer submit_task_operation(node_host::JobKind kind,
                                          tasks::presentation::TaskRequest request,
                                          Operation operation);
  // The editor on `draft` with `line`, or on the draft left on the same
  // task; "back" and "Отменить" cancel it and lead to the day.
  node_host::Answer open_task_editor(session::TaskEditorDraft draft, std::string_view line);
  // The offer of the editor's screens: its cancel is the place's own.
  session::OfferAction editor_offer();
  node_host::Answer review_task();
  void apply_task_created(const session::TaskCreation& creation, const CreatedTask& result);
  void carry_on_proposals(std::vector<node_host::CreateTaskRequest> proposed);
  void apply_task_outcome(const Operation& operation, const session::DomainOutcome& outcome);
  // Closes or reopens `task` as it stands, as the day screen's check does.
  node_host::Answer set_task_state(const contracts::day::TaskProjection& task,
                                   contracts::day::TaskState state);
  // Finds the task a typed or spoken command names among the tasks shown
  // now, then changes it as the day screen would.
  node_host::Answer change_named_task(NamedChange change);
  void apply_named_change(const NamedChange& change, const node_host::TaskRead& tasks);
  // The overdue tasks with the new time of each, for the user's review.
  node_host::Answer review_overdue();
  void show_overdue_review(const std::expected<std::vector<node_host::workspace::RollForwardItem>,
                                               node_host::DesktopFailure>& listed);
  // Moves them through the workspace's one entry: the reviewed entries, or
  // every task overdue now.
  node_host::Answer move_overdue(node_host::workspace::ContextSource moved);
  void show_overdue_moved(const node_host::workspace::answer::Tasks& moved);
  // Today's tasks with one page of the notes and memories (the first
  // without `cursor`), read through the workspace.
  node_host::Answer read_overview(std::optional<store::knowledge_memory::PageCursor> cursor);
  // The page read after `cursor`; its failure offers the same read again.
  void show_overview(const node_host::workspace::answer::Overview& seen,
                     const std::optional<store::knowledge_memory::PageCursor>& cursor,
                     contracts::Timestamp now);
  // Says the tasks closed over the last seven days and their projects.
  node_host::Answer tell_week_summary();
  // Shows a task operation's ack, or, while the day is the place and the ack
  // offers nothing, reads the day again to show the line and the receipt
  // there.
  void install_task_ack(wire::NodeView ack, std::optional<session::SessionAction> undo = {});

  node_host::PlaceContext& node_;
  std::optional<session::TaskEditorDraft> task_draft_;
  // The draft of an editor another screen took the place of, by the task
  // and the revision it edits.
  session::LeftEditor<std::pair<contracts::TaskId, std::uint64_t>, session::TaskEditorDraft>
      left_task_;
};

[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_tasks
