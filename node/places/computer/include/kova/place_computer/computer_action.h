// What the computer screens offer: each button is a step of the computer
// place (session::action::PlaceStep with the place's name), with copies of
// what it needs.
//
//   session::SessionAction mute = computer_step(computer_steps::SetMute{.on = true});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/timestamp.h"
#include "kova/node_skills/computer_requests.h"
#include "kova/node_skills/native_command.h"
#include "kova/os/desktop/accessibility.h"
#include "kova/session/session_action.h"

namespace kova::place_computer {

inline constexpr std::string_view kPlaceName = node_skills::computer_request::kPlace;

namespace computer_steps {
// Read the machine's state and show the computer screen.
struct ReadComputer {
  friend bool operator==(const ReadComputer&, const ReadComputer&) = default;
};
// The amount forms, and their "Выставить".
struct EditVolume {
  friend bool operator==(const EditVolume&, const EditVolume&) = default;
};
struct SubmitVolume {
  friend bool operator==(const SubmitVolume&, const SubmitVolume&) = default;
};
struct EditBrightness {
  friend bool operator==(const EditBrightness&, const EditBrightness&) = default;
};
struct SubmitBrightness {
  friend bool operator==(const SubmitBrightness&, const SubmitBrightness&) = default;
};
// Mute (true) or unmute the sound.
struct SetMute {
  bool on = false;
  friend bool operator==(const SetMute&, const SetMute&) = default;
};
struct PressMediaKey {
  contracts::machine::MediaAction key = contracts::machine::MediaAction::PlayPause;
  friend bool operator==(const PressMediaKey&, const PressMediaKey&) = default;
};
// The keyboard layouts, and one chosen by its source.
struct ListLayouts {
  friend bool operator==(const ListLayouts&, const ListLayouts&) = default;
};
struct ChooseLayout {
  std::string source;
  friend bool operator==(const ChooseLayout&, const ChooseLayout&) = default;
};
// Ask before one setting changes, and change it.
struct ReviewSetting {
  contracts::machine::Setting setting;
  friend bool operator==(const ReviewSetting&, const ReviewSetting&) = default;
};
struct ApplySetting {
  contracts::machine::Setting setting;
  friend bool operator==(const ApplySetting&, const ApplySetting&) = default;
};
// Ask before the screen is locked or the computer put to sleep, and do it.
using ReviewSession = node_skills::computer_request::ReviewSession;
struct ControlSession {
  contracts::machine::SessionAction action = contracts::machine::SessionAction::Lock;
  friend bool operator==(const ControlSession&, const ControlSession&) = default;
};
// Where the last request stands, read from the journal: the request's
// intent, the operation it planned and its request kind, as the outcome
// that could not tell offered them.
struct CheckComputer {
  contracts::Uuid intent_id;
  contracts::OperationId operation;
  std::uint8_t kind = 0;
  friend bool operator==(const CheckComputer&, const CheckComputer&) = default;
};
// Answer an operation the engine holds for the user's consent.
struct DecideOperation {
  contracts::ConfirmationId confirmation;
  contracts::OperationId operation;
  bool confirm = false;
  // The line of the request's success, said when the operation then ends
  // well.
  std::string success{};
  // For an act on a window's element: the line said when the desktop
  // refused it before acting, which is then known not done. Without it a
  // failed execution may have acted, and its outcome is unknown.
  std::optional<std::string> refusal{};
  friend bool operator==(const DecideOperation&, const DecideOperation&) = default;
};
// The focus: its minutes, their review, its start with the do-not-disturb
// state before it, and its stop.
struct AskFocus {
  friend bool operator==(const AskFocus&, const AskFocus&) = default;
};
struct ReviewFocus {
  friend bool operator==(const ReviewFocus&, const ReviewFocus&) = default;
};
struct StartFocus {
  bool prior_on = false;
  std::uint16_t minutes = 0;
  friend bool operator==(const StartFocus&, const StartFocus&) = default;
};
struct StopFocus {
  friend bool operator==(const StopFocus&, const StopFocus&) = default;
};
// Carry out a device command recognised elsewhere (in what the user said).
using CarryOut = node_skills::computer_request::CarryOut;
// The windows on screen; the elements of one of them (as the readers name
// it); and one element listed at `listed_at`, pressed (or switched, chosen,
// ...) after the user's consent, its text set or inserted into when it is
// editable.
struct ListWindows {
  friend bool operator==(const ListWindows&, const ListWindows&) = default;
};
struct PickedWindow {
  std::string application;
  std::string element_id;
  std::uint64_t window_number = 0;
  std::int32_t process_id = 0;
  std::string title;
  friend bool operator==(const PickedWindow&, const PickedWindow&) = default;
};
struct ShowElements {
  PickedWindow window;
  friend bool operator==(const ShowElements&, const ShowElements&) = default;
};
struct ChooseElement {
  PickedWindow window;
  os::desktop::ElementEntry element;
  contracts::Timestamp listed_at;
  friend bool operator==(const ChooseElement&, const ChooseElement&) = default;
};
// The text typed for an editable element, typed into the window's field
// that has the keyboard.
struct SubmitElementText {
  friend bool operator==(const SubmitElementText&, const SubmitElementText&) = default;
};
// Drop the forms and read the machine again.
struct CancelComputer {
  friend bool operator==(const CancelComputer&, const CancelComputer&) = default;
};
}  // namespace computer_steps

KOVA_COMPILED_VARIANT(
    ComputerAction, computer_steps::ReadComputer, computer_steps::EditVolume,
    computer_steps::SubmitVolume, computer_steps::EditBrightness, computer_steps::SubmitBrightness,
    computer_steps::SetMute, computer_steps::PressMediaKey, computer_steps::ListLayouts,
    computer_steps::ChooseLayout, computer_steps::ReviewSetting, computer_steps::ApplySetting,
    computer_steps::ReviewSession, computer_steps::ControlSession, computer_steps::CheckComputer,
    computer_steps::DecideOperation, computer_steps::AskFocus, computer_steps::ReviewFocus,
    computer_steps::StartFocus, computer_steps::StopFocus, computer_steps::CarryOut,
    computer_steps::CancelComputer, computer_steps::ListWindows, computer_steps::ShowElements,
    computer_steps::ChooseElement, computer_steps::SubmitElementText);

[[nodiscard]] inline session::SessionAction computer_step(ComputerAction action) {
  return session::action::PlaceStep::of(kPlaceName, std::move(action));
}

}  // namespace kova::place_computer
