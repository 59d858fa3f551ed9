// The node ↔ worker side of the daemon: the background jobs the node hands
// to worker threads, their results, and SceneHost, which owns the data
// folder, the workers and the bounded channels between them and the node.
//
//   auto started = SceneHost::start();
//   if (auto* host = std::get_if<SceneHost>(&started)) {
//     if (!host->send_job(std::move(job))) ...;       // absent or full worker: "busy"
//     while (auto result = host->results().try_recv()) ...;
//   }
//
// The node never waits on a channel: jobs go out with try_send and results,
// chunks and activation requests are taken with try_recv. An absent worker
// is a closed channel: a job for it is refused at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "kova/contracts/ids.h"
#include "kova/node_host/channel.h"
#include "kova/node_host/instance_owner.h"

namespace kova::node_host {

// What identifies a job in results, streamed chunks and the cancel
// registry: the job id together with the node session id.
struct JobKey {
  contracts::Uuid job;
  contracts::Uuid session;
  [[nodiscard]] bool empty() const noexcept { return job.is_nil(); }
  friend auto operator<=>(const JobKey&, const JobKey&) = default;
};

// What the node waits for; 68 kinds by number (0 to 67). The kind selects
// the handler of the job's result and the stage caption that the "working"
// event shows. Kinds the node starts today have names; the others are used
// by number until their screens exist.
enum class JobKind : std::uint8_t {
  WriteMail = 5,       // "Пишу письмо": a mail being written; survives "stop"
  Answer = 15,         // "Думаю": an answer of the language model (cancellable)
  ModelCheck = 16,     // "Думаю": does the model answer?
  ReadDay = 17,        // "Читаю день"
  CreateTask = 18,     // "Записываю задачу"
  CalendarCheck = 59,  // "Смотрю календарь": an interrupted calendar operation
};
inline constexpr std::uint8_t kJobKindCount = 68;

// The stage caption of a kind ("Читаю почту", "Думаю", ...); empty for a
// number outside 0..67.
[[nodiscard]] std::string_view stage_caption(JobKind kind) noexcept;

// A job in the node's pending table.
struct PendingJob {
  contracts::Uuid job;
  JobKind kind = JobKind::ModelCheck;
  bool stop_requested = false;  // "stop" asked a job that keeps running to end early
  friend bool operator==(const PendingJob&, const PendingJob&) = default;
};

// The workers that take scene jobs, with their channel capacities.
enum class Worker : std::uint8_t {
  Host,     // "kova-scene-host" (16)
  Code,     // "kova-scene-code" (16)
  Social,   // "kova-scene-social" (1)
  Video,    // "kova-scene-video" (4)
  History,  // "kova-scene-history" (2)
};

namespace scene_jobs {
// Does the language model answer?
struct ModelCheck {
  friend bool operator==(const ModelCheck&, const ModelCheck&) = default;
};
// Read the brain settings (no change) or store a change; answered, unkeyed,
// with the same request id.
struct BrainSettings {
  std::optional<std::string> change;  // the settings to store, as the settings form holds them
  contracts::Uuid request;
  friend bool operator==(const BrainSettings&, const BrainSettings&) = default;
};
}  // namespace scene_jobs

// A job for a scene worker. Its family decides the worker (worker_for).
struct SceneJob {
  JobKey key;  // empty for the unkeyed brain settings job
  std::variant<scene_jobs::ModelCheck, scene_jobs::BrainSettings> v;
  friend bool operator==(const SceneJob&, const SceneJob&) = default;
};

// The worker that serves `job`.
[[nodiscard]] Worker worker_for(const SceneJob& job) noexcept;

namespace local_jobs {
// Read the day (tasks and events) for the day screen.
struct ReadDay {
  friend bool operator==(const ReadDay&, const ReadDay&) = default;
};
// Look at the calendar operation that a stop interrupted.
struct CheckCalendarOperation {
  friend bool operator==(const CheckCalendarOperation&, const CheckCalendarOperation&) = default;
};
// Read the calendar.
struct ReadCalendar {
  friend bool operator==(const ReadCalendar&, const ReadCalendar&) = default;
};
// Close the mail draft the composer holds.
struct CloseMailDraft {
  friend bool operator==(const CloseMailDraft&, const CloseMailDraft&) = default;
};
// A note, memory or knowledge request, carried as its words.
struct DomainRequest {
  std::string words;
  friend bool operator==(const DomainRequest&, const DomainRequest&) = default;
};
}  // namespace local_jobs

// A request to the node's local-domains reader.
struct LocalJob {
  JobKey key;
  std::variant<local_jobs::ReadDay, local_jobs::CheckCalendarOperation, local_jobs::ReadCalendar,
               local_jobs::CloseMailDraft, local_jobs::DomainRequest>
      v;
  friend bool operator==(const LocalJob&, const LocalJob&) = default;
};

namespace job_results {
enum class ModelAnswer : std::uint8_t { Answered, Failed, Unsure };
struct ModelCheck {
  JobKey key;
  ModelAnswer answer = ModelAnswer::Unsure;
  friend bool operator==(const ModelCheck&, const ModelCheck&) = default;
};
// What the settings worker read or stored; the stored key is never part of it.
struct BrainSummary {
  std::optional<std::string> server;
  std::optional<std::string> model;
  bool local = false;
  bool cloud_dialogue = false;
  bool cloud_commands = false;
  friend bool operator==(const BrainSummary&, const BrainSummary&) = default;
};
// The settings worker's answer to a BrainSettings job (not keyed): a failure
// (none) or the summary.
struct BrainSettings {
  contracts::Uuid request;
  bool save = false;  // the job stored a change (else it read)
  std::optional<BrainSummary> summary;
  friend bool operator==(const BrainSettings&, const BrainSettings&) = default;
};
}  // namespace job_results

// A finished job, as a worker reports it on the results channel.
struct JobResult {
  std::variant<job_results::ModelCheck, job_results::BrainSettings> v;
  friend bool operator==(const JobResult&, const JobResult&) = default;
};

// A chunk of an answer being written, streamed while its job runs.
struct Chunk {
  JobKey key;
  std::string text;
  friend bool operator==(const Chunk&, const Chunk&) = default;
};

// The keys of the answer jobs, each with a cancelled flag, shared by the node
// and the answer workers under one mutex; at most 16 keys.
class CancelRegistry {
 public:
  static constexpr std::size_t kCapacity = 16;

