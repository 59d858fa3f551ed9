/*
 * Turns project data into what the screens show: instants become short local date texts, and a
 * project's tasks become a list view. `tasks` calls `date` for each due time, which in turn takes
 * its calendar fields from `local_fields`.
 */
#include "kova/projects/presentation.h"

#include <cstdio>
#include <ctime>

namespace kova::projects::presentation {
namespace {

std::tm local_fields(contracts::Timestamp instant) {
  const auto seconds = static_cast<std::time_t>(instant.seconds());
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) {
    // The C library cannot place the instant (a year beyond its range):
    // show the UTC fields rather than nothing.
    gmtime_r(&seconds, &local);
  }
  return local;
}

}  // namespace

std::string date(contracts::Timestamp instant) {
  const std::tm local = local_fields(instant);
  char text[32];
  // `tm_mon` counts from 0, hence the 1 added: 5 March at 09:07 gives "05.03 09:07". The year is
  // not shown.
  std::snprintf(text, sizeof text, "%02d.%02d %02d:%02d", local.tm_mday, local.tm_mon + 1,
                local.tm_hour, local.tm_min);
  return text;
}

namespace sections {

wire::NodeView tasks(std::string_view project_name,
                     std::span<const contracts::day::TaskProjection> tasks) {
  wire::NodeView view{.kind = wire::NodeView::Kind::List,
                      .caption = std::string(project_name),
                      .name = std::string(kTasksName)};
  // The line carries text only for an empty list; with tasks present it stays blank and the rows
  // speak for themselves.
  view.line = wire::Line{.text = tasks.empty() ? std::string(kNoTasks) : std::string(),
                         .mark = wire::Mark::None};
  for (const contracts::day::TaskProjection& task : tasks) {
    types::Row row;
    row.title = task.title.str();
    row.detail = std::string(task.state == contracts::day::TaskState::Open ? kOpen : kDone);
    if (task.due_at) row.meta = date(*task.due_at);
    view.rows.push_back(std::move(row));
  }
  return view;
}

}  // namespace sections
}  // namespace kova::projects::presentation
