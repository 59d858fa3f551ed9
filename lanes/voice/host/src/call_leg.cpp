/*
 * Routes synthesized speech into a phone call. The call_leg_feed functions keep one process-wide
 * state under a mutex: the bound call and the flags that decide whether speech belongs to it.
 * take_bound copies that binding into a playback port, which then takes 24 kHz blocks, resamples
 * them to 8 kHz and hands them to the call's audio channel. A block must carry the number
 * start_playback gave out, and the backlog is estimated from elapsed time. The first block sent
 * goes back through the shared state to the spoke reporter.
 */
#include "kova/voice/host/call_leg.h"

#include <mutex>

namespace kova::voice::host {
namespace {

struct CallLegFeedState {
  std::mutex mutex;
  std::optional<CallLegBinding> binding;
  bool user_absent = false;
  bool handoff_requested = false;
  bool spoke_reported = false;
  std::function<void()> spoke_reporter;
};

CallLegFeedState& call_leg_state() {
  static CallLegFeedState state;
  return state;
}

// The first frame spoken into the bound call, once per binding.
void call_leg_report_spoke(const std::string& call_id) {
  // The reporter is copied under the lock and called after it is released, so it may call
  // call_leg_feed functions without deadlocking on the same mutex. The flag is set even when no
  // reporter is installed, so one installed later hears nothing about this binding.
  CallLegFeedState& s = call_leg_state();
  std::function<void()> reporter;
  {
    std::lock_guard lock(s.mutex);
    if (!s.binding || s.binding->call_id != call_id || s.spoke_reported) return;
    s.spoke_reported = true;
    reporter = s.spoke_reporter;
  }
  if (reporter) reporter();
}

}  // namespace

namespace call_leg_feed {

bool bind_call(CallLegBinding binding) {
  CallLegFeedState& s = call_leg_state();
  std::lock_guard lock(s.mutex);
  // A second call never replaces the first: unbind_call has to come before the next bind. The
  // absent and handoff flags are left as they are by both.
  if (s.binding) return false;  // `binding` goes with its sender
  s.binding = std::move(binding);
  s.spoke_reported = false;
  return true;
}

bool unbind_call() {
  // Declared before the lock so that it is destroyed after the mutex is released; whatever the
  // binding's destructor does then runs outside the lock.
  std::optional<CallLegBinding> released;
  CallLegFeedState& s = call_leg_state();
  std::lock_guard lock(s.mutex);
  released.swap(s.binding);
  return released.has_value();
}

bool set_user_absent(bool absent) {
  CallLegFeedState& s = call_leg_state();
  std::lock_guard lock(s.mutex);
  const bool changed = s.user_absent != absent;
  s.user_absent = absent;
  return changed;
}

void set_handoff_requested(bool requested) {
  CallLegFeedState& s = call_leg_state();
  std::lock_guard lock(s.mutex);
  s.handoff_requested = requested;
}

bool call_ear_is_call() {
  CallLegFeedState& s = call_leg_state();
  std::lock_guard lock(s.mutex);
  return s.binding && (s.handoff_requested || s.user_absent);
}

std::optional<std::string> bound_call() {
  CallLegFeedState& s = call_leg_state();
  std::lock_guard lock(s.mutex);
  if (!s.binding) return std::nullopt;
  return s.binding->call_id;
}

void set_spoke_reporter(std::function<void()> reporter) {
  CallLegFeedState& s = call_leg_state();
  std::lock_guard lock(s.mutex);
  s.spoke_reporter = std::move(reporter);
}

}  // namespace call_leg_feed

CallLegPlaybackPort::CallLegPlaybackPort(CallLegBinding binding, LinearResampler resampler,
                                         Clock clock)
    : resampler_(std::move(resampler)), binding_(std::move(binding)), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

std::shared_ptr<CallLegPlaybackPort> CallLegPlaybackPort::take_bound(Clock clock) {
  std::optional<CallLegBinding> copy;
  {
    CallLegFeedState& s = call_leg_state();
    std::lock_guard lock(s.mutex);
    // The same condition as call_ear_is_call, tested and copied under one lock so the binding
    // cannot change in between. The binding itself stays in place, and the port works on its own
    // copy.
    if (s.binding && (s.handoff_requested || s.user_absent)) copy = s.binding;
  }
  if (!copy) return nullptr;
  return for_call(std::move(*copy), std::move(clock));
}

std::shared_ptr<CallLegPlaybackPort> CallLegPlaybackPort::for_call(CallLegBinding binding,
                                                                   Clock clock) {
  auto resampler = LinearResampler::try_new(24000, 8000);
  if (!resampler) return nullptr;
  return std::make_shared<CallLegPlaybackPort>(std::move(binding), std::move(*resampler),
                                               std::move(clock));
}

void CallLegPlaybackPort::observe_lip_sync(std::shared_ptr<PlaybackMonitor> monitor,
                                           std::string id) {
  lip_sync_ = std::move(monitor);
  lip_sync_id_ = std::move(id);
}

std::expected<std::uint64_t, media::DeviceFault> CallLegPlaybackPort::start_playback(
    const media::DeviceStart&) {
  // A second line would take the stream from the one being spoken.
  if (started_) return std::unexpected(media::DeviceFault::Busy);
  // The monitor is told 8000 because it is fed the resampled output, not the 24 kHz input. It has
  // to be attached before this call to get its begin.
  if (lip_sync_) lip_sync_->begin(8000, lip_sync_id_);
  stream_ = next_stream_;
  // Stops at the maximum instead of wrapping, so a number from an early stream is not given out
  // again.
  if (next_stream_ != UINT64_MAX) ++next_stream_;
  started_ = true;
  return stream_;
}

void DrainClock::advance(std::chrono::steady_clock::time_point now) {
  // The first call only sets the reference time and drains nothing.
  if (!last) {
    last = now;
    return;
  }
  if (now <= *last) return;
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - *last);
  // At 8 kHz a sample lasts 125,000 ns, so 300,000 ns gives 2 samples. The reference time then
  // moves by 250,000 ns only, and the remaining 50,000 ns count towards the next call; moving it
  // to `now` would lose a fraction on each call.
  const std::uint64_t samples = static_cast<std::uint64_t>(elapsed.count()) * 8000 / 1'000'000'000;
  if (samples == 0) return;
  queued = samples >= queued ? 0 : queued - samples;
  *last += std::chrono::nanoseconds(samples * 1'000'000'000 / 8000);
}

media::WriteOutcome CallLegPlaybackPort::write_playback(std::uint64_t session,
                                                        std::span<const std::int16_t> block) {
  if (!started_) return media::PlaybackRefusal::NotStarted;
  if (session != stream_) return media::PlaybackRefusal::OtherSession;
  if (block.empty()) return media::PlaybackRefusal::Empty;
  if (block.size() > media::MAX_FRAME_SAMPLES) return media::PlaybackRefusal::TooLarge;
  if (!binding_.audio || binding_.audio->closed()) return media::PlaybackRefusal::Stopped;
  if (block.size() > kMaxBlock) return media::PlaybackRefusal::TooLarge;
  drain();
  const std::size_t estimate = resampler_.output_bound(block.size());
  // Checked with the upper bound before resampling, so a block answered with PlaybackFull has not
  // passed through the resampler or reached the lip-sync monitor.
  if (drain_.queued + estimate > kMaxQueued || binding_.audio->free_slots() == 0) {
    drain();
    return media::PlaybackFull{static_cast<std::size_t>(drain_.queued)};
  }
  std::vector<std::int16_t> out;
  out.reserve(estimate);
  resampler_.resample(block, out);
  // Has to come before try_send, which is given `out` by move.
  if (lip_sync_ && !lip_sync_id_.empty()) lip_sync_->push_rendered(out);
  drain();
  const std::uint64_t added = out.size();
  drain_.queued = drain_.queued > UINT64_MAX - added ? UINT64_MAX : drain_.queued + added;
  // The channel can still refuse after the free-slot check above, for instance when it closes in
  // between; that is reported as Stopped, not as full.
  if (!binding_.audio->try_send(binding_.call_id, std::move(out))) {
    return media::PlaybackRefusal::Stopped;
  }
  call_leg_report_spoke(binding_.call_id);
  drain();
  return media::PlaybackAccepted{static_cast<std::size_t>(drain_.queued)};
}

media::StopOutcome CallLegPlaybackPort::stop_playback(std::uint64_t session) {
  // With nothing playing the session cannot be the playing one either.
  if (!started_ || session != stream_) return media::StopOutcome::OtherSession;
  // The drain estimate is not reset, so samples already sent still count against kMaxQueued when
  // the next stream starts.
  started_ = false;
  if (lip_sync_) lip_sync_->clear();
  return media::StopOutcome::Stopped;
}

std::size_t CallLegPlaybackPort::playback_depth(std::uint64_t session) {
  if (!started_ || session != stream_) return 0;
  drain();
  return static_cast<std::size_t>(drain_.queued);
}

}  // namespace kova::voice::host
