// The meetings as a place of the node: the last meetings and the journals,
// read by "kova-scene-host", the meeting state the meeting screens keep,
// and the tasks a saved note proposes, reviewed with the note taken as the
// meeting's record.
//
//   register_place(place_meetings::module());   // once, by the composition root
//
// It answers the palette's "Провести встречу" and the meeting screens'
// buttons; a note's "Проверить задачи" reaches it as a step of its own that
// carries the desk's session::desk_action::CheckNoteTasks, and the meeting
// screens' "Подготовиться" as its step PrepareMaterial, and the last
// meetings' "Черновики" as its step SavedDrafts.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/knowledge_memory.h"
#include "kova/node_host/place.h"
#include "kova/place_meetings/meeting_capture.h"
#include "kova/place_meetings/meeting_notes.h"
#include "kova/place_meetings/meeting_outcome.h"
#include "kova/session/desk_actions.h"

namespace kova::place_meetings {

// The place's name, which its steps carry.
inline constexpr std::string_view kPlaceName = "meetings";

// The meeting screens' "Подготовиться": a step of the place's own.
struct PrepareMaterial {
  friend bool operator==(const PrepareMaterial&, const PrepareMaterial&) = default;
};
// The last meetings' "Черновики": the saved drafts, a step of the place's
// own.
struct SavedDrafts {
  friend bool operator==(const SavedDrafts&, const SavedDrafts&) = default;
};

class MeetingsPlace final : public node_host::Place {
 public:
  explicit MeetingsPlace(node_host::PlaceContext& node) : node_(node) {
    meeting_.recording_supported = true;
  }

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  node_host::Answer open(const session::PaletteEntry& entry) override;
  // The meeting screens' fields ("meeting.title", "meeting.person",
  // "meeting.note"), kept while they may be edited.
  std::optional<node_host::Answer> fill_first(std::string_view field,
                                              const std::string& value) override;
  [[nodiscard]] std::optional<node_host::FillRank> open_form() const noexcept override;
  // A recording's end: the meeting screen says how it ended.
  void poll() override;
  // "stop" while a recording runs ends the recording, and only that.
  bool stop() override;
  // While a recording runs its end is looked for at the daemon's pace.
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> next_poll_due()
      const override {
    if (capture_) return std::chrono::steady_clock::time_point::min();
    return std::nullopt;
  }

  // What recordings listen through (the listening contour of the process
  // unless a test gives its own).
  void listen_with(std::function<std::unique_ptr<meeting_capture::MeetingListening>()> listening) {
    listening_ = std::move(listening);
  }

  // What the minutes are summarised by (the brain lane's meeting notes
  // unless a test gives its own).
  void summarise_with(capture_archive::NotesModel notes) { notes_ = std::move(notes); }

  // How recordings are started (the capture thread of this process unless a
  // test gives its own).
  using StartCapture =
      std::function<std::expected<meeting_capture::CaptureHandle, meeting_capture::StartFailure>(
          meeting_capture::CaptureRequest)>;
  void record_with(StartCapture start) { start_capture_ = std::move(start); }

  // A recording under way keeps the working line on.
  [[nodiscard]] bool working() const noexcept override { return capture_ != nullptr; }

  // A finished meeting job: the meeting state moves on and its screen is
  // presented (meeting_outcome).
  void show_meeting_outcome(MeetingJobResult result);
  // A meeting screen's action: the meetings and the journals are read by
  // the scene host (a meeting job); the record's proposed tasks are chosen,
  // created or skipped here; the other steps come with their screens.
  [[nodiscard]] node_host::Answer handle_meeting_action(const meetings::MeetingAction& action);
  // The last meetings, read by the scene host ("Последние встречи").
  [[nodiscard]] node_host::Answer list_meetings();
  // What the notes and memories hold on the topic of the meeting (of the
  // one being written, before it is created), read by the scene host; a
  // blank topic is said on the meeting screen, "busy" while a meeting job
  // is out.
  [[nodiscard]] node_host::Answer prepare_material();
  // The saved drafts, read by the scene host ("busy" while a meeting job is
  // out) and listed as the drafts screen lists them.
  [[nodiscard]] node_host::Answer list_saved_drafts();
  // The tasks that `note` proposes, with the note taken as the meeting's
  // saved record: every task chosen at first, the way back to the note.
  // "stale" when the note proposes none.
  [[nodiscard]] node_host::Answer check_note_tasks(
      const contracts::knowledge_memory::NoteProjection& note);

