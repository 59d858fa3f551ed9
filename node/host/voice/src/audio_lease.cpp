/*
 * One process-wide record holds the flag that says whether the audio lease is taken, together with
 * the values its holder publishes: hearing, level, pausing and the heard text. Acquiring flips the
 * flag with a compare-and-swap and gives back an owning object; releasing or destroying that
 * object clears the values and then the flag. The setters and getters are static and work on the
 * shared record, so a reader needs no lease object.
 */
#include "kova/node_voice/audio_lease.h"

#include <atomic>
#include <mutex>

namespace kova::node_host::scene::voice {
namespace {

struct LeaseValues {
  std::atomic<bool> held{false};
  std::atomic<std::uint8_t> hearing{0};
  std::atomic<std::uint8_t> level{0};
  std::atomic<bool> pausing{false};
  std::mutex text_mutex;
  std::string heard_text;  // REQUIRES: text_mutex is held.
};

LeaseValues& lease_values() {
  static LeaseValues values;
  return values;
}

void reset_values(LeaseValues& values) {
  values.hearing.store(0);
  values.level.store(0);
  values.pausing.store(false);
  std::lock_guard lock(values.text_mutex);
  values.heard_text.clear();
}

}  // namespace

std::expected<AudioLease, std::error_code> AudioLease::acquire() {
  LeaseValues& values = lease_values();
  bool expected = false;
  // A single atomic step from false to true decides between two callers at once; the loser gets
  // operation_would_block straight away and does not wait.
  if (!values.held.compare_exchange_strong(expected, true)) {
    return std::unexpected(std::make_error_code(std::errc::operation_would_block));
  }
  // The setters do not check the flag, so a write may have landed while nobody held the lease;
  // this clears it for the new holder.
  reset_values(values);
  return AudioLease();
}

AudioLease& AudioLease::operator=(AudioLease&& other) noexcept {
  if (this != &other) {
    release();
    owns_ = std::exchange(other.owns_, false);
  }
  return *this;
}

AudioLease::~AudioLease() {
  release();
}

void AudioLease::release() noexcept {
  // Ownership is given up before anything else, so a second release, or one on a moved-from lease,
  // leaves the next holder's values alone.
  if (!std::exchange(owns_, false)) return;
  LeaseValues& values = lease_values();
  // The values go before the flag: in the other order a new holder could acquire and publish, then
  // have its values wiped here.
  reset_values(values);
  values.held.store(false);
}

bool AudioLease::held() noexcept {
  return lease_values().held.load(std::memory_order_acquire);
}

void AudioLease::set_hearing(std::uint8_t value) noexcept {
  lease_values().hearing.store(value);
}
void AudioLease::set_level(std::uint8_t value) noexcept {
  lease_values().level.store(value);
}
void AudioLease::set_pausing(bool value) noexcept {
  lease_values().pausing.store(value);
}
void AudioLease::set_heard_text(std::string text) {
  LeaseValues& values = lease_values();
  std::lock_guard lock(values.text_mutex);
  values.heard_text = std::move(text);
}
bool AudioLease::hearing() noexcept {
  return lease_values().hearing.load(std::memory_order_acquire) != 0;
}
std::uint8_t AudioLease::level() noexcept {
  return lease_values().level.load(std::memory_order_acquire);
}
bool AudioLease::pausing() noexcept {
  return lease_values().pausing.load(std::memory_order_acquire);
}
std::string AudioLease::heard_text() {
  LeaseValues& values = lease_values();
  if (!values.held.load(std::memory_order_acquire)) return {};
  std::lock_guard lock(values.text_mutex);
  return values.heard_text;
}

}  // namespace kova::node_host::scene::voice

namespace kova::node_host {

// Returns false also when this gate itself still holds the lease, because acquire finds the flag
// set.
bool ProcessAudioLeaseGate::try_acquire() {
  auto lease = scene::voice::AudioLease::acquire();
  if (!lease) return false;
  lease_ = std::move(*lease);
  return true;
}

}  // namespace kova::node_host
