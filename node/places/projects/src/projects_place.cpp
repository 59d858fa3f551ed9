// The projects place: the actions its screens offer, the jobs they start
// on "kova-scene-host" and the screens the jobs' results become.
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/node_host/host_effects.h"
#include "kova/place_projects/place.h"
#include "kova/projects/presentation.h"
#include "kova/session/place_steps.h"
#include "kova/session/session_action.h"

namespace kova::place_projects {
namespace {

namespace p = kova::contracts::projects;
namespace pa = kova::session::project_action;
using Kind = wire::NodeView::Kind;
using node_host::Answer;

// "Лента": what was done in the project.
wire::NodeView project_feed_view(std::string_view project_name,
                                 std::span<const session::ProjectFeedEntry> entries) {
  // The caption is the project's name and the rows come straight from the entries; with no entries
  // the list is still shown, and only its line differs.
  wire::NodeView view{.kind = Kind::List, .caption = std::string(project_name), .name = "Лента"};
  view.line.text =
      entries.empty() ? "По проекту ещё ничего не делалось." : "Что делалось по проекту.";
  view.rows = session::project_feed_rows(entries);
  return view;
}
using Reply = ProjectReply;

// Gives a new random id at each call. The views take this function itself rather than one id, so
// they can draw an id for each intent they offer.
contracts::Uuid fresh_project_intent() {
  return contracts::Uuid::new_v4();
}

// The outcome a status tells; none while it waits (for confirmation).
std::optional<contracts::ReceiptOutcome> project_status_outcome(
    const contracts::OperationStatusProjection& status) {
  // Must come before the std::get below, which throws when the status is still pending.
  if (status.is_pending()) return std::nullopt;
  return std::get<contracts::TerminalOperation>(status.v).receipt.outcome;
}

// Walks from the status to the exported file's path. Each layer may lack what is sought (still
// pending, no projection, a projection that is not a project's, one that is not an export), and
// each of these gives no path.
std::optional<std::string> project_export_path(const contracts::OperationStatusProjection& status) {
  if (status.is_pending()) return std::nullopt;
  const auto& projection = std::get<contracts::TerminalOperation>(status.v).projection;
  const auto* project = projection ? projection->as<p::Projection>() : nullptr;
  if (project == nullptr) return std::nullopt;
  const auto* file = std::get_if<p::ProjectExportProjection>(&project->v);
  if (file == nullptr) return std::nullopt;
  return file->path;
}

// What `form` edits, whatever was typed in it: the project form left on it
// is taken up by the next form opened on it. A new project is any new one,
// whichever portfolio version it is added to.
session::ProjectForm edited_by(const session::ProjectForm& form) {
  // The result serves as the key under which left_form_ keeps and finds a form, so close_editors
  // and show_project_form must both build it here. Typed text, counter and version stay out: a
  // rename form for one project matches itself whatever name was typed.
  return session::ProjectForm{.rename_target = form.rename_target,
                              .record_target = form.record_target};
}

const node_host::PlaceModule kProjectsModule{.name = kPlaceName,
                                             .make = node_host::make_place<ProjectsPlace>};

}  // namespace

// The reference is to a constant of namespace scope, so it stays valid after the call.
const node_host::PlaceModule& module() noexcept {
  return kProjectsModule;
}

// What is taken here has to be handled by open, act and understood. understood relies on
// ProjectStatus being the one phrase taken.
node_host::PlaceRoutes ProjectsPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.palette.push_back(session::PaletteKind::Projects);
  routes.take_action<session::action::Project>();
  routes.take_understood<intake::Understood::ProjectStatus>();
  return routes;
}

// std::get throws for any other phrase, so a second take_understood in routes needs a branch here.
Answer ProjectsPlace::understood(std::string_view, const intake::Understood& phrase) {
  return tell_project_status(std::get<intake::Understood::ProjectStatus>(phrase.v).name);
}

Answer ProjectsPlace::open(const session::PaletteEntry&) {
  return list_projects(false, std::nullopt);
}

// Handles project actions and the form's cancel step; anything else is refused as stale, with no
// change to the screen or the form.
Answer ProjectsPlace::act(const session::SessionAction& action) {
  if (const auto* project = std::get_if<session::action::Project>(&action)) {
    return handle_project_action(project->action);
  }
  const auto* step = std::get_if<session::action::PlaceStep>(&action);
  if (step != nullptr && step->get<CancelProjectForm>() != nullptr) {
    // Closed before list_projects asks for the editors to close, so that close_editors finds no
    // open form and does not keep the cancelled text for the next one.
    project_form_.open = false;
    return list_projects(false, std::nullopt);
  }
  return std::unexpected(wire::Refusal::Stale);
}

