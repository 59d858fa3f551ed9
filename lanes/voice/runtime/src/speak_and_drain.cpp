/*
 * Speaks one line: it opens a playback session, streams synthesized audio into it in small blocks,
 * then polls until the port has played everything out. The sink runs inside the synthesizer's
 * streaming call and ends synthesis by returning false, leaving a code behind when playback was
 * the cause. The stop flag is shared with the caller: it is read between blocks and polls, and
 * raised here when keep_going says no. Every exit after the session opens closes it, except where
 * the device has already lost it.
 */
#include "kova/voice/speak_and_drain.h"

#include <optional>
#include <thread>
#include <vector>

#include "kova/voice/device_capture_port.h"
#include "kova/voice/device_playback_port.h"

namespace kova::voice {
namespace {

constexpr std::size_t kBlock = 480;  // 20 ms at 24 kHz
// Applies to each block separately, so a long line may take far longer in total as long as the
// port keeps taking blocks.
constexpr auto kWriteWait = std::chrono::seconds(3);

std::uint8_t refusal_code(media::PlaybackRefusal refusal) {
  return static_cast<std::uint8_t>(refusal);
}

std::uint8_t stop_code(media::StopOutcome outcome) {
  return outcome == media::StopOutcome::NotStarted ? 0 : 1;
}

// Holds its collaborators by reference, so it must not outlive the speak() call that builds it.
// Once failure_ is set, every later chunk is refused and the first code is kept.
class Speaking {
 public:
  Speaking(const StopFlag& stop, media::PlaybackPort& port, std::uint64_t session,
           const std::function<bool()>& keep_going, const SpeakTiming& timing)
      : stop_(stop), port_(port), session_(session), keep_going_(keep_going), timing_(timing) {}

  void pause(std::chrono::milliseconds step) const {
    if (timing_.sleep) {
      timing_.sleep(step);
    } else {
      std::this_thread::sleep_for(step);
    }
  }

  // The acquire load pairs with the release stores that raise the flag.
  [[nodiscard]] bool stopped() const { return stop_->load(std::memory_order_acquire); }

  // The sink's answer for one chunk: false ends synthesis.
  bool accept(const SpeechChunk& chunk) {
    if (stopped() || failure_) return false;
    // Samples are never resampled here; a chunk at another rate would play at the wrong speed, so
    // it ends the line with code 3.
    if (chunk.sample_rate != kSpeechSampleRate) {
      failure_ = 3;
      return false;
    }
    std::vector<std::int16_t> block;
    block.reserve(kBlock);
    for (std::size_t at = 0; at < chunk.samples.size(); at += kBlock) {
      // A stop raised while the chunk is being written ends it at the next
      // piece, not after the whole chunk.
      if (stopped()) return stop();
      if (!keep_going_()) {
        stop_->store(true, std::memory_order_release);
        return false;
      }
      block.clear();
      // The last block may be short: 1000 samples go out as 480, 480 and 40.
      const std::size_t n = std::min(kBlock, chunk.samples.size() - at);
      for (std::size_t i = 0; i < n; ++i) block.push_back(float_to_sample(chunk.samples[at + i]));
      if (!write(block)) return false;
    }
    return true;
  }

  [[nodiscard]] std::optional<std::uint8_t> failure() const { return failure_; }

 private:
  // Offers the same block again every 10 ms while the port neither accepts nor refuses it. A
  // refusal ends the line at once with the port's own code, while running past the wait gives code
  // 4. A stop leaves failure_ empty, so speak() does not report it as a playback failure.
  bool write(std::span<const std::int16_t> block) {
    const auto waiting_since = timing_.now();
    for (;;) {
      const auto written = port_.write_playback(session_, block);
      if (std::holds_alternative<media::PlaybackAccepted>(written)) return true;
      if (const auto* refusal = std::get_if<media::PlaybackRefusal>(&written)) {
        failure_ = refusal_code(*refusal);
        return false;
      }
      if (timing_.now() - waiting_since > kWriteWait) {
        failure_ = 4;
        return false;
      }
      pause(std::chrono::milliseconds(10));
      if (stopped()) return stop();
    }
  }

