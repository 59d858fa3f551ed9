#include "kova/node_host/scene_host.h"

#include <pthread.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "kova/brain_lane/lane_state.h"
#include "kova/http/web.h"
#include "kova/node_host/brain_lane_events.h"
#include "kova/node_host/calendar_port.h"
#include "kova/node_host/coding_hooks.h"
#include "kova/node_host/due_watch_ports.h"
#include "kova/node_host/games_slot.h"
#include "kova/node_host/phone_notify.h"
#include "kova/node_host/process_stop.h"
#include "kova/node_host/settings_worker.h"
#include "kova/node_host/voice_slot.h"
#include "kova/node_host/worker_launch.h"
#include "kova/node_host/workflow_wakeup_slot.h"
#include "kova/node_runtime/join.h"
#include "kova/node_runtime/lock_file.h"
#include "kova/node_runtime/spawn_named.h"
#include "kova/node_voice/model_worker.h"
#include "kova/os/agent/registry.h"
#include "kova/os/notifier.h"
#include "kova/phone/effects/lanes.h"
#include "kova/phone_host/notify.h"
#include "kova/phone_host/presence.h"
#include "kova/phone_host/runtime.h"
#include "kova/update/manifest.h"
#include "kova/update/takeover.h"
#include "scene_brain.h"
#include "scene_telephone.h"
#include "scene_worker.h"
#include "worker_delivery.h"

