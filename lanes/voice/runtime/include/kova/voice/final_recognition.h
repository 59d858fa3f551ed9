// Final recognition: whole utterances recognised by the offline recogniser
// on a worker thread of their own ("kova-final-asr"), abandoned at any time
// by moving a shared epoch on.
//
//   auto lease = WorkerLease::acquire();                       // none once shutting down
//   auto link = spawn_final_worker(engine, recogniser, std::move(*lease));
//   link->jobs.try_send(FinalJob{...});                        // at most 2 queued
//   auto delivery = link->deliveries.try_receive();            // at most 2 queued
//   transcription::shutdown_final_asr();                       // at the daemon's stop
//
// Every worker holds a lease for its whole life; shutdown refuses new
// leases and returns once every worker has ended.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "kova/voice/sherpa_streaming_asr.h"
#include "kova/voice/speech_engine.h"

namespace kova::voice {

namespace transcription {
// Refuses all further leases and returns when no lease is held.
void shutdown_final_asr();
// Whether shutdown has begun.
[[nodiscard]] bool final_asr_stopping();
// Leases held now.
[[nodiscard]] std::uint64_t active_final_workers();
}  // namespace transcription

// One running worker's share of the registry.
class WorkerLease {
 public:
  [[nodiscard]] static std::optional<WorkerLease> acquire();
  WorkerLease(WorkerLease&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  WorkerLease& operator=(WorkerLease&&) = delete;
  WorkerLease(const WorkerLease&) = delete;
  ~WorkerLease();

 private:
  WorkerLease() = default;
  bool held_ = true;
};

// A bounded channel between one sender side and one receiver side. Either
// side's end closes it for the other.
template <class T>
class BoundedChannel {
 public:
  explicit BoundedChannel(std::size_t capacity) : capacity_(capacity) {}

  enum class Offer : std::uint8_t { Accepted, Full, Closed };
  Offer try_send(T& value) {
    const std::lock_guard lock(mutex_);
    if (closed_) return Offer::Closed;
    if (queue_.size() >= capacity_) return Offer::Full;
    queue_.push_back(std::move(value));
    ready_.notify_one();
    return Offer::Accepted;
  }
  std::optional<T> try_receive() {
    const std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    T front = std::move(queue_.front());
    queue_.pop_front();
    return front;
  }
  // A value, nothing on timeout, or nothing with `closed` set.
  std::optional<T> receive_for(std::chrono::milliseconds wait, bool& closed) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, wait, [&] { return !queue_.empty() || closed_; });
    closed = closed_ && queue_.empty();
    if (queue_.empty()) return std::nullopt;
    T front = std::move(queue_.front());
    queue_.pop_front();
    return front;
  }
  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> queue_;
  std::size_t capacity_;
  bool closed_ = false;
};

struct FinalJob {
  std::vector<float> samples;  // 16 kHz mono
  std::uint64_t epoch = 0;
  std::uint64_t session = 0;
  std::uint64_t first_sequence = 0;
  std::uint64_t last_sequence = 0;
};

struct FinalDelivery {
  std::uint64_t epoch = 0;
  RecognitionOutcome outcome;
};

// What a worker and its owner share.
struct FinalShared {
  BoundedChannel<FinalJob> jobs{2};
  BoundedChannel<FinalDelivery> deliveries{2};
  std::atomic<std::uint64_t> epoch{0};
  std::mutex delivery_lock;
  std::atomic<std::uint64_t> lost_deliveries{0};
};

// The owner's side: dropping it closes the job channel, and the worker ends
// at its next wait.
struct FinalWorkerLink {
  std::shared_ptr<FinalShared> shared;
  FinalWorkerLink(FinalWorkerLink&&) = default;
  FinalWorkerLink& operator=(FinalWorkerLink&&) = default;
  explicit FinalWorkerLink(std::shared_ptr<FinalShared> s) : shared(std::move(s)) {}
  ~FinalWorkerLink();
};

// Starts the worker over `recogniser` (which it destroys when it ends);
// nothing when the thread cannot start (the recogniser is destroyed and the
// lease returned).
[[nodiscard]] std::optional<FinalWorkerLink> spawn_final_worker(
    std::shared_ptr<const SpeechEngine> engine, const SherpaOnnxOfflineRecognizer* recogniser,
    WorkerLease lease);

}  // namespace kova::voice