  // Enters `key`, not cancelled; false when the registry is full.
  [[nodiscard]] bool insert(const JobKey& key);
  void cancel(const JobKey& key);
  void remove(const JobKey& key);
  // True when `key` was entered and then cancelled.
  [[nodiscard]] bool is_cancelled(const JobKey& key) const;
  [[nodiscard]] std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::set<JobKey> live_;       // REQUIRES: mutex_ is held.
  std::set<JobKey> cancelled_;  // REQUIRES: mutex_ is held.
};

// Channel capacities between the node and the scene host.
inline constexpr std::size_t kHostJobCapacity = 16;
inline constexpr std::size_t kCodeJobCapacity = 16;
inline constexpr std::size_t kSocialJobCapacity = 1;
inline constexpr std::size_t kVideoJobCapacity = 4;
inline constexpr std::size_t kHistoryJobCapacity = 2;
inline constexpr std::size_t kResultCapacity = 32;
inline constexpr std::size_t kChunkCapacity = 64;

class SceneHost {
 public:
  // What a scene host is made of; SceneHost::start assembles it, tests
  // assemble one from their own channels. A job sender left empty is an
  // absent worker.
  struct Parts {
    std::filesystem::path data_dir;
    // The data folder's single-instance ownership, held for the host's life.
    std::optional<InstanceOwner> owner;
    std::optional<Sender<SceneJob>> host_jobs;
    std::optional<Sender<SceneJob>> code_jobs;
    std::optional<Sender<SceneJob>> social_jobs;
    std::optional<Sender<SceneJob>> video_jobs;
    std::optional<Sender<SceneJob>> history_jobs;
    std::optional<Receiver<JobResult>> results;
    std::optional<Receiver<Chunk>> chunks;
    std::optional<Receiver<ActivationRequest>> activations;
    std::shared_ptr<CancelRegistry> cancels;
  };

  // Another instance owns the data folder and took over this start.
  struct HandedOver {
    friend bool operator==(HandedOver, HandedOver) = default;
  };
  // No data folder, or ownership could not be settled.
  struct Failed {
    friend bool operator==(Failed, Failed) = default;
  };
  using Start = std::variant<SceneHost, HandedOver, Failed>;

  explicit SceneHost(Parts parts);
  SceneHost(SceneHost&&) noexcept;
  SceneHost& operator=(SceneHost&&) noexcept;
  SceneHost(const SceneHost&) = delete;
  SceneHost& operator=(const SceneHost&) = delete;
  // Closes the job channels first (the workers end), then releases the data
  // folder's ownership.
  ~SceneHost();

  // Finds the data folder, takes its ownership (a later copy hands over to a
  // running owner, or fails), takes the activation receiver and lets the
  // owner accept activations. Runs without a store and without workers.
  [[nodiscard]] static Start start();

  [[nodiscard]] const std::filesystem::path& data_dir() const noexcept { return parts_.data_dir; }

  // Whether the store opened. The store, its recovery and the worker threads
  // are started here once they exist; until then the host runs without them.
  [[nodiscard]] bool has_store() const noexcept { return false; }

  // Hands `job` to the worker that serves it without waiting; false when
  // that worker is absent, has ended or its channel is full (the job is
  // dropped).
  [[nodiscard]] bool send_job(SceneJob job);

  // Whether the worker that would serve a job of this family is there.
  [[nodiscard]] bool has_worker(Worker worker) const noexcept;

  // The receiving ends the node drains in its poll; an empty receiver reads
  // as a closed channel.
  [[nodiscard]] std::optional<Receiver<JobResult>>& results() noexcept { return parts_.results; }
  [[nodiscard]] std::optional<Receiver<Chunk>>& chunks() noexcept { return parts_.chunks; }
  [[nodiscard]] std::optional<Receiver<ActivationRequest>>& activations() noexcept {
    return parts_.activations;
  }
  [[nodiscard]] CancelRegistry& cancels() noexcept { return *parts_.cancels; }

 private:
  [[nodiscard]] std::optional<Sender<SceneJob>>& sender(Worker worker) noexcept;

  Parts parts_;
};

}  // namespace kova::node_host
