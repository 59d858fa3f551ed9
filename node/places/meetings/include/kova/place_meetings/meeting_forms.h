// The meeting screens' requests to the scene-host worker and its replies
// (handle_meeting_request in meeting_requests.h serves them). A capture's
// stop flag compares by identity: two requests are equal when they share it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/communications_meetings.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/node_host/create_task.h"
#include "kova/place_meetings/meeting_material.h"
#include "kova/voice/host/meeting_journal.h"

namespace kova::place_meetings {

namespace meeting_requests {

// The reason a request was not carried out: 0 refused (the request itself
// is not acceptable), 1 busy, 2 unavailable (storage or data folder),
// 4 failed (the engine could not carry the operation out).
enum class HostFailure : std::uint8_t { Refused = 0, Busy = 1, Unavailable = 2, Failed = 4 };

}  // namespace meeting_requests

namespace meeting_request {
namespace cm = contracts::communications_meetings;

struct ListSessions {
  friend bool operator==(const ListSessions&, const ListSessions&) = default;
};
struct OpenSession {
  contracts::Uuid session;
  friend bool operator==(const OpenSession&, const OpenSession&) = default;
};
struct Prepare {
  std::string topic;
  friend bool operator==(const Prepare&, const Prepare&) = default;
};
struct AddParticipant {
  std::string submitted_at;
  std::string display_name;
  contracts::Uuid intent_id;
  friend bool operator==(const AddParticipant&, const AddParticipant&) = default;
};
struct PrepareSession {
  std::string submitted_at;
  std::string title;
  std::vector<contracts::Uuid> participants;
  std::string scheduled_start;
  std::string scheduled_end;
  contracts::Uuid intent_id;
  std::optional<contracts::Uuid> project_id;
  friend bool operator==(const PrepareSession&, const PrepareSession&) = default;
};
struct AttestConsent {
  std::string submitted_at;
  contracts::Uuid intent_id;
  contracts::Uuid session;
  contracts::Uuid participant;
  cm::MeetingConsentScope scope = cm::MeetingConsentScope::AudioCapture;
  cm::MeetingConsentDecision decision = cm::MeetingConsentDecision::Granted;
  std::uint64_t expected_sequence = 1;
  friend bool operator==(const AttestConsent&, const AttestConsent&) = default;
};
struct Decide {
  contracts::ConfirmationIntent decision;
  friend bool operator==(const Decide&, const Decide&) = default;
};
struct ListJournals {
  friend bool operator==(const ListJournals&, const ListJournals&) = default;
};
struct ManageJournal {
  bool discard = false;
  bool confirmed = false;
  contracts::Uuid journal;
  friend bool operator==(const ManageJournal&, const ManageJournal&) = default;
};
struct FinishNotes {
  contracts::Uuid session;
  std::string title;
  friend bool operator==(const FinishNotes&, const FinishNotes&) = default;
};
struct CreateTasks {
  std::vector<node_host::CreateTaskRequest> drafts;
  friend bool operator==(const CreateTasks&, const CreateTasks&) = default;
};
}  // namespace meeting_request

struct MeetingRequest {
  KOVA_COMPILED_VARIANT(Kind, meeting_request::ListSessions, meeting_request::OpenSession,
                        meeting_request::Prepare, meeting_request::AddParticipant,
                        meeting_request::PrepareSession, meeting_request::AttestConsent,
                        meeting_request::Decide, meeting_request::ListJournals,
                        meeting_request::ManageJournal, meeting_request::FinishNotes,
                        meeting_request::CreateTasks);
  Kind v;
  friend bool operator==(const MeetingRequest&, const MeetingRequest&) = default;
};

namespace meeting_reply {
namespace cm = contracts::communications_meetings;
using meeting_requests::HostFailure;

struct Sessions {
  std::expected<std::vector<cm::MeetingSessionProjection>, HostFailure> sessions;
  friend bool operator==(const Sessions&, const Sessions&) = default;
};
struct Detail {
  cm::MeetingSessionProjection session;
  std::vector<cm::PersonRecordProjection> participants;
  std::vector<cm::MeetingConsentProjection> consents;
  friend bool operator==(const Detail&, const Detail&) = default;
};
struct SessionDetail {
  std::expected<Detail, HostFailure> detail;
  friend bool operator==(const SessionDetail&, const SessionDetail&) = default;
};
struct Preparation {
  std::expected<MeetingMaterial, node_host::host_effects::Refusal> brief;
  friend bool operator==(const Preparation&, const Preparation&) = default;
};
struct Operation {
  std::expected<contracts::OperationStatusProjection, HostFailure> status;
  friend bool operator==(const Operation&, const Operation&) = default;
};
// One outcome per draft: where its operation stands, or the failure of its
// creation or of the read of its status.
struct TaskOutcomes {
  std::expected<
      std::vector<std::expected<contracts::OperationStatusProjection, node_host::JobError>>,
      HostFailure>
      outcomes;
  friend bool operator==(const TaskOutcomes&, const TaskOutcomes&) = default;
};
// The saved person an added participant's name names: refused when no one
// or more than one person has that name.
// The saved people the typed name names: none, one, or several to choose
// from.
struct Participant {
  std::expected<std::vector<cm::PersonRecordProjection>, HostFailure> people;
  friend bool operator==(const Participant&, const Participant&) = default;
};
struct Journals {
  std::expected<std::vector<voice::host::meeting_journal::JournalEntry>, HostFailure> journals;
  friend bool operator==(const Journals&, const Journals&) = default;
};
}  // namespace meeting_reply

struct MeetingReply {
  KOVA_COMPILED_VARIANT(Kind, meeting_reply::Sessions, meeting_reply::SessionDetail,
                        meeting_reply::Preparation, meeting_reply::Operation,
                        meeting_reply::TaskOutcomes, meeting_reply::Journals,
                        meeting_reply::Participant);
  Kind v;
  friend bool operator==(const MeetingReply&, const MeetingReply&) = default;
};

}  // namespace kova::place_meetings
