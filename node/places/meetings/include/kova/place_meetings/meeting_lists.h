// The small list rules of the meeting screens: who takes part, which of the
// proposed tasks the user chose and their task requests, and the one
// current consent of a participant for a way of processing.
//
//   std::vector<contracts::Uuid> ids = participant_ids(state.participants);
//   std::vector<std::string_view> chosen = selected_action_items(items);
//   auto drafts = converted_action_items(protocol, chosen);   // or the first failure
//   without_same_consent(state.consents, consent);            // then append it
#pragma once

#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "kova/contracts/communications_meetings.h"
#include "kova/contracts/ids.h"
#include "kova/meetings/presentation.h"
#include "kova/node_host/create_task.h"
#include "kova/place_meetings/meeting_tasks.h"

namespace kova::place_meetings {

// Every participant's person id, in the participants' order.
[[nodiscard]] std::vector<contracts::Uuid> participant_ids(
    std::span<const contracts::communications_meetings::PersonRecordProjection> participants);

// Every participant's name, in order; the names are borrowed from the list.
[[nodiscard]] std::vector<std::string_view> participant_names(
    std::span<const contracts::communications_meetings::PersonRecordProjection> participants);

// The texts of the items whose selected mark is set, in order, borrowed
// from the items.
[[nodiscard]] std::vector<std::string_view> selected_action_items(
    std::span<const meetings::ProposedTask> items);

// Each text as a day-task request of the saved protocol, in order; the
// first text that fails stops the conversion and its failure is returned.
[[nodiscard]] std::expected<std::vector<node_host::CreateTaskRequest>, node_host::JobError>
converted_action_items(const SavedProtocol& protocol, std::span<const std::string_view> titles);

// Removes from `consents` every consent of the same participant and the
// same scope as `added`, so that appending `added` leaves one per pair.
void without_same_consent(std::vector<contracts::communications_meetings::MeetingConsentProjection>& consents,
                          const contracts::communications_meetings::MeetingConsentProjection& added);

}  // namespace kova::place_meetings
