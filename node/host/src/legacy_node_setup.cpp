// The permission and setup screens' steps, the settings worker's replies and
// the end of the first run.
#include <chrono>
#include <cstdint>
#include <fstream>
#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/brain/user_profile.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/pending_job.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/node_host/settings_worker.h"
#include "kova/node_host/voice_choice.h"
#include "kova/session/settings_overview.h"
#include "kova/session/update_screen.h"

namespace kova::node_host {
namespace {

using Kind = wire::NodeView::Kind;
using session::SetupStep;
using SetupClock = std::chrono::steady_clock;

// continue_first_run writes a file of this name into the data directory. Renaming it would leave
// an earlier marker unmatched.
constexpr std::string_view kSetupDoneMarker = "onboarding-permissions.done";
constexpr std::string_view kSettingsUnreadLine = "Не удалось прочитать настройки.";
constexpr std::string_view kPaneFailedLine = "Не удалось открыть настройки.";
constexpr std::string_view kVoiceNoticeLine =
    "Для облачного голоса передаю текст ответа нашему серверу и Fish Audio.";
constexpr std::string_view kVoiceNotSavedLine = "Не смог сохранить голос. Прежний выбор сохранён.";
constexpr std::string_view kUpdateFailedLine = "Обновление не получилось.";
constexpr std::string_view kUpdateCheckingLine = "Проверяю обновление…";
constexpr std::string_view kTestNotificationTitle = "Кова";
constexpr std::string_view kTestNotificationBody = "Так будут выглядеть напоминания";
// The microphone check's states: the phrase was heard; the check could not run.
constexpr std::uint8_t kCheckHeard = 2;
constexpr std::uint8_t kCheckCouldNotRun = 4;
// How long after a permission step the states are read again, and how often.
constexpr std::chrono::seconds kPermissionWindow{180};
// A step taken at second 0 is followed by timed reads from second 2 on, the last before second
// 180, so one window holds at most 89 of them.
constexpr std::chrono::seconds kPermissionReadPace{2};

}  // namespace

// Returns false after telling the user, both when there is no request channel and when try_send
// reports anything but Sent. Only a sent request raises settings_in_flight_; poll_settings lowers
// it again for a reply, and its timed reads wait until the count is back at zero.
bool LegacyNode::request_settings(SettingsRequest request) {
  auto& requests = host_.settings_requests();
  if (!requests || requests->try_send(std::move(request)) != node_runtime::SendResult::Sent) {
    say(Kind::Ack, kSettingsUnreadLine, wire::Mark::Failed);
    return false;
  }
  ++settings_in_flight_;
  return true;
}

// Each call restarts the whole window and also pushes the next timed read two seconds away, so a
// second step at second 100 keeps the reads going until second 280.
void LegacyNode::start_permission_checks() {
  permission_deadline_ = SetupClock::now() + kPermissionWindow;
  next_permission_read_ = SetupClock::now() + kPermissionReadPace;
}

// Does nothing until a first snapshot has arrived, so callers may ask for a rebuild at any time.
// The offers are cleared before the view is built, because building it registers the action of
// each new button in offers_; clearing afterwards would leave the shown buttons without actions.
// The other screens here keep the same order.
void LegacyNode::show_permissions() {
  if (!permission_snapshot_) return;
  offers_.clear();
  session::PermissionsInputs in{
      .permissions = *permission_snapshot_,
      .microphone_check = microphone_check_,
      .test_notification = test_notification_,
      .machine = machine_facts_,
      // No model list and no profile summary are read in this build.
      .models = std::nullopt,
      .setup_mode = first_run_,
  };
  wire::NodeView view = session::permissions_view(
      in, [this](session::SessionAction action) { return offers_.offer(std::move(action)); });
  // A zero time point lies behind the steady clock's present, so the timed reads in poll_settings
  // stop once everything is granted. During the first run they go on until the window ends or the
  // user continues.
  if (!first_run_ && session::permissions_complete(in)) permission_deadline_ = {};
  present(std::move(view));
  // The polls below rebuild the permissions screen on a change only while this is set, so a late
  // reply does not replace another screen.
  permissions_showing_ = true;
}

void LegacyNode::show_setup_menu() {
  offers_.clear();
  present(session::setup_menu_view(
      [this](session::SessionAction action) { return offers_.offer(std::move(action)); }));
}

// Shows the overview at once from what is already known: the profile is read from disk here, the
// voice, brain and permission summaries come from the node's own fields. A missing brain summary
// does not hold the screen back.
Answer LegacyNode::show_settings() {
  offers_.clear();
  std::optional<core::UserProfile> profile;
  // A failed read leaves the profile empty, and the summary is made from that; the overview itself
  // still opens.
  if (auto loaded = brain::user_profile::load(host_.data_dir())) profile = *std::move(loaded);
  const session::SettingsSummaries summaries{
      .profile = session::profile_address_summary(profile),
      .voice = session::voice_summary(voice_choice_),
      .brain = session::brain_summary(brain_summary_),
      .permissions = session::permissions_summary(permission_snapshot_),
      // No mail account is connected in this build.
      .connections = session::connections_summary(permission_snapshot_, false),
  };
  present(session::settings_overview_view(summaries, [this](session::SessionAction action) {
    return offers_.offer(std::move(action));
  }));
  // Without a summary the brain settings are read in the background; the
  // overview is shown again with it while it is still on display.
  if (!brain_summary_ && !brain_wait_) {
    // The request id, not a job key, marks this read. The key stays empty, so the job takes no
    // place among the pending ones and does not count toward the limit that makes act() refuse.
    const contracts::Uuid request = contracts::Uuid::new_v4();
    if (host_.send_job(
            SceneJob{.key = {},
                     .v = scene_jobs::BrainSettings{.change = std::nullopt, .request = request}})) {
      // The wait is recorded only after the job was sent. If sending fails, brain_wait_ stays
      // empty and the next showing of the overview tries again.
      brain_wait_ = BrainWait{.request = request, .save = false};
      // Read after present, so the number is the one that belongs to this overview's offers. A
      // different generation later means that the offers have been renewed since.
      overview_brain_read_ =
          OverviewBrainRead{.request = request, .generation = offers_.generation()};
    }
  }
  return {};
}

// Leaves the name editor, whatever state it was in, and shows the profile as stored on disk. A
// passed line is shown above it only if that read succeeds.
Answer LegacyNode::show_profile(std::optional<wire::Line> line) {
  profile_editor_.close();
  auto loaded = brain::user_profile::load(host_.data_dir());
  if (!loaded) {
    // The read failure replaces the caller's line, so even a "saved" line gives way to it, and the
    // screen below shows the default profile.
    line = wire::Line{.text = std::string(session::kProfileFailedLine), .mark = wire::Mark::Failed};
  }
  const core::UserProfile profile = loaded ? *std::move(loaded) : session::default_screen_profile();
  offers_.clear();
  present(session::profile_view(profile, std::move(line), [this](session::SessionAction action) {
    return offers_.offer(std::move(action));
  }));
  return {};
}

// Both outcomes end in show_profile, which reads the disk again. After a failed save the user
// therefore sees the stored values, not the ones that were refused.
Answer LegacyNode::save_profile(core::UserProfile profile) {
  if (!brain::user_profile::save(host_.data_dir(), std::move(profile))) {
    return show_profile(
        wire::Line{.text = std::string(session::kProfileFailedLine), .mark = wire::Mark::Failed});
  }
  return show_profile(
      wire::Line{.text = std::string(session::kProfileSavedLine), .mark = wire::Mark::Done});
}

Answer LegacyNode::edit_profile_name(std::optional<wire::Line> line) {
  auto loaded = brain::user_profile::load(host_.data_dir());
  // The editor starts from the stored name, or from an empty one when the profile cannot be read.
  profile_editor_.open(loaded ? loaded->name : std::string());
  offers_.clear();
  present(profile_editor_.view(std::move(line), [this](session::SessionAction action) {
    return offers_.offer(std::move(action));
  }));
  return {};
}

// Refused as stale when the editor is closed, for example after show_profile has closed it. A name
// that breaks the rule brings the editor back with the rule as its line.
Answer LegacyNode::save_profile_name() {
  if (!profile_editor_.editing()) return std::unexpected(wire::Refusal::Stale);
  auto loaded = brain::user_profile::load(host_.data_dir());
  // The typed name is put into a freshly read profile, so fields changed on disk since the editor
  // opened keep their stored values.
  auto named =
      profile_editor_.named(loaded ? *std::move(loaded) : session::default_screen_profile());
  if (!named) {
    return edit_profile_name(
        wire::Line{.text = std::string(session::kProfileNameRuleLine), .mark = wire::Mark::Failed});
  }
  return save_profile(*std::move(named));
}

// Reads the choice from disk instead of voice_choice_, so the screen marks what is really stored.
Answer LegacyNode::show_cloud_voice_notice() {
  offers_.clear();
  present(session::voice_choice_view(
      load_cloud_voice_settings(host_.data_dir()),
      wire::Line{.text = std::string(kVoiceNoticeLine)},
      [this](session::SessionAction action) { return offers_.offer(std::move(action)); }));
  return {};
}

// The choice is saved first, and only then taken into voice_choice_ and announced. A failed save
// sends no event, so clients are not told of a voice that is not stored. Both paths return an
// accepted answer, with the failure shown as a line on the screen.
Answer LegacyNode::set_voice(wire::VoiceChoice choice) {
  // What is being said stops before the voice changes.
  stop();
  if (!save_cloud_voice_settings(host_.data_dir(), choice)) {
    // Reading back after the failure keeps the field and the screen in step with the file.
    voice_choice_ = load_cloud_voice_settings(host_.data_dir());
    offers_.clear();
    present(session::voice_choice_view(
        voice_choice_,
        wire::Line{.text = std::string(kVoiceNotSavedLine), .mark = wire::Mark::Failed},
        [this](session::SessionAction action) { return offers_.offer(std::move(action)); }));
    return {};
  }
  voice_choice_ = choice;
  // The event is queued before the screen is presented.
  outbox_.push_back(wire::Event{wire::Event::VoiceChoice{.choice = choice}});
  return show_cloud_voice_notice();
}

void LegacyNode::show_brain_settings(std::optional<wire::Line> line) {
  offers_.clear();
  if (!brain_form_) {
    say(Kind::Ack, session::kBrainReadFailedLine, wire::Mark::Failed);
    return;
  }
  present(brain_form_->view(std::move(line), [this](session::SessionAction action) {
    return offers_.offer(std::move(action));
  }));
}

// The choices and switches change only the form held in memory and show it again; nothing is sent
// until Save passes on the form's collected change. Without a form there is nothing to edit, and
// the step is refused as stale.
Answer LegacyNode::run_brain_step(const session::action::Brain& step) {
  if (!brain_form_) return std::unexpected(wire::Refusal::Stale);
  // Set before the switch because Save returns from inside it. The Back request takes this target
  // out when it uses it, so it has to be set anew on each step.
  back_target_ = session::action::Setup{.step = SetupStep::Settings};
  switch (step.step) {
    case session::BrainStep::ChooseCloud:
    case session::BrainStep::ChooseLocal:
      // One call serves both choices: ChooseLocal passes true, ChooseCloud false.
      brain_form_->choose_local(step.step == session::BrainStep::ChooseLocal);
      break;
    case session::BrainStep::Dialogue:
      brain_form_->set_cloud_dialogue(step.value);
      break;
    case session::BrainStep::Commands:
      brain_form_->set_cloud_commands(step.value);
      break;
    case session::BrainStep::Save:
      return request_brain_settings(brain_form_->change());
  }
  show_brain_settings(std::nullopt);
  return {};
}

// The same button serves two cases. In the first run it writes the marker and goes to the home
// line; afterwards it only returns to the settings overview.
Answer LegacyNode::continue_first_run() {
  // Ends the timed permission reads in both cases.
  permission_deadline_ = {};
  // The exchange clears the flag as it tests it, so a second press no longer counts as the first
  // run and goes to the settings.
  if (!std::exchange(first_run_, false)) return show_settings();
  {
    // The inner block closes the stream, and so writes the file out, before the home line is
    // shown.
    std::ofstream done(host_.data_dir() / kSetupDoneMarker, std::ios::binary | std::ios::trunc);
    done << "1\n";  // a failed write is ignored: the next start runs the first run again
  }
  place_ = wire::Place::Talk;
  offers_.clear();
  say(Kind::Answer, kHomeLine, wire::Mark::None);
  return {};
}

// A case that breaks reaches the end, where Back is pointed at the settings overview and the
// answer is an accepted one. A case that returns skips this: Settings and Continue leave the back
// target alone, while Brain and ModelCheck set it themselves, because their answer may be a
// refusal that has to reach the caller.
Answer LegacyNode::run_setup_step(const session::action::Setup& setup) {
  const auto rebuild = [this] {
    if (permission_snapshot_) show_permissions();
  };
  // Opens the pane directly, without the settings worker. The reading window starts only if the
  // pane opened; for panes reported by the worker, the PaneOpened reply in poll_settings starts
  // it.
  const auto open_pane = [this, &rebuild](os::SettingsPane pane) {
    if (!os::open_settings_pane(pane)) {
      say(Kind::Ack, kPaneFailedLine, wire::Mark::Failed);
      return;
    }
    start_permission_checks();
    rebuild();
  };
  switch (setup.step) {
    case SetupStep::Settings:
      return show_settings();
    case SetupStep::Continue:
      return continue_first_run();
    case SetupStep::SetupMenu:
      show_setup_menu();
      break;
    case SetupStep::Permissions:
      start_permission_checks();
      // Shows the last known states at once, before the new read is requested. In the other order,
      // the rebuild would cover the line that tells of a failed request.
      rebuild();
      microphone_requested_ = false;
      // When the request was sent, the next snapshot opens the screen even if no state changed.
      // When it was not, the flag stays false and a later background read does not open the screen
      // by itself.
      permissions_asked_ = request_settings(settings_requests::ReadPermissions{});
      break;
    case SetupStep::AskMicrophone:
      microphone_requested_ = true;
      (void)request_settings(settings_requests::RequestMicrophone{});
      break;
    case SetupStep::OpenMicrophoneSettings:
      (void)request_settings(settings_requests::OpenMicrophoneSettings{});
      break;
    case SetupStep::OpenCalendarSettings:
      (void)request_settings(settings_requests::OpenCalendarSettings{});
      break;
    case SetupStep::OpenNotificationSettings:
      (void)request_settings(settings_requests::OpenNotificationSettings{});
      break;
    case SetupStep::AskCalendar:
    case SetupStep::AskNotifications:
      // The question is passed on as an event; the node does not ask the system here. The timed
      // reads started below pick up what the user decides.
      outbox_.push_back(wire::Event{wire::Event::AskSystem{
          .permission = setup.step == SetupStep::AskCalendar ? wire::SystemAsk::Calendar
                                                             : wire::SystemAsk::Notifications}});
      start_permission_checks();
      rebuild();
      break;
    case SetupStep::OpenScreenRecordingSettings:
      open_pane(os::SettingsPane::ScreenRecording);
      break;
    case SetupStep::OpenAccessibilitySettings:
      open_pane(os::SettingsPane::Accessibility);
      break;
    case SetupStep::TestNotification:
      // The body is far below the 200 characters a notification may carry.
      (void)request_settings(
          settings_requests::PostNotification{.title = std::string(kTestNotificationTitle),
                                              .body = std::string(kTestNotificationBody)});
      break;
    case SetupStep::CheckMicrophone:
      // A check already running goes on; one that cannot start (the audio
      // devices are taken, or nothing listens here) is shown as one that
      // could not run.
      if (options_.voice->start_microphone_check()) {
        // Only the stage and the end mark are reset. The passed mark stays, so a check that
        // succeeded before still counts while a new one runs.
        microphone_check_.stage = 0;
        microphone_check_.finished = false;
      } else if (!microphone_check_.stage || microphone_check_.finished) {
        microphone_check_.stage = kCheckCouldNotRun;
        microphone_check_.finished = true;
      }
      rebuild();
      break;
    case SetupStep::DownloadModel:
    case SetupStep::DownloadAll:
      // No model list is read in this build: nothing to download.
      rebuild();
      break;
    case SetupStep::Update:
      show_update();
      break;
    case SetupStep::UpdateCheck:
    case SetupStep::UpdateDownload: {
      auto& updates = host_.updates();
      // Without an update worker this is false before either request is made, and the user gets
      // the failure line. After a sent request, further progress reaches the screen through
      // poll_update.
      const bool sent =
          updates && (setup.step == SetupStep::UpdateCheck ? updates->request_check()
                                                           : updates->request_download());
      if (sent) {
        say(Kind::Process, kUpdateCheckingLine, wire::Mark::Loading);
      } else {
        say(Kind::Process, kUpdateFailedLine, wire::Mark::Failed);
      }
      break;
    }
    case SetupStep::Profile:
      (void)show_profile(std::nullopt);
      break;
    case SetupStep::Voice:
      (void)show_cloud_voice_notice();
      break;
    case SetupStep::Brain: {
      back_target_ = session::action::Setup{.step = SetupStep::Settings};
      return request_brain_settings(std::nullopt);
    }
    case SetupStep::ModelCheck: {
      // No conversation runs in this build to put the question to the
      // model: the check asks the worker whether the model answers.
      back_target_ = session::action::Setup{.step = SetupStep::Settings};
      // The result comes back through apply_keyed_result under this key, which says whether the
      // model answered, failed or could not be judged. If the job was stopped meanwhile, its
      // result is dropped there.
      return start_job(JobKind::ModelCheck, [](const JobKey& key) {
        return SceneJob{.key = key, .v = scene_jobs::ModelCheck{}};
      });
    }
    case SetupStep::MailAccess:
      (void)not_here();
      break;
  }
  back_target_ = session::action::Setup{.step = SetupStep::Settings};
  return {};
}

// Translates the worker's state into the screen's stage. The version is filled only for an
// available update and the byte counts only while downloading; in the other stages they keep their
// defaults.
void LegacyNode::show_update() {
  session::UpdateScreen screen;
  // Without an update worker the screen shows the idle stage.
  const UpdateState state =
      host_.updates() ? host_.updates()->state() : UpdateState{update_states::Idle{}};
  std::visit(
      base::Overloaded{
          [&](const update_states::Idle&) { screen.stage = session::UpdateStage::Idle; },
          [&](const update_states::Checking&) { screen.stage = session::UpdateStage::Checking; },
          [&](const update_states::Available& available) {
            screen.stage = session::UpdateStage::Available;
            screen.version = available.version;
          },
          [&](const update_states::Downloading& downloading) {
            screen.stage = session::UpdateStage::Downloading;
            screen.received = downloading.progress.received;
            screen.total = downloading.progress.total;
          },
          [&](const update_states::Installing&) {
            screen.stage = session::UpdateStage::Installing;
          },
          [&](const update_states::Failed&) { screen.stage = session::UpdateStage::Failed; },
          [&](const update_states::UpToDate&) { screen.stage = session::UpdateStage::Installed; },
      },
      state);
  offers_.clear();
  present(session::update_status_view(
      screen, [this](session::SessionAction action) { return offers_.offer(std::move(action)); }));
}

// Shows the update screen when the worker's state differs from the last one seen. A first Idle is
// only remembered; a first Checking is shown, and so is an Idle that follows it.
void LegacyNode::poll_update() {
  auto& updates = host_.updates();
  if (!updates) return;
  UpdateState now = updates->state();
  if (last_update_ && *last_update_ == now) return;
  const bool first = !last_update_;
  // Stored before the checks below, so each state is compared once. A change that arrives while a
  // job is pending does not cover that job's screen and is not brought up later; the Update step
  // still shows the current state.
  last_update_ = std::move(now);
  // The state the worker starts in is no news.
  if (first && std::holds_alternative<update_states::Idle>(*last_update_)) return;
  if (pending_.empty()) show_update();
}

void LegacyNode::poll_settings() {
  auto& replies = host_.settings_replies();
  if (!replies) return;
  // Takes all waiting replies in one call, so the decision about a timed read below sees the count
  // after they have been handled.
  while (std::optional<SettingsReply> reply = replies->try_recv()) {
    // The guard keeps the count from going below zero on a reply that no counted request stands
    // for.
    if (settings_in_flight_ > 0) --settings_in_flight_;
    std::visit(base::Overloaded{
                   [this](settings_replies::Permissions& read) {
                     if (!read.snapshot) {
                       // The earlier snapshot stays as it was; only a good read replaces it.
                       say(Kind::Ack, kSettingsUnreadLine, wire::Mark::Failed);
                       return;
                     }
                     // Taken before the snapshot is overwritten. On the first read it also keeps
                     // the comparison below from looking into an empty optional.
                     const bool first = !permission_snapshot_;
                     // The free space moves all the time; only the states rebuild.
                     const bool changed = first || *permission_snapshot_ != *read.snapshot;
                     permission_snapshot_ = *read.snapshot;
                     // Updated on each good read, even when no rebuild follows, so the next
                     // rebuild for another reason shows the current figures.
                     machine_facts_ = std::move(read.machine);
                     // The first snapshot of a first run, and the one the
                     // permissions step asked for, open the screen; later
                     // ones rebuild the screen on display when something moved.
                     if ((first && first_run_) || std::exchange(permissions_asked_, false) ||
                         (permissions_showing_ && changed))
                       show_permissions();
                   },
                   [this](settings_replies::PaneOpened& pane) {
                     if (!pane.opened) {
                       say(Kind::Ack, kPaneFailedLine, wire::Mark::Failed);
                       return;
                     }
                     // The user is now in the system's settings, so the reading window starts
                     // here, not when the request was sent.
                     start_permission_checks();
                   },
                   [this](settings_replies::CalendarAnswer&) {
                     (void)request_settings(settings_requests::ReadPermissions{});
                   },
                   [this](settings_replies::NotificationPosted& posted) {
                     test_notification_ = posted.delivered ? session::TestNotification::Sent
                                                           : session::TestNotification::NotArrived;
                     if (permissions_showing_) show_permissions();
                   },
                   // The profile and voice settings screens come with their Parts.
                   [](settings_replies::Profile&) {},
                   [](settings_replies::VoiceSettings&) {},
               },
               *reply);
  }
  // While a permission step is fresh, the screen on display follows the
  // states the user changes in the system.
  const auto now = SetupClock::now();
  // Waiting for the count to reach zero keeps reads from piling up behind a slow worker. With a
  // read sent at second 2 and answered at second 5, the next one goes out at once, since second 4
  // has already passed.
  if (permissions_showing_ && now < permission_deadline_ && now >= next_permission_read_ &&
      settings_in_flight_ == 0) {
    // Moved on before the send is tried, so a full queue is also retried only at this pace and not
    // on each poll.
    next_permission_read_ = now + kPermissionReadPace;
    auto& requests = host_.settings_requests();
    // Sent directly, not through request_settings, which would put a failure line over the
    // permissions screen for a read the user did not ask for.
    if (requests && requests->try_send(settings_requests::ReadPermissions{}) ==
                        node_runtime::SendResult::Sent) {
      ++settings_in_flight_;
    }
  }
}

// Copies the voice backend's progress into the node's own state and rebuilds the screen only if
// something differs.
void LegacyNode::poll_microphone_check() {
  const std::optional<VoiceBackend::CheckProgress> progress = options_.voice->microphone_check();
  if (!progress) return;
  // Once true, this stays true: a check that finished in state 2 sets it, and a later one that
  // ends in state 4 does not take it back. State 2 alone is not enough while the check is still
  // running.
  const bool passed =
      microphone_check_.passed || (progress->finished && progress->state == kCheckHeard);
  // Leaving early on equal values matters because each rebuild clears the offers, and the buttons
  // on display would be renewed on each poll.
  if (microphone_check_.stage == progress->state &&
      microphone_check_.finished == progress->finished && microphone_check_.passed == passed) {
    return;
  }
  microphone_check_.stage = progress->state;
  microphone_check_.finished = progress->finished;
  microphone_check_.passed = passed;
  if (permissions_showing_) show_permissions();
}

}  // namespace kova::node_host
