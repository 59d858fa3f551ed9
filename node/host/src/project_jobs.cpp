#include "project_jobs.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/base/overloaded.h"
#include "kova/contracts/json/projects.h"
#include "kova/engine/engine.h"
#include "kova/json/api.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/planning_context.h"
#include "kova/node_host/project_list.h"
#include "kova/project_storage/reads.h"
#include "kova/types/origin.h"

namespace kova::node_host {
namespace {

namespace p = kova::contracts::projects;
using ProjectJobOutcome = decltype(job_results::Project::outcome);

// Runs the intent through the engine, origin "manual", and reads where its
// operation stands; none when the engine refused it or could not tell.
job_results::Project::Status run_project_intent(store::SqliteStore& store, const p::Intent& intent,
                                                contracts::Timestamp submitted_at) {
  const host_effects::PlanningContext context =
      host_effects::planning_context(intent.intent_id(), submitted_at, host_effects::NoBinding{});
  return with_host_engine(
      store, [&](const engine::OperationEngine& engine) -> job_results::Project::Status {
        const auto outcome = engine.dispatch_intent_with_origin(
            types::OperationOrigin::manual(), contracts::Intent{intent},
            context.for_domain(contracts::ContractDomain::Projects));
        if (!outcome) return {};
        auto status = engine.operation_status(engine::ByOperation{context.operation_id});
        if (!status) return {};
        return {std::move(*status)};
      });
}

// The export's bytes: the project's records as JSON text.
std::string project_export_text(const contracts::Uuid& project_id,
                                const std::vector<p::ProjectRecordProjection>& records) {
  std::string text = "{\"projectId\":\"" + project_id.to_string() + "\",\"records\":[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) text += ',';
    text += json::to_json(records[i]);
  }
  return text + "]}";
}

}  // namespace

std::optional<session::ProjectList> read_project_list(store::SqliteStore& store) {
  auto cockpit = store.project_cockpit({std::nullopt, true, 50});
  if (!cockpit) return std::nullopt;
  return session::ProjectList{cockpit->projects.items(), cockpit->selected_id, cockpit->version};
}

job_results::Project run_project_job(const JobKey& key, store::SqliteStore& store,
                                     const scene_jobs::Project& job) {
  ProjectJobOutcome outcome = std::visit(
      base::Overloaded{
          [&store](const scene_jobs::Project::List&) -> ProjectJobOutcome {
            auto list = read_project_list(store);
            if (!list) return job_results::Project::ReadFailed{};
            return *std::move(list);
          },
          [&store](const scene_jobs::Project::Section& section) -> ProjectJobOutcome {
            if (section.section == session::project_action::Section::Tasks) {
              auto tasks = store.project_tasks({section.project_id, 50});
              if (!tasks) return job_results::Project::ReadFailed{};
              return job_results::Project::Tasks{tasks->tasks.items()};
            }
            if (section.section == session::project_action::Section::Records) {
              auto records = store.project_records({std::nullopt, section.project_id, 100});
              if (!records) return job_results::Project::ReadFailed{};
              return job_results::Project::Records{records->records.items()};
            }
            // The feed's history rows come with the history screens.
            return job_results::Project::ReadFailed{};
          },
          [&store](const scene_jobs::Project::Operation& operation) -> ProjectJobOutcome {
            return run_project_intent(store, operation.intent, operation.submitted_at);
          },
          [&store](const scene_jobs::Project::Export& exported) -> ProjectJobOutcome {
            auto records = store.project_records({std::nullopt, exported.project_id, 100});
            if (!records) return job_results::Project::Status{};
            const std::string text =
                project_export_text(exported.project_id, records->records.items());
            auto payload =
                p::ExportPayload::try_new(std::vector<std::uint8_t>(text.begin(), text.end()));
            if (!payload) return job_results::Project::TooLarge{};
            return run_project_intent(
                store,
                p::Intent{p::ExportProjectIntent{exported.intent_id, exported.project_id,
                                                 std::move(*payload)}},
                exported.submitted_at);
          },
      },
      job.v);
  return job_results::Project{key, std::move(outcome)};
}

}  // namespace kova::node_host