namespace kova::node_host {
namespace {

using Clock = std::chrono::steady_clock;

// The grants the phone shares its address book under, as the store holds
// them now.
phone_host::GrantLookup scene_phone_grants(store::SqliteStore store) {
  return [store = std::move(store)](std::string_view text) {
    const std::optional<contracts::Uuid> id = contracts::Uuid::parse_canonical(text);
    if (!id) return phone_host::GrantStanding::Missing;
    auto grant = store.context_grant(*id);
    if (!grant || !*grant) return phone_host::GrantStanding::Missing;
    if ((*grant)->revoked_at()) return phone_host::GrantStanding::Withdrawn;
    if (!(SystemRuntime::system_now() < (*grant)->expires_at())) {
      return phone_host::GrantStanding::Expired;
    }
    return phone_host::GrantStanding::Active;
  };
}

// The phone-link server's SIP port: 5060, or the port that
// KOVA_PHONE_REGISTRAR_PORT names (the tests' own server).
std::uint16_t scene_phone_registrar_port() {
  const char* text = std::getenv("KOVA_PHONE_REGISTRAR_PORT");
  if (text == nullptr) return 5060;
  const std::string value(text);
  if (value.empty() || value.size() > 5 ||
      value.find_first_not_of("0123456789") != std::string::npos) {
    return 5060;
  }
  const unsigned long port = std::stoul(value);
  return port >= 1 && port <= 65535 ? static_cast<std::uint16_t>(port) : 5060;
}
}  // namespace

// ---- Announcer ----

Announcer::Outcome Announcer::announce(Announcement announcement) {
  for (;;) {
    if (stopping()) return Outcome::Stopping;
    // The line is copied into each attempt: a timed-out send drops its value.
    switch (lines_.send_until(announcement, Clock::now() + kSlice)) {
      case node_runtime::SendResult::Sent:
        return Outcome::Queued;
      case node_runtime::SendResult::Closed:
        return Outcome::Closed;
      case node_runtime::SendResult::TimedOut:
        break;
    }
  }
}

bool Announcer::offer(std::string line) {
  if (stopping()) return false;
  return lines_.send_until(Announcement{.text = std::move(line)}, Clock::time_point::min()) ==
         node_runtime::SendResult::Sent;
}

bool Announcer::stopping() const noexcept {
  return stop_ && stop_->raised();
}

bool Announcer::sleep_until(std::chrono::system_clock::time_point deadline,
                            const std::function<bool()>& woken) {
  if (!stop_) return true;
  return stop_->wait_until(deadline, woken);
}

std::function<void()> Announcer::waker() const {
  return [stop = stop_] {
    if (stop) stop->nudge();
  };
}

// ---- ServiceStop ----

void ServiceStop::raise() {
  {
    const std::lock_guard lock(mutex_);
    raised_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
}

void ServiceStop::nudge() {
  // Taking the lock orders the nudge after a waiter's look at its condition.
  { const std::lock_guard lock(mutex_); }
  wake_.notify_all();
}

bool ServiceStop::wait_until(std::chrono::system_clock::time_point deadline,
                             const std::function<bool()>& woken) {
  std::unique_lock lock(mutex_);
  wake_.wait_until(lock, deadline, [&] { return raised() || (woken && woken()); });
  return raised();
}

// ---- SceneHost ----

struct SceneHost::State {
  explicit State(Parts p) : parts(std::move(p)) {
    if (!parts.gate) parts.gate = std::make_shared<PendingKeyGate>();
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State();

  // Takes every waiting result and drops it; the grant a result holds open
  // is handed to the revocation worker first, so that no grant stays active
  // for an answer nobody will see.
  void drain_job_results() {
    if (!parts.job_results) return;
    while (std::optional<JobResult> result = parts.job_results->try_recv()) {
      const std::optional<contracts::Uuid> grant = carried_grant(*result);
      if (grant && revoke_requests) (void)worker::deliver(*revoke_requests, *grant);
    }
  }
  void drain_announcements() {
    if (!parts.announcements) return;
    while (parts.announcements->try_recv()) {
    }
  }

  Parts parts;
  // Raised first at the stop: the workers' name look-ups and outside
  // requests give up, so that no join below waits for the network.
  std::shared_ptr<std::atomic<bool>> network_stop = std::make_shared<std::atomic<bool>>(false);
  // Kept to hand out announcers; the stop signal they all read.
  std::optional<node_runtime::Sender<Announcement>> announce_lines;
  std::shared_ptr<ServiceStop> announce_stop = std::make_shared<ServiceStop>();
  std::vector<std::thread> service_threads;
  std::thread history_worker;  // "kova-scene-history"
  std::optional<node_runtime::Sender<SettingsRequest>> settings_requests;
  std::optional<node_runtime::Receiver<SettingsReply>> settings_replies;
  std::thread settings_worker;  // "kova-settings-control"
  std::thread code_worker;      // "kova-scene-code"
  std::thread host_worker;      // "kova-scene-host"
  std::thread video_worker;     // "kova-scene-video"
  std::thread social_worker;    // "kova-scene-social"
  // Raised at the stop: the code worker's queue workers take no further task.
  // Handed back by the code worker's start; none before it.
  std::shared_ptr<std::atomic<bool>> code_cancel;
  // The brain worker's cancellation flag and the lane made with it; the
  // stop raises the flag so that a running model turn gives up.
  std::shared_ptr<std::atomic<bool>> brain_cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<const brain_lane::BrainLaneState> brain =
      std::make_shared<const brain_lane::BrainLaneState>(
          brain_lane::BrainLaneState::with_cancellation(brain_cancel, diag::brain_lane_events()));
  // The model worker "kova-models" and the node's ends of its channels.
  std::optional<node_runtime::Sender<node_voice::ModelRequest>> model_requests;
  std::optional<node_runtime::Receiver<node_voice::ModelReply>> model_replies;
  std::thread model_worker;
  // The phone link "kova-phone-link" and, when "phone.json" configured the
  // link at the start, "kova-phone-presence"; both stopped first.
  std::unique_ptr<phone_host::PhoneRuntime> phone;
  std::unique_ptr<phone_host::PresenceThread> phone_presence;
  // "kova-phone-notify": the pushes to the phone and the store port of the
  // phone's effect lanes.
  std::unique_ptr<phone_host::PhoneNotify> phone_notifier;
  std::shared_ptr<TelephoneReports> telephone_reports;
  // The source-revoke worker and the node's ends of its channels.
  std::optional<node_runtime::Sender<contracts::Uuid>> revoke_requests;
  std::optional<node_runtime::Receiver<RevokeReply>> revoke_replies;
  std::thread revoke_worker;  // "kova-source-revoke"
  // The games coach "kova-games-link"; none until the start reaches it, or
  // without a games runtime registered.
  std::shared_ptr<GamesRuntime> games;
  void (*stop_games)(GamesRuntime&) = nullptr;
};

SceneHost::State::~State() {
  network_stop->store(true, std::memory_order_release);
  // The model worker ends first, after the request it runs (an
  // installation's progress finds nobody reading and is dropped); then the
  // phone runtime and notifier and the games runtime once they exist. The
  // update controller's channel closes; its thread is let go, not joined.
  // The phone link un-registers (at most 3 s) and its thread is joined.
  model_requests.reset();
  model_replies.reset();
  if (model_worker.joinable()) model_worker.join();
  // The phone's effect lanes lose their ports first: a write or call that
  // starts now is answered at once instead of reaching a stopped worker.
  phone::effects::uninstall();
  // The phone and games threads are joined, not let go: each writes into
  // the data folder, and the notifier and the link hold store connections,
  // so one left running would write after the folder is released below,
  // when the next owner (the node's second start, an update's new daemon)
  // may hold it. The presence scanner logs each change of the phone's
  // nearness into the folder's diagnostics.
  if (phone_presence) phone_presence->stop();
  phone_presence.reset();
  // The notifier claims, accepts and fails the reminders' deliveries
  // through its own store clone, and logs its pushes into the folder.
  if (phone_notifier) phone_notifier->stop();
  phone_notifier.reset();
  // The link's contact book reads the grants through a store clone, and
  // the link logs its calls into the folder's diagnostics.
  if (phone) phone->stop();
  phone.reset();
  if (telephone_reports) telephone_reports->close();
  // The games coach stops its session (the game's file removed, the end
  // logged into the folder's diagnostics; it keeps its settings in the
  // folder) and is joined before the announcements it speaks through close.
  if (games) stop_games(*games);
  parts.updates.reset();

  // Service threads (the due-task watch and the workflow wake-ups among
  // them): raise their stop, then take the lines they are waiting to hand
  // over, so none of them waits on a node that no longer reads, and join.
  announce_stop->raise();
  announce_lines.reset();
  drain_announcements();
  for (std::thread& thread : service_threads) {
    if (thread.joinable()) thread.join();
  }
  service_threads.clear();

  // The settings worker ends after the request it runs; its replies channel
  // goes too, so a worker waiting to hand one over ends rather than waits.
  settings_requests.reset();
  settings_replies.reset();
  if (settings_worker.joinable()) settings_worker.join();

  parts.history_jobs.reset();
  drain_job_results();
  if (history_worker.joinable()) history_worker.join();

  // A keyed job that waits or runs is not wanted any more.
  parts.gate->cancel_all();
  // No queued coding task starts any more, and every agent run is stopped
  // with admission closed until the next start opens it.
  if (code_cancel) code_cancel->store(true, std::memory_order_release);
  os::agent::AgentRunRegistry::global().shutdown();

  brain_cancel->store(true, std::memory_order_release);
  parts.scene_jobs.reset();
  parts.code_jobs.reset();
  parts.video_jobs.reset();
  parts.social_jobs.reset();
  // The social and video workers are joined too, not let go: they share the
  // store but not the folder's ownership, and a job of theirs left running
  // would write after the folder is released below.
  node_runtime::join_with_timeout(std::move(social_worker), kWorkerJoinLimit.count(), 0);
  node_runtime::join_with_timeout(std::move(code_worker), kWorkerJoinLimit.count(), 0);
  node_runtime::join_with_timeout(std::move(host_worker), kWorkerJoinLimit.count(), 0);
  node_runtime::join_with_timeout(std::move(video_worker), kWorkerJoinLimit.count(), 0);
  drain_job_results();

  // The revocation worker ends once it has revoked what the drains gave it.
  revoke_requests.reset();
  if (revoke_worker.joinable()) revoke_worker.join();
  revoke_replies.reset();

  // The store closes and the data folder is released with the last holder
  // of the runtime.
  parts.runtime.reset();
  parts.job_results.reset();
  parts.scene_events.reset();
  parts.announcements.reset();
  parts.activation_requests.reset();
}

SceneHost::SceneHost(Parts parts) : state_(std::make_unique<State>(std::move(parts))) {}

SceneHost::SceneHost(SceneHost&&) noexcept = default;
SceneHost& SceneHost::operator=(SceneHost&&) noexcept = default;
SceneHost::~SceneHost() = default;

SceneHost::Start SceneHost::start(SystemRuntime::Clock recovery_clock) {
  return start_with(recovery_clock, nullptr);
}

SceneHost::Start SceneHost::start(SystemRuntime::Clock recovery_clock,
                                  const GamesRuntimeOptions& games) {
  return start_with(recovery_clock, &games);
}

SceneHost::Start SceneHost::start_with(SystemRuntime::Clock recovery_clock,
                                       const GamesRuntimeOptions* games) {
  namespace lock_file = node_runtime::instance::lock_file;

  // Ownership of the data folder, then the store.
  auto data_dir = host_runtime::desktop_data_dir();
  if (!data_dir) return Failed{};
  auto coordination = lock_file::coordinate_at_start(*data_dir);
  if (!coordination) return Failed{host_runtime::data_folder_problem(*data_dir)};
  if (std::holds_alternative<lock_file::HandedOver>(*coordination)) return HandedOver{};
  node_runtime::InstanceOwner owner =
      std::get<node_runtime::InstanceOwner>(std::move(*coordination));
  auto activations = owner.take_activation_receiver();
  if (!activations) return Failed{};  // the owner is released on return
  // Started by an update: the take-over marker says the store is about to
  // be opened (and perhaps migrated) by this version.
  if (!update::confirm_readiness_for(*data_dir, update::kRunningVersionText)) return Failed{};
  auto owned = host_runtime::initialize_owned(std::move(owner), recovery_clock);
  if (!owned) {
    // initialize_owned released the owner. A folder that takes no writes
    // (or has no room) makes the store fail in every way, its checks among
    // them; only a store refused on a folder that takes writes is the
    // store's own fault.
    const auto problem = host_runtime::data_folder_problem(*data_dir);
    if (problem != daemon::StartProblem::Other) return Failed{problem};
    const auto* admission = std::get_if<store::AdmissionError>(&owned.error().cause);
    if (admission != nullptr && *admission == store::AdmissionError::Rejected) {
      return Failed{daemon::StartProblem::StoreRefused};
    }
    if (admission != nullptr && *admission == store::AdmissionError::NewerSchema) {
      return Failed{daemon::StartProblem::NewerStore};
    }
    return Failed{};
  }

  Parts parts;
  parts.data_dir = *std::move(data_dir);
  parts.runtime = *std::move(owned);
  parts.activation_requests = std::move(activations);
  parts.gate = std::make_shared<PendingKeyGate>();

  // From here on a failure drops `host`, which stops what was started.
  SceneHost host(std::move(parts));
  State& state = *host.state_;
  const store::SqliteStore& store = state.parts.runtime->store;
  if (!host.start_revoke_worker()) return Failed{};
  if (!host.start_settings_worker(system_settings_ports())) return Failed{};

  // What the start's recovery could not end is tried once more, now that
  // the first workers run and before any thread that may dispatch starts
  // (the phone's actions, the wake-ups, the workers): the retry ends every
  // "claimed" operation it finds, so none of this run's may exist yet.
  host_runtime::retry_recovery(*state.parts.runtime, recovery_clock);

  // The phone notifier: the pushes to the phone and the store port of the
  // phone's effect lanes. It completes the writes into the phone's stores
  // that the store-write lane registered.
  const phone_notify::Wiring* phone_wiring = phone_notify::wiring();
  if (phone_wiring == nullptr) stop_process("no phone notify wiring registered");
  state.phone_notifier =
      phone_host::PhoneNotify::start({.data_dir = state.parts.data_dir,
                                      .store = store,
                                      .ports = phone_wiring->ports(store, state.parts.data_dir),
                                      .timers = nullptr});

  auto announcements = node_runtime::make_channel<Announcement>(kAnnouncementCapacity);
  state.parts.announcements.emplace(std::move(announcements.second));
  state.announce_lines.emplace(std::move(announcements.first));
  state.telephone_reports = std::make_shared<TelephoneReports>(*state.announce_lines);

  // The phone link: it reads "phone.json" itself and stays off until the
  // file configures the link; its book checks the grants in the store. The
  // notifier sends the phone's store writes, and the call lane queues its
  // calls on the link.
  auto phone_writes = std::make_shared<phone::effects::PendingStoreWrites>();
  phone_host::PhoneHooks phone_hooks;
  install_phone_speaking_hooks(phone_hooks, [&host] { return host.announcer(); });
  if (state.phone_notifier) {
    phone::effects::install(phone_writes, state.phone_notifier->store_port());
    // What the phone answers (done, snooze, decisions) goes to the notifier.
    phone_hooks.action_sink = [notices = state.phone_notifier->notice_port()](
                                  phone_host::ActionEvent action) {
      (void)notices(phone_host::PhoneNotice{phone_host::PhoneNotice::Action{std::move(action)}});
    };
    // An intercom call the phone ends becomes a voice note, when there are
    // listening models to hear it.
    phone_host::install_voice_notes(phone_hooks, voice_note_transcriber([] {
                                      return node_voice::resolve_listen_config(std::nullopt);
                                    }),
                                    state.phone_notifier->notice_port());
    // A call answered while the phone is away is recorded as it was
    // warned; its recording becomes a voice note the same way.
    if (phone_hooks.answering) {
      phone_hooks.answering->transcriber = phone_hooks.transcriber;
      phone_hooks.answering->sink = phone_hooks.transcript_sink;
    }
    // The phone's morning call: once it is bound, the day's plan as the
    // notifier last planned it is said.
    if (std::optional<Announcer> morning = host.announcer()) {
      phone_hooks.speak_morning_plan = speak_morning_plan(
          *std::move(morning), state.phone_notifier->status(), phone_wiring->morning_plan_line);
    }
  }
  state.phone = phone_host::PhoneRuntime::start(
      {.data_dir = state.parts.data_dir,
       .hooks = std::move(phone_hooks),
       .contacts = std::make_shared<phone_host::PhoneContactStore>(scene_phone_grants(store)),
       .pending_writes = phone_writes,
       .registrar_port = scene_phone_registrar_port(),
       .local_sip_port = 5060,
       // A call through the user's own account is joined to the desktop's
       // audio, or to the assistant's errand.
       // The errand's report is spoken among the announcements.
       .telephone = scene_telephone_context(
           desktop_telephone_media(state.brain, speak_text(state.telephone_reports)))});
  phone::effects::install_calls(phone_host::lane_call_port(state.phone->call_port()));
  if (phone_host::pairing_link_configured(
          phone_host::PhoneSettingsStore::load(state.parts.data_dir).current())) {
    state.phone_presence =
        phone_host::PresenceThread::start(state.phone->state_cell(), state.parts.data_dir);
  }
  // The games coach, speaking its cues through the announcements.
  if (const GamesStarter* starter = registered_games()) {
    state.games = starter->start(state.parts.data_dir, *state.announce_lines, games);
    state.stop_games = starter->stop;
  }
  state.parts.updates =
      update::apply_outcome::start(state.parts.data_dir, UpdateSettings::built_in());
  if (auto presence = presence::PresenceRuntime::load(state.parts.data_dir)) {
    state.parts.presence = *std::move(presence);
  }
  // Activations reach the node from here on; the jobs they lead to wait in
  // the channels made next until the node has the host.
  state.parts.runtime->owner->set_accepting(true);

  // Empty slot of this build, not started: the mail lane. A job for an
  // absent worker finds its channel closed and the node answers "busy".
  auto scene_jobs = node_runtime::make_channel<SceneJob>(kHostJobCapacity);
  auto job_results = node_runtime::make_channel<JobResult>(kResultCapacity);
  auto scene_events = node_runtime::make_channel<SceneEvent>(kChunkCapacity);
  auto history_jobs = node_runtime::make_channel<SceneJob>(kHistoryJobCapacity);
  auto social_jobs = node_runtime::make_channel<SceneJob>(kSocialJobCapacity);
  auto code_jobs = node_runtime::make_channel<SceneJob>(kCodeJobCapacity);
  auto video_jobs = node_runtime::make_channel<SceneJob>(kVideoJobCapacity);
  state.parts.scene_jobs.emplace(std::move(scene_jobs.first));
  state.parts.code_jobs.emplace(std::move(code_jobs.first));
  state.parts.video_jobs.emplace(std::move(video_jobs.first));
  state.parts.social_jobs.emplace(std::move(social_jobs.first));
  state.parts.job_results.emplace(std::move(job_results.second));
  state.parts.scene_events.emplace(std::move(scene_events.second));
  state.parts.history_jobs.emplace(std::move(history_jobs.first));

  // The due-task watch: reminders of due tasks, spoken through the
  // announcements and shown as desktop notifications.
  const due_watch::Run due_watch_run = due_watch::registered_run();
  if (due_watch_run == nullptr) stop_process("no due watch registered");
  std::shared_ptr<os::Notifier> notifier = os::session_notifier();
  if (!host.start_service_thread(
          "kova-due-watch", [store, data_dir = state.parts.data_dir, notifier,
                             presence = state.parts.presence, due_watch_run](Announcer& announcer) {
            due_watch_run(announcer, store, data_dir, notifier, presence);
          })) {
    return Failed{};
  }
  // The workflow wake-ups: due time waits and unfinished runs, every 5 s.
  const workflow_wakeups::Start start_wakeups = workflow_wakeups::registered_start();
  if (start_wakeups == nullptr) stop_process("no workflow wake-ups registered");
  if (!start_wakeups(host, store, state.parts.data_dir)) return Failed{};

  // The places' own workers: "kova-scene-video" for the video orders, which
  // may wait minutes on the generation service, away from the host worker's
  // quick jobs, and "kova-scene-social" for the social accounts' jobs, one
  // at a time.
  // The social worker shares the node's brain lane (the model's text tasks
  // of the drafts); the video worker has one of its own.
  const auto place_worker = [&](std::string_view name, node_runtime::Receiver<SceneJob> jobs,
                                std::shared_ptr<const brain_lane::BrainLaneState> brain) {
    return node_runtime::spawn_named(
        name, [in = SceneWorkerInputs{.jobs = std::move(jobs),
                                      .results = job_results.first,
                                      .chunks = scene_events.first,
                                      .store = store,
                                      .data_dir = state.parts.data_dir,
                                      .gate = state.parts.gate,
                                      .presence = state.parts.presence},
               brain = std::move(brain), stop = state.network_stop]() mutable {
          const http::NetworkStop scope(stop.get());
          run_place_worker(std::move(in), std::move(brain));
        });
  };

  // "kova-scene-history", then "kova-scene-social". The node sends nothing
  // to the first: it serves its read-only kinds to whoever holds its
  // channel, and waits there until the stop closes it. When the second cannot
  // start, the first is not let go: the stop of `host` closes its jobs and
  // joins it, so it holds no store connection once the folder is released.
  auto history = node_runtime::spawn_named(
      "kova-scene-history",
      [in = HistoryWorkerInputs{.jobs = std::move(history_jobs.second),
                                .results = job_results.first,
                                .store = store}]() mutable { run_history_worker(std::move(in)); });
  if (!history) return Failed{};
  state.history_worker = *std::move(history);
  auto social = place_worker("kova-scene-social", std::move(social_jobs.second), state.brain);
  if (!social) return Failed{};
  state.social_worker = *std::move(social);

  // "kova-scene-code" with the coding lane over the store; without the lane,
  // every code job is an unsupported request.
  if (const CodingHooks* coding = coding_hooks()) {
    auto code = coding->start_worker(std::move(code_jobs.second), job_results.first, store,
                                     state.parts.data_dir);
    if (!code) return Failed{};
    state.code_worker = std::move(code->thread);
    state.code_cancel = std::move(code->cancel);
  } else {
    auto code = node_runtime::spawn_named(
        "kova-scene-code",
        [jobs = std::move(code_jobs.second), results = job_results.first]() mutable {
          run_unserved_code_worker(std::move(jobs), std::move(results));
        });
    if (!code) return Failed{};
    state.code_worker = *std::move(code);
  }

  auto video = place_worker("kova-scene-video", std::move(video_jobs.second), nullptr);
  if (!video) return Failed{};
  state.video_worker = *std::move(video);

  auto worker = node_runtime::spawn_named(
      "kova-scene-host", [in = SceneWorkerInputs{.jobs = std::move(scene_jobs.second),
                                                 .results = std::move(job_results.first),
                                                 .chunks = std::move(scene_events.first),
                                                 .store = store,
                                                 .data_dir = state.parts.data_dir,
                                                 .gate = state.parts.gate,
                                                 .presence = state.parts.presence},
                          brain = state.brain, stop = state.network_stop]() mutable {
        const http::NetworkStop scope(stop.get());
        run_scene_host_worker(std::move(in), std::move(brain));
      });
  if (!worker) return Failed{};
  state.host_worker = *std::move(worker);
  // The model worker last; without it the host runs on, and a model
  // request finds no channel to take it.
  (void)host.start_model_worker();
  return host;
}

const std::filesystem::path& SceneHost::data_dir() const noexcept {
  return state_->parts.data_dir;
}

bool SceneHost::has_store() const noexcept {
  return state_->parts.runtime.has_value();
}

std::optional<store::SqliteStore> SceneHost::store() const {
  if (!state_->parts.runtime) return std::nullopt;
  return state_->parts.runtime->store;
}

bool SceneHost::has_worker(Worker worker) const noexcept {
  const Parts& p = state_->parts;
  switch (worker) {
    case Worker::Host:
      return p.scene_jobs.has_value();
    case Worker::Code:
      return p.code_jobs.has_value();
    case Worker::Social:
      return p.social_jobs.has_value();
    case Worker::Video:
      return p.video_jobs.has_value();
  }
  return false;
}

node_runtime::SendResult SceneHost::send_job(SceneJob job) {
  Parts& p = state_->parts;
  std::optional<node_runtime::Sender<SceneJob>>* channel = &p.scene_jobs;
  switch (worker_for(job)) {
    case Worker::Host:
      break;
    case Worker::Code:
      channel = &p.code_jobs;
      break;
    case Worker::Social:
      channel = &p.social_jobs;
      break;
    case Worker::Video:
      channel = &p.video_jobs;
      break;
  }
  if (!*channel) return node_runtime::SendResult::Closed;
  return (*channel)->try_send(std::move(job));
}

std::optional<node_runtime::Receiver<JobResult>>& SceneHost::results() noexcept {
  return state_->parts.job_results;
}
std::optional<node_runtime::Receiver<SceneEvent>>& SceneHost::chunks() noexcept {
  return state_->parts.scene_events;
}
std::optional<node_runtime::Receiver<Announcement>>& SceneHost::announcements() noexcept {
  return state_->parts.announcements;
}
std::optional<node_runtime::Receiver<node_runtime::ActivationRequest>>&
SceneHost::activation_requests() noexcept {
  return state_->parts.activation_requests;
}
std::optional<UpdateController>& SceneHost::updates() noexcept {
  return state_->parts.updates;
}
GamesRuntime* SceneHost::games() noexcept {
  return state_->games.get();
}

std::optional<bool> SceneHost::phone_linked() const {
  if (!state_->phone) return std::nullopt;
  return state_->phone->state().link == phone_host::PhoneLinkState::Linked;
}

std::optional<bool> SceneHost::phone_account_refused() const {
  if (!state_->phone) return std::nullopt;
  return state_->phone->state().byo_link == phone_host::PhoneLinkState::Refused;
}

std::function<bool(phone_host::PhoneNotice)> SceneHost::phone_notices() const {
  if (!state_->phone_notifier) return {};
  return state_->phone_notifier->notice_port();
}

const std::shared_ptr<presence::PresenceRuntime>& SceneHost::presence() const noexcept {
  return state_->parts.presence;
}
PendingKeyGate& SceneHost::gate() noexcept {
  return *state_->parts.gate;
}

std::optional<Announcer> SceneHost::announcer() {
  if (!state_->announce_lines) return std::nullopt;
  return Announcer(*state_->announce_lines, state_->announce_stop);
}

bool SceneHost::start_service_thread(std::string_view name, std::function<void(Announcer&)> body) {
  std::optional<Announcer> announcer = this->announcer();
  if (!announcer || !body) return false;
  auto thread =
      node_runtime::spawn_named(name, [announcer = *std::move(announcer), body = std::move(body),
                                       stop = state_->network_stop]() mutable {
        const http::NetworkStop scope(stop.get());
        body(announcer);
      });
  if (!thread) return false;
  state_->service_threads.push_back(*std::move(thread));
  return true;
}

bool SceneHost::start_settings_worker(SettingsPorts ports) {
  State& state = *state_;
  if (state.settings_worker.joinable()) return false;
  auto link = spawn_settings_control_worker(
      kSettingsCapacity, "kova-settings-control",
      SettingsControlState{.data_dir = state.parts.data_dir, .ports = std::move(ports)});
  if (!link) return false;
  state.settings_worker = std::move(link->thread);
  state.settings_requests.emplace(std::move(link->requests));
  state.settings_replies.emplace(std::move(link->results));
  return true;
}

std::optional<node_runtime::Sender<SettingsRequest>>& SceneHost::settings_requests() noexcept {
  return state_->settings_requests;
}

std::optional<node_runtime::Receiver<SettingsReply>>& SceneHost::settings_replies() noexcept {
  return state_->settings_replies;
}

bool SceneHost::start_revoke_worker() {
  State& state = *state_;
  if (state.revoke_worker.joinable() || !state.parts.runtime) return false;
  auto link =
      spawn_source_revoke_worker(kRevokeCapacity, "kova-source-revoke", state.parts.runtime->store);
  if (!link) return false;
  state.revoke_worker = std::move(link->thread);
  state.revoke_requests.emplace(std::move(link->requests));
  state.revoke_replies.emplace(std::move(link->results));
  return true;
}

std::optional<node_runtime::Sender<contracts::Uuid>>& SceneHost::revoke_requests() noexcept {
  return state_->revoke_requests;
}

std::optional<node_runtime::Receiver<RevokeReply>>& SceneHost::revoke_replies() noexcept {
  return state_->revoke_replies;
}

bool SceneHost::start_model_worker() {
  return start_model_worker(node_voice::ModelWorkerPorts{});
}

bool SceneHost::start_model_worker(node_voice::ModelWorkerPorts ports) {
  State& state = *state_;
  if (state.model_worker.joinable()) return false;
  auto link = spawn_models_worker(node_voice::kModelChannelCapacity, "kova-models",
                                  std::move(ports), state.network_stop);
  if (!link) return false;
  state.model_worker = std::move(link->thread);
  state.model_requests.emplace(std::move(link->requests));
  state.model_replies.emplace(std::move(link->results));
  return true;
}

std::optional<node_runtime::Sender<node_voice::ModelRequest>>&
SceneHost::model_requests() noexcept {
  return state_->model_requests;
}

std::optional<node_runtime::Receiver<node_voice::ModelReply>>& SceneHost::model_replies() noexcept {
  return state_->model_replies;
}

namespace {

// A value the composition root registers once, before any host starts;
// a second registration is refused.
template <class T>
class Registration {
 public:
  bool fill(T value) noexcept {
    const std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = value;
    return true;
  }
  [[nodiscard]] const T* get() const noexcept {
    const std::lock_guard lock(mutex_);
    return value_ ? &*value_ : nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

Registration<phone_notify::Wiring> phone_wiring_registration;
Registration<due_watch::Run> due_watch_registration;
Registration<workflow_wakeups::Start> wakeups_registration;
Registration<voice_backends::Make> voice_registration;
Registration<calendar_wiring::Wiring> calendar_registration;
Registration<GamesStarter> games_registration;
Registration<CodingHooks> coding_registration;

}  // namespace

bool phone_notify::register_wiring(Wiring wiring) noexcept {
  if (wiring.ports == nullptr || wiring.morning_plan_line == nullptr) return false;
  return phone_wiring_registration.fill(wiring);
}

const phone_notify::Wiring* phone_notify::wiring() noexcept {
  return phone_wiring_registration.get();
}

bool due_watch::register_run(Run run) noexcept {
  return run != nullptr && due_watch_registration.fill(run);
}

due_watch::Run due_watch::registered_run() noexcept {
  const Run* run = due_watch_registration.get();
  return run != nullptr ? *run : nullptr;
}

bool workflow_wakeups::register_start(Start start) noexcept {
  return start != nullptr && wakeups_registration.fill(start);
}

workflow_wakeups::Start workflow_wakeups::registered_start() noexcept {
  const Start* start = wakeups_registration.get();
  return start != nullptr ? *start : nullptr;
}

bool voice_backends::register_make(Make make) noexcept {
  return make != nullptr && voice_registration.fill(make);
}

voice_backends::Make voice_backends::registered_make() noexcept {
  const Make* make = voice_registration.get();
  return make != nullptr ? *make : nullptr;
}

bool calendar_wiring::register_wiring(Wiring wiring) noexcept {
  if (wiring.system == nullptr || wiring.local_events == nullptr) return false;
  return calendar_registration.fill(wiring);
}

namespace {

const calendar_wiring::Wiring& calendar_wiring_or_stop() noexcept {
  const calendar_wiring::Wiring* wiring = calendar_registration.get();
  if (wiring == nullptr) stop_process("no calendar wiring registered");
  return *wiring;
}

}  // namespace

std::shared_ptr<CalendarPort> system_calendar() {
  return calendar_wiring_or_stop().system();
}

std::optional<std::vector<contracts::calendar::CalendarEvent>> local_calendar_events(
    const store::SqliteStore& store, contracts::Timestamp from, contracts::Timestamp to) {
  return calendar_wiring_or_stop().local_events(store, from, to);
}

bool register_games(GamesStarter starter) noexcept {
  if (starter.start == nullptr || starter.stop == nullptr) return false;
  return games_registration.fill(starter);
}

const GamesStarter* registered_games() noexcept {
  return games_registration.get();
}

bool register_coding_hooks(CodingHooks hooks) noexcept {
  if (hooks.start_worker == nullptr || hooks.execute_effect == nullptr) return false;
  return coding_registration.fill(hooks);
}

const CodingHooks* coding_hooks() noexcept {
  return coding_registration.get();
}

}  // namespace kova::node_host
