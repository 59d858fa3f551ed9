// The node's meeting state and how each finished meeting job moves it on:
// the next screen, built with the meeting domain's views, and the state the
// meeting screen keeps (meeting, participants, consents, saved record,
// proposed tasks, recording capture, stage, pending decision, the unsure
// flag).
//
//   MeetingState state;
//   kova::wire::NodeView view = meeting_outcome(state, offers, MeetingJobResult{...}, now);
//   kova::wire::NodeView record = meeting_record_view(offers, state.record.value());
//
// No meeting step is repeated here: an unknown end is said, a failure is
// said, and the meeting state stays as it was in both cases.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/contracts/communications_meetings.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/operation.h"
#include "kova/meetings/presentation.h"
#include "kova/place_meetings/meeting_forms.h"
#include "kova/place_meetings/meeting_material.h"
#include "kova/place_meetings/meeting_tasks.h"
#include "kova/wire/view.h"

namespace kova::place_meetings {

namespace cm = contracts::communications_meetings;

// The line of an outcome the node cannot tell.
inline constexpr std::string_view kMeetingUnsureLine =
    "Не знаю, завершилось ли действие. Сам не повторяю.";
// The editor's line when several saved people bear the typed name.
inline constexpr std::string_view kChooseParticipantLine =
    "С таким именем несколько человек: выберите участника.";

struct MeetingDetails {
  std::string title;
  std::string details;
  friend bool operator==(const MeetingDetails&, const MeetingDetails&) = default;
};

// A saved meeting record: its title and its text (the protocol).
struct MeetingRecord {
  std::string title;
  std::string text;
  friend bool operator==(const MeetingRecord&, const MeetingRecord&) = default;
};

// A recording being prepared: the journal it writes.
struct MeetingCapture {
  std::string journal;
  friend bool operator==(const MeetingCapture&, const MeetingCapture&) = default;
};

enum class MeetingStage : std::uint8_t { None = 0, Created = 1, PreparingRecording = 2 };

// The 32 bytes that name a pending confirmation: its confirmation id, then
// its operation id.
using MeetingDecisionReference = std::array<std::uint8_t, 32>;

struct MeetingState {
  std::optional<MeetingDetails> meeting;
  std::vector<cm::PersonRecordProjection> participants;
  std::vector<cm::MeetingConsentProjection> consents;
  std::optional<MeetingRecord> record;
  // The tasks the record proposes, and those the user chose to create.
  std::vector<std::string> task_titles;
  std::vector<std::string> selected_tasks;
  // The note that holds the record, when it is known: the tasks it proposes
  // are named after it.
  std::optional<SavedProtocol> protocol;
  // The stored note itself, which the record's editor starts from.
  std::optional<contracts::knowledge_memory::NoteProjection> protocol_note;
  // Whether each of task_titles is chosen, one flag per title.
  std::vector<bool> task_chosen;
  std::optional<MeetingCapture> capture;
  MeetingStage stage = MeetingStage::None;
  std::optional<MeetingDecisionReference> pending_decision;
  bool unsure = false;
  // Whether this build records meetings, and the note being written.
  bool recording_supported = false;
  std::string note;
  // The new meeting's topic and the participant's name being typed.
  std::string topic;
  std::string person;
  // The saved people the typed name matched, when more than one did: the
  // editor lists them for the user to choose.
  std::vector<cm::PersonRecordProjection> participant_choices;
  // A meeting job has been sent and its result has not come back.
  bool job_in_flight = false;
  // A recording runs.
  bool recording = false;
  // The prepared meeting session, once the store holds it.
  std::optional<contracts::Uuid> session;
  // The journal last shown, or the one the last recording wrote: the
  // minutes are made from it.
  std::optional<meetings::Journal> journal;
  // A recording has ended and its journal has not been shown since.
  bool journal_pending = false;
};

// Whether every participant holds a current grant for each of the three
// kinds of processing.
[[nodiscard]] bool meeting_recording_allowed(const MeetingState& state);

// A meeting field the app filled: the topic ("meeting.title") and the
// participant ("meeting.person") while the meeting is not created yet, the
// note ("meeting.note") while a recording runs; nothing while a meeting job
// is out. False when nothing was kept.
[[nodiscard]] bool meeting_draft_fill(MeetingState& state, std::string_view field,
                                      const std::string& value);

// Now in UTC, as the meeting screens write their times:
// "2026-03-01T09:00:00.250Z", always three fractional digits.
[[nodiscard]] std::string meeting_stamp_now();

namespace meeting_results {

struct RecentMeetings {
  std::optional<std::vector<cm::MeetingSessionProjection>> sessions;
};
struct MeetingCreated {
  MeetingDetails meeting;
  std::vector<cm::PersonRecordProjection> participants;
  std::vector<cm::MeetingConsentProjection> consents;
};
// A meeting of the list, read from the store: shown as a created one.
struct MeetingOpened {
  contracts::Uuid session;
  MeetingCreated meeting;
};
struct MeetingOperationStatus {
  bool not_dispatched = false;
  contracts::OperationStatusProjection status;
};
// One selected task's creation: not run, or the status of its operation.
struct TaskResult {
  bool not_run = false;
  std::optional<contracts::OperationStatusProjection> status;
};
struct MeetingTaskResults {
  std::optional<std::vector<TaskResult>> results;
};
struct RecordingCapture {
  std::optional<MeetingCapture> capture;
};
struct MeetingJournals {
  std::optional<std::vector<meetings::Journal>> journals;
};
// The saved people of an added participant's name: none when the lookup
// found no one, several when the user has to say which.
struct ParticipantFound {
  std::vector<cm::PersonRecordProjection> people;
};
// What the notes and memories hold on the meeting's topic, or why it was
// not read: {2, 0} a topic that cannot be looked up, {2, 2} a store that
// cannot be read.
struct Material {
  std::expected<MeetingMaterial, node_host::host_effects::Refusal> brief;
};
// The two jobs that carry no answer.
struct Cancelled {};
struct Unanswered {};

}  // namespace meeting_results

struct MeetingJobResult {
  std::variant<meeting_results::RecentMeetings, meeting_results::MeetingCreated,
               meeting_results::MeetingOpened, meeting_results::MeetingOperationStatus,
               meeting_results::MeetingTaskResults, meeting_results::RecordingCapture,
               meeting_results::MeetingJournals, meeting_results::ParticipantFound,
               meeting_results::Material, meeting_results::Cancelled, meeting_results::Unanswered>
      v;
};

// What the scene host's reply to a meeting request comes to on the meeting
// screens: the sessions, the journals, an operation's status, the task
// outcomes and the preparation material; a failure, and the replies whose
// screens this node does not show yet, are an answer it cannot tell.
[[nodiscard]] MeetingJobResult meeting_job_result(const MeetingReply& reply);

// The offers of the meeting screens: the meeting domain's actions, the
// edit of a record and the way back.
class MeetingScreenOffers : public meetings::MeetingOffers {
 public:
  // Edit `record` in a form named by `edit`.
  virtual types::ActionId edit_record(const MeetingRecord& record, const contracts::Uuid& edit) = 0;
  // Back to the previous place.
  virtual types::ActionId back() = 0;
  // The material the notes and memories hold on the meeting's topic.
  virtual types::ActionId prepare() = 0;
  // A new screen: the offers of the last one go.
  virtual void clear() = 0;
};

// The screen of one saved record: "Изменить", "Вернуться", and "Проверить
// задачи" when the record proposes a task.
[[nodiscard]] kova::wire::NodeView meeting_record_view(MeetingScreenOffers& offers,
                                                       const MeetingRecord& record);

// The meeting screen with `line`: the record when there is one, else the
// editor of a new meeting when there is no meeting, else the running
// meeting with its participants. The editor and the meeting offer
// "Подготовиться" as their last action, except while a recording runs.
// `person` among the participants, once.
void add_meeting_participant(MeetingState& state, cm::PersonRecordProjection person);

[[nodiscard]] kova::wire::NodeView meeting_with_line(const MeetingState& state,
                                                     MeetingScreenOffers& offers, std::string line);

// The line a queued meeting job shows until its result comes back.
inline constexpr std::string_view kMeetingQueuedLine = "Подготавливаю запись";
// The same while the preparation material is looked for.
inline constexpr std::string_view kMeetingMaterialQueuedLine = "Ищу, что известно по теме";

// The meeting's process screen while a meeting job is out: the meeting (or
// the topic being written) with its participants and the loading `line`;
// nothing on it starts a recording.
[[nodiscard]] kova::wire::NodeView meeting_queued_view(const MeetingState& state,
                                                       MeetingScreenOffers& offers,
                                                       std::string_view line = kMeetingQueuedLine);

// The screen after a finished meeting job, and the state it leaves; `now`
// (UTC) tells whether a confirmation can still be answered. The
// preparation material is a list named by the topic: one row per entry
// (its title, its excerpt, its label) and "Открыть встречу"; a refusal is
// said on the meeting screen, which it leaves as it was.
[[nodiscard]] kova::wire::NodeView meeting_outcome(MeetingState& state, MeetingScreenOffers& offers,
                                                   MeetingJobResult result,
                                                   contracts::Timestamp now);

}  // namespace kova::place_meetings
