// The pending key gate of keyed scene jobs.
#include "kova/node_host/pending_key_gate.h"

namespace kova::node_host {

bool PendingKeyGate::register_key(const JobKey& key) {
  std::lock_guard lock(mutex_);
  if (marks_.contains(key)) return true;
  if (marks_.size() >= kCapacity) return false;
  marks_.emplace(key, kWanted);
  return true;
}

bool PendingKeyGate::withdraw(const JobKey& key) {
  std::lock_guard lock(mutex_);
  const auto found = marks_.find(key);
  if (found != marks_.end()) found->second = kWithdrawn;
  if (armed_ != key) return false;
  cancel_.store(true, std::memory_order_release);
  return true;
}

bool PendingKeyGate::arm(const JobKey& key) {
  std::lock_guard lock(mutex_);
  const auto found = marks_.find(key);
  if (found == marks_.end()) return false;
  if (found->second == kWithdrawn || (armed_ && *armed_ != key)) {
    marks_.erase(found);
    return false;
  }
  armed_ = key;
  cancel_.store(false, std::memory_order_release);
  return true;
}

void PendingKeyGate::observe(const JobKey& key) {
  std::lock_guard lock(mutex_);
  marks_.erase(key);
  if (armed_ == key) {
    armed_.reset();
    cancel_.store(false, std::memory_order_release);
  }
}

void PendingKeyGate::cancel_all() {
  std::lock_guard lock(mutex_);
  for (auto& [key, mark] : marks_) mark = kWithdrawn;
  if (armed_) cancel_.store(true, std::memory_order_release);
}

std::optional<JobKey> PendingKeyGate::armed() const {
  std::lock_guard lock(mutex_);
  return armed_;
}

bool PendingKeyGate::full() const {
  std::lock_guard lock(mutex_);
  return marks_.size() >= kCapacity;
}

std::optional<std::uint8_t> PendingKeyGate::mark(const JobKey& key) const {
  std::lock_guard lock(mutex_);
  const auto found = marks_.find(key);
  if (found == marks_.end()) return std::nullopt;
  return found->second;
}

}  // namespace kova::node_host
