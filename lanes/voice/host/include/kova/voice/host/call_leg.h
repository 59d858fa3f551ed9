// The call leg: whether the assistant's voice goes into the phone call in
// progress instead of the speakers, and whether the call is its ear. One
// feed for the whole process holds at most one bound call.
//
//   call_leg_feed::bind_call({call_id, sink});      // the placement, once the call is up
//   call_leg_feed::set_handoff_requested(true);
//   if (auto port = CallLegPlaybackPort::take_bound()) speak_into(*port);
//   call_leg_feed::unbind_call();                    // the call ended
//
// The port turns 24 kHz speech into 8 kHz frames for the call and keeps at
// most 120 ms of it queued towards the call, estimated from the clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kova/media/playback.h"
#include "kova/voice/linear_resampler.h"
#include "kova/voice/playback_monitor.h"

namespace kova::voice::host {

// Where a call's outgoing 8 kHz audio goes: safe for senders on any thread.
class CallAudioSink {
 public:
  virtual ~CallAudioSink() = default;
  // Offers one frame without waiting; false when full or closed.
  [[nodiscard]] virtual bool try_send(std::string call_id, std::vector<std::int16_t> samples) = 0;
  // The call's side has gone: nothing will be played any more.
  [[nodiscard]] virtual bool closed() const = 0;
  [[nodiscard]] virtual std::size_t free_slots() const = 0;
};

struct CallLegBinding {
  std::string call_id;
  std::shared_ptr<CallAudioSink> audio;
};

namespace call_leg_feed {

// Binds `binding` when no call is bound (and forgets that the last call
// spoke); otherwise releases it and keeps the bound call.
bool bind_call(CallLegBinding binding);
// Releases the bound call; false when none was bound. The flags stay.
bool unbind_call();
// Whether the phone is away; true when the value changed.
bool set_user_absent(bool absent);
void set_handoff_requested(bool requested);
// A call is bound and handed off or the user is away.
[[nodiscard]] bool call_ear_is_call();
// The call id of the bound call, if one is.
[[nodiscard]] std::optional<std::string> bound_call();
// Run once per binding at the first frame spoken into it ("phone.call_leg"
// "spoke"); none: nothing is reported.
void set_spoke_reporter(std::function<void()> reporter);

}  // namespace call_leg_feed

// How much of what went into a call is still queued: the call drains it at
// 8000 samples a second. The instant moves by whole samples only, so the
// fraction of a sample carries over to the next advance.
struct DrainClock {
  std::uint64_t queued = 0;
  std::optional<std::chrono::steady_clock::time_point> last;

  void advance(std::chrono::steady_clock::time_point now);
};

class CallLegPlaybackPort final : public media::PlaybackPort {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::size_t kMaxBlock = 1920;    // 80 ms at 24 kHz
  static constexpr std::uint64_t kMaxQueued = 960;  // 120 ms at 8 kHz

  // A port into the bound call when the call is handed off or the user is
  // away; none otherwise.
  [[nodiscard]] static std::shared_ptr<CallLegPlaybackPort> take_bound(Clock clock = {});
  // A port into `binding`'s call whatever the feed says.
  [[nodiscard]] static std::shared_ptr<CallLegPlaybackPort> for_call(CallLegBinding binding,
                                                                     Clock clock = {});
  void observe_lip_sync(std::shared_ptr<PlaybackMonitor> monitor, std::string id);

  [[nodiscard]] std::expected<std::uint64_t, media::DeviceFault> start_playback(
      const media::DeviceStart& start) override;
  [[nodiscard]] media::WriteOutcome write_playback(std::uint64_t session,
                                                   std::span<const std::int16_t> block) override;
  [[nodiscard]] media::StopOutcome stop_playback(std::uint64_t session) override;
  [[nodiscard]] std::size_t playback_depth(std::uint64_t session) override;

  [[nodiscard]] std::uint64_t queued() const noexcept { return drain_.queued; }

  CallLegPlaybackPort(CallLegBinding binding, LinearResampler resampler, Clock clock);

 private:
  void drain() { drain_.advance(clock_()); }

  bool started_ = false;
  std::uint64_t stream_ = 0;
  LinearResampler resampler_;
  CallLegBinding binding_;
  std::shared_ptr<PlaybackMonitor> lip_sync_;
  std::string lip_sync_id_;
  DrainClock drain_;
  std::uint64_t next_stream_ = 1;
  Clock clock_;
};

}  // namespace kova::voice::host
