// The node ↔ worker side of the daemon: SceneHost owns the data folder, the
// store, the worker threads and the bounded channels between them and the
// node.
//
//   auto started = SceneHost::start();
//   if (auto* host = std::get_if<SceneHost>(&started)) {
//     if (host->send_job(std::move(job)) != SendResult::Sent) ...;  // absent, ended or full
//     while (auto result = host->results()->try_recv()) ...;
//   }
//
// The node never waits on a channel: jobs go out with try_send and results,
// chunks, announcements and activation requests are taken with try_recv. An
// absent worker is a closed channel: a job for it is refused at once.
//
// Threads started here: "kova-scene-host" and "kova-scene-history" (their
// bodies in scene_worker.h), "kova-scene-code" (coding_hooks.h, with its three
// queue workers), "kova-scene-social" (the social places' jobs, one at a
// time), "kova-settings-control" (settings_worker.h), "kova-update"
// (update_controller.h; let go at the stop, not joined), "kova-games-link"
// (games_runtime.h; stopped and joined first), "kova-models"
// (kova/node_voice/model_worker.h; joined first at the stop), and the service threads
// that announce lines to the node (start_service_thread). Dropping the host stops them in order and
// releases the store and the data folder last. The presence runtime is loaded
// at the start and shared with "kova-scene-host".
//
// The settings and model workers' requests, replies and ports are only
// declared here; a file that starts one of those workers or talks to it
// includes its header (settings_worker.h, kova/node_voice/model_worker.h);
// their threads and channel pairs are made by worker_launch.h.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/node_host/announcement.h"
#include "kova/node_host/host_runtime.h"
#include "kova/node_host/job_key.h"
#include "kova/node_host/pending_key_gate.h"
#include "kova/node_host/source_revoke.h"
#include "kova/node_host/system_runtime.h"
#include "kova/node_runtime/channel.h"
#include "kova/node_runtime/instance_owner.h"
#include "kova/node_update/update_controller.h"
#include "kova/presence/runtime.h"
#include "kova/store/sqlite_store.h"

namespace kova::phone_host {
struct PhoneNotice;
}  // namespace kova::phone_host

namespace kova::node_voice {
struct ModelRequest;
struct ModelReply;
struct ModelWorkerPorts;
}  // namespace kova::node_voice

namespace kova::node_host {

// The jobs, results and chunks on the host's channels (scene_jobs.h); a file
// that sends, takes or builds one includes that header.
struct SceneJob;
struct JobResult;
struct SceneEvent;
// The settings worker's requests, replies and ports (settings_worker.h).
struct SettingsRequest;
struct SettingsReply;
struct SettingsPorts;
// The games coach (kova/node_games/games_runtime.h), started through the
// games runtime's registration (games_slot.h).
class GamesRuntime;
struct GamesRuntimeOptions;

// Channel capacities between the node and the scene host.
inline constexpr std::size_t kHostJobCapacity = 16;
inline constexpr std::size_t kCodeJobCapacity = 16;
inline constexpr std::size_t kSocialJobCapacity = 1;
inline constexpr std::size_t kVideoJobCapacity = 4;
inline constexpr std::size_t kHistoryJobCapacity = 2;
inline constexpr std::size_t kResultCapacity = 32;
inline constexpr std::size_t kChunkCapacity = 64;
inline constexpr std::size_t kAnnouncementCapacity = 4;

// How long the stop waits for "kova-scene-host" to end before it goes on
// without it.
inline constexpr std::chrono::seconds kWorkerJoinLimit{5};

// The stop of the service threads: once raised it stays raised and wakes
// every wait at once. Between stops a wait may be nudged, so that its
// thread looks again at what it waits for.
class ServiceStop {
 public:
  void raise();
  [[nodiscard]] bool raised() const noexcept { return raised_.load(std::memory_order_acquire); }
  // Wakes every wait to look at its condition again.
  void nudge();
  // Waits until `deadline` (wall-clock, so time asleep counts), the stop,
  // or a nudge after which `woken` (none: never) holds; true at the stop.
  [[nodiscard]] bool wait_until(std::chrono::system_clock::time_point deadline,
                                const std::function<bool()>& woken = {});

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> raised_{false};
};

// The sending end of the announcements channel for a thread that tells the
// node a line to present and speak (a due task, a workflow waking up, ...).
// A full channel is waited on in short slices, and the wait gives up once
// the scene host stops: the stop never waits on an announcing thread that
// waits on the node.
class Announcer {
 public:
  // How long one wait for room lasts before the stop is looked at again.
  static constexpr std::chrono::milliseconds kSlice{50};

