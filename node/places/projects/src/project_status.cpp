// «что по проекту …»: the named project's open tasks, how many of them are
// overdue and the day of the nearest due, said as one line.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "kova/contracts/day.h"
#include "kova/core/spoken_report.h"
#include "kova/core/text.h"
#include "kova/node_host/project_list.h"
#include "kova/place_projects/place.h"
#include "kova/store/sqlite_store.h"
#include "kova/task_storage/current_tasks.h"
#include "kova/tasks/summaries.h"

namespace kova::place_projects {
namespace {

namespace cd = contracts::day;
using node_host::Answer;

constexpr std::string_view kProjectReadFailedLine = "Не удалось прочитать проект.";
constexpr std::string_view kNoSuchProjectLine = "Не нашёл такой проект.";

// `overdue` counts a part of `open`, so it is never larger. `nearest_due` is empty when no open
// task has a due time, and may lie in the past, since overdue tasks take part in it.
struct Status {
  std::string name;  // as the project is called, not as it was asked for
  std::uint64_t open = 0;
  std::uint64_t overdue = 0;
  std::optional<contracts::Timestamp> nearest_due;
};
struct NoSuchProject {};
struct ReadFailed {};
using Found = std::variant<Status, NoSuchProject, ReadFailed>;

// The project whose name is `asked` in any letter case, archived ones
// included.
std::expected<std::optional<contracts::projects::ProjectSummary>, sql::StoreError> find_project(
    const store::SqliteStore& store, const std::string& asked) {
  auto projects = node_host::read_all_projects(store);
  if (!projects) return std::unexpected(projects.error());
  // Both names are lowered and compared whole, so a part of a name finds nothing. Where two names
  // differ only in case, the first one read is taken.
  const std::string wanted = core::to_lower(asked);
  for (auto& project : *projects) {
    if (core::to_lower(project.name.str()) == wanted) return std::move(project);
  }
  return std::nullopt;
}

// The project comes first, as its id selects the tasks. find_project answers on two levels: an
// error is a failed read, an empty optional is a name that matches no project.
Found read_status(const store::SqliteStore& store, const std::string& asked,
                  contracts::Timestamp now) {
  auto project = find_project(store, asked);
  if (!project) return ReadFailed{};
  if (!*project) return NoSuchProject{};
  auto tasks = task_storage::current_task_projections(store);
  if (!tasks) return ReadFailed{};
  Status status;
  status.name = (*project)->name.str();
  for (const cd::TaskProjection& task : *tasks) {
    // The tasks read are not limited to this project, so other projects' tasks are skipped here,
    // as are removed ones and those not open.
    if (task.project_id != (*project)->project_id || task.removed_at ||
        task.state != cd::TaskState::Open) {
      continue;
    }
    ++status.open;
    // Counted as open before this check, so a task without a due time still counts but cannot be
    // overdue or nearest.
    if (!task.due_at) continue;
    // Compares instants, not days, and strictly. With now at 12:00 and open tasks due at 11:00, at
    // 12:00 and never, open is 3, overdue is 1 and the nearest due is 11:00.
    if (*task.due_at < now) ++status.overdue;
    if (!status.nearest_due || *task.due_at < *status.nearest_due) status.nearest_due = task.due_at;
  }
  return status;
}

// Shifts the instant by the offset to a local date and rebuilds it as a calendar date from its
// count of days; std::chrono counts from 1970-01-01, so 31 is 1970-02-01. Empty when there is no
// local date.
std::optional<std::chrono::year_month_day> local_day(contracts::Timestamp at,
                                                     std::int32_t offset_seconds) {
  const auto day = tasks::local_date(at, offset_seconds);
  if (!day) return std::nullopt;
  return std::chrono::year_month_day{
      std::chrono::sys_days{std::chrono::days{day->days_since_epoch()}}};
}

}  // namespace

Answer ProjectsPlace::tell_project_status(std::string name) {
  // Taken once, before the job starts, so the overdue count and today's date rest on the same
  // moment however long the job waits.
  const core::LocalNow now = node_.now();
  return node_.start_job(
      node_host::JobKind::Projects, node_host::Worker::Host,
      node_host::place_job(
          [name = std::move(name), at = now.utc](node_host::PlaceWork& work) {
            return read_status(work.store, name, at);
          },
          [this, now](const Found& found) {
            if (std::holds_alternative<ReadFailed>(found)) {
              node_.say(wire::NodeView::Kind::Answer, kProjectReadFailedLine, wire::Mark::Failed);
              return;
            }
            // ReadFailed has returned above, so a null here can only mean NoSuchProject.
            const auto* status = std::get_if<Status>(&found);
            if (status == nullptr) {
              node_.say(wire::NodeView::Kind::Answer, kNoSuchProjectLine, wire::Mark::Failed);
              return;
            }
            const auto today = local_day(now.utc, now.offset_seconds);
            std::optional<core::SpeechLine> line;
            // Without today's date `line` stays empty and the failed read line is said instead.
            // The nearest due uses the same offset as today, so both are days of one local
            // calendar.
            if (today) {
              line = core::spoken_project_status(
                  status->name, status->open, status->overdue,
                  status->nearest_due ? local_day(*status->nearest_due, now.offset_seconds)
                                      : std::nullopt,
                  *today);
            }
            if (!line) {
              node_.say(wire::NodeView::Kind::Answer, kProjectReadFailedLine, wire::Mark::Failed);
              return;
            }
            node_.say(wire::NodeView::Kind::Answer, line->str(), wire::Mark::None);
          }));
}

}  // namespace kova::place_projects
