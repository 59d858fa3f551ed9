// SessionAction: the node's own value behind an offered button. The app only
// ever sees the offer id (Offers); when it sends "act" with that id, the node
// takes the action back out of the table and carries it out.
//
//   SessionAction home = action::Home{.place = wire::Place::Talk};
//   SessionAction allow = action::MicrophoneSetup{.step = MicrophoneStep::AskAccess};
//
// Only the kinds the node offers today are here; each screen that offers
// buttons adds its own kinds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/work.h"
#include "kova/meetings/meeting_action.h"
#include "kova/session/code_actions.h"
#include "kova/session/desk_actions.h"
#include "kova/session/media_action.h"
#include "kova/session/profile_actions.h"
#include "kova/session/project_actions.h"
#include "kova/session/routine_actions.h"
#include "kova/session/setup_step.h"
#include "kova/session/task_forms.h"
#include "kova/wire/request.h"

namespace kova::session {

// The two setup steps a "listen" without microphone access offers.
enum class MicrophoneStep : std::uint8_t {
  OpenSettings,  // "Открыть настройки": the system's microphone settings
  AskAccess,     // "Разрешить": ask the system for microphone access
};

namespace action {

// Show the home screen of a place ("talk", "day" or "mail").
struct Home {
  wire::Place place = wire::Place::Talk;
  friend bool operator==(const Home&, const Home&) = default;
};

// Run one microphone setup step.
struct MicrophoneSetup {
  MicrophoneStep step = MicrophoneStep::AskAccess;
  friend bool operator==(const MicrophoneSetup&, const MicrophoneSetup&) = default;
};

// Open a task of the day screen in the task editor; `edit` identifies this
// edit (drawn fresh for every offer).
struct OpenTask {
  contracts::day::TaskProjection task;
  contracts::Uuid edit;
  friend bool operator==(const OpenTask&, const OpenTask&) = default;
};

// Mark a task of the day screen done, or open again when it is done.
struct ToggleTask {
  contracts::day::TaskProjection task;
  friend bool operator==(const ToggleTask&, const ToggleTask&) = default;
};

// Open the calendar screen.
struct OpenCalendar {
  friend bool operator==(const OpenCalendar&, const OpenCalendar&) = default;
};

// Open the task editor on a draft (back from the review, or after a failed
// save).
struct EditTask {
  TaskEditorDraft draft;
  friend bool operator==(const EditTask&, const EditTask&) = default;
};

// Review the node's task editor draft before saving it.
struct ReviewTask {
  friend bool operator==(const ReviewTask&, const ReviewTask&) = default;
};

// Save a reviewed task edit; the draft goes back to the editor when the
// save fails.
struct SaveTask {
  TaskSave save;
  TaskEditorDraft draft;
  friend bool operator==(const SaveTask&, const SaveTask&) = default;
};

// Create a task (the start screen's "Повторить" offers the creation again).
struct CreateTask {
  TaskCreation creation;
  friend bool operator==(const CreateTask&, const CreateTask&) = default;
};

// Create a task from a title text.
struct CreateTaskFromText {
  std::string text;
  friend bool operator==(const CreateTaskFromText&, const CreateTaskFromText&) = default;
};

// Delete a task (also the undo of a creation); `request` is drawn when the
// action is offered.
struct DeleteTask {
  TaskRef task;
  contracts::Uuid request;
  friend bool operator==(const DeleteTask&, const DeleteTask&) = default;
};

// An action of the meeting screens.
struct Meeting {
  meetings::MeetingAction action;
  friend bool operator==(const Meeting&, const Meeting&) = default;
};

// Edit a saved meeting record in the form named `edit` (drawn fresh for
// every offer).
struct EditMeetingRecord {
  std::string title;
  std::string text;
  contracts::Uuid edit;
  friend bool operator==(const EditMeetingRecord&, const EditMeetingRecord&) = default;
};

}  // namespace action

// The pending work change a decision answers: its confirmation and operation.
struct WorkConfirmation {
  contracts::ConfirmationId confirmation_id;
  contracts::OperationId operation_id;
  friend bool operator==(const WorkConfirmation&, const WorkConfirmation&) = default;
};

// What the work screens offer; the work screen handler carries them out.
namespace work_action {

// Read the works again.
struct ListWorks {
  friend bool operator==(const ListWorks&, const ListWorks&) = default;
};
// Show one work.
struct OpenWork {
  contracts::work::Work work;
  friend bool operator==(const OpenWork&, const OpenWork&) = default;
};
// Start a new draft and show the goal form.
struct NewWork {
  friend bool operator==(const NewWork&, const NewWork&) = default;
};
// Start the work of the session's draft.
struct StartWork {
  friend bool operator==(const StartWork&, const StartWork&) = default;
};
// Answer the confirmation of a pending change.
struct DecideWorkChange {
  bool confirm = false;
  WorkConfirmation confirmation;
  friend bool operator==(const DecideWorkChange&, const DecideWorkChange&) = default;
};

// Pause or resume the work on screen, under the intent drawn for the screen.
struct ChangeWorkState {
  contracts::WorkId work_id;
  contracts::Uuid intent_id;
  bool pause = false;
  friend bool operator==(const ChangeWorkState&, const ChangeWorkState&) = default;
};

}  // namespace work_action

KOVA_COMPILED_VARIANT(WorkAction, work_action::ListWorks, work_action::OpenWork,
                      work_action::NewWork, work_action::StartWork, work_action::DecideWorkChange,
                      work_action::ChangeWorkState);

namespace action {

// An action of the work screens.
struct Work {
  WorkAction work;
  friend bool operator==(const Work&, const Work&) = default;
};
// The file move draft's "Проверить": check the typed paths and the file.
struct CheckFileMove {
  friend bool operator==(const CheckFileMove&, const CheckFileMove&) = default;
};
// Pick the file to move, or the folder to move it into, with the system's
// path picker.
struct PickMoveSource {
  friend bool operator==(const PickMoveSource&, const PickMoveSource&) = default;
};
struct PickMoveDestination {
  friend bool operator==(const PickMoveDestination&, const PickMoveDestination&) = default;
};
// Confirm or cancel the move awaiting the user's decision.
struct DecideFileMove {
  bool confirm = false;
  contracts::Uuid confirmation_id;
  contracts::Uuid operation_id;
  friend bool operator==(const DecideFileMove&, const DecideFileMove&) = default;
};
// Look at how the last submitted move ended.
struct CheckRecordedMove {
  friend bool operator==(const CheckRecordedMove&, const CheckRecordedMove&) = default;
};
// A step of the image and video screens.
struct Media {
  media_action::MediaAction action;
  friend bool operator==(const Media&, const Media&) = default;
};
// One of the project screens' actions (project_actions.h).
struct Project {
  ProjectAction action;
  friend bool operator==(const Project&, const Project&) = default;
};
// One of the routines screens' actions (routine_actions.h).
struct Routine {
  RoutineAction action;
  friend bool operator==(const Routine&, const Routine&) = default;
};
// An action of the games coach screens (games_screens.h): a sub-action and
// its argument.
struct Games {
  std::uint8_t sub_action = 0;
  std::uint8_t argument = 0;
  friend bool operator==(const Games&, const Games&) = default;
};

}  // namespace action

// What the devices screens offer: the devices screen, the pairing form and
// the revoke confirmation. The node turns them into device membership
// commands or into the next of these screens.
namespace device_action {

// Show the revoke confirmation of a paired device.
struct OpenRevoke {
  std::string device;  // the full identifier
  friend bool operator==(const OpenRevoke&, const OpenRevoke&) = default;
};
// "Показать код": ask for this device's pairing code.
struct ShowCode {
  friend bool operator==(const ShowCode&, const ShowCode&) = default;
};
// "Ключ сохранён": the recovery key is kept elsewhere, forget it here.
struct KeySaved {
  friend bool operator==(const KeySaved&, const KeySaved&) = default;
};
// "Добавить устройство": show the pairing form.
struct AddDevice {
  friend bool operator==(const AddDevice&, const AddDevice&) = default;
};
// Choose a kind of record to share, or leave it out again.
struct ToggleScope {
  wire::EntityKind scope = wire::EntityKind::Task;
  friend bool operator==(const ToggleScope&, const ToggleScope&) = default;
};
// "Связать": pair with the typed code for the chosen kinds.
struct Link {
  friend bool operator==(const Link&, const Link&) = default;
};
// "Отменить" on the form or the confirmation: ask for a fresh state.
struct Cancel {
  friend bool operator==(const Cancel&, const Cancel&) = default;
};
// "Отозвать": revoke a paired device.
struct Revoke {
  std::string device;
  friend bool operator==(const Revoke&, const Revoke&) = default;
};

}  // namespace device_action

KOVA_COMPILED_VARIANT(DeviceAction, device_action::OpenRevoke, device_action::ShowCode,
                      device_action::KeySaved, device_action::AddDevice, device_action::ToggleScope,
                      device_action::Link, device_action::Cancel, device_action::Revoke);

namespace action {

// An action of the devices screens.
struct Device {
  DeviceAction action;
  friend bool operator==(const Device&, const Device&) = default;
};
// The user's decision on one action on an observed source: run it or not.
struct DecideSourceAction {
  std::array<std::uint8_t, 32> key{};
  bool run = false;
  friend bool operator==(const DecideSourceAction&, const DecideSourceAction&) = default;
};

// An action of the desk and communication screens.
struct Desk {
  DeskAction action;
  friend bool operator==(const Desk&, const Desk&) = default;
};
// An action of the code screens.
struct Code {
  CodeAction action;
  friend bool operator==(const Code&, const Code&) = default;
};

// A step of a place that brings its own actions: the place's name and its
// own value, kept behind this one alternative so that a new place adds no
// kind here. Two steps are equal when they name the same place and hold
// equal values of one type. The value is shared between copies and never
// changed.
//
//   SessionAction next = PlaceStep::of("toy", ToyStep{.count = 2});
//   if (const auto* step = std::get<PlaceStep>(next).get<ToyStep>()) ...
class PlaceStep {
 public:
  PlaceStep() = default;

