// The permission and setup screens' steps, the settings worker's replies,
// the profile, the voice choice, the brain settings and the updates.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kova/base/overloaded.h"
#include "kova/brain/user_profile.h"
#include "kova/node_host/calendar_port.h"
#include "kova/node_host/pending_job.h"
#include "kova/node_host/scene_host.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/node_host/settings_worker.h"
#include "kova/node_host/voice_backend.h"
#include "kova/node_voice/voice_choice.h"
#include "kova/os/calendar_store.h"
#include "kova/place_settings/brain_job.h"
#include "kova/place_settings/place.h"
#include "kova/session/mail_screens.h"
#include "kova/session/update_screen.h"

namespace kova::place_settings {
namespace {

using Kind = wire::NodeView::Kind;
using node_host::Answer;
using node_host::JobKey;
using node_host::JobKind;
using node_host::SceneJob;
using session::SetupStep;
using SetupClock = std::chrono::steady_clock;
namespace act = session::action;
namespace scene_jobs = node_host::scene_jobs;
namespace settings_replies = node_host::settings_replies;
namespace settings_requests = node_host::settings_requests;
namespace update_states = node_host::update_states;

constexpr std::string_view kSettingsUnreadLine = "Не удалось прочитать настройки.";
constexpr std::string_view kPaneFailedLine = "Не удалось открыть настройки.";
constexpr std::string_view kVoiceNoticeLine =
    "Для облачного голоса передаю текст ответа нашему серверу и Fish Audio.";
constexpr std::string_view kVoiceNotSavedLine = "Не смог сохранить голос. Прежний выбор сохранён.";
constexpr std::string_view kUpdateFailedLine = "Обновление не получилось.";
constexpr std::string_view kRelayFormName = "Связь между устройствами";
constexpr std::string_view kRelayFormLine =
    "Ключ доступа к серверу синхронизации хранится в связке ключей системы, не на диске.";
constexpr std::string_view kRelayEmptyLine = "Введите ключ доступа.";
constexpr std::string_view kRelaySavingLine = "Сохраняю ключ…";
constexpr std::string_view kRelayNotSavedLine = "Не удалось сохранить ключ в связке ключей.";
constexpr std::string_view kRelaySavedLine =
    "Ключ доступа сохранён. Связь между устройствами настроена.";
constexpr std::string_view kUpdateCheckingLine = "Проверяю обновление…";
constexpr std::string_view kTestNotificationTitle = "Кова";
constexpr std::string_view kTestNotificationBody = "Так будут выглядеть напоминания";
// The microphone check's states: the phrase was heard; the check could not run.
constexpr std::uint8_t kCheckHeard = 2;
constexpr std::uint8_t kCheckCouldNotRun = 4;
// The check was ended under way by a listen the user asked for.
constexpr std::uint8_t kCheckGaveWay = session::kMicrophoneCheckGaveWay;
// How long after a permission step the states are read again, and how often.
// A first run's window is the same, from the node's opening.
constexpr std::chrono::seconds kPermissionWindow{180};
constexpr std::chrono::seconds kPermissionReadPace{2};
constexpr std::int64_t kDaySeconds = 86'400;

// The local day number of `utc` at `offset_seconds` east of UTC.
std::int64_t local_day(std::int64_t utc, std::int64_t offset_seconds) {
  const std::int64_t local = utc + offset_seconds;
  return local / kDaySeconds - (local % kDaySeconds < 0 ? 1 : 0);
}

// Whether the mail place of `node` holds a connected account; false for a
// node without one.
bool mail_connected(const node_host::PlaceContext& node) {
  const node_host::Place* mail = node.find_place(session::kMailPlace);
  return mail != nullptr && mail->holds(node_host::PlaceFact::AccountConnected);
}

}  // namespace

SettingsPlace::SettingsPlace(node_host::PlaceContext& node) : node_(node) {}

node_host::PlaceRoutes SettingsPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.take_action<act::Setup>();
  routes.take_action<act::Brain>();
  routes.take_action<act::ShowProfile>();
  routes.take_action<act::SaveProfile>();
  routes.take_action<act::EditProfileName>();
  routes.take_action<act::SaveProfileName>();
  routes.take_action<act::ChooseVoice>();
  routes.palette.push_back(session::PaletteKind::Settings);
  routes.palette.push_back(session::PaletteKind::Profile);
  routes.take_request<wire::Request::VoiceSettings>();
  routes.take_request<wire::Request::SetVoice>();
  routes.homes.push_back(wire::Place::Talk);
  return routes;
}

Answer SettingsPlace::act(const session::SessionAction& action) {
  return std::visit(
      base::Overloaded{
          [this](const act::Setup& step) { return run_setup_step(step); },
          [this](const act::Brain& step) { return run_brain_step(step); },
          [this](const act::ShowProfile& show) { return show_profile(show.line); },
          [this](const act::SaveProfile& save) { return save_profile(save.profile); },
          [this](const act::EditProfileName&) { return edit_profile_name(std::nullopt); },
          [this](const act::SaveProfileName&) { return save_profile_name(); },
          [this](const act::ChooseVoice& chosen) {
            return set_voice(wire::VoiceChoice{
                .cloud = chosen.cloud, .persona = static_cast<wire::Persona>(chosen.persona & 3)});
          },
          [](const auto&) -> Answer { return std::unexpected(wire::Refusal::Stale); },
      },
      action);
}

