// The routines as a place of the node: the routines screens (the list, a
// routine, its editor, the questions before a run or an archive, a run),
// the routine jobs they start on "kova-scene-host" (routine_store::run_job)
// and the screen each job's answer becomes.
//
//   register_place(place_routines::module());   // once, by the composition root
//
// It answers the routines screens' actions (session::action::Routine) and
// the editor's fields.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kova/contracts/ids.h"
#include "kova/node_host/place.h"
#include "kova/place_routines/routine_jobs.h"
#include "kova/routines/editor.h"
#include "kova/session/left_editor.h"
#include "kova/session/routine_actions.h"

namespace kova::place_routines {

// The place's name.
inline constexpr std::string_view kPlaceName = "routines";

// One routine job as it travels to "kova-scene-host" and back: the request,
// and the answer the worker leaves (routine_store::run_job at the host's
// time, with the worker's brain lane for a summary), which `finish` takes on
// the node's thread.
class RoutineJob final : public node_host::PlaceJob {
 public:
  using Finish = std::function<void(const routine_jobs::Done&)>;
  RoutineJob(routine_jobs::Request request, Finish finish)
      : request_(std::move(request)), finish_(std::move(finish)) {
    mark_asks_brain();
  }

  [[nodiscard]] const routine_jobs::Request& request() const noexcept { return request_; }
  // Leaves `done` as the job's answer, as the worker does.
  void answer(routine_jobs::Done done) { done_ = std::move(done); }

  void run(node_host::PlaceWork& work) override;
  void finish() override;

 private:
  routine_jobs::Request request_;
  Finish finish_;
  std::optional<routine_jobs::Done> done_;
};

class RoutinesPlace final : public node_host::Place {
 public:
  explicit RoutinesPlace(node_host::PlaceContext& node) : node_(node) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  // «Рутины»: the routines read again, as the list's own action does.
  node_host::Answer open(const session::PaletteEntry& entry) override;
  std::optional<node_host::Answer> fill_first(std::string_view field,
                                              const std::string& value) override;
  [[nodiscard]] std::optional<node_host::FillRank> open_form() const noexcept override;
  void close_editors() override;

  // Shows what a finished routine job brought: the routines list after a
  // reading (the read error line when it failed); after a run, the run's
  // screen when it was read, else the list, or, when nothing could be read,
  // the line that the run is not repeated with "Проверить"; after a save or
  // an archive, its outcome by `change` (none: succeeded; a Refused or
  // Busy error: failed; any other: unknown). A start refused or busy by
  // `change` says that nothing ran, with no reading needed. The plain
  // screen becomes the current place.
  // A started run (`run_id`, named by the job's answer) is shown as a run.
  node_host::Answer show_routines_outcome(const routine_jobs::PendingRoutineJob& pending,
                                          const routine_jobs::RoutineJobResult& result,
                                          std::optional<JobError> change = std::nullopt,
                                          std::optional<contracts::Uuid> run_id = std::nullopt);
  // Carries out one action of the routines screens: a screen of its own,
  // or a routine job ("busy" at 16 pending jobs; "stale" for an editor
  // step without an open editor).
  [[nodiscard]] node_host::Answer handle_routine_action(const session::RoutineAction& action);
  // The routine editor's draft, while the editor is open.
  [[nodiscard]] const std::optional<routines::presentation::editor::Draft>& routine_draft()
      const noexcept {
    return routine_draft_;
  }

 private:
  node_host::Answer start_routine_job(routine_jobs::Request request,
                                      routine_jobs::PendingRoutineJob pending);
  // The editor on `draft` with `line`, under field names of a new
  // generation unless `taken_up` (a draft left and taken up again keeps its
  // own).
  void open_routine_editor(routines::presentation::editor::Draft draft, std::string_view line,
                           bool taken_up = false);
  // The editor opened from outside it on `draft`, or on the draft left on
  // the same routine (none for a new one).
  void open_routine_editor_on(routines::presentation::editor::Draft draft);

  node_host::PlaceContext& node_;
  // The routine editor's draft, while the editor is open; its generation
  // rises with every showing.
  std::optional<routines::presentation::editor::Draft> routine_draft_;
  std::uint32_t routine_generation_ = 0;
  // The draft of an editor another screen took the place of, by the saved
  // routine it edits.
  session::LeftEditor<std::optional<routines::SavedRoutine>, routines::presentation::editor::Draft>
      left_routine_;
};

// The place's module value.
[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_routines
