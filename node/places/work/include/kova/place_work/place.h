// The work screens as a place of the node: the works the session read
// last, and the screen each finished work job becomes.
//
//   register_place(place_work::module());   // once, by the composition root
//
// It answers the palette's "Работа" and the work screens' actions
// (session::action::Work): it keeps the goal draft and the work on screen
// and runs their jobs through the work lane on the scene host's worker.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/work.h"
#include "kova/node_host/place.h"
#include "kova/work_lane/controller.h"
#include "kova/place_work/brain_command.h"
#include "kova/place_work/coding_handoff.h"
#include "kova/place_work/work_jobs.h"
#include "kova/work/presentation.h"

namespace kova::place_work {

// The place's name.
inline constexpr std::string_view kPlaceName = "work";

class WorkPlace final : public node_host::Place {
 public:
  explicit WorkPlace(node_host::PlaceContext& node);

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  // A step or read under way is told to end, its result unshown; the stop
  // goes on.
  bool stop() override;
  node_host::Answer open(const session::PaletteEntry& entry) override;
  bool fill(std::string_view field, const std::string& value) override;
  [[nodiscard]] std::optional<node_host::FillRank> open_form() const noexcept override;
  bool fill_draft(std::string_view field, const std::string& value) override;
  void close_editors() override;

  // Shows what a finished work job brought, as the job asked: the works
  // read, the work started, or the outcome of a change; a result that does
  // not answer its job shows that work cannot continue now, never a stale
  // list. A work shown becomes the session's only work.
  node_host::Answer show_work_outcome(const work_jobs::PendingWorkJob& pending,
                                      const work_jobs::WorkJobResult& result);
  // Shows where a thinking step ended (or a proposal the user accepted
  // led): the proposed next step with its "Принять", the brain's answer,
  // the brain's command with its own "Принять", or why there is none; a
  // coding goal is handed to the coding queue at once, and the queued task
  // follows. A stopped step shows nothing.
  // A project or a day task command of the brain is made against
  // `projects` or `tasks`, as the step read them.
  node_host::Answer show_step_outcome(
      const work_lane::WorkLaneOutcome& outcome,
      const std::optional<session::ProjectList>& projects = std::nullopt,
      const std::optional<std::vector<contracts::day::TaskProjection>>& tasks = std::nullopt);
  // The cortex worker the place's steps ask, in place of the installed one
  // (none: every step finds it unavailable). Takes effect for the next job;
  // a step under way keeps the worker it started with.
  void use_worker(std::optional<work_lane::WorkerSetup> setup);
  // The works the session read last.
  [[nodiscard]] const std::vector<contracts::work::Work>& works() const noexcept { return works_; }

 private:
  // Hands `request` to the work lane on the scene host's worker; its
  // outcome comes back as `pending` shows.
  node_host::Answer submit_work_job(work_jobs::PendingWorkJob pending, work_lane::WorkRequest request);
  node_host::Answer change_work(const session::work_action::ChangeWorkState& change);
  void show_item(const contracts::work::Work& work, wire::Mark mark);
  // Asks the lane for the next step of the work on screen (or accepts a
  // proposal), then lets the brain finish a step the lane left open.
  node_host::Answer submit_step_job(work_lane::WorkRequest request);
  // Queues the accepted coding goal on the coding worker; the queued task
  // or why it was not queued comes back to the screen.
  node_host::Answer hand_off_goal(const contracts::work::Work& work, const std::string& goal);
  void show_handoff(const std::string& heading, const coding_handoff::HandOffResult& result);
  // Carries out the brain's command on screen on the scene host's worker;
  // its end, with the receipt of what it did, comes back to the screen.
  node_host::Answer carry_out_brain_command();
  // An accepted continuation of a linked workflow run or coding checkpoint,
  // handed to the place that owns the process; none for another action.
  std::optional<node_host::Answer> continue_process(const work_lane::Delegated& delegated);
  void show_brain_command_outcome(const brain_command::BrainCommand& command,
                                  const node_host::DispatchResult& status);