Answer SettingsPlace::open(const session::PaletteEntry& entry) {
  if (entry.kind == session::PaletteKind::Profile) return show_profile(std::nullopt);
  return show_settings();
}

Answer SettingsPlace::request(const wire::Request& request) {
  if (const auto* set = std::get_if<wire::Request::SetVoice>(&request.v)) {
    return set_voice(wire::VoiceChoice{.cloud = set->cloud, .persona = set->persona});
  }
  return show_cloud_voice_notice();
}

bool SettingsPlace::fill(std::string_view field, const std::string& value) {
  if (relay_form_.open && field == "relay.credential." + std::to_string(relay_form_.generation)) {
    relay_form_.typed = value;
    return true;
  }
  return false;
}

std::optional<node_host::FillRank> SettingsPlace::open_form() const noexcept {
  if (brain_form_) return node_host::FillRank::BrainFields;
  if (profile_editor_.editing()) return node_host::FillRank::ProfileName;
  return std::nullopt;
}

bool SettingsPlace::fill_draft(std::string_view field, const std::string& value) {
  if (brain_form_) return brain_form_->fill(field, value);
  return profile_editor_.fill_profile_name(field, value);
}

void SettingsPlace::close_editors() {
  brain_form_.reset();
  profile_editor_.leave();
  std::fill(relay_form_.typed.begin(), relay_form_.typed.end(), '\0');
  relay_form_.typed.clear();
  relay_form_.open = false;
}

void SettingsPlace::show_relay_form(std::optional<wire::Line> line) {
  wire::NodeView view{.kind = Kind::Setup, .name = std::string(kRelayFormName)};
  view.line = line ? *std::move(line) : wire::Line{.text = std::string(kRelayFormLine)};
  view.body = types::Body{std::vector<types::Field>{types::Field{
      .id = *types::FieldId::try_from("relay.credential." + std::to_string(relay_form_.generation)),
      .label = "Ключ доступа",
      .value = "",
      .placeholder = "Ключ доступа к серверу синхронизации",
      .secret = true,
      .multiline = false,
  }}};
  node_.screen_offers().clear();
  view.actions.push_back(
      wire::Action{.id = offer()(act::Setup{.step = SetupStep::SaveRelayCredential, .model = {}}),
                   .verb = "Сохранить",
                   .role = wire::Role::Primary});
  node_.present(std::move(view));
}

