// The routines screens of the node: the actions of the routines screens,
// the routine jobs they start, and what a finished routine job brought.
#include <memory>
#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/base/unicode.h"
#include "kova/contracts/request_binding.h"
#include "kova/node_host/host_effects.h"
#include "kova/place_routines/place.h"
#include "kova/place_routines/routine_store.h"
#include "kova/session/routine_screens.h"

namespace kova::place_routines {
namespace {

using node_host::Answer;
namespace host_effects = node_host::host_effects;
namespace ra = session::routine_action;
namespace ed = routines::presentation::editor;

session::RoutineOutcome outcome_of(const std::optional<JobError>& error) {
  if (!error) return session::RoutineOutcome::Succeeded;
  // Refused and Busy are sure answers: nothing was written.
  if (*error == JobError::Refused || *error == JobError::Busy) {
    return session::RoutineOutcome::Failed;
  }
  return session::RoutineOutcome::Unknown;
}

std::string submitted_now() {
  return contracts::format_timestamp(host_effects::canonical_host_now(),
                                     contracts::TimestampForm::Millis);
}

}  // namespace

void RoutineJob::run(node_host::PlaceWork& work) {
  done_ = routine_store::run_job(work.store, work.data_dir, request_,
                                 host_effects::canonical_host_now(), work.brain);
}

void RoutineJob::finish() {
  if (done_ && finish_) finish_(*done_);
}

Answer RoutinesPlace::start_routine_job(routine_jobs::Request request,
                                        routine_jobs::PendingRoutineJob pending) {
  return node_.start_job(
      node_host::JobKind::Routines, node_host::Worker::Host,
      std::make_shared<RoutineJob>(
          std::move(request), [this, pending = std::move(pending)](const routine_jobs::Done& done) {
            const std::optional<JobError> shown =
                done.error ? std::optional(routine_jobs::shown_as(*done.error)) : std::nullopt;
            (void)show_routines_outcome(pending, done.read, shown, done.run_id);
          }));
}

void RoutinesPlace::open_routine_editor_on(ed::Draft draft) {
  // Opened from its own screens (back from a step choice), the editor goes
  // on with its draft as it is.
  if (!routine_draft_) {
    if (auto kept = left_routine_.take_up(draft.editing)) {
      open_routine_editor(*std::move(kept), session::kRoutineEditorLine, true);
      return;
    }
  }
  open_routine_editor(std::move(draft), session::kRoutineEditorLine);
}

void RoutinesPlace::open_routine_editor(ed::Draft draft, std::string_view line, bool taken_up) {
  if (!taken_up) draft.generation = ++routine_generation_;
  if (draft.editing) {
    node_.set_back(session::action::Routine{ra::OpenRoutine{*draft.editing}});
  } else {
    node_.set_back(session::action::Routine{ra::ListRoutines{}});
  }
  routine_draft_ = std::move(draft);
  node_.screen_offers().clear();
  node_.present(session::routine_editor_view(
      *routine_draft_, line,
      [this](session::SessionAction a) { return node_.screen_offers().offer(std::move(a)); }));
}

Answer RoutinesPlace::handle_routine_action(const session::RoutineAction& action) {
  const session::OfferAction offer = [this](session::SessionAction a) {
    return node_.screen_offers().offer(std::move(a));
  };
  const auto show = [this, &offer](auto build) -> Answer {
    node_.screen_offers().clear();
    node_.present(build(offer));
    return {};
  };
  return std::visit(
      base::Overloaded{
          [this](const ra::ListRoutines&) -> Answer {
            routine_draft_.reset();
            node_.set_back(session::action::Home{});
            return start_routine_job({routine_jobs::Read{}}, routine_jobs::ReadRoutines{});
          },
          [&](const ra::OpenRoutine& open) -> Answer {
            // Back from the editor of the routine: the draft is dropped.
            routine_draft_.reset();
            node_.set_back(session::action::Routine{ra::ListRoutines{}});
            return show([&](const session::OfferAction& o) {
              return session::routine_view(open.routine, ed::Draft::edit(open.routine, 0), o);
            });
          },
          [this](const ra::NewRoutine& create) -> Answer {
            open_routine_editor_on(create.draft);
            return {};
          },
          [this](const ra::EditRoutine& edit) -> Answer {
            open_routine_editor_on(edit.draft);
            return {};
          },
          [&](const ra::ChooseRoutineStep&) -> Answer {
            if (!routine_draft_) return std::unexpected(wire::Refusal::Stale);
            node_.set_back(session::action::Routine{ra::EditRoutine{*routine_draft_}});
            return show([&](const session::OfferAction& o) {
              return session::routine_step_kinds_view(*routine_draft_, o);
            });
          },
          [this](const ra::AddRoutineStep& add) -> Answer {
            if (!routine_draft_) return std::unexpected(wire::Refusal::Stale);
            open_routine_editor(routine_draft_->with_step(add.kind), session::kRoutineEditorLine);
            return {};
          },
          [this](const ra::DropRoutineStep&) -> Answer {
            if (!routine_draft_) return std::unexpected(wire::Refusal::Stale);
            open_routine_editor(routine_draft_->without_last_step(), session::kRoutineEditorLine);
            return {};
          },
          [&](const ra::ReviewRoutine&) -> Answer {
            if (!routine_draft_) return std::unexpected(wire::Refusal::Stale);
            node_.set_back(session::action::Routine{ra::EditRoutine{*routine_draft_}});
            return show([&](const session::OfferAction& o) {
              return session::routine_save_review_view(*routine_draft_, o);
            });
          },
          [this](const ra::SaveRoutine&) -> Answer {
            if (!routine_draft_) return std::unexpected(wire::Refusal::Stale);
            auto steps = routine_draft_->to_steps();
            const std::string name(base::unicode::trim(routine_draft_->name));
            if (!steps || !routines::valid(name, *steps)) {
              open_routine_editor(*routine_draft_, session::kRoutineDraftInvalid);
              return {};
            }
            ed::Draft draft = *std::exchange(routine_draft_, std::nullopt);
            routine_store::SaveRequest request{.expected_revision = std::nullopt,
                                               .name = name,
                                               .steps = std::move(*steps),
                                               .submitted_at = submitted_now(),
                                               .routine_id = std::nullopt,
                                               .intent_id = contracts::Uuid::new_v4()};
            if (draft.editing) {
              request.routine_id = draft.editing->id;
              request.expected_revision = draft.editing->revision;
            }
            return start_routine_job({routine_jobs::Save{std::move(request)}},
                                     routine_jobs::SaveRoutine{std::move(draft)});
          },
          [&](const ra::AskRunRoutine& ask) -> Answer {
            node_.set_back(session::action::Routine{ra::OpenRoutine{ask.routine}});
            return show([&](const session::OfferAction& o) {
              return session::routine_run_question_view(ask.routine, o);
            });
          },
          [&](const ra::AskArchiveRoutine& ask) -> Answer {
            node_.set_back(session::action::Routine{ra::OpenRoutine{ask.routine}});
            return show([&](const session::OfferAction& o) {
              return session::routine_archive_question_view(ask.routine, o);
            });
          },
          [this](const ra::RunRoutine& run) -> Answer {
            const contracts::Uuid run_id = contracts::Uuid::new_v4();
            return start_routine_job({routine_jobs::Run{run.routine, run_id}},
                                     routine_jobs::RunRoutine{run_id.to_string(), true});
          },
          [this](const ra::ArchiveRoutine& archive) -> Answer {
            return start_routine_job(
                {routine_jobs::Archive{{.routine_id = archive.routine.id,
                                        .submitted_at = submitted_now(),
                                        .intent_id = contracts::Uuid::new_v4(),
                                        .expected_revision = archive.routine.revision}}},
                routine_jobs::ArchiveRoutine{});
          },
          [this](const ra::OpenRun& open) -> Answer {
            return start_routine_job({routine_jobs::Read{}},
                                     routine_jobs::RunRoutine{open.run.run_id});
          },
          [this](const ra::StopRun& stop) -> Answer {
            const auto id = contracts::Uuid::parse_canonical(stop.run_id);
            if (!id) return std::unexpected(wire::Refusal::Stale);
            return start_routine_job({routine_jobs::Stop{*id}},
                                     routine_jobs::RunRoutine{stop.run_id});
          },
          [this](const ra::ContinueRun& next) -> Answer {
            const auto id = contracts::Uuid::parse_canonical(next.run_id);
            if (!id) return std::unexpected(wire::Refusal::Stale);
            return start_routine_job({routine_jobs::Continue{*id}},
                                     routine_jobs::RunRoutine{next.run_id});
          },
          [this](const ra::DecideStep& decide) -> Answer {
            const auto id = contracts::Uuid::parse_canonical(decide.run_id);
            if (!id) return std::unexpected(wire::Refusal::Stale);
            return start_routine_job(
                {routine_jobs::DecideGate{*id, decide.revision, decide.approve}},
                routine_jobs::RunRoutine{decide.run_id});
          },
          [this](const ra::PrepareTask& task) -> Answer {
            return start_routine_job({routine_jobs::StartTask{task.title}},
                                     routine_jobs::StartedRun{});
          },
          [this](const ra::SummarizeWindow& window) -> Answer {
            return start_routine_job(
                {routine_jobs::StartSummary{{.application_label = window.application,
                                             .window_title = window.window_title,
                                             .task_title = window.task_title,
                                             .note_title = window.note_title,
                                             .draft_heading = window.draft_heading,
                                             .window_number = window.window_number,
                                             .process_id = window.process_id}}},
                routine_jobs::StartedRun{});
          },
          [this](const ra::DecideRun& decide) -> Answer {
            const auto id = contracts::Uuid::parse_canonical(decide.run_id);
            if (!id) return std::unexpected(wire::Refusal::Stale);
            return start_routine_job(
                {routine_jobs::Decide{*id, decide.confirmation, decide.confirm}},
                routine_jobs::RunRoutine{decide.run_id});
          },
      },
      action);
}

Answer RoutinesPlace::show_routines_outcome(const routine_jobs::PendingRoutineJob& pending,
                                            const routine_jobs::RoutineJobResult& result,
                                            std::optional<JobError> change,
                                            std::optional<contracts::Uuid> run_id) {
  node_.screen_offers().clear();
  node_.set_current_place(wire::Place::Talk);
  const session::OfferAction offer = [this](session::SessionAction action) {
    return node_.screen_offers().offer(std::move(action));
  };
  // The run `shown` as the runs read after the job hold it; the routines
  // and runs as they are when it is not among them. A start refused ran
  // nothing: said so without a reading.
  const auto run_outcome_view = [&](const std::optional<std::string>& shown, bool starts) {
    if (starts && change && outcome_of(change) == session::RoutineOutcome::Failed) {
      return session::routine_not_run_view(offer);
    }
    if (!result) return session::routine_run_unknown_view(offer);
    for (const session::RoutineRun& read : result->runs) {
      if (read.run_id == shown) return session::routine_run_view(read, offer);
    }
    return session::routines_list_view(*result, offer);
  };
  wire::NodeView view = std::visit(
      base::Overloaded{
          [&](const routine_jobs::ReadRoutines&) {
            if (!result) return session::routines_read_failed_view(offer);
            return session::routines_list_view(*result, offer);
          },
          [&](const routine_jobs::RunRoutine& run) {
            return run_outcome_view(run.run_id, run.starts);
          },
          [&](const routine_jobs::SaveRoutine& save) {
            return session::routine_saved_view(outcome_of(change), save.draft, offer);
          },
          [&](const routine_jobs::ArchiveRoutine&) {
            return session::routine_archived_view(outcome_of(change), offer);
          },
          [&](const routine_jobs::StartedRun&) {
            return run_outcome_view(
                run_id.transform([](const contracts::Uuid& id) { return id.to_string(); }), true);
          },
      },
      pending);
  node_.present(std::move(view));
  return {};
}

namespace {

const node_host::PlaceModule kRoutinesModule{.name = kPlaceName,
                                             .make = node_host::make_place<RoutinesPlace>};

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kRoutinesModule;
}

node_host::PlaceRoutes RoutinesPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.take_action<session::action::Routine>();
  routes.palette.push_back(session::PaletteKind::Routines);
  return routes;
}

Answer RoutinesPlace::open(const session::PaletteEntry&) {
  // The list opened from the palette leaves an editor open, as any other
  // screen does; the editor's "Отменить" drops it.
  close_editors();
  return handle_routine_action(ra::ListRoutines{});
}

Answer RoutinesPlace::act(const session::SessionAction& action) {
  const auto* routine = std::get_if<session::action::Routine>(&action);
  if (routine == nullptr) return std::unexpected(wire::Refusal::Stale);
  return handle_routine_action(routine->action);
}

std::optional<Answer> RoutinesPlace::fill_first(std::string_view field, const std::string& value) {
  // While the editor is open, a field of any other form is stale.
  if (!routine_draft_) return std::nullopt;
  if (routine_draft_->fill(field, value)) return Answer{};
  return std::unexpected(wire::Refusal::Stale);
}

std::optional<node_host::FillRank> RoutinesPlace::open_form() const noexcept {
  if (!routine_draft_) return std::nullopt;
  return node_host::FillRank::RoutineEditor;
}

void RoutinesPlace::close_editors() {
  if (!routine_draft_) return;
  left_routine_.leave(routine_draft_->editing, *std::exchange(routine_draft_, std::nullopt));
}

}  // namespace kova::place_routines
