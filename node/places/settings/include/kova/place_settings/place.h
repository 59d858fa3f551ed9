// The settings as a place of the node: the settings overview "Настройки",
// the setup menu, the permissions screen of the first run and of the
// settings with its steps over the settings worker, the microphone check,
// the profile screen with its name editor, the voice choice, the brain
// settings form and the update screen.
//
//   register_place(place_settings::module());   // once, by the composition root
//
// It answers the setup steps, the brain form's, profile's and voice
// choice's buttons, the "voiceSettings" and "setVoice" requests and the
// palette's "Настройки" and "Профиль". Each poll it takes the settings
// worker's replies, the microphone check's state and the update state, in
// that order. Whether a first run is on is the node's: its opening decides
// it and a heard utterance ends it, as "Продолжить" does here.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/ids.h"
#include "kova/node_host/place.h"
#include "kova/node_host/scene_host.h"
#include "kova/place_settings/model_downloads.h"
#include "kova/session/brain_form.h"
#include "kova/session/permissions_screen.h"
#include "kova/session/profile_screen.h"
#include "kova/session/settings_overview.h"

namespace kova::place_settings {

// The place's name.
inline constexpr std::string_view kPlaceName = "settings";

// The answer to a brain settings read or save (brain_job.h).
struct BrainSettingsAnswer;

// The word on an update state after the version, in the overview's row and
// the status menu: "есть 0.3.0", "последняя", a failure with its reason;
// none for the states that say nothing beyond the version.
[[nodiscard]] std::optional<std::string> update_state_summary(const node_host::UpdateState& state);

class SettingsPlace final : public node_host::Place {
 public:
  // Reads the voice choice saved in the data folder.
  explicit SettingsPlace(node_host::PlaceContext& node);

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  node_host::Answer open(const session::PaletteEntry& entry) override;
  node_host::Answer request(const wire::Request& request) override;
  // The relay credential; the brain form and the profile name editor are
  // drafts (fill_draft).
  bool fill(std::string_view field, const std::string& value) override;
  [[nodiscard]] std::optional<node_host::FillRank> open_form() const noexcept override;
  bool fill_draft(std::string_view field, const std::string& value) override;
  // The brain form, the profile name editor and the relay form end.
  void close_editors() override;
  // The first run's permissions are read; their screen opens with the
  // settings worker's snapshot.
  void begin_first_run() override;
  // The opening's home screen, when it is one, is where a change of the
  // update state may show.
  // The talk home: the greeting, counted as the home at rest.
  node_host::Answer home(wire::Place place) override;
  // The settings worker's replies and the update state.
  void poll_replies() override;
  // A change of the update state wakes the node only while a client looks:
  // unseen, it waits for the poll that comes when one does.
  void set_waker(const std::function<void()>& wake) override;
  // The permissions screen's re-read, the microphone check and the models.
  void poll() override;
  // The settings replies and the update state wake the node, the voice
  // backend's check is the node's to poll; the one timer here is the
  // permissions screen's re-read while its step is fresh and a client
  // shows it.
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> next_poll_due() const override;
  // The brain settings' answer, taken only while its wait stands.

  // Asks the scene-host worker for the brain settings (or to store
  // `change`) and shows the waiting line; its unkeyed answer is taken only
  // while this wait stands. "busy" when the worker's channel does not take it.
  [[nodiscard]] node_host::Answer request_brain_settings(
      std::optional<session::BrainChange> change);

 private:
  node_host::Answer run_setup_step(const session::action::Setup& step);
  // "continue": ends the first run with the greeting, or outside one shows
  // the setup menu.
  node_host::Answer continue_first_run();
  // The permission re-check window of the first run ends.
  void close_first_run_window();
  // Sends `request` to the settings worker; false (and the line "Не удалось
  // прочитать настройки.") when the worker is absent or busy.
  bool request_settings(node_host::SettingsRequest request);
  void poll_settings();
  // While the permissions screen shows and its step is fresh, a new read
  // every two seconds, one at a time.
  void reread_permissions();
  // The microphone check's state from the voice backend: a change shows the
  // permissions screen again while it is on display.
  void poll_microphone_check();
  // Starts a microphone check, ending one under way first.
  void start_microphone_check();
  // A first run's screen checks a granted microphone by itself, once.
  void check_microphone_on_first_run();
  // Notes whether an earlier start showed the first run's screen and marks
  // that this one shows it.
  void note_permissions_seen();
  // The update worker's state: a change refreshes the update screen or the
  // overview while one of them is on display, and nothing else.
  void poll_update();
  // The overview row's word on the last update state; none before a check.
  [[nodiscard]] std::optional<std::string> update_summary() const;
  // The model worker's events: a change shows the permissions screen again
  // while it is on display.
  void poll_models();
  void show_update();
  // The permissions screen from the last snapshot (nothing before one).
  void show_permissions();
  // Whether the permissions screen is the last screen presented.
  [[nodiscard]] bool permissions_showing() const noexcept;
  void show_setup_menu();
  // The settings overview "Настройки".
  // The overview, `line` in place of its own.
  node_host::Answer show_settings(std::optional<wire::Line> line = std::nullopt);
  // The relay credential's form, `line` in place of its own; its save.
  void show_relay_form(std::optional<wire::Line> line);
  node_host::Answer save_relay_credential();
  // The profile screen and its name editor (the file read and written on
  // the node's thread, whole).
  node_host::Answer show_profile(std::optional<wire::Line> line);
  node_host::Answer save_profile(core::UserProfile profile);
  node_host::Answer edit_profile_name(std::optional<wire::Line> line);
  node_host::Answer save_profile_name();
  // The voice choice: the screen with the notice line, and a new choice
  // saved to "voice-cloud.json" (the previous one kept when the save fails).
  // Without a data folder the screen is not shown and a choice is refused
  // "closed".
  node_host::Answer show_cloud_voice_notice();
  node_host::Answer set_voice(wire::VoiceChoice choice);
  // The voice screen with `line`, the choice read from its file; it ends
  // the editing of the screen it replaces.
  void show_voice_choice(wire::Line line);
  // The brain settings screen from the open form ("Не удалось прочитать
  // настройки." without one), and the form's steps ("stale" without a form).
  void show_brain_settings(std::optional<wire::Line> line);
  node_host::Answer run_brain_step(const session::action::Brain& step);
  void apply_brain_settings(const BrainSettingsAnswer& outcome);
  // Hands a read (no `change`) or a save of the brain settings to
  // "kova-scene-host" under `request`: Sent, or Closed when that worker is
  // absent or has ended, TimedOut when its channel is full.
  [[nodiscard]] node_runtime::SendResult send_brain_job(std::optional<session::BrainChange> change,
                                                        const contracts::Uuid& request);
  void start_permission_checks();
  void ask_first_run_readings();
  // Counts today's events in the calendar in use for the permissions
  // screen's calendar row, unless a count is known or being read.
  void check_calendar();
  // The node's offers, for a screen builder to register its buttons in.
  [[nodiscard]] session::OfferAction offer();