Answer SettingsPlace::save_relay_credential() {
  if (!relay_form_.open || relay_saving_) return std::unexpected(wire::Refusal::Stale);
  const bool blank = std::ranges::all_of(
      relay_form_.typed, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
  if (blank) {
    show_relay_form(wire::Line{.text = std::string(kRelayEmptyLine), .mark = wire::Mark::Failed});
    return {};
  }
  std::string credential = std::exchange(relay_form_.typed, std::string());
  if (!request_settings(settings_requests::StoreRelayCredential{std::move(credential)})) return {};
  relay_saving_ = true;
  show_relay_form(wire::Line{.text = std::string(kRelaySavingLine), .mark = wire::Mark::Loading});
  return {};
}

namespace {
// The marker that the first run's screen was shown once: an earlier start
// that showed it makes this one leave out what is granted.
constexpr std::string_view kPermissionsSeenMarker = "onboarding-permissions.seen";
}  // namespace

void SettingsPlace::note_permissions_seen() {
  const std::filesystem::path marker = node_.data_dir() / kPermissionsSeenMarker;
  std::error_code unseen;
  permissions_seen_before_ = std::filesystem::exists(marker, unseen);
  // A failed write is ignored: the next start finds it absent again.
  std::ofstream seen(marker, std::ios::binary | std::ios::trunc);
  seen << "1\n";
}

void SettingsPlace::begin_first_run() {
  note_permissions_seen();
  // The read the first poll asks for counts as the last one: the poll that
  // takes its snapshot does not ask for another at once.
  start_permission_checks();
  first_run_window_ = true;
  // Asked at the first poll, which comes once the door is open: to answer,
  // the workers load the sound server's and the network's libraries, and a
  // thread being started waits for the dynamic loader while it loads one,
  // so asked here they kept the start's last threads, and the door, waiting.
  first_run_asks_due_ = true;
}

void SettingsPlace::ask_first_run_readings() {
  // The setup form's model rows come with the model worker's list.
  (void)models_.ask_list(node_.scene_host().model_requests());
  // The setup form is shown when the settings worker's snapshot arrives.
  (void)request_settings(settings_requests::ReadPermissions{});
}

void SettingsPlace::poll_replies() {
  // A first run that ended before the first poll wants neither reading.
  if (std::exchange(first_run_asks_due_, false) && node_.first_run()) ask_first_run_readings();
  // A spoken request ends the first run on the node, before this place
  // hears of it.
  if (first_run_window_ && !node_.first_run()) close_first_run_window();
  poll_settings();
  // Stored before the state is read: a change the worker keeps quiet about
  // after this read is one nobody looks at, which the poll that comes with
  // the next client reads.
  update_wakes_->store(node_.watched());
  poll_update();
}

void SettingsPlace::set_waker(const std::function<void()>& wake) {
  auto& updates = node_.scene_host().updates();
  if (!updates) return;
  if (!wake) {
    updates->on_change({});
    return;
  }
  updates->on_change([wake, looked = update_wakes_] {
    if (looked->load()) wake();
  });
}

void SettingsPlace::poll() {
  reread_permissions();
  check_microphone_on_first_run();
  poll_microphone_check();
  poll_models();
}

void SettingsPlace::poll_models() {
  auto& replies = node_.scene_host().model_replies();
  if (!replies) return;
  bool changed = false;
  while (auto reply = replies->try_recv()) {
    auto& requests = node_.scene_host().model_requests();
    changed = models_.apply(*reply, requests) || changed;
    // A first run fetches each model its list names that is not there yet.
    if (node_.first_run() && std::holds_alternative<node_voice::ModelStates>(*reply)) {
      models_.download_missing(requests);
    }
  }
  if (changed && permissions_showing()) show_permissions();
}

std::optional<std::chrono::steady_clock::time_point> SettingsPlace::next_poll_due() const {
  // Nobody sees the screen: it is read again once a client does.
  if (node_.watched() && permissions_showing() && SetupClock::now() < permission_deadline_) {
    return std::min(next_permission_read_, permission_deadline_);
  }
  return std::nullopt;
}

session::OfferAction SettingsPlace::offer() {
  return [&offers = node_.screen_offers()](session::SessionAction action) {
    return offers.offer(std::move(action));
  };
}

bool SettingsPlace::request_settings(node_host::SettingsRequest request) {
  auto& requests = node_.scene_host().settings_requests();
  if (!requests || requests->try_send(std::move(request)) != node_runtime::SendResult::Sent) {
    node_.say(Kind::Ack, kSettingsUnreadLine, wire::Mark::Failed);
    return false;
  }
  ++settings_in_flight_;
  return true;
}

void SettingsPlace::start_permission_checks() {
  permission_deadline_ = SetupClock::now() + kPermissionWindow;
  next_permission_read_ = SetupClock::now() + kPermissionReadPace;
}

bool SettingsPlace::permissions_showing() const noexcept {
  return permissions_shown_at_ == node_.presented();
}

void SettingsPlace::show_permissions() {
  if (!permission_snapshot_) return;
  node_.screen_offers().clear();
  session::PermissionsInputs in{
      .permissions = *permission_snapshot_,
      .microphone_check = microphone_check_,
      .test_notification = test_notification_,
      .machine = machine_facts_,
      .models = models_.rows(),
      .hide_granted = permissions_seen_before_,
      .setup_mode = node_.first_run(),
  };
  if (calendar_check_ && calendar_check_->readable) in.events_today = calendar_check_->events_today;
  in.calendar_schemas_missing = calendar_check_ && calendar_check_->schemas_missing;
  // The setup form's profile row says how the user is addressed as saved;
  // without a saved profile (none yet, or unreadable) it says nothing.
  std::optional<core::UserProfile> saved;
  std::error_code unseen;
  if (std::filesystem::exists(node_.data_dir() / brain::user_profile::kFileName, unseen)) {
    if (auto loaded = brain::user_profile::load(node_.data_dir())) saved = *std::move(loaded);
  }
  in.profile_summary = session::profile_address_summary(saved);
  in.profile_named = saved && !saved->name.empty();
  check_calendar();
  wire::NodeView view = session::permissions_view(in, offer());
  if (!node_.first_run() && session::permissions_complete(in)) permission_deadline_ = {};
  node_.present(std::move(view));
  permissions_shown_at_ = node_.presented();
}

void SettingsPlace::check_calendar() {
  // Only the first run's form shows the count.
  if (!node_.first_run() || calendar_check_ || calendar_checking_ || !permission_snapshot_ ||
      permission_snapshot_->calendar != os::PermissionState::Granted) {
    return;
  }
  const core::LocalNow now = node_.now();
  const std::int64_t today = local_day(now.utc.seconds(), now.offset_seconds);
  // The day before to the day after, as the day's reads take them.
  const auto from =
      contracts::Timestamp::from_parts((today - 1) * kDaySeconds - now.offset_seconds, 0);
  const auto to =
      contracts::Timestamp::from_parts((today + 2) * kDaySeconds - now.offset_seconds, 0);
  if (!from || !to) return;
  struct Read {
    std::optional<std::vector<contracts::calendar::CalendarEvent>> events;
    // The desktop's calendar service runs, yet its settings schemas are
    // missing: its events cannot be read, and the local document's are.
    bool schemas_missing = false;
  };
  const Answer started = node_.submit_domain_job(
      JobKind::CalendarCheck,
      node_host::reader_job(
          [from = *from, to = *to](node_host::ReaderWork& work) -> Read {
            if (work.calendar.permission() == node_host::CalendarAccess::Granted) {
              auto events = work.calendar.read_events(from, to);
              if (!events) return Read{};
              return Read{.events = *std::move(events)};
            }
            return Read{.events = node_host::local_calendar_events(work.store, from, to),
                        .schemas_missing = !os::calendar::desktop_calendar_schemas_installed()};
          },
          [this, today, offset = now.offset_seconds](const Read& read) {
            calendar_checking_ = false;
            CalendarCheck check{.readable = read.events.has_value(),
                                .schemas_missing = read.schemas_missing};
            if (read.events) {
              check.events_today = static_cast<std::uint32_t>(
                  std::ranges::count_if(*read.events, [&](const auto& event) {
                    return local_day(event.start.seconds(), offset) == today;
                  }));
            }
            calendar_check_ = check;
            if (permissions_showing()) show_permissions();
          }));
  calendar_checking_ = started.has_value();
}

void SettingsPlace::show_setup_menu() {
  node_.screen_offers().clear();
  node_.present(session::setup_menu_view(offer()));
}

Answer SettingsPlace::show_settings(std::optional<wire::Line> line) {
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  std::optional<core::UserProfile> profile;
  if (auto loaded = brain::user_profile::load(node_.data_dir())) profile = *std::move(loaded);
  const session::SettingsSummaries summaries{
      .profile = session::profile_address_summary(profile),
      // The choice lives in its file only, which is read each time.
      .voice = session::voice_summary(node_host::load_cloud_voice_settings(node_.data_dir())),
      .brain = session::brain_summary(brain_summary_),
      .permissions = session::permissions_summary(permission_snapshot_),
      .connections = session::connections_summary(permission_snapshot_, mail_connected(node_)),
      .relay = relay_stored_
                   ? std::optional<std::string>(*relay_stored_ ? "настроена" : "не настроена")
                   : std::nullopt,
      .update = update_summary(),
  };
  wire::NodeView view = session::settings_overview_view(summaries, offer());
  if (line) view.line = *std::move(line);
  node_.present(std::move(view));
  overview_shown_at_ = node_.presented();
  overview_turn_ = node_.turn();
  // What an earlier overview asked for in the background and is still out
  // fills this one: each answer may show the overview again.
  if (relay_read_for_) relay_read_for_ = offers.generation();
  if (permissions_read_for_) permissions_read_for_ = offers.generation();
  if (overview_brain_read_) overview_brain_read_->generation = offers.generation();
  // Without a look at the system's permissions neither they nor the
  // connections (the mail account among them) would be counted: one is
  // asked for in the background, and the overview is shown again with it
  // while it is still on display. A first run asks for its own.
  if (!permission_snapshot_ && !permissions_read_for_ && !node_.first_run()) {
    auto& requests = node_.scene_host().settings_requests();
    if (requests && requests->try_send(settings_requests::ReadPermissions{}) ==
                        node_runtime::SendResult::Sent) {
      ++settings_in_flight_;
      permissions_read_for_ = offers.generation();
    }
  }
  // Without the relay's state the keychain is asked in the background; the
  // overview is shown again with it while it is still on display.
  if (!relay_stored_ && !relay_read_for_) {
    auto& requests = node_.scene_host().settings_requests();
    if (requests && requests->try_send(settings_requests::ReadRelayCredential{}) ==
                        node_runtime::SendResult::Sent) {
      ++settings_in_flight_;
      relay_read_for_ = offers.generation();
    }
  }
  // Without a summary the brain settings are read in the background; the
  // overview is shown again with it while it is still on display.
  if (!brain_summary_ && !brain_wait_) {
    const contracts::Uuid request = contracts::Uuid::new_v4();
    if (send_brain_job(std::nullopt, request) == node_runtime::SendResult::Sent) {
      brain_wait_ = BrainWait{.request = request, .save = false};
      overview_brain_read_ =
          OverviewBrainRead{.request = request, .generation = offers.generation()};
    }
  }
  return {};
}

Answer SettingsPlace::show_profile(std::optional<wire::Line> line) {
  // Shown from the open editor (saved, or back), the profile screen ends it;
  // a name left for another screen waits for the row «Имя».
  if (profile_editor_.editing()) profile_editor_.close();
  auto loaded = brain::user_profile::load(node_.data_dir());
  if (!loaded) {
    line = wire::Line{.text = std::string(session::kProfileFailedLine), .mark = wire::Mark::Failed};
  }
  const core::UserProfile profile = loaded ? *std::move(loaded) : session::default_screen_profile();
  node_.screen_offers().clear();
  node_.present(session::profile_view(profile, std::move(line), offer()));
  return {};
}

Answer SettingsPlace::save_profile(core::UserProfile profile) {
  if (!brain::user_profile::save(node_.data_dir(), std::move(profile))) {
    return show_profile(
        wire::Line{.text = std::string(session::kProfileFailedLine), .mark = wire::Mark::Failed});
  }
  return show_profile(
      wire::Line{.text = std::string(session::kProfileSavedLine), .mark = wire::Mark::Done});
}

Answer SettingsPlace::edit_profile_name(std::optional<wire::Line> line) {
  auto loaded = brain::user_profile::load(node_.data_dir());
  node_.take_editor(*this);
  // This place's own brain form would take the editor's fills before it.
  brain_form_.reset();
  profile_editor_.open(loaded ? loaded->name : std::string());
  // Back is the profile screen's, which drops what was typed.
  node_.set_back(act::ShowProfile{});
  node_.screen_offers().clear();
  node_.present(profile_editor_.view(std::move(line), offer()));
  return {};
}

Answer SettingsPlace::save_profile_name() {
  if (!profile_editor_.editing()) return std::unexpected(wire::Refusal::Stale);
  auto loaded = brain::user_profile::load(node_.data_dir());
  auto named =
      profile_editor_.named(loaded ? *std::move(loaded) : session::default_screen_profile());
  if (!named) {
    return edit_profile_name(
        wire::Line{.text = std::string(session::kProfileNameRuleLine), .mark = wire::Mark::Failed});
  }
  return save_profile(*std::move(named));
}

Answer SettingsPlace::show_cloud_voice_notice() {
  // Without a data folder there is no choice to show.
  if (node_.data_dir().empty()) return {};
  show_voice_choice(wire::Line{.text = std::string(kVoiceNoticeLine)});
  return {};
}

void SettingsPlace::show_voice_choice(wire::Line line) {
  // The voice screen replaces whatever was being edited, this place's own
  // editors (the profile name, the brain and relay forms) among them.
  node_.close_editors();
  node_.screen_offers().clear();
  node_.present(session::voice_choice_view(node_host::load_cloud_voice_settings(node_.data_dir()),
                                           std::move(line), offer()));
}

Answer SettingsPlace::set_voice(wire::VoiceChoice choice) {
  // Without a data folder the choice has nowhere to live: nothing changes.
  if (node_.data_dir().empty()) return std::unexpected(wire::Refusal::Closed);
  // What is being said stops before the voice changes, with a voice error
  // the poll has not shown yet; nothing else that runs (listening, an
  // answer, a recording, a search) is stopped by it.
  node_.stop_speech();
  if (!node_host::save_cloud_voice_settings(node_.data_dir(), choice)) {
    show_voice_choice(
        wire::Line{.text = std::string(kVoiceNotSavedLine), .mark = wire::Mark::Failed});
    return {};
  }
  node_.emit(wire::Event{wire::Event::VoiceChoice{.choice = choice}});
  return show_cloud_voice_notice();
}

void SettingsPlace::show_brain_settings(std::optional<wire::Line> line) {
  node_.screen_offers().clear();
  if (!brain_form_) {
    node_.say(Kind::Ack, session::kBrainReadFailedLine, wire::Mark::Failed);
    return;
  }
  node_.present(brain_form_->view(std::move(line), offer()));
}

Answer SettingsPlace::run_brain_step(const act::Brain& step) {
  if (!brain_form_) return std::unexpected(wire::Refusal::Stale);
  node_.set_back(act::Setup{.step = SetupStep::Settings});
  switch (step.step) {
    case session::BrainStep::ChooseCloud:
    case session::BrainStep::ChooseLocal:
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

Answer SettingsPlace::request_brain_settings(std::optional<session::BrainChange> change) {
  const contracts::Uuid request = contracts::Uuid::new_v4();
  const bool save = change.has_value();
  // The wait stands from here: a refused request leaves it until a later
  // one replaces it.
  brain_wait_ = BrainWait{.request = request, .save = save};
  switch (send_brain_job(std::move(change), request)) {
    case node_runtime::SendResult::Sent:
      break;
    case node_runtime::SendResult::Closed:
      return std::unexpected(wire::Refusal::Closed);
    case node_runtime::SendResult::TimedOut:
      return std::unexpected(wire::Refusal::Busy);
  }
  node_.screen_offers().clear();
  node_.say(Kind::Ack, save ? session::kBrainSavingLine : session::kBrainScreenName,
            wire::Mark::Loading);
  return {};
}

node_runtime::SendResult SettingsPlace::send_brain_job(std::optional<session::BrainChange> change,
                                                       const contracts::Uuid& request) {
  // Not a pending job of the node: the answer is taken only while the
  // place waits for that request.
  return node_.scene_host().send_job(SceneJob{
      .key = {},
      .v = scene_jobs::Place{
          .worker = node_host::Worker::Host,
          .job = std::make_shared<BrainSettingsJob>(
              std::move(change), request,
              [this](const BrainSettingsAnswer& answer) { apply_brain_settings(answer); })}});
}

void SettingsPlace::apply_brain_settings(const BrainSettingsAnswer& outcome) {
  if (!brain_wait_ || brain_wait_->request != outcome.request) return;
  brain_wait_.reset();
  if (outcome.summary) {
    brain_summary_ = session::BrainSummary{.local = outcome.summary->local,
                                           .model = outcome.summary->model.value_or(""),
                                           .cloud_set_up = outcome.summary->key_stored};
  }
  if (overview_brain_read_ && overview_brain_read_->request == outcome.request) {
    const std::uint64_t shown_at = overview_brain_read_->generation;
    overview_brain_read_.reset();
    if (outcome.summary && shown_at == node_.screen_offers().generation() &&
        overview_turn_ == node_.turn())
      (void)show_settings();
    return;
  }
  // An open form means the answer is a save's; a failed save keeps the form
  // as it was.
  if (!outcome.summary) {
    node_.say(Kind::Ack,
              brain_form_ ? session::kBrainSaveFailedLine : session::kBrainReadFailedLine,
              wire::Mark::Failed);
    return;
  }
  if (brain_form_) {
    brain_form_.reset();
    node_.say(Kind::Ack, session::kBrainSavedLine, wire::Mark::Done);
    return;
  }
  // Without a form the answer opens one on what was found.
  brain_form_ = session::BrainForm::loaded(session::BrainChange{
      .server = outcome.summary->server,
      .key = std::nullopt,
      .model = outcome.summary->model,
      .local = outcome.summary->local,
      .cloud_dialogue = outcome.summary->cloud_dialogue,
      .cloud_commands = outcome.summary->cloud_commands,
  });
  show_brain_settings(std::nullopt);
}

void SettingsPlace::close_first_run_window() {
  first_run_window_ = false;
  permission_deadline_ = {};
}

Answer SettingsPlace::continue_first_run() {
  close_first_run_window();
  if (!node_.finish_first_run()) return show_settings();
  node_.voice().stop_microphone_check();
  node_.set_current_place(wire::Place::Talk);
  return home(wire::Place::Talk);
}

Answer SettingsPlace::home(wire::Place) {
  node_.screen_offers().clear();
  node_.say(Kind::Answer, node_host::kHomeLine, wire::Mark::None);
  return {};
}

Answer SettingsPlace::run_setup_step(const act::Setup& setup) {
  const auto rebuild = [this] {
    if (permission_snapshot_) show_permissions();
  };
  const auto open_pane = [this, &rebuild](bool screen_recording) {
    if (!os::open_access_settings(screen_recording)) {
      node_.say(Kind::Ack, kPaneFailedLine, wire::Mark::Failed);
      return;
    }
    start_permission_checks();
    rebuild();
  };
  switch (setup.step) {
    case SetupStep::Settings:
      return show_settings();
    case SetupStep::Continue: {
      Answer continued = continue_first_run();
      node_.set_back(act::Setup{.step = SetupStep::Settings});
      return continued;
    }
    case SetupStep::SetupMenu:
      show_setup_menu();
      break;
    case SetupStep::Permissions:
      // Today's events were counted once for this node; the screen asked
      // for anew shows that count.
      (void)models_.ask_list(node_.scene_host().model_requests());
      start_permission_checks();
      rebuild();
      microphone_requested_ = false;
      if (request_settings(settings_requests::ReadPermissions{})) {
        permissions_asked_at_ = node_.presented();
      }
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
      node_.emit(wire::Event{wire::Event::AskSystem{
          .permission = setup.step == SetupStep::AskCalendar ? wire::SystemAsk::Calendar
                                                             : wire::SystemAsk::Notifications}});
      start_permission_checks();
      rebuild();
      break;
    case SetupStep::OpenScreenRecordingSettings:
      open_pane(true);
      break;
    case SetupStep::OpenAccessibilitySettings:
      open_pane(false);
      break;
    case SetupStep::TestNotification:
      // The body is far below the 200 characters a notification may carry.
      (void)request_settings(
          settings_requests::PostNotification{.title = std::string(kTestNotificationTitle),
                                              .body = std::string(kTestNotificationBody)});
      break;
    case SetupStep::CheckMicrophone:
      start_microphone_check();
      break;
    case SetupStep::DownloadModel:
      models_.download(setup.model, node_.scene_host().model_requests());
      if (permissions_showing()) show_permissions();
      break;
    case SetupStep::DownloadAll:
      models_.download_all(node_.scene_host().model_requests());
      if (permissions_showing()) show_permissions();
      break;
    case SetupStep::Update:
      show_update();
      break;
    case SetupStep::UpdateCheck:
    case SetupStep::UpdateDownload: {
      auto& updates = node_.scene_host().updates();
      const bool sent =
          updates && (setup.step == SetupStep::UpdateCheck ? updates->request_check()
                                                           : updates->request_download());
      if (sent) {
        node_.say(Kind::Process, kUpdateCheckingLine, wire::Mark::Loading);
        // The answer to the step takes the place of its line.
        update_shown_at_ = node_.presented();
      } else {
        node_.say(Kind::Process, kUpdateFailedLine, wire::Mark::Failed);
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
      node_.set_back(act::Setup{.step = SetupStep::Settings});
      // A fresh read replaces a form still open, so that its answer is not
      // taken as a save's.
      const Answer asked = request_brain_settings(std::nullopt);
      if (asked) brain_form_.reset();
      return asked;
    }
    case SetupStep::ModelCheck: {
      // The worker puts the check phrase to the chosen model as a
      // conversation would, and the node shows whether it answered.
      node_.set_back(act::Setup{.step = SetupStep::Settings});
      return node_.start_job(JobKind::ModelCheck, [](const JobKey& key) {
        return SceneJob{.key = key, .v = scene_jobs::ModelCheck{}};
      });
    }
    case SetupStep::MailAccess: {
      // The mail place's setup screen, with how long access lasts.
      Answer shown = node_.dispatch(session::action::PlaceStep::of(
          session::kMailPlace, session::MailAction{session::mail_action::Setup{}}));
      if (!shown) return shown;
      break;
    }
    case SetupStep::RelayCredential:
      node_.take_editor(*this);
      relay_form_.open = true;
      ++relay_form_.generation;
      relay_form_.typed.clear();
      node_.set_back(act::Setup{.step = SetupStep::Settings});
      show_relay_form(std::nullopt);
      return {};
    case SetupStep::SaveRelayCredential:
      return save_relay_credential();
  }
  node_.set_back(act::Setup{.step = SetupStep::Settings});
  return {};
}

void SettingsPlace::show_update() {
  session::UpdateScreen screen;
  auto& updates = node_.scene_host().updates();
  const node_host::UpdateState state =
      updates ? updates->state() : node_host::UpdateState{update_states::Idle{}};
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
          [&](const update_states::Failed& failed) {
            screen.stage = session::UpdateStage::Failed;
            screen.reason = failed.reason;
          },
          [&](const update_states::UpToDate&) { screen.stage = session::UpdateStage::Installed; },
      },
      state);
  node_.screen_offers().clear();
  node_.present(session::update_status_view(screen, offer()));
  update_shown_at_ = node_.presented();
}

std::optional<std::string> update_state_summary(const node_host::UpdateState& state) {
  return std::visit(
      base::Overloaded{
          [](const update_states::Failed& failed) -> std::optional<std::string> {
            return failed.reason == 0 ? "проверка не удалась" : "обновление не получилось";
          },
          [](const update_states::Available& available) -> std::optional<std::string> {
            return "есть " + available.version;
          },
          [](const update_states::UpToDate&) -> std::optional<std::string> { return "последняя"; },
          [](const auto&) -> std::optional<std::string> { return std::nullopt; },
      },
      state);
}

std::optional<std::string> SettingsPlace::update_summary() const {
  if (!last_update_) return std::nullopt;
  return update_state_summary(*last_update_);
}

void SettingsPlace::poll_update() {
  auto& updates = node_.scene_host().updates();
  if (!updates) return;
  node_host::UpdateState now = updates->state();
  if (last_update_ && *last_update_ == now) return;
  const bool first = !last_update_;
  last_update_ = std::move(now);
  // The state the worker starts in is no news.
  if (first && std::holds_alternative<update_states::Idle>(*last_update_)) return;
  // The status menu shows the state whatever the screen; a line it holds
  // already (none at first) is not sent again.
  const std::optional<std::string> summary = update_summary();
  std::string line = summary ? "Обновление Ковы: " + *summary : std::string();
  if (line != update_line_) {
    update_line_ = line;
    node_.emit(wire::Event{wire::Event::Update{.line = std::move(line)}});
  }
  // Updates are looked for on the update screen and in the overview's row:
  // the change shows there when one of them is on display, or on its own
  // screen at rest.
  if (node_.background_may_show(update_shown_at_)) {
    show_update();
  } else if (overview_shown_at_ == node_.presented() && overview_turn_ == node_.turn()) {
    (void)show_settings();
  }
}

void SettingsPlace::poll_settings() {
  auto& replies = node_.scene_host().settings_replies();
  if (!replies) return;
  while (std::optional<node_host::SettingsReply> reply = replies->try_recv()) {
    if (settings_in_flight_ > 0) --settings_in_flight_;
    std::visit(
        base::Overloaded{
            [this](settings_replies::Permissions& read) {
              const bool asked =
                  std::exchange(permissions_asked_at_, std::nullopt) == node_.presented();
              const auto overview = std::exchange(permissions_read_for_, std::nullopt);
              const bool overview_showing =
                  overview == node_.screen_offers().generation() && overview_turn_ == node_.turn();
              if (!read.snapshot) {
                // The overview's own look tells no failure: its rows stay
                // without the counts.
                if (!overview || asked || permissions_showing()) {
                  node_.say(Kind::Ack, kSettingsUnreadLine, wire::Mark::Failed);
                }
                return;
              }
              const bool first = !permission_snapshot_;
              permission_snapshot_ = *read.snapshot;
              machine_facts_ = std::move(read.machine);
              // The first snapshot of a first run, and the one the
              // permissions step asked for while nothing else has been
              // shown since, open the screen; later ones rebuild the
              // screen on display, the machine's facts with the states.
              if ((first && node_.first_run()) || asked || permissions_showing()) {
                show_permissions();
              } else if (overview_showing) {
                (void)show_settings();
              }
            },
            [this](settings_replies::PaneOpened& pane) {
              if (!pane.opened) {
                node_.say(Kind::Ack, kPaneFailedLine, wire::Mark::Failed);
                return;
              }
              start_permission_checks();
              if (permissions_showing()) show_permissions();
            },
            [this](settings_replies::CalendarAnswer&) {
              (void)request_settings(settings_requests::ReadPermissions{});
            },
            [this](settings_replies::NotificationPosted& posted) {
              test_notification_ = posted.delivered ? session::TestNotification::Sent
                                                    : session::TestNotification::NotArrived;
              if (permissions_showing()) show_permissions();
            },
            [this](settings_replies::RelayCredential& read) {
              const auto asked = std::exchange(relay_read_for_, std::nullopt);
              if (!read.stored) return;
              relay_stored_ = *read.stored;
              if (asked == node_.screen_offers().generation() && overview_turn_ == node_.turn())
                (void)show_settings();
            },
            [this](settings_replies::RelayCredentialStored& done) {
              relay_saving_ = false;
              if (!relay_form_.open) return;
              if (!done.stored) {
                show_relay_form(wire::Line{.text = std::string(kRelayNotSavedLine),
                                           .mark = wire::Mark::Failed});
                return;
              }
              relay_stored_ = true;
              relay_form_.open = false;
              (void)show_settings(
                  wire::Line{.text = std::string(kRelaySavedLine), .mark = wire::Mark::Done});
            },
            // The worker's profile and voice settings have no screen of
            // theirs on this node yet.
            [](settings_replies::Profile&) {},
            [](settings_replies::VoiceSettings&) {},
        },
        *reply);
  }
}

void SettingsPlace::reread_permissions() {
  // While a permission step is fresh, the screen on display follows the
  // states the user changes in the system, as long as a client shows it.
  const auto now = SetupClock::now();
  if (node_.watched() && permissions_showing() && now < permission_deadline_ &&
      now >= next_permission_read_ && settings_in_flight_ == 0) {
    next_permission_read_ = now + kPermissionReadPace;
    auto& requests = node_.scene_host().settings_requests();
    if (requests && requests->try_send(settings_requests::ReadPermissions{}) ==
                        node_runtime::SendResult::Sent) {
      ++settings_in_flight_;
    }
  }
}

void SettingsPlace::start_microphone_check() {
  // A check already running is ended and joined, and a new one starts; one
  // that cannot start (the audio devices are taken, or nothing listens
  // here) is shown as one that could not run.
  if (node_.voice().start_microphone_check()) {
    microphone_check_.stage = 0;
    microphone_check_.finished = false;
  } else {
    microphone_check_.stage = kCheckCouldNotRun;
    microphone_check_.finished = true;
  }
  if (permissions_showing()) show_permissions();
}

void SettingsPlace::check_microphone_on_first_run() {
  // A check that has run, even one that could not start, is not begun again
  // by itself: the screen offers it once more.
  if (!node_.first_run() || !permissions_showing() || !permission_snapshot_ ||
      permission_snapshot_->microphone != os::PermissionState::Granted ||
      microphone_check_.passed || microphone_check_.stage) {
    return;
  }
  start_microphone_check();
}

void SettingsPlace::poll_microphone_check() {
  const std::optional<node_host::VoiceBackend::CheckProgress> progress =
      node_.voice().microphone_check();
  if (!progress) {
    // A check under way that is gone gave the microphone to a listen: it is
    // offered again, not begun again by itself while the listen holds the
    // audio.
    if (microphone_check_.stage && !microphone_check_.finished) {
      microphone_check_.stage = kCheckGaveWay;
      microphone_check_.finished = true;
      if (permissions_showing()) show_permissions();
    }
    return;
  }
  const bool passed =
      microphone_check_.passed || (progress->finished && progress->state == kCheckHeard);
  if (microphone_check_.stage == progress->state &&
      microphone_check_.finished == progress->finished && microphone_check_.passed == passed) {
    return;
  }
  microphone_check_.stage = progress->state;
  microphone_check_.finished = progress->finished;
  microphone_check_.passed = passed;
  if (permissions_showing()) show_permissions();
}

}  // namespace kova::place_settings

namespace kova::place_settings {
namespace {

const node_host::PlaceModule kSettingsModule{
    .name = kPlaceName, .make = node_host::make_place<SettingsPlace>, .poll_turn = 2};

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kSettingsModule;
}

}  // namespace kova::place_settings