  node_host::PlaceContext& node_;
  // The works last read, or the one work a start or a change concerned.
  std::vector<contracts::work::Work> works_;
  std::optional<work::presentation::draft::Draft> draft_;
  // The lane lives with the place and is used on the worker alone: the
  // place only hands it on with each job. Its cortex worker, started by the
  // first step that needs one, is killed and reaped when the last holder
  // lets the lane go: the place as the node closes, or else the job that
  // still holds it, whose result the scene host's stop drains before the
  // data folder is released (a worker the stop let go after its wait lets
  // the lane go when that job ends).
  std::shared_ptr<work_lane::Controller> lane_;
  // The question typed for the work on screen, or the text of a command
  // on it (none: a question); a goal to find a work by has no work.
  struct QuestionDraft {
    std::optional<contracts::WorkId> work_id;
    contracts::Uuid id;  // the request's identity and the field's
    std::string text;
    std::optional<work_lane::WorkCommand> command;
  };
  [[nodiscard]] static std::string question_field(const QuestionDraft& draft);
  void show_question_form(std::string_view line);
  // Sends the text typed for a command; an invalid text asks again.
  node_host::Answer send_work_text(QuestionDraft typed);
  // The change a text-less or a text command makes of the work on screen,
  // as its decision shows it.
  [[nodiscard]] std::optional<contracts::work::Change> change_of(work_lane::WorkCommand command,
                                                                 const std::string& text,
                                                                 bool consent) const;
  node_host::Answer submit_change(const contracts::WorkId& work_id,
                                  const contracts::Uuid& request_id, work_lane::WorkCommand command,
                                  std::string text, bool consent);
  // "Найти по цели" under a list of works.
  void add_find_action(wire::NodeView& view);
  std::optional<QuestionDraft> question_;
  // A work request on the scene host's worker: its key, entered in the
  // pending key gate, and whether "stop" reached it (its result is then not
  // shown). It runs only while its key is wanted and reads the gate's
  // cancel flag.
  struct WorkJob {
    node_host::JobKey key;
    std::shared_ptr<std::atomic<bool>> stopped;
  };
  // Starts `job` for `work_item` with its key entered in the gate; "busy"
  // when the gate or the node takes no more.
  node_host::Answer start_gated(std::shared_ptr<node_host::PlaceJob> job, WorkJob& started,
                                std::optional<contracts::WorkId> work_item);
  // The thinking step under way; none when none runs.
  std::optional<WorkJob> step_;
  // The other work jobs under way, which "stop" withdraws.
  std::vector<WorkJob> jobs_;
  // The proposal the user accepted last; a coding goal it leads to is
  // queued under an identity made from it.
  std::optional<contracts::Uuid> accepted_;
  // The brain's command the screen offers to carry out, and the heading of
  // its work; kept until it is carried out, so that a second press
  // dispatches the same intent.
  std::optional<brain_command::BrainCommand> brain_command_;
  std::string brain_command_heading_;
  bool brain_command_running_ = false;
};

// The work screens' own steps (session::action::PlaceStep of the place).
// Ask for the next step of the work on screen.
struct ContinueWork {
  contracts::WorkId work_id;
  contracts::Uuid request_id;
  friend bool operator==(const ContinueWork&, const ContinueWork&) = default;
};
// Type a question about the work on screen.
struct AskAboutWork {
  contracts::WorkId work_id;
  friend bool operator==(const AskAboutWork&, const AskAboutWork&) = default;
};
// Type the text of `command` for the work on screen (a constraint, a
// criterion, the proof of a criterion, a correction of the proposal), or,
// without a work, a goal to find a work by.
struct TypeWorkText {
  std::optional<contracts::WorkId> work_id;
  work_lane::WorkCommand command = work_lane::WorkCommand::OpenByGoal;
  friend bool operator==(const TypeWorkText&, const TypeWorkText&) = default;
};
// A change of the work on screen that takes no text: the training consent
// given (`consent`) or withdrawn, or its history cleared.
struct ChangeWorkFlag {
  contracts::WorkId work_id;
  contracts::Uuid request_id;
  work_lane::WorkCommand command = work_lane::WorkCommand::ClearHistory;
  bool consent = false;
  friend bool operator==(const ChangeWorkFlag&, const ChangeWorkFlag&) = default;
};
// Bring the project of the work on screen into focus.
struct FocusWorkProject {
  contracts::WorkId work_id;
  friend bool operator==(const FocusWorkProject&, const FocusWorkProject&) = default;
};
// Ask the typed question (or send the typed text).
struct SendWorkQuestion {
  friend bool operator==(const SendWorkQuestion&, const SendWorkQuestion&) = default;
};
// Accept the step the lane proposed.
// "Принять" on the brain's proposed command.
struct CarryOutBrainStep {
  contracts::Uuid intent_id;
  friend bool operator==(const CarryOutBrainStep&, const CarryOutBrainStep&) = default;
};

struct AcceptWorkStep {
  contracts::Uuid proposal_id;
  friend bool operator==(const AcceptWorkStep&, const AcceptWorkStep&) = default;
};

// The place's module value.
[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_work
