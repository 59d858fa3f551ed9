// The steps behind the buttons of the permission, setup and settings
// screens; the node carries each out (its setup step handler).
#pragma once

#include <cstdint>
#include <string>

namespace kova::session {

enum class SetupStep : std::uint8_t {
  Settings,                     // the settings overview
  Profile,                      // the profile screen
  Voice,                        // the voice choice
  Permissions,                  // a fresh snapshot and the permissions screen
  Brain,                        // the brain settings
  AskMicrophone,                // ask for microphone access
  OpenMicrophoneSettings,       // the system's microphone settings
  AskCalendar,                  // ask for calendar access (the app asks)
  OpenCalendarSettings,         // the system's calendar settings
  OpenScreenRecordingSettings,  // the screen-recording pane
  OpenAccessibilitySettings,    // the accessibility pane
  AskNotifications,             // ask for notifications (the app asks)
  OpenNotificationSettings,     // the system's notification settings
  Continue,                     // end the first run (else: the settings overview)
  CheckMicrophone,              // start a microphone check
  TestNotification,             // post the test notification
  DownloadModel,                // download the model of the step's kind
  DownloadAll,                  // download every model still missing
  ModelCheck,                   // a spoken check of the model
  Update,                       // the update screen
  UpdateCheck,                  // ask the updater to check
  UpdateDownload,               // ask the updater to download
  MailAccess,                   // the mail screen with its access line
  SetupMenu,                    // the guided setup menu
  RelayCredential,              // the form of the relay's access credential
  SaveRelayCredential,          // store the credential typed into that form
};

// The brain settings form's steps: choose the cloud or the local model,
// allow or forbid cloud dialogue or cloud commands, save the form.
enum class BrainStep : std::uint8_t { ChooseCloud, ChooseLocal, Dialogue, Commands, Save };

namespace action {

// One setup step; `model` names the model kind of DownloadModel.
struct Setup {
  SetupStep step = SetupStep::Settings;
  std::string model{};
  friend bool operator==(const Setup&, const Setup&) = default;
};

// A step of the brain settings form (brain_form.h).
struct Brain {
  BrainStep step = BrainStep::Save;
  bool value = false;  // the new value of an option
  friend bool operator==(const Brain&, const Brain&) = default;
};

// Choose how the assistant speaks: the cloud voice with `persona`, or only
// the local voice (the persona kept).
struct ChooseVoice {
  bool cloud = false;
  std::uint8_t persona = 0;  // the order of wire::Persona
  friend bool operator==(const ChooseVoice&, const ChooseVoice&) = default;
};

}  // namespace action

}  // namespace kova::session
