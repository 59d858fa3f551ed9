/*
 * Carries played audio to a consumer as 16 kHz frames. ReferenceTap resamples device samples one
 * by one, fills a frame and pushes it into a shared ring with a sequence number and a time;
 * PlaybackReference takes frames out. ReferenceSender handles are counted in the same shared
 * state, which lets the consumer see when the last one has gone.
 */
#include "kova/voice/playback_reference.h"

#include <utility>

namespace kova::voice {

PlaybackReference::PlaybackReference(MonotonicClock clock) : shared_(std::make_shared<Shared>()) {
  // The clock must be read before it is moved away; this reading is the zero point for frame
  // times.
  shared_->origin = clock();
  shared_->clock = std::move(clock);
}

std::optional<RingFrame> PlaybackReference::take() const noexcept {
  return shared_->ring.take();
}

std::uint64_t PlaybackReference::overwritten_frames() const noexcept {
  return shared_->overwritten.load(std::memory_order_relaxed);
}

std::size_t PlaybackReference::depth() const noexcept {
  return shared_->ring.size();
}

ReferenceSender PlaybackReference::sender() const {
  return ReferenceSender(*this);
}

bool PlaybackReference::closed() const noexcept {
  // A count of zero means closed only once a sender has existed. The constructor raises the count
  // before it sets the flag, so a reader that sees the flag also sees that increment.
  return shared_->had_sender.load(std::memory_order_acquire) &&
         shared_->senders.load(std::memory_order_acquire) == 0;
}

ReferenceSender::ReferenceSender(PlaybackReference reference) : reference_(std::move(reference)) {
  reference_.shared_->senders.fetch_add(1, std::memory_order_acq_rel);
  reference_.shared_->had_sender.store(true, std::memory_order_release);
}

// The claim moves with holds_, so the count stays the same and the moved-from sender releases
// nothing.
ReferenceSender::ReferenceSender(ReferenceSender&& other) noexcept
    : reference_(other.reference_), holds_(std::exchange(other.holds_, false)) {}

ReferenceSender& ReferenceSender::operator=(ReferenceSender&& other) noexcept {
  if (this != &other) {
    // Must run before reference_ changes, because the claim belongs to the old shared state.
    let_go();
    reference_ = other.reference_;
    holds_ = std::exchange(other.holds_, false);
  }
  return *this;
}

ReferenceSender::~ReferenceSender() {
  let_go();
}

void ReferenceSender::let_go() noexcept {
  if (std::exchange(holds_, false)) {
    reference_.shared_->senders.fetch_sub(1, std::memory_order_acq_rel);
  }
}

std::optional<ReferenceTap> ReferenceTap::try_new(const PlaybackReference& reference,
                                                  std::uint32_t device_rate) {
  auto resampler = LinearResampler::try_new(device_rate, 16'000);
  if (!resampler) return std::nullopt;
  return ReferenceTap(reference.shared_, std::move(*resampler));
}

ReferenceTap::ReferenceTap(std::shared_ptr<PlaybackReference::Shared> shared,
                           LinearResampler resampler)
    : shared_(std::move(shared)), resampler_(std::move(resampler)) {
  scratch_.reserve(16);
}

void ReferenceTap::push(std::int16_t sample) {
  scratch_.clear();
  resampler_.resample(std::span<const std::int16_t>(&sample, 1), scratch_);
  // One input sample may complete no output sample; a partly filled frame stays in frame_ until
  // later calls fill it.
  for (const std::int16_t s : scratch_) {
    frame_[fill_++] = s;
    if (fill_ < kFrameSamples) continue;
    ++sequence_;
    // The time is taken when the frame is full, not at its first sample. A clock reading before
    // the origin gives 0 rather than a huge unsigned value.
    const auto now = shared_->clock();
    const std::uint64_t at_ms =
        now < shared_->origin
            ? 0
            : static_cast<std::uint64_t>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(now - shared_->origin)
                      .count());
    if (shared_->ring.push(frame_, sequence_, at_ms)) {
      shared_->overwritten.fetch_add(1, std::memory_order_relaxed);
    }
    fill_ = 0;
  }
}

}  // namespace kova::voice
