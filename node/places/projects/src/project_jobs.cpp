/*
 * Turns one project job into one result by visiting the job's variant and packing whatever
 * happened as one of the result's outcomes. Reads give their data or ReadFailed, while operations
 * go to the engine and give a Status that holds either a projection or a failure code. An export
 * takes two steps, building the document from the store and then dispatching it as an intent, and
 * can end before the second. No state is kept between calls.
 */
#include "kova/place_projects/project_jobs.h"

#include <string>
#include <utility>
#include <vector>

#include "kova/base/overloaded.h"
#include "kova/contracts/json/projects.h"
#include "kova/json/api.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/project_list.h"
#include "kova/place_projects/project_export.h"
#include "kova/project_storage/reads.h"

namespace kova::place_projects {
namespace {

namespace p = kova::contracts::projects;
namespace host_effects = node_host::host_effects;
using Outcome = decltype(ProjectResult::outcome);

// The status of a project operation the engine ran, or its failure code
// as the screens show it.
DispatchResult status_of(node_host::DispatchResult status) {
  if (!status) {
    // Sets only `code`, narrowed to one byte; `kind` keeps its default of 2.
    return std::unexpected(
        DispatchFailure{.code = static_cast<std::uint8_t>(status.error().desktop().kind)});
  }
  return *std::move(status);
}

}  // namespace

ProjectResult run_project_job(store::SqliteStore& store, const ProjectJob& job) {
  Outcome outcome = std::visit(
      base::Overloaded{
          [&store](const ProjectJob::List&) -> Outcome {
            auto list = node_host::read_project_list(store);
            if (!list) return ProjectResult::ReadFailed{};
            return *std::move(list);
          },
          [&store](const ProjectJob::Section& section) -> Outcome {
            if (section.section == session::project_action::Section::Tasks) {
              auto tasks = store.project_tasks({section.project_id, 50});
              if (!tasks) return ProjectResult::ReadFailed{};
              return ProjectResult::Tasks{tasks->tasks.items()};
            }
            if (section.section == session::project_action::Section::Records) {
              auto records = store.project_records({std::nullopt, section.project_id, 100});
              if (!records) return ProjectResult::ReadFailed{};
              return ProjectResult::Records{records->records.items()};
            }
            // Reached by whatever section is neither Tasks nor Records, so a new section shows the
            // activity until it gets its own branch above.
            auto activity = store.project_activity({section.project_id, 30});
            if (!activity) return ProjectResult::ReadFailed{};
            ProjectResult::Feed feed;
            for (const auto& entry : activity->entries.items()) {
              // The operation id is dropped here; the export's activity list does keep it.
              feed.entries.push_back(session::ProjectFeedEntry{
                  .capability = entry.capability, .outcome = entry.outcome, .at = entry.at});
            }
            return feed;
          },
          [&store](const ProjectJob::Operation& operation) -> Outcome {
            // The time is the one taken when the operation was submitted, not when this job gets
            // to run.
            return ProjectResult::Status{status_of(node_host::projects::dispatch_native(
                store, operation.intent, operation.submitted_at))};
          },
          [&store](const ProjectJob::Export& exported) -> Outcome {
            // Read once and used twice, so the exportedAt inside the document and the time of the
            // dispatched intent agree.
            const contracts::Timestamp now = host_effects::canonical_host_now();
            auto text = build_project_export(store, exported.project_id, now);
            if (!text) {
              if (text.error() == ExportError::TooLarge) return ProjectResult::TooLarge{};
              return ProjectResult::NotBuilt{};
            }
            // The payload type has a check of its own after the writer's size limit; a refusal by
            // either is told as TooLarge, and nothing is dispatched.
            auto payload =
                p::ExportPayload::try_new(std::vector<std::uint8_t>(text->begin(), text->end()));
            if (!payload) return ProjectResult::TooLarge{};
            return ProjectResult::Status{status_of(node_host::projects::dispatch_native(
                store,
                p::Intent{p::ExportProjectIntent{exported.intent_id, exported.project_id,
                                                 std::move(*payload)}},
                now))};
          },
      },
      job.v);
  return ProjectResult{std::move(outcome)};
}

}  // namespace kova::place_projects