std::optional<node_host::FillRank> ProjectsPlace::open_form() const noexcept {
  // A form that is closed keeps its contents in project_form_, so `open` alone tells whether it
  // can be filled.
  if (!project_form_.open) return std::nullopt;
  return node_host::FillRank::ProjectName;
}

bool ProjectsPlace::fill_draft(std::string_view field, const std::string& value) {
  return session::fill_project_name(project_form_, field, value);
}

// Keeps the open form under what it edits, so that show_project_form can take it up later. With no
// form open it does nothing, and a second call does not overwrite what was kept.
void ProjectsPlace::close_editors() {
  if (!project_form_.open) return;
  left_form_.leave(edited_by(project_form_), project_form_);
  project_form_.open = false;
}

// Splits the work in two: the job goes into the host worker's function, which has the store, and
// the reply stays with the function that applies the result to the screen. Both are moved in, so
// the caller's copies may go.
Answer ProjectsPlace::start_project_job(ProjectJob job, ProjectReply reply) {
  return node_.start_job(node_host::JobKind::Projects, node_host::Worker::Host,
                         node_host::place_job(
                             [job = std::move(job)](node_host::PlaceWork& work) {
                               return run_project_job(work.store, job);
                             },
                             [this, reply = std::move(reply)](const ProjectResult& result) {
                               apply_project_result(reply, result);
                             }));
}

// `line` travels inside the reply and appears together with the list once it is read. That is how
// an operation's outcome reaches the screen that follows it.
Answer ProjectsPlace::list_projects(bool archive, std::optional<wire::Line> line) {
  node_.close_editors();
  return start_project_job(ProjectJob{ProjectJob::List{}},
                           Reply{Reply::List{archive, std::move(line)}});
}

Answer ProjectsPlace::handle_project_action(session::ProjectAction action) {
  session::Offers& offers = node_.screen_offers();
  return std::visit(
      base::Overloaded{
          [this](const pa::List& list) { return list_projects(list.archive, std::nullopt); },
          [this, &offers](const pa::OpenProject& open) -> Answer {
            // The view is built from the project carried in the action, with no job and no read.
            node_.close_editors();
            wire::NodeView view = session::project_view(open, offers, fresh_project_intent);
            // The files linked to the project are the files place's: the
            // last action, archived or not.
            view.actions.push_back(offers.action(
                session::action::PlaceStep::of(
                    session::kFilesPlace, session::ProjectFiles{.name = open.project.name.str(),
                                                                .id = open.project.project_id}),
                "Файлы проекта", wire::Role::Quiet));
            node_.present(std::move(view));
            return {};
          },
          [this](const pa::NewProject& create) {
            return show_project_form(session::ProjectForm{.expected_version = create.version},
                                     std::nullopt);
          },
          [this](const pa::Rename& rename) {
            return show_project_form(session::ProjectForm{.value = rename.project.name.str(),
                                                          .rename_target = rename.project},
                                     std::nullopt);
          },
          [this](const pa::SaveForm&) -> Answer {
            // Three results are possible: a stale form is refused, a refused value shows the form
            // again with its reason, and a good one gives the intent to run.
            auto saved = session::save_project_form(project_form_, fresh_project_intent);
            if (std::holds_alternative<session::ProjectFormStale>(saved)) {
              return std::unexpected(wire::Refusal::Stale);
            }
            if (const auto* refused = std::get_if<session::ProjectFormRefused>(&saved)) {
              // Passing an error keeps show_project_form from taking up an earlier form, so the
              // text just typed stays. The error may be a view into `saved`, which outlives the
              // call.
              return show_project_form(project_form_, refused->line);
            }
            auto& run = std::get<session::ProjectFormRun>(saved);
            // A record's operation returns to the records of its project, any other to the project
            // list. The id and name are copied into the reply, which no longer depends on the form
            // afterwards.
            if (run.record && project_form_.record_target) {
              const auto& target = *project_form_.record_target;
              return run_project_operation(
                  std::move(run.intent),
                  Reply{Reply::RecordOperation{target.project_id, target.project_name}});
            }
            return run_project_operation(std::move(run.intent), Reply{Reply::Operation{}});
          },
          [this](const pa::RunOperation& run) {
            return run_project_operation(run.intent, Reply{Reply::Operation{}});
          },
          [this](const pa::OpenSection& section) {
            return open_project_section(section.project_id, section.project_name, section.section);
          },
          [this, &offers](const pa::OpenRecord& open) -> Answer {
            node_.close_editors();
            node_.present(session::project_record_view(open, offers, fresh_project_intent));
            return {};
          },
          [this](const pa::ResolveRecord& resolve) {
            return run_project_operation(
                resolve.intent,
                Reply{Reply::RecordOperation{resolve.project_id, resolve.project_name}});
          },
          [this, &offers](const pa::AddRecord& add) -> Answer {
            node_.present(session::record_kind_choice_view(add, offers));
            return {};
          },
          [this](const pa::RecordForm& form) {
            // Only the record target is set, so the field starts empty unless a form left for the
            // same target is taken up.
            return show_project_form(
                session::ProjectForm{.record_target =
                                         session::ProjectForm::RecordTarget{
                                             form.project_name, form.project_id, form.kind}},
                std::nullopt);
          },
          [this, &offers](const pa::Export& exported) -> Answer {
            // The offers of the screen in view are withdrawn before the job starts, so its buttons
            // do not start a second export while this one runs.
            offers.clear();
            node_.say(Kind::Ack, session::kSaving, wire::Mark::Loading);
            // The intent id is made here, once for each press, while the export's time is taken
            // later, when the job runs.
            return start_project_job(
                ProjectJob{ProjectJob::Export{exported.project_id, fresh_project_intent()}},
                Reply{Reply::Export{}});
          },
      },
      action.v);
}

