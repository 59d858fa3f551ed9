// The gate that lets one keyed job run at a time on "kova-scene-host", and
// lets the node withdraw a keyed job before it runs or cancel it while it
// runs.
//
//   gate->register_key(key);            // node: before sending the job (false: full)
//   if (gate->arm(key)) {               // worker: the job may run
//     run(job, gate->cancel_flag());    // the node may raise the flag meanwhile
//     gate->observe(key);               // worker: the job is over
//   }                                   // not armed: drop the job, no result
//
// Every key carries a one-byte mark: 0 while it is wanted, 1 once the node
// withdrew it (cancelled or superseded). A withdrawn key never arms.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "kova/node_host/job_key.h"

namespace kova::node_host {

class PendingKeyGate {
 public:
  static constexpr std::uint8_t kWanted = 0;
  static constexpr std::uint8_t kWithdrawn = 1;
  // The most keys registered at once.
  static constexpr std::size_t kCapacity = 16;

  // Enters `key` as wanted (a key entered before keeps its mark and is
  // true); false, entering nothing, when kCapacity keys are registered: a
  // job gated without its key never arms.
  bool register_key(const JobKey& key);
  // Marks `key` withdrawn; when it is the armed key, raises the cancel flag.
  // True when it is the armed key: its job runs now and reports when it
  // ends. False otherwise: a key entered and not yet armed never arms now,
  // so its job never reports, and whoever withdrew it ends what waits on it.
  bool withdraw(const JobKey& key);

  // Arms the gate for `key` when the key is registered, not withdrawn, and no
  // other key is armed; clears the cancel flag then. On refusal the key is
  // removed.
  [[nodiscard]] bool arm(const JobKey& key);
  // Removes `key`; when it is the armed key, disarms the gate and clears the
  // cancel flag.
  void observe(const JobKey& key);

  // Withdraws every registered key and raises the cancel flag when a key is
  // armed: "stop", and the node's shutdown.
  void cancel_all();

  // The flag a running job reads to end early.
  [[nodiscard]] const std::atomic<bool>& cancel_flag() const noexcept { return cancel_; }
  [[nodiscard]] bool cancel_requested() const noexcept {
    return cancel_.load(std::memory_order_acquire);
  }
  [[nodiscard]] std::optional<JobKey> armed() const;
  // Whether kCapacity keys are registered: a key entered now is refused.
  [[nodiscard]] bool full() const;
  // The key's mark; none when the key is not registered.
  [[nodiscard]] std::optional<std::uint8_t> mark(const JobKey& key) const;

 private:
  mutable std::mutex mutex_;
  std::map<JobKey, std::uint8_t> marks_;  // REQUIRES: mutex_ is held.
  std::optional<JobKey> armed_;           // REQUIRES: mutex_ is held.
  std::atomic<bool> cancel_{false};
};

}  // namespace kova::node_host
