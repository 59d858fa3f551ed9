// The project screens of the node: the actions they offer, the jobs they
// start on "kova-scene-host" and the screens the jobs' results become.
#include <string>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/pending_job.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/projects/presentation.h"

namespace kova::node_host {
namespace {

namespace p = kova::contracts::projects;
namespace pa = kova::session::project_action;
using Kind = wire::NodeView::Kind;
using Reply = continuations::ProjectReply;

contracts::Uuid fresh_project_intent() {
  return contracts::Uuid::new_v4();
}

// The outcome a status tells; none while it waits (for confirmation).
std::optional<contracts::ReceiptOutcome> project_status_outcome(
    const std::optional<contracts::OperationStatusProjection>& status) {
  // The pending check has to come first: std::get throws if the status does not hold a
  // TerminalOperation.
  if (!status || status->is_pending()) return std::nullopt;
  return std::get<contracts::TerminalOperation>(status->v).receipt.outcome;
}

std::optional<std::string> project_export_path(
    const std::optional<contracts::OperationStatusProjection>& status) {
  // The path exists only when each step holds: the status is terminal, it has a projection, that
  // is a projects projection, and that one is an export. Any miss gives no path and not an error.
  if (!status || status->is_pending()) return std::nullopt;
  const auto& projection = std::get<contracts::TerminalOperation>(status->v).projection;
  const auto* project = projection ? projection->as<p::Projection>() : nullptr;
  if (project == nullptr) return std::nullopt;
  const auto* file = std::get_if<p::ProjectExportProjection>(&project->v);
  if (file == nullptr) return std::nullopt;
  return file->path;
}

}  // namespace

// The job itself carries neither argument. Both travel in the reply and are applied in
// apply_project_result(), where archive picks the view and line, the outcome of an operation just
// finished, is shown with the list.
Answer LegacyNode::list_projects(bool archive, std::optional<wire::Line> line) {
  close_editors();
  return start_job(
      JobKind::Projects,
      [](const JobKey& key) {
        return SceneJob{key, scene_jobs::Project{scene_jobs::Project::List{}}};
      },
      Reply{Reply::List{archive, std::move(line)}});
}

// Each alternative either presents a view at once from what the action carries, or starts a job
// whose result comes back through apply_project_result(). The visit has no catch-all, so a new
// kind of action does not compile until it is handled here.
Answer LegacyNode::handle_project_action(session::ProjectAction action) {
  return std::visit(
      base::Overloaded{
          [this](const pa::List& list) { return list_projects(list.archive, std::nullopt); },
          [this](const pa::OpenProject& open) -> Answer {
            close_editors();
            present(session::project_view(open, offers_, fresh_project_intent));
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
            // Saving works on project_form_, the state that show_project_form() stored, since the
            // action brings no text. It ends in one of three ways: stale is refused, a refused
            // form is shown again with its line, and a run goes on as an operation.
            auto saved = session::save_project_form(project_form_, fresh_project_intent);
            if (std::holds_alternative<session::ProjectFormStale>(saved)) {
              return std::unexpected(wire::Refusal::Stale);
            }
            if (const auto* refused = std::get_if<session::ProjectFormRefused>(&saved)) {
              // project_form_ is passed by value, so the form comes back with its contents as they
              // stand after the save attempt, and only the error line is new.
              return show_project_form(project_form_, refused->line);
            }
            auto& run = std::get<session::ProjectFormRun>(saved);
            // The reply chosen here decides the screen that follows: RecordOperation reopens the
            // project's records, Operation goes back to the project list. The target's id and name
            // are copied into the reply, so it does not depend on project_form_ when the result
            // arrives.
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
          [this](const pa::OpenRecord& open) -> Answer {
            close_editors();
            present(session::project_record_view(open, offers_, fresh_project_intent));
            return {};
          },
          [this](const pa::ResolveRecord& resolve) {
            return run_project_operation(
                resolve.intent,
                Reply{Reply::RecordOperation{resolve.project_id, resolve.project_name}});
          },
          [this](const pa::AddRecord& add) -> Answer {
            present(session::record_kind_choice_view(add, offers_));
            return {};
          },
          [this](const pa::RecordForm& form) {
            return show_project_form(
                session::ProjectForm{.record_target =
                                         session::ProjectForm::RecordTarget{
                                             form.project_name, form.project_id, form.kind}},
                std::nullopt);
          },
          [this](const pa::Export& exported) -> Answer {
            // Offers go first and the loading line second, so the screen stands without actions
            // while the export runs; present() adds no undo to a loading view.
            offers_.clear();
            say(Kind::Ack, session::kSaving, wire::Mark::Loading);
            const contracts::Timestamp now = host_effects::canonical_host_now();
            const contracts::Uuid intent = fresh_project_intent();
            return start_job(
                JobKind::Projects,
                [&](const JobKey& key) {
                  return SceneJob{key, scene_jobs::Project{scene_jobs::Project::Export{
                                           exported.project_id, intent, now}}};
                },
                Reply{Reply::Export{}});
          },
      },
      action.v);
}

Answer LegacyNode::show_project_form(session::ProjectForm form,
                                     std::optional<std::string_view> error) {
  close_editors();
  // The counter has to be carried over before the old form is overwritten: callers that build a
  // fresh ProjectForm do not set it, and it would start again with every form opened.
  form.counter = project_form_.counter;
  project_form_ = std::move(form);
  present(session::show_project_form(project_form_, error, offers_));
  return {};
}

// Shared by saved forms, direct operations and record resolutions; the reply alone tells them
// apart later. The time is taken once, before the job is built, so it is the time of the request
// and not of its execution.
Answer LegacyNode::run_project_operation(p::Intent intent, Reply reply) {
  offers_.clear();
  say(Kind::Ack, session::kSaving, wire::Mark::Loading);
  const contracts::Timestamp now = host_effects::canonical_host_now();
  return start_job(
      JobKind::Projects,
      [&](const JobKey& key) {
        // The intent is moved out of this call's parameter, so the builder may run only once and
        // only before the call returns.
        return SceneJob{
            key, scene_jobs::Project{scene_jobs::Project::Operation{std::move(intent), now}}};
      },
      std::move(reply));
}

Answer LegacyNode::open_project_section(const contracts::Uuid& project_id, std::string project_name,
                                        pa::Section section) {
  close_editors();
  return start_job(
      JobKind::Projects,
      [&](const JobKey& key) {
        return SceneJob{key,
                        scene_jobs::Project{scene_jobs::Project::Section{project_id, section}}};
      },
      Reply{Reply::Section{project_id, std::move(project_name)}});
}

// The reply says which screen was asked for and the result what came back, and each branch checks
// that the two fit. The offers are cleared before the visit because the views built in it add
// their own.
void LegacyNode::apply_project_result(const Reply& reply, const job_results::Project& result) {
  offers_.clear();
  const auto* status = std::get_if<job_results::Project::Status>(&result.outcome);
  const auto unknown = [this] { say(Kind::Ack, session::kUnknown, wire::Mark::Unknown); };
  const auto read_failed = [this] { say(Kind::Ack, session::kReadFailed, wire::Mark::Failed); };
  std::visit(
      base::Overloaded{
          [&](const Reply::List& list) {
            if (const auto* read = std::get_if<session::ProjectList>(&result.outcome)) {
              present(session::project_list_view(*read, list.archive, list.line, offers_));
              return;
            }
            wire::NodeView view{.kind = Kind::Ack};
            view.line = wire::Line{std::string(session::kReadFailed), wire::Mark::Failed};
            // The retry repeats the same list, archive or not, but drops list.line: after a failed
            // read the earlier outcome is not shown again.
            view.actions.push_back(offers_.action(
                session::action::Project{session::ProjectAction{pa::List{list.archive}}},
                "Повторить", wire::Role::Primary));
            present(std::move(view));
          },
          [&](const Reply::Operation&) {
            // Without a status the node cannot say whether the operation took effect, so the line
            // is "unknown"; a failed read, which changes nothing, is reported as failed instead.
            if (status == nullptr) return unknown();
            const wire::Line line =
                session::project_outcome_line(project_status_outcome(status->status));
            // The outcome line normally travels with the reloaded list. It is said directly only
            // when the list job is refused, as it would otherwise be lost.
            if (!list_projects(false, line)) say(Kind::Ack, line.text, line.mark);
          },
          [&](const Reply::Section& section) {
            // Both kinds of section come back under the same reply, so the type of the outcome
            // picks the view; anything else counts as a failed read.
            if (const auto* tasks = std::get_if<job_results::Project::Tasks>(&result.outcome)) {
              present(projects::presentation::sections::tasks(section.project_name, tasks->tasks));
            } else if (const auto* records =
                           std::get_if<job_results::Project::Records>(&result.outcome)) {
              present(session::project_records_view(section.project_id, section.project_name,
                                                    records->records, offers_));
            } else {
              read_failed();
            }
          },
          [&](const Reply::RecordOperation& record) {
            if (status == nullptr) return unknown();
            const auto outcome = project_status_outcome(status->status);
            const wire::Line line = session::project_outcome_line(outcome);
            const bool reading =
                open_project_section(record.project_id, record.project_name, pa::Section::Records)
                    .has_value();
            // The records are read again whatever the outcome. The line is left out only when the
            // operation succeeded and that read has started, as the reopened section then shows
            // the change. A status still pending has no outcome, which compares unequal to
            // Succeeded, so its line is said.
            if (outcome != contracts::ReceiptOutcome::Succeeded || !reading) {
              say(Kind::Ack, line.text, line.mark);
            }
          },
          [&](const Reply::Export&) {
            // Has to come before the status check: a TooLarge outcome is not a Status, so status
            // is null here and the export would be reported as unknown.
            if (std::holds_alternative<job_results::Project::TooLarge>(result.outcome)) {
              say(Kind::Ack, session::kTooLarge, wire::Mark::Failed);
              return;
            }
            if (status == nullptr) return unknown();
            present(session::project_export_outcome(project_status_outcome(status->status),
                                                    project_export_path(status->status)));
          },
      },
      reply.v);
}

}  // namespace kova::node_host