  node_host::PlaceContext& node_;
  // The models of the permissions screen and their downloads.
  ModelDownloads models_;

  // The brain settings form, from a read until a save succeeds or another
  // request is understood.
  std::optional<session::BrainForm> brain_form_;
  struct BrainWait {
    contracts::Uuid request;
    bool save = false;
  };
  std::optional<BrainWait> brain_wait_;
  // The brain summary of the settings overview, from the last answer; and
  // the read the overview asked for, with the screen version it was shown at.
  std::optional<session::BrainSummary> brain_summary_;
  struct OverviewBrainRead {
    contracts::Uuid request;
    std::uint64_t generation = 0;
  };
  std::optional<OverviewBrainRead> overview_brain_read_;

  // The permissions screen: the count of the node's presented views at its
  // last showing, which stands while no other view followed it.
  std::optional<std::uint64_t> permissions_shown_at_;
  std::chrono::steady_clock::time_point permission_deadline_{};
  // The first run's window is open: it closes however the first run ends.
  bool first_run_window_ = false;
  // The first run's readings (the model list, the permissions) are asked
  // for at the next poll.
  bool first_run_asks_due_ = false;
  // Whether an earlier start had shown the first run's screen already (its
  // marker was in the data folder when this first run began): the screen
  // then leaves out what is granted.
  bool permissions_seen_before_ = false;
  // While the deadline runs, the permissions screen reads the states again
  // at this pace.
  std::chrono::steady_clock::time_point next_permission_read_{};
  std::size_t settings_in_flight_ = 0;
  std::optional<os::PermissionSnapshot> permission_snapshot_;
  // The first run's calendar check, made once for this node: whether the
  // calendar could be read, and how many of its events fall on today's
  // local date; none before it ended.
  struct CalendarCheck {
    bool readable = false;
    std::uint32_t events_today = 0;
    // The desktop's calendar could not be read for want of its settings
    // schemas.
    bool schemas_missing = false;
  };
  std::optional<CalendarCheck> calendar_check_;
  bool calendar_checking_ = false;
  std::optional<node_host::UpdateState> last_update_;  // the update state seen last
  // Whether a client looked at the last poll, read by the update worker's
  // thread before it wakes the node.
  std::shared_ptr<std::atomic<bool>> update_wakes_ = std::make_shared<std::atomic<bool>>(true);
  // The count of presented views at the update screen's (or its step's
  // line's) and the overview's last showing.
  std::optional<std::uint64_t> update_shown_at_;
  std::optional<std::uint64_t> overview_shown_at_;
  // The turn the overview was last shown in: a background answer that
  // comes after the user asked for something else leaves the overview be.
  std::uint64_t overview_turn_ = 0;
  // The update line the status menu was last sent.
  std::string update_line_;
  session::MachineProfile machine_facts_;
  session::TestNotification test_notification_ = session::TestNotification::NotSent;
  session::MicrophoneCheckState microphone_check_;
  bool microphone_requested_ = false;
  // What was on display when the permissions step asked for its snapshot.
  std::optional<std::uint64_t> permissions_asked_at_;
  session::ProfileNameEditor profile_editor_;
  // The relay credential's form: what was typed into its secret field,
  // held only until it goes to the keychain or the form closes, and the
  // field's generation. The form never shows it again.
  struct RelayForm {
    bool open = false;
    std::uint32_t generation = 0;
    std::string typed;
  };
  RelayForm relay_form_;
  bool relay_saving_ = false;
  // Whether a relay credential is stored, from the keychain's last answer;
  // and the overview that asked for it, by its offers' generation.
  std::optional<bool> relay_stored_;
  std::optional<std::uint64_t> relay_read_for_;
  // The offers generation of the overview that asked for a look at the
  // system's permissions, while that read is out.
  std::optional<std::uint64_t> permissions_read_for_;
};

// The place's module value.
[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_settings