  enum class Outcome : std::uint8_t {
    Queued,    // the node will take the line
    Stopping,  // the scene host is stopping; the line was dropped
    Closed,    // nobody takes lines any more; the line was dropped
  };

  Announcer(node_runtime::Sender<Announcement> lines, std::shared_ptr<ServiceStop> stop)
      : lines_(std::move(lines)), stop_(std::move(stop)) {}

  // Queues `line` as a notice, waiting while the channel is full.
  Outcome announce(std::string line) { return announce(Announcement{.text = std::move(line)}); }
  Outcome announce(Announcement announcement);
  // Queues the line as a notice without waiting; false when the queue is
  // full, closed or the host is stopping (the line is dropped).
  [[nodiscard]] bool offer(std::string line);
  // True once the scene host has begun to stop: a service loop ends then.
  [[nodiscard]] bool stopping() const noexcept;
  // A service loop's pause: until `deadline`, the stop, or a wake (from
  // waker()) after which `woken` holds; true at the stop.
  [[nodiscard]] bool sleep_until(std::chrono::system_clock::time_point deadline,
                                 const std::function<bool()>& woken = {});
  // Wakes this announcer's pauses (any thread may call it), so that they
  // look at their condition again.
  [[nodiscard]] std::function<void()> waker() const;

 private:
  node_runtime::Sender<Announcement> lines_;
  std::shared_ptr<ServiceStop> stop_;
};

class SceneHost {
 public:
  // What a scene host is made of; SceneHost::start assembles it, tests
  // assemble one from their own channels. A job sender left empty is an
  // absent worker.
  struct Parts {
    std::filesystem::path data_dir;
    // The store with the data folder's single-instance ownership, held for
    // the host's life and released last.
    std::optional<host_runtime::OwnedRuntime> runtime;
    std::optional<node_runtime::Sender<SceneJob>> scene_jobs;  // "kova-scene-host"
    std::optional<node_runtime::Sender<SceneJob>> code_jobs;
    std::optional<node_runtime::Sender<SceneJob>> social_jobs;
    std::optional<node_runtime::Sender<SceneJob>> video_jobs;
    std::optional<node_runtime::Sender<SceneJob>> history_jobs;
    std::optional<node_runtime::Receiver<JobResult>> job_results;
    std::optional<node_runtime::Receiver<SceneEvent>> scene_events;
    std::optional<node_runtime::Receiver<Announcement>> announcements;
    std::optional<node_runtime::Receiver<node_runtime::ActivationRequest>> activation_requests;
    std::shared_ptr<PendingKeyGate> gate;
    // The update worker "kova-update"; none when it could not be started.
    std::optional<UpdateController> updates;
    // The character's presence; none when "presence.json" could not be read.
    std::shared_ptr<presence::PresenceRuntime> presence;
  };

  // Another instance owns the data folder and took over this start.
  struct HandedOver {
    friend bool operator==(HandedOver, HandedOver) = default;
  };
  // No data folder, ownership could not be settled, the store was refused or
  // its recovery failed, or a worker thread other than the model worker
  // could not be started. Everything started before is stopped again and
  // the data folder released.
  struct Failed {
    daemon::StartProblem problem = daemon::StartProblem::Other;
    friend bool operator==(Failed, Failed) = default;
  };
  using Start = std::variant<SceneHost, HandedOver, Failed>;

  explicit SceneHost(Parts parts);
  SceneHost(SceneHost&&) noexcept;
  SceneHost& operator=(SceneHost&&) noexcept;
  SceneHost(const SceneHost&) = delete;
  SceneHost& operator=(const SceneHost&) = delete;
  // The orderly stop: service threads, then "kova-scene-history", then
  // "kova-scene-host" (waited for at most kWorkerJoinLimit), then the store
  // and the data folder.
  ~SceneHost();

  // Takes the data folder's ownership (a later copy hands over to a running
  // owner, or fails), opens the store and resumes interrupted operations,
  // starts the phone, games and update runtimes, lets the owner accept
  // activations, creates the job channels and starts the watches and the
  // workers. Operations the first recovery could not end are tried once
  // more once the revocation and settings workers run, before any thread
  // that may dispatch an operation starts. `recovery_clock` is the engine's
  // clock in both passes; tests pass their own.
  [[nodiscard]] static Start start(
      SystemRuntime::Clock recovery_clock = &SystemRuntime::system_now);
  // The same with the games coach started on `games` (its session clock,
  // Steam's libraries, its tick); tests pass their own.
  [[nodiscard]] static Start start(SystemRuntime::Clock recovery_clock,
                                   const GamesRuntimeOptions& games);

  [[nodiscard]] const std::filesystem::path& data_dir() const noexcept;

