// The background jobs the node hands to worker threads and their results:
// job keys and kinds, scene and local jobs, job results, streamed chunks and
// the registry of cancelled answer jobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "kova/contracts/ids.h"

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

}  // namespace kova::node_host