  // The meeting screen's state.
  [[nodiscard]] const MeetingState& meeting() const noexcept { return meeting_; }

 private:
  // Hands `request` to "kova-scene-host"; its reply becomes the meeting
  // screen. The loading screen says `queued` meanwhile.
  node_host::Answer start_meeting_job(MeetingRequest request,
                                      std::string_view queued = kMeetingQueuedLine);
  // The loading screen of a meeting job just queued; the job is out.
  void show_queued(std::string_view line = kMeetingQueuedLine);
  // The record's proposed tasks with their choice.
  [[nodiscard]] std::vector<meetings::ProposedTask> proposed_tasks() const;
  // The tasks to choose from; the question before creating the chosen ones
  // ("stale" when none is chosen); their creation, asked of the scene host
  // once ("stale" without a saved record or when a title is refused).
  node_host::Answer show_tasks();
  node_host::Answer ask_create_tasks();
  node_host::Answer confirm_tasks();
  // The recording: started by the scene host once every consent is
  // granted, stopped through its flag, given the typed note without
  // waiting.
  node_host::Answer start_recording();
  // The meeting being written: a participant looked up by the typed name
  // ("stale" for a blank or over-long name, "busy" at 100), the question
  // before creating it (a missing topic or participant is said on the
  // editor), and its preparation for one hour from the question.
  node_host::Answer add_participant();
  node_host::Answer create_meeting();
  node_host::Answer confirm_meeting();
  // The consents: the screen of every participant's three, the question
  // before a change ("stale" for someone not in the meeting), and the
  // attestation, asked of the scene host ("stale" without a prepared
  // meeting); a revocation stops a running recording first.
  node_host::Answer ask_consent(const meetings::MeetingAction::SetConsent& change);
  node_host::Answer record_consent(const meetings::MeetingAction::RecordConsent& change);
  node_host::Answer stop_recording();
  node_host::Answer add_note();
  // A meeting of the list, read by the scene host ("busy" while recording).
  node_host::Answer open_session(const contracts::MeetingSessionId& session);
  // The minutes of the last journal shown, else of the prepared meeting,
  // titled by the meeting ("Встреча" without a title); "stale" while
  // recording or without either.
  node_host::Answer save_minutes();
  // One journal and what may be done with it; saving its available part or
  // deleting it is asked first, and the same action again from that
  // question carries it out.
  node_host::Answer show_journal(const meetings::Journal& journal);
  node_host::Answer ask_manage_journal(const std::string& name, bool discard);
  node_host::Answer manage_journal(const std::string& name, bool discard);
  // The record's editor: the notes' editor on a copy of the stored note (a
  // new note from the record when it is not stored).
  node_host::Answer edit_record(const session::action::EditMeetingRecord& edit);

  node_host::PlaceContext& node_;
  MeetingState meeting_;
  std::function<std::unique_ptr<meeting_capture::MeetingListening>()> listening_ =
      meeting_capture::contour_listening;
  StartCapture start_capture_ = meeting_capture::start_meeting_capture;
  // The running recording; dropping it stops the recording and waits for
  // its thread.
  std::shared_ptr<meeting_capture::CaptureHandle> capture_;
  // When the meeting being written was asked to be created.
  std::optional<contracts::Timestamp> creation_start_;
  // The minutes' summariser a test gave; none: the brain lane's.
  capture_archive::NotesModel notes_;
  // The journal whose saving (false) or deletion (true) was just asked.
  std::optional<std::pair<std::string, bool>> journal_question_;
};

// The place's module value.
[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_meetings
