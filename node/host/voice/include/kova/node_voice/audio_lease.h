// The audio lease: the daemon has one microphone and one speaker path, and
// whoever opens them (a listening session, the microphone check, a local
// read-aloud, a meeting capture, the management of a stored meeting
// journal) holds the process-wide lease first; the cloud voice takes none.
// There is no queue: a second taker fails at once and tells the user in its
// own words.
//
//   auto lease = AudioLease::acquire();
//   if (!lease) return line;                  // held by someone else
//   std::thread([lease = std::move(*lease)] { ... });   // released at its end
//
// The holder's listening loop also publishes what the screen shows while it
// listens: hearing, level, pausing and the text heard so far. Releasing
// resets them, so a pump that reads after the release sees nothing stale.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace kova::node_host::scene::voice {

class AudioLease {
 public:
  // Takes the lease in one atomic step and resets the shared values; fails
  // with std::errc::operation_would_block, changing nothing, when it is held.
  [[nodiscard]] static std::expected<AudioLease, std::error_code> acquire();

  AudioLease(AudioLease&& other) noexcept : owns_(std::exchange(other.owns_, false)) {}
  AudioLease& operator=(AudioLease&& other) noexcept;
  AudioLease(const AudioLease&) = delete;
  AudioLease& operator=(const AudioLease&) = delete;
  // Resets the shared values, then frees the lease.
  ~AudioLease();
  // Gives the lease back now (as the destructor does); idempotent.
  void release() noexcept;
  [[nodiscard]] bool owns() const noexcept { return owns_; }

  // Whether anyone holds the lease now.
  [[nodiscard]] static bool held() noexcept;

  // The holder's listening loop writes these; anyone reads them. The
  // hearing value is the voice-activity byte (hearing while it is not 0).
  static void set_hearing(std::uint8_t value) noexcept;
  static void set_level(std::uint8_t value) noexcept;
  static void set_pausing(bool value) noexcept;
  static void set_heard_text(std::string text);
  [[nodiscard]] static bool hearing() noexcept;
  [[nodiscard]] static std::uint8_t level() noexcept;
  [[nodiscard]] static bool pausing() noexcept;
  // The heard text while the lease is held, else empty.
  [[nodiscard]] static std::string heard_text();

 private:
  AudioLease() noexcept : owns_(true) {}
  bool owns_ = false;
};

}  // namespace kova::node_host::scene::voice

namespace kova::node_host {
namespace meeting_requests {

// The audio devices' one exclusive lease, as the meeting requests take it.
class AudioLeaseGate {
 public:
  virtual ~AudioLeaseGate() = default;
  // Takes the lease without waiting; false while another holds it.
  [[nodiscard]] virtual bool try_acquire() = 0;
  virtual void release() = 0;
};

}  // namespace meeting_requests

// The gate over the process-wide lease above, so a journal's management
// waits on the same lease as listening, the microphone check, the
// read-aloud and a capture. Used by one thread at a time; dropping it gives
// back a lease it still holds.
class ProcessAudioLeaseGate final : public meeting_requests::AudioLeaseGate {
 public:
  // False while anyone holds the lease, this gate included.
  [[nodiscard]] bool try_acquire() override;
  void release() override { lease_.reset(); }

 private:
  std::optional<scene::voice::AudioLease> lease_;
};

}  // namespace kova::node_host
