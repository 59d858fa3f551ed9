// «итоги недели»: the tasks closed over the last seven local days, today
// included, with the projects that closed the most of them.
#include <algorithm>
#include <expected>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kova/core/spoken_report.h"
#include "kova/node_host/project_list.h"
#include "kova/place_tasks/place.h"
#include "kova/store/sqlite_store.h"
#include "kova/task_storage/current_tasks.h"
#include "kova/tasks/summaries.h"

namespace kova::place_tasks {
namespace {

using node_host::Answer;

constexpr std::string_view kNothingClosedLine = "За неделю не закрыто ни одной задачи.";
constexpr std::string_view kWeekReadFailedLine = "Не удалось прочитать задачи.";

struct WeekCounts {
  std::uint64_t closed = 0;
  std::vector<core::ProjectCount> projects;  // most closed first, then by name
};

// Every project's name, archived ones included.
std::expected<std::map<contracts::Uuid, std::string>, sql::StoreError> project_names(
    const store::SqliteStore& store) {
  auto projects = node_host::read_all_projects(store);
  if (!projects) return std::unexpected(projects.error());
  std::map<contracts::Uuid, std::string> names;
  // emplace keeps the first name if an id came up twice.
  for (const auto& project : *projects) names.emplace(project.project_id, project.name.str());
  return names;
}

// Gives nullopt when either read fails, dropping the store's error; a week with nothing closed is
// still a value, with closed at 0.
std::optional<WeekCounts> count_week(const store::SqliteStore& store, core::LocalNow now) {
  auto tasks = task_storage::current_task_projections(store);
  auto names = project_names(store);
  if (!tasks || !names) return std::nullopt;
  // The offset goes along with the UTC time because the seven days are counted by the local
  // calendar.
  const tasks::week_summary::WeekSummary week = tasks::week_summary::week_summary(
      *tasks, tasks::LocalNow{.utc = now.utc, .offset_seconds = now.offset_seconds});
  WeekCounts counts{.closed = week.closed, .projects = {}};
  for (const auto& project : week.projects) {
    const auto name = names->find(project.project_id);
    // A project whose id has no name here is left out of the list, yet its tasks stay in closed,
    // so the listed counts can add up to less than the total.
    if (name != names->end()) {
      counts.projects.push_back({.name = name->second, .count = project.closed});
    }
  }
  // Larger counts go first and equal counts go by name: Б 3, В 5, А 3 becomes В 5, А 3, Б 3.
  // Entries equal in both keep the order the summary gave them.
  std::ranges::stable_sort(counts.projects, [](const auto& a, const auto& b) {
    return a.count != b.count ? a.count > b.count : a.name < b.name;
  });
  return counts;
}

}  // namespace

Answer TasksPlace::tell_week_summary() {
  // Read before the job starts and captured by value, so the week is the one at the moment of
  // asking even if the job runs later.
  const core::LocalNow now = node_.now();
  return node_.start_job(
      node_host::JobKind::ReadDay, node_host::Worker::Host,
      node_host::place_job(
          [now](node_host::PlaceWork& work) { return count_week(work.store, now); },
          [this](const std::optional<WeekCounts>& counts) {
            // Only a failed read ends here; zero closed tasks go on to the wording below.
            if (!counts) {
              node_.say(wire::NodeView::Kind::Answer, kWeekReadFailedLine, wire::Mark::Failed);
              return;
            }
            // An empty result selects the nothing-closed line. The report stays in a local because
            // say is handed a view of its text.
            auto line = core::spoken_week_summary(counts->closed, counts->projects);
            node_.say(wire::NodeView::Kind::Answer,
                      line ? std::string_view(line->str()) : kNothingClosedLine, wire::Mark::None);
          }));
}

}  // namespace kova::place_tasks
