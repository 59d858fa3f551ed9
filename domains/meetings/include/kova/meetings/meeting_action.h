// MeetingAction: what a meeting screen offers, the node's value behind
// each of the meeting screens' buttons.
//
//   MeetingAction open{MeetingAction::OpenSession{session_id}};
//   MeetingAction grant{MeetingAction::SetConsent{.grant = true, .scope = scope, .person_id = id}};
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/communications_meetings.h"

namespace kova::meetings {

namespace cm = contracts::communications_meetings;

// What a meeting screen offers.
struct MeetingAction {
  struct NewMeeting {
    friend bool operator==(const NewMeeting&, const NewMeeting&) = default;
  };
  struct OpenSession {
    contracts::MeetingSessionId session_id;
    friend bool operator==(const OpenSession&, const OpenSession&) = default;
  };
  struct OpenMeeting {
    friend bool operator==(const OpenMeeting&, const OpenMeeting&) = default;
  };
  struct AddParticipant {
    friend bool operator==(const AddParticipant&, const AddParticipant&) = default;
  };
  struct CreateMeeting {
    friend bool operator==(const CreateMeeting&, const CreateMeeting&) = default;
  };
  struct OpenJournals {
    friend bool operator==(const OpenJournals&, const OpenJournals&) = default;
  };
  struct CheckConsents {
    friend bool operator==(const CheckConsents&, const CheckConsents&) = default;
  };
  struct SetConsent {
    bool grant = true;
    cm::MeetingConsentScope scope = cm::MeetingConsentScope::AudioCapture;
    contracts::PersonId person_id;
    friend bool operator==(const SetConsent&, const SetConsent&) = default;
  };
  // The pending item's reference, as the caller gives it.
  struct Decide {
    bool keep = false;
    std::array<std::uint8_t, 32> reference{};
    friend bool operator==(const Decide&, const Decide&) = default;
  };
  struct StartRecording {
    friend bool operator==(const StartRecording&, const StartRecording&) = default;
  };
  struct StopRecording {
    friend bool operator==(const StopRecording&, const StopRecording&) = default;
  };
  struct AddNote {
    friend bool operator==(const AddNote&, const AddNote&) = default;
  };
  struct SaveProtocol {
    friend bool operator==(const SaveProtocol&, const SaveProtocol&) = default;
  };
  struct OpenJournal {
    std::string name;
    std::string state;
    bool interrupted = false;
    friend bool operator==(const OpenJournal&, const OpenJournal&) = default;
  };
  struct SaveAvailablePart {
    std::string name;
    friend bool operator==(const SaveAvailablePart&, const SaveAvailablePart&) = default;
  };
  struct DeleteRecording {
    std::string name;
    friend bool operator==(const DeleteRecording&, const DeleteRecording&) = default;
  };
  struct CheckTasks {
    friend bool operator==(const CheckTasks&, const CheckTasks&) = default;
  };
  struct ToggleTask {
    std::size_t index = 0;
    friend bool operator==(const ToggleTask&, const ToggleTask&) = default;
  };
  struct CreateTasks {
    friend bool operator==(const CreateTasks&, const CreateTasks&) = default;
  };
  struct SkipTasks {
    friend bool operator==(const SkipTasks&, const SkipTasks&) = default;
  };
  // The confirmed consent decision of one participant for one scope.
  struct RecordConsent {
    bool grant = true;
    cm::MeetingConsentScope scope = cm::MeetingConsentScope::AudioCapture;
    contracts::PersonId person_id;
    friend bool operator==(const RecordConsent&, const RecordConsent&) = default;
  };
  // The confirmed creation of the meeting being written.
  struct ConfirmMeeting {
    friend bool operator==(const ConfirmMeeting&, const ConfirmMeeting&) = default;
  };
  // The confirmation of the chosen tasks' creation.
  struct ConfirmTasks {
    friend bool operator==(const ConfirmTasks&, const ConfirmTasks&) = default;
  };
  // One of the saved people whose name the typed participant's matched.
  struct ChooseParticipant {
    contracts::PersonId person_id;
    friend bool operator==(const ChooseParticipant&, const ChooseParticipant&) = default;
  };

  // Its copies, moves, destruction and comparison are compiled once, in
  // meeting_action.cpp, rather than in every file that holds an action.
  KOVA_COMPILED_VARIANT(Kind, NewMeeting, OpenSession, OpenMeeting, AddParticipant, CreateMeeting,
                        OpenJournals, CheckConsents, SetConsent, Decide, StartRecording,
                        StopRecording, AddNote, SaveProtocol, OpenJournal, SaveAvailablePart,
                        DeleteRecording, CheckTasks, ToggleTask, CreateTasks, SkipTasks,
                        ConfirmTasks, RecordConsent, ConfirmMeeting, ChooseParticipant);
  Kind v;
  friend bool operator==(const MeetingAction&, const MeetingAction&) = default;
};

}  // namespace kova::meetings
