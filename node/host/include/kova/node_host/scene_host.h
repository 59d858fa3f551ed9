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
#include "kova/node_host/jobs.h"

namespace kova::node_host {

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