  // Whether the host runs with a store.
  [[nodiscard]] bool has_store() const noexcept;
  // A handle on the store's connection; none without a store.
  [[nodiscard]] std::optional<store::SqliteStore> store() const;

  // Hands `job` to the worker that serves it without waiting: Sent, or
  // Closed when that worker is absent or has ended, TimedOut when its
  // channel is full (the job is dropped).
  [[nodiscard]] node_runtime::SendResult send_job(SceneJob job);

  // Whether the worker that would serve a job of this family is there.
  [[nodiscard]] bool has_worker(Worker worker) const noexcept;

  // The receiving ends the node drains in its poll; an empty receiver reads
  // as a closed channel.
  [[nodiscard]] std::optional<node_runtime::Receiver<JobResult>>& results() noexcept;
  [[nodiscard]] std::optional<node_runtime::Receiver<SceneEvent>>& chunks() noexcept;
  [[nodiscard]] std::optional<node_runtime::Receiver<Announcement>>& announcements() noexcept;
  [[nodiscard]] std::optional<node_runtime::Receiver<node_runtime::ActivationRequest>>&
  activation_requests() noexcept;
  // The update worker's controller; none without one.
  [[nodiscard]] std::optional<UpdateController>& updates() noexcept;
  // The games coach "kova-games-link"; null without one (a host assembled
  // from parts). It is stopped first at the stop.
  [[nodiscard]] GamesRuntime* games() noexcept;
  // Whether the phone link is connected to the phone; none when the host
  // runs without the phone link (a host assembled from parts).
  [[nodiscard]] std::optional<bool> phone_linked() const;
  // Whether the provider of the user's own SIP account refused its name or
  // password; none when the host runs without the phone link.
  [[nodiscard]] std::optional<bool> phone_account_refused() const;
  // Sends a notice to the phone notifier "kova-phone-notify" while it runs
  // (false when its channel is full or closed); empty when the host runs
  // without it.
  [[nodiscard]] std::function<bool(phone_host::PhoneNotice)> phone_notices() const;
  // The presence runtime; null without one.
  [[nodiscard]] const std::shared_ptr<presence::PresenceRuntime>& presence() const noexcept;
  [[nodiscard]] PendingKeyGate& gate() noexcept;

  // A sending end of the announcements channel; none when the host has no
  // announcements channel.
  [[nodiscard]] std::optional<Announcer> announcer();

  // Starts a service thread named `name` that runs `body` with its own
  // announcer; the body returns once the announcer reports the stop. The
  // stop raises that signal, takes the waiting lines and joins the thread.
  // False when there is no announcements channel or the thread cannot be
  // started.
  [[nodiscard]] bool start_service_thread(std::string_view name,
                                          std::function<void(Announcer&)> body);

  // Starts the settings-control worker ("kova-settings-control") with
  // `ports` and the host's data folder; false when it runs already or no
  // thread could be started. The stop closes its requests and joins it.
  [[nodiscard]] bool start_settings_worker(SettingsPorts ports);
  // The node's ends of the settings worker's channels; empty without it.
  [[nodiscard]] std::optional<node_runtime::Sender<SettingsRequest>>& settings_requests() noexcept;
  [[nodiscard]] std::optional<node_runtime::Receiver<SettingsReply>>& settings_replies() noexcept;

  // Starts the source-revoke worker ("kova-source-revoke", 64 requests
  // and 64 replies) over the host's store; false without a store, when it
  // runs already or no thread could be started. The stop hands it the
  // grants of the results nobody took, then closes its requests and joins
  // it.
  [[nodiscard]] bool start_revoke_worker();
  // The node's ends of its channels; empty without it.
  [[nodiscard]] std::optional<node_runtime::Sender<contracts::Uuid>>& revoke_requests() noexcept;
  [[nodiscard]] std::optional<node_runtime::Receiver<RevokeReply>>& revoke_replies() noexcept;

  // Starts the model worker ("kova-models") with its two channels (64 each);
  // false when it runs already or no thread could be started (the host
  // then runs without it). The stop closes its requests and joins it first. With
  // no ports, the worker calls the real ones.
  [[nodiscard]] bool start_model_worker();
  [[nodiscard]] bool start_model_worker(node_voice::ModelWorkerPorts ports);
  // The node's ends of the model worker's channels; empty without it.
  [[nodiscard]] std::optional<node_runtime::Sender<node_voice::ModelRequest>>&
  model_requests() noexcept;
  [[nodiscard]] std::optional<node_runtime::Receiver<node_voice::ModelReply>>&
  model_replies() noexcept;

 private:
  // Both starts; `games` none: the coach's own defaults.
  [[nodiscard]] static Start start_with(SystemRuntime::Clock recovery_clock,
                                        const GamesRuntimeOptions* games);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kova::node_host