// Every project form is shown through here: new, rename, record and one refused on saving. The
// order matters: the old form is closed, a left one looked up, the counter set, and only then is
// the form stored and presented.
Answer ProjectsPlace::show_project_form(session::ProjectForm form,
                                        std::optional<std::string_view> error) {
  // The form open now is replaced, not left.
  project_form_.open = false;
  node_.close_editors();
  std::optional<session::ProjectForm> kept;
  // With an error, `form` is the one being edited and must not be replaced by older text. Without
  // one, a form left on the same target is looked up.
  if (!error) kept = left_form_.take_up(edited_by(form));
  // Shown, the form's counter rises by one: a form taken up shows the field
  // it was left with.
  if (kept) {
    // Only the text and the counter come from the form that was kept. The targets and the expected
    // version stay those of the action just taken, so a new project is added to the version now on
    // offer.
    form.value = std::move(kept->value);
    // One less, because showing adds it back: a form left at 7 is set to 6 and shown as 7, the
    // same field as before.
    form.counter = kept->counter - 1;
  } else {
    form.counter = form_counter_;
  }
  // Stored before it is presented, since presenting works on project_form_ itself and the counter
  // it raises is read below.
  project_form_ = std::move(form);
  node_.present(session::show_project_form(project_form_, error, node_.screen_offers()));
  // Remembers the number just used, so the next fresh form gets another: from 7 the form is shown
  // as 8 and 8 is kept. A form taken up reuses an old number, so the shared counter must not
  // follow it back.
  if (!kept) form_counter_ = project_form_.counter;
  // Going back from the form is the cancel step, which act answers by dropping the form and
  // showing the list.
  node_.set_back(session::action::PlaceStep::of(kPlaceName, CancelProjectForm{}));
  return {};
}

// Withdraws the screen's actions and says that saving is under way before the job starts. The time
// is taken here, so waiting for the worker does not shift when the operation was submitted.
Answer ProjectsPlace::run_project_operation(p::Intent intent, Reply reply) {
  node_.screen_offers().clear();
  node_.say(Kind::Ack, session::kSaving, wire::Mark::Loading);
  const contracts::Timestamp now = node_host::host_effects::canonical_host_now();
  return start_project_job(ProjectJob{ProjectJob::Operation{std::move(intent), now}},
                           std::move(reply));
}

// The read needs only the id and the section; the name goes along in the reply, to caption the
// view made from the result.
Answer ProjectsPlace::open_project_section(const contracts::Uuid& project_id,
                                           std::string project_name, pa::Section section) {
  node_.close_editors();
  return start_project_job(ProjectJob{ProjectJob::Section{project_id, section}},
                           Reply{Reply::Section{project_id, std::move(project_name)}});
}

