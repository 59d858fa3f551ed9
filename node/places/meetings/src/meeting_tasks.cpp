// The chosen tasks of a saved protocol as day-task requests.
#include "kova/place_meetings/meeting_tasks.h"

#include <string>

#include "kova/contracts/text.h"
#include "kova/node_host/host_effects.h"

namespace kova::place_meetings {

std::expected<std::vector<node_host::CreateTaskRequest>, node_host::JobError>
protocol_task_requests(const SavedProtocol& protocol,
                       std::span<const meetings::ProposedTask> items) {
  const contracts::Timestamp saved_at = protocol.saved_at.truncated_to_millis();
  const std::string day = contracts::format_date(saved_at.utc_date());
  const std::string submitted = node_host::millis_text(saved_at);
  std::vector<node_host::CreateTaskRequest> drafts;
  for (const meetings::ProposedTask& item : items) {
    if (!item.selected) continue;
    if (!contracts::is_canonical_task_title(item.title)) {
      return std::unexpected(node_host::JobError::Refused);
    }
    node_host::CreateTaskRequest draft{
        .intent_id = node_host::host_effects::derived_id(protocol.id, item.title).to_string(),
        .title = item.title,
        .day_id = day,
        .submitted_at = submitted,
        .due_at = std::nullopt,
        .project_id = std::nullopt,
        .recurrence = std::nullopt,
    };
    if (!node_host::validate_request_v2(draft.intent_id, draft.title, std::nullopt, std::nullopt,
                                        draft.day_id, draft.submitted_at)) {
      return std::unexpected(node_host::JobError::Refused);
    }
    drafts.push_back(std::move(draft));
  }
  return drafts;
}

}  // namespace kova::place_meetings
