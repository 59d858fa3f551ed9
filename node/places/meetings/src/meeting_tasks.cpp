// The chosen tasks of a saved protocol as day-task requests.
#include "kova/place_meetings/meeting_tasks.h"

#include <string_view>

#include "kova/place_meetings/meeting_lists.h"

namespace kova::place_meetings {

std::expected<std::vector<node_host::CreateTaskRequest>, node_host::JobError>
protocol_task_requests(const SavedProtocol& protocol,
                       std::span<const meetings::ProposedTask> items) {
  const std::vector<std::string_view> chosen = selected_action_items(items);
  return converted_action_items(protocol, chosen);
}

}  // namespace kova::place_meetings
