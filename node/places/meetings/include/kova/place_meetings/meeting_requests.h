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

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "kova/contracts/communications_meetings.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/mail_storage/drafts.h"
#include "kova/node_host/place.h"
#include "kova/node_voice/audio_lease.h"
#include "kova/place_meetings/meeting_forms.h"
#include "kova/place_meetings/meeting_notes.h"
#include "kova/store/sqlite_store.h"

namespace kova::place_meetings {

// What the requests run on: the store, the audio lease and the model's
// meeting notes. The journals are the data folder's: the journal listing
// and management and the notes find the folder themselves
// (meeting_journal::finished::read_journals, capture_archive::finish_notes).
struct MeetingServices {
  store::SqliteStore store;
  node_host::meeting_requests::AudioLeaseGate* lease = nullptr;
  capture_archive::NotesModel notes;
};

[[nodiscard]] MeetingReply handle_meeting_request(MeetingServices& services,
                                                  const MeetingRequest& request);

// The same on "kova-scene-host" for a place job: the job's store handle,
// the worker's audio lease and the brain lane's meeting notes.
[[nodiscard]] MeetingReply run_meeting_request(node_host::PlaceWork& work,
                                               const MeetingRequest& request);
// The same with `notes`, when given, making the minutes in place of the
// brain lane.
[[nodiscard]] MeetingReply run_meeting_request(node_host::PlaceWork& work,
                                               const MeetingRequest& request,
                                               const capture_archive::NotesModel& notes);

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
prepare_meeting_session(MeetingServices& services, const meeting_request::PrepareSession& form);
[[nodiscard]] std::expected<contracts::OperationStatusProjection, meeting_requests::HostFailure>
attest_meeting_consent(MeetingServices& services, const meeting_request::AttestConsent& form);

// The most saved drafts one listing gives.
inline constexpr std::uint64_t kSavedDraftsListed = 20;
// The newest saved communication drafts, at most kSavedDraftsListed;
// unavailable when the store cannot be read.
[[nodiscard]] std::expected<std::vector<mail_storage::CommunicationDraftSummary>,
                            meeting_requests::HostFailure>
list_saved_drafts(MeetingServices& services);

}  // namespace communications_meetings

}  // namespace kova::place_meetings