  bool stop() {
    stop_->store(true, std::memory_order_release);
    return false;
  }

  const StopFlag& stop_;
  media::PlaybackPort& port_;
  std::uint64_t session_;
  const std::function<bool()>& keep_going_;
  const SpeakTiming& timing_;
  std::optional<std::uint8_t> failure_;
};

// `device`: the port itself when it is the device port, whose loss of this
// line's session is asked for before the stop flag.
SpeakOutcome speak(SpeechSynthesis& synth, const StopFlag& stop, media::PlaybackPort& port,
                   const DevicePlaybackPort* device, std::string_view line,
                   const std::function<bool()>& keep_going, const SpeakTiming& timing) {
  // Checked before the port is touched, so a line that is already stopped opens no session.
  if (stop->load(std::memory_order_acquire)) return SpeakSpeechFailure{SpeechError::Stopped};
  if (!keep_going()) {
    stop->store(true, std::memory_order_release);
    return SpeakSpeechFailure{SpeechError::Stopped};
  }
  const auto session = port.start_playback({kSpeechSampleRate, 1, {}});
  if (!session)
    return SpeakPlaybackFailure{static_cast<std::uint8_t>(static_cast<int>(session.error()) + 5)};
  // Closes this playback; another caller's session is refused by the port.
  const auto close = [&] { (void)port.stop_playback(*session); };

  Speaking speaking(stop, port, *session, keep_going, timing);
  const auto summary =
      synth.synthesize_streaming(line, [&](SpeechChunk chunk) { return speaking.accept(chunk); });
  // Asked before the summary, because a sink that returned false may also make synthesis report an
  // error, and the playback code is the real cause.
  if (const auto code = speaking.failure()) {
    close();
    return SpeakPlaybackFailure{*code};
  }
  if (!summary) {
    close();
    return SpeakSpeechFailure{summary.error()};
  }

  // Whole seconds, rounded down: 60000 samples at 24000 Hz give 2, and the two seconds of slack
  // make the deadline 4 seconds from now. The max guards against division by zero.
  const auto spoken =
      std::chrono::seconds(summary->samples / std::max<std::uint32_t>(1, summary->sample_rate));
  const auto deadline = timing.now() + spoken + std::chrono::seconds(2);
  for (;;) {
    // No close on these two paths: the session is no longer the device's current one. Code 0 means
    // nothing is playing, 1 that another session has taken over.
    if (device != nullptr) {
      if (!device->playing()) return SpeakPlaybackFailure{0};
      if (device->session() != *session) return SpeakPlaybackFailure{1};
    }
    if (stop->load(std::memory_order_acquire) || !keep_going()) {
      stop->store(true, std::memory_order_release);
      close();
      return SpeakSpeechFailure{SpeechError::Stopped};
    }
    if (port.playback_depth(*session) == 0) {
      // An empty queue is not yet success; the line counts as completed when the port confirms
      // that it stopped this very session.
      const auto stopped = port.stop_playback(*session);
      if (stopped == media::StopOutcome::Stopped) return SpeakCompleted{};
      return SpeakPlaybackFailure{stop_code(stopped)};
    }
    if (timing.now() > deadline) {
      close();
      return SpeakPlaybackFailure{4};
    }
    speaking.pause(std::chrono::milliseconds(20));
  }
}

}  // namespace

SpeakOutcome speak_and_drain(SpeechSynthesis& synth, const StopFlag& stop,
                             media::PlaybackPort& port, std::string_view line,
                             const std::function<bool()>& keep_going, const SpeakTiming& timing) {
  return speak(synth, stop, port, nullptr, line, keep_going, timing);
}

// Passes the port twice, as the general interface and as the device, which switches on the session
// checks during the drain.
SpeakOutcome speak_and_drain(SpeechSynthesis& synth, const StopFlag& stop, DevicePlaybackPort& port,
                             std::string_view line, const std::function<bool()>& keep_going,
                             const SpeakTiming& timing) {
  return speak(synth, stop, port, &port, line, keep_going, timing);
}

}  // namespace kova::voice