// Chooses by the reply what the screen becomes, then looks in the result for the outcomes that fit
// it. The old offers are cleared first, so that those added below belong to the new screen only.
void ProjectsPlace::apply_project_result(const Reply& reply, const ProjectResult& result) {
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  // An operation with no status (refused, or not known to have run) says
  // so alone.
  const auto* answered = std::get_if<ProjectResult::Status>(&result.outcome);
  // Null both when the outcome is not a Status and when the Status holds a failure. It points into
  // `result`, so it is good only during this call.
  const contracts::OperationStatusProjection* status =
      answered != nullptr && answered->status ? &*answered->status : nullptr;
  const auto unknown = [this] { node_.say(Kind::Ack, session::kUnknown, wire::Mark::Unknown); };
  const auto read_failed = [this] {
    node_.say(Kind::Ack, session::kReadFailed, wire::Mark::Failed);
  };
  std::visit(
      base::Overloaded{
          [&](const Reply::List& list) {
            if (const auto* read = std::get_if<session::ProjectList>(&result.outcome)) {
              node_.present(session::project_list_view(*read, list.archive, list.line, offers));
              return;
            }
            // Any outcome but a list counts as a failed read. The retry asks for the same list,
            // archive or not, but without the outcome line.
            wire::NodeView view{.kind = Kind::Ack};
            view.line = wire::Line{std::string(session::kReadFailed), wire::Mark::Failed};
            view.actions.push_back(offers.action(
                session::action::Project{session::ProjectAction{pa::List{list.archive}}},
                "Повторить", wire::Role::Primary));
            node_.present(std::move(view));
          },
          [&](const Reply::Operation&) {
            if (status == nullptr) return unknown();
            const wire::Line line = session::project_outcome_line(project_status_outcome(*status));
            // The line normally appears with the list that is read again. If that job cannot
            // start, it is said at once, so the outcome is not lost.
            if (!list_projects(false, line)) node_.say(Kind::Ack, line.text, line.mark);
          },
          [&](const Reply::Section& section) {
            // The kind of data that came back picks the view; the reply gives only the project's
            // id and name.
            if (const auto* tasks = std::get_if<ProjectResult::Tasks>(&result.outcome)) {
              node_.present(
                  projects::presentation::sections::tasks(section.project_name, tasks->tasks));
            } else if (const auto* records = std::get_if<ProjectResult::Records>(&result.outcome)) {
              node_.present(session::project_records_view(section.project_id, section.project_name,
                                                          records->records, offers));
            } else if (const auto* feed = std::get_if<ProjectResult::Feed>(&result.outcome)) {
              node_.present(project_feed_view(section.project_name, feed->entries));
            } else {
              read_failed();
            }
          },
          [&](const Reply::RecordOperation& record) {
            if (status == nullptr) return unknown();
            const auto outcome = project_status_outcome(*status);
            const wire::Line line = session::project_outcome_line(outcome);
            // True when the job that reads the records has started, not when they have been read.
            const bool reading =
                open_project_section(record.project_id, record.project_name, pa::Section::Records)
                    .has_value();
            // After a success the records themselves show the change, so the line is left out. A
            // pending operation has no outcome, which compares unequal to Succeeded, so it is told
            // in words, as are failures and a read that did not start.
            if (outcome != contracts::ReceiptOutcome::Succeeded || !reading) {
              node_.say(Kind::Ack, line.text, line.mark);
            }
          },
          [&](const Reply::Export&) {
            // This and NotBuilt are tested before `status`, which is null for both: otherwise they
            // would be told as an unknown outcome.
            if (std::holds_alternative<ProjectResult::TooLarge>(result.outcome)) {
              node_.say(Kind::Ack, session::kTooLarge, wire::Mark::Failed);
              return;
            }
            // Nothing was dispatched: the project could not be read.
            if (std::holds_alternative<ProjectResult::NotBuilt>(result.outcome)) {
              return read_failed();
            }
            if (status == nullptr) return unknown();
            // An export that is still pending passes neither an outcome nor a path.
            node_.present(session::project_export_outcome(project_status_outcome(*status),
                                                          project_export_path(*status)));
          },
      },
      reply.v);
}

}  // namespace kova::place_projects