  // `place` names the place for the step's life (a literal or another
  // text of static storage).
  template <class T>
  [[nodiscard]] static PlaceStep of(std::string_view place, T value) {
    PlaceStep step;
    step.place_ = place;
    step.value_ = std::make_shared<const Of<T>>(std::move(value));
    return step;
  }

  [[nodiscard]] std::string_view place() const noexcept { return place_; }
  // The value when it is a `T`; null otherwise.
  template <class T>
  [[nodiscard]] const T* get() const noexcept {
    const auto* held = dynamic_cast<const Of<T>*>(value_.get());
    return held != nullptr ? &held->value : nullptr;
  }

  friend bool operator==(const PlaceStep& a, const PlaceStep& b) noexcept {
    if (a.place_ != b.place_) return false;
    if (a.value_ == b.value_) return true;
    return a.value_ != nullptr && b.value_ != nullptr && a.value_->equals(*b.value_);
  }

 private:
  struct Held {
    virtual ~Held() = default;
    [[nodiscard]] virtual bool equals(const Held& other) const noexcept = 0;
  };
  template <class T>
  struct Of final : Held {
    explicit Of(T v) : value(std::move(v)) {}
    [[nodiscard]] bool equals(const Held& other) const noexcept override {
      const auto* same = dynamic_cast<const Of*>(&other);
      return same != nullptr && same->value == value;
    }
    T value;
  };

  std::string_view place_;
  std::shared_ptr<const Held> value_;
};

}  // namespace action

KOVA_COMPILED_VARIANT(SessionAction, action::Home, action::MicrophoneSetup, action::OpenTask,
                      action::ToggleTask, action::OpenCalendar, action::EditTask,
                      action::ReviewTask, action::SaveTask, action::CreateTask,
                      action::CreateTaskFromText, action::DeleteTask, action::Work, action::Meeting,
                      action::EditMeetingRecord, action::CheckFileMove, action::PickMoveSource,
                      action::PickMoveDestination, action::DecideFileMove,
                      action::CheckRecordedMove, action::Media, action::Project, action::Games,
                      action::Device, action::Setup, action::ShowProfile, action::SaveProfile,
                      action::EditProfileName, action::SaveProfileName, action::ChooseVoice,
                      action::Brain, action::Routine, action::Desk, action::DecideSourceAction,
                      action::Code, action::PlaceStep);

}  // namespace kova::session
