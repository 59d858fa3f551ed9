// The meeting screens' work on the scene-host worker: one request in, one
// reply out, every failure answered as a value.
//
//   MeetingReply reply = handle_meeting_request(services, MeetingRequest{request::ListJournals{}});
//
// New records take derived identifiers, never drawn ones: uuid5(intent id,
// "person" | "consent-attestation" | "meeting-session" |
// "communication-draft"), and the operation and plan uuid5(intent id,
// "operation" | "plan"); submitting one intent twice names the same record
// and the same operation.
//
// A journal is recovered or discarded only while no capture holds the
// audio devices: the request takes the audio lease first and answers busy
// when it is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kova/contracts/communications_meetings.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/meeting_material.h"
#include "kova/node_host/meeting_notes.h"
#include "kova/store/sqlite_store.h"
#include "kova/voice/meeting_journal.h"

namespace kova::node_host {

namespace meeting_requests {

// The reason a request was not carried out: 0 refused (the request itself
// is not acceptable), 1 busy, 2 unavailable (storage or data folder),
// 4 failed (the engine could not carry the operation out).
enum class HostFailure : std::uint8_t { Refused = 0, Busy = 1, Unavailable = 2, Failed = 4 };

// The audio devices' one exclusive lease, as the meeting requests take it.
class AudioLeaseGate {
 public:
  virtual ~AudioLeaseGate() = default;
  // Takes the lease without waiting; false while another holds it.
  [[nodiscard]] virtual bool try_acquire() = 0;
  virtual void release() = 0;
};

}  // namespace meeting_requests

namespace meeting_request {
namespace cm = contracts::communications_meetings;

struct ListSessions {};
struct OpenSession {
  contracts::Uuid session;
};
struct Prepare {
  std::string topic;
};
struct AddParticipant {
  std::string submitted_at;
  std::string display_name;
  contracts::Uuid intent_id;
};
struct PrepareSession {
  std::string submitted_at;
  std::string title;
  std::vector<contracts::Uuid> participants;
  std::string scheduled_start;
  std::string scheduled_end;
  contracts::Uuid intent_id;
  std::optional<contracts::Uuid> project_id;
};
struct AttestConsent {
  std::string submitted_at;
  contracts::Uuid intent_id;
  contracts::Uuid session;
  contracts::Uuid participant;
  cm::MeetingConsentScope scope = cm::MeetingConsentScope::AudioCapture;
  cm::MeetingConsentDecision decision = cm::MeetingConsentDecision::Granted;
  std::uint64_t expected_sequence = 1;
};
struct Decide {
  contracts::ConfirmationIntent decision;
};
struct ListJournals {};
struct ManageJournal {
  bool discard = false;
  bool confirmed = false;
  contracts::Uuid journal;
};
struct StartCapture {
  contracts::Uuid session;
  std::shared_ptr<std::atomic<bool>> stop;
};
struct FinishNotes {
  contracts::Uuid session;
  std::string title;
};
struct CreateTasks {
  std::vector<CreateTaskRequest> drafts;
};
}  // namespace meeting_request

struct MeetingRequest {
  std::variant<meeting_request::ListSessions, meeting_request::OpenSession,
               meeting_request::Prepare, meeting_request::AddParticipant,
               meeting_request::PrepareSession, meeting_request::AttestConsent,
               meeting_request::Decide, meeting_request::ListJournals,
               meeting_request::ManageJournal, meeting_request::StartCapture,
               meeting_request::FinishNotes, meeting_request::CreateTasks>
      v;
};

namespace meeting_reply {
namespace cm = contracts::communications_meetings;
using meeting_requests::HostFailure;

struct Sessions {
  std::expected<std::vector<cm::MeetingSessionProjection>, HostFailure> sessions;
};
struct Detail {
  cm::MeetingSessionProjection session;
  std::vector<cm::PersonRecordProjection> participants;
  std::vector<cm::MeetingConsentProjection> consents;
};
struct SessionDetail {
  std::expected<Detail, HostFailure> detail;
};
struct Preparation {
  std::expected<MeetingMaterial, host_effects::Refusal> brief;
};
struct Operation {
  std::expected<contracts::OperationStatusProjection, HostFailure> status;
};
// One outcome per draft: where its operation stands (none when the journal
// does not hold it), or the job's failure.
struct TaskOutcomes {
  std::expected<
      std::vector<std::expected<std::optional<contracts::OperationStatusProjection>, JobError>>,
      HostFailure>
      outcomes;
};
struct Capture {
  HostFailure failure = HostFailure::Unavailable;
};
struct Journals {
  std::expected<std::vector<voice::meeting_journal::JournalEntry>, HostFailure> journals;
};
}  // namespace meeting_reply

struct MeetingReply {
  std::variant<meeting_reply::Sessions, meeting_reply::SessionDetail, meeting_reply::Preparation,
               meeting_reply::Operation, meeting_reply::TaskOutcomes, meeting_reply::Capture,
               meeting_reply::Journals>
      v;
};

// What the requests run on: the store, the data folder (none when it cannot
// be found), the audio lease and the model's meeting notes.
struct MeetingServices {
  store::SqliteStore store;
  std::optional<std::filesystem::path> data_dir;
  meeting_requests::AudioLeaseGate* lease = nullptr;
  capture_archive::NotesModel notes;
};

[[nodiscard]] MeetingReply handle_meeting_request(MeetingServices& services,
                                                  const MeetingRequest& request);

namespace communications_meetings {

// The operation's status after dispatching `intent` (planned at the
// canonical `submitted_at`) with the record it creates named `record_id`,
// of kind `record_kind` (the intent's kind: 2 person, 3 draft, 4 meeting
// session, 5 consent); a host failure by the engine's failure table.
[[nodiscard]] std::expected<contracts::OperationStatusProjection, meeting_requests::HostFailure>
dispatch_meeting_intent(MeetingServices& services, const contracts::Uuid& intent_id,
                        std::string_view submitted_at,
                        const contracts::communications_meetings::Intent& intent,
                        std::uint8_t record_kind, const contracts::Uuid& record_id);

[[nodiscard]] std::expected<contracts::OperationStatusProjection, meeting_requests::HostFailure>
create_person_record(MeetingServices& services, const meeting_request::AddParticipant& form);
[[nodiscard]] std::expected<contracts::OperationStatusProjection, meeting_requests::HostFailure>
prepare_meeting_session(MeetingServices& services, const meeting_request::PrepareSession& form);
[[nodiscard]] std::expected<contracts::OperationStatusProjection, meeting_requests::HostFailure>
attest_meeting_consent(MeetingServices& services, const meeting_request::AttestConsent& form);

}  // namespace communications_meetings

}  // namespace kova::node_host
