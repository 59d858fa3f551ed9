// The tasks a saved meeting protocol proposes, turned into day-task
// requests: one per chosen item, in the items' order, all put on the UTC
// date on which the protocol was saved.
//
//   auto drafts = protocol_task_requests(protocol, items);   // or the first failure
//
// A request's intent id is uuid5(protocol id, the item's text), so the same
// item of the same protocol always names the same task: sending the list a
// second time creates nothing new.
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/meetings/presentation.h"
#include "kova/node_host/create_task.h"

namespace kova::place_meetings {

// A saved protocol as its tasks need it: the note that holds it and when it
// was saved.
struct SavedProtocol {
  contracts::Uuid id;
  contracts::Timestamp saved_at;
};

// The requests of the chosen `items`; an item not chosen is skipped
// whatever its text. Refused when a chosen item's text is no canonical task
// title or a request fails the request checks; nothing is returned then.
[[nodiscard]] std::expected<std::vector<node_host::CreateTaskRequest>, node_host::JobError>
protocol_task_requests(const SavedProtocol& protocol,
                       std::span<const meetings::ProposedTask> items);

}  // namespace kova::place_meetings
