// The meeting screens' list rules.
#include "kova/place_meetings/meeting_lists.h"

#include <string>

#include "kova/contracts/text.h"
#include "kova/json/writer.h"
#include "kova/node_host/create_task_wire.h"
#include "kova/node_host/host_effects.h"

namespace kova::place_meetings {

namespace meeting_lists_cm = contracts::communications_meetings;

// Keeps the participants' order and any duplicates.
std::vector<contracts::Uuid> participant_ids(
    std::span<const meeting_lists_cm::PersonRecordProjection> participants) {
  std::vector<contracts::Uuid> ids;
  ids.reserve(participants.size());
  for (const auto& person : participants) ids.push_back(person.person_id.uuid());
  return ids;
}

// The views point into the participants' own names, so `participants` must outlive the result and
// stay unchanged while it is used.
std::vector<std::string_view> participant_names(
    std::span<const meeting_lists_cm::PersonRecordProjection> participants) {
  std::vector<std::string_view> names;
  names.reserve(participants.size());
  for (const auto& person : participants) names.push_back(person.display_name.str());
  return names;
}

// Titles of the chosen items in their order, as views into `items`. Two chosen items with the same
// title both stay.
std::vector<std::string_view> selected_action_items(std::span<const meetings::ProposedTask> items) {
  std::vector<std::string_view> chosen;
  for (const meetings::ProposedTask& item : items) {
    if (item.selected) chosen.push_back(item.title);
  }
  return chosen;
}

// All or nothing: the first refused title discards the requests built before it. An empty list of
// titles gives an empty list of requests.
std::expected<std::vector<node_host::CreateTaskRequest>, node_host::JobError>
converted_action_items(const SavedProtocol& protocol, std::span<const std::string_view> titles) {
  // Day and submission time come from the same truncated value, so they cannot disagree.
  // Truncation never rounds up: 23:59:59.9996 on 1 March becomes 23:59:59.999 and the day stays 1
  // March.
  const contracts::Timestamp saved_at = protocol.saved_at.truncated_to_millis();
  const std::string day = contracts::format_date(saved_at.utc_date());
  const std::string submitted = node_host::millis_text(saved_at);
  std::vector<node_host::CreateTaskRequest> drafts;
  drafts.reserve(titles.size());
  for (const std::string_view title : titles) {
    if (!contracts::is_canonical_task_title(title)) {
      return std::unexpected(node_host::JobError::Refused);
    }
    // The request goes through its JSON form, read back and checked as any
    // other version-2 request is.
    std::string form = "{\"intentId\":";
    // The id depends only on the protocol id and the title, so repeating the conversion repeats
    // the ids, and two equal titles in one protocol share one. The strings go through
    // append_string, so a quote inside a title cannot end the field.
    json::append_string(form, node_host::host_effects::derived_id(protocol.id, title).to_string());
    form += ",\"title\":";
    json::append_string(form, title);
    form += ",\"dueAt\":null,\"dayId\":";
    json::append_string(form, day);
    form += ",\"submittedAt\":";
    json::append_string(form, submitted);
    form += "}";
    auto draft = node_host::read_create_task_v2_text(form);
    if (!draft) return std::unexpected(node_host::JobError::Refused);
    drafts.push_back(*std::move(draft));
  }
  return drafts;
}

// Clears the place for `added` but does not insert it; that is left to the caller. Both person and
// scope must match: if A and B each hold three scopes, a change to one of A's leaves five entries.
void without_same_consent(std::vector<meeting_lists_cm::MeetingConsentProjection>& consents,
                          const meeting_lists_cm::MeetingConsentProjection& added) {
  std::erase_if(consents, [&](const meeting_lists_cm::MeetingConsentProjection& held) {
    return held.participant_person_id == added.participant_person_id && held.scope == added.scope;
  });
}

}  // namespace kova::place_meetings
