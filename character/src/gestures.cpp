#include "kova/character/gestures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "kova/character/presence.h"

namespace kova::character {

struct LoadSlot {
  std::mutex mutex;
  bool sent = false;
  std::optional<Rig> rig;
};

namespace {

constexpr std::string_view kClickClip = "yeah";
constexpr double kClickSeconds = 3.0;

// What a loader thread owns: its own copies of the path and the entry's
// sizes and digests.
struct LoadJob {
  std::shared_ptr<LoadSlot> slot;
  std::filesystem::path path;
  std::uint64_t bytes;
  std::string sha256;
  std::uint64_t decoded_bytes;
  std::string decoded_sha256;

  void operator()() const {
    std::optional<Rig> rig;
    try {
      rig = trusted::load(path, bytes, sha256, decoded_bytes, decoded_sha256);
    } catch (...) {
      // Out of memory while reading or decoding: the result is empty, and
      // it is still sent, so the player stops waiting.
      rig.reset();
    }
    const std::lock_guard lock(slot->mutex);
    slot->rig = std::move(rig);
    slot->sent = true;
  }
};

}  // namespace

Gestures::Gestures(std::optional<std::string> clips)
    : Gestures(builtin_manifest(), std::move(clips)) {}

Gestures::Gestures(std::string_view manifest, std::optional<std::string> clips)
    : folder_(std::move(clips)), clips_(clip_map(manifest)) {}

Gestures::~Gestures() = default;
Gestures::Gestures(Gestures&&) noexcept = default;
Gestures& Gestures::operator=(Gestures&&) noexcept = default;

void Gestures::play(std::optional<std::string> id, bool looping) {
  if (id) {
    request_ = Request{std::move(*id), looping};
  } else {
    request_.reset();
  }
}

bool Gestures::busy() const {
  return loader_ != nullptr || sample_.has_value();
}

bool Gestures::receive(const Clip& clip) {
  auto slot = std::make_shared<LoadSlot>();
  LoadJob job{slot,
              std::filesystem::path(*folder_) / clip.file,
              clip.bytes,
              clip.sha256,
              clip.decoded_bytes,
              clip.decoded_sha256};
  try {
    std::thread(std::move(job)).detach();
  } catch (const std::system_error&) {
    return false;
  }
  loader_ = std::move(slot);
  return true;
}

void Gestures::take_load(const Clip& clip) {
  std::optional<Rig> arrived;
  {
    const std::lock_guard lock(loader_->mutex);
    if (!loader_->sent) return;
    arrived = std::move(loader_->rig);
  }
  loader_.reset();
  if (arrived && arrived->id == clip.id && arrived->frames == clip.frames &&
      std::abs(arrived->fps - clip.fps) < 0.0001) {
    rig_ = std::move(arrived);
  } else {
    failed_ = true;
  }
}

std::optional<ClipSample> Gestures::step(const FrameInput& input, double t, float dt) {
  // 1. The wanted clip.
  std::optional<std::string_view> wanted;
  bool looping = false;
  if (click_ && t - *click_ < kClickSeconds && !input.reduced_motion) {
    wanted = kClickClip;
  } else if (request_) {
    wanted = request_->id;
    looping = request_->looping;
  }
  // 2. A switch when the id changes; a new looping flag alone takes effect.
  if (wanted != std::optional<std::string_view>(current_)) {
    current_ = wanted ? std::optional<std::string>(*wanted) : std::nullopt;
    start_ = t;
    rig_.reset();
    loader_.reset();
    failed_ = false;
    sample_.reset();
  }
  looping_ = looping;
  // 3. Nothing current, or an id the manifest lacks.
  if (!current_) return std::nullopt;
  const auto found = clips_.find(*current_);
  if (found == clips_.end()) return std::nullopt;
  const Clip& clip = found->second;
  // 4. Suppression.
  const bool speaking = input.speaking();
  const bool suppressed = !input.visible || input.reduced_motion ||
                          (input.docked && clip.presentation != Presentation::Portrait) ||
                          (speaking && !clip.speech_compatible);
  // 5. Timeline.
  const double elapsed = t - start_;
  const bool ended =
      elapsed < 0 || !std::isfinite(elapsed) || (!looping_ && !(elapsed < clip.duration_seconds));
  const double phase = ended ? 0 : std::fmod(elapsed, clip.duration_seconds);
  // 6. Nothing shows; the timeline runs on. A load that has answered is
  // still taken in: a loader left waiting would keep the player busy, and
  // with it the frames coming, for as long as the clip stays ended or
  // hidden.
  if (ended || failed_ || suppressed) {
    sample_.reset();
    if (loader_ && !failed_) take_load(clip);
    return std::nullopt;
  }
  // 7. Loading.
  if (loader_) {
    take_load(clip);
  } else if (!rig_) {
    if (!folder_ || !receive(clip)) failed_ = true;
  }
  // 8. Still loading, or failed.
  if (!rig_) return std::nullopt;
  // 9. Gaze.
  if (clip.presentation == Presentation::Portrait) {
    const Vec2 target = gaze_target(input.pointer, input.editing, false);
    const float d = std::clamp(dt, 0.0f, 0.1f);
    const float k = 1 - std::exp(-28 * d);
    gaze_ = {gaze_.x * (1 - k) + target.x * k, gaze_.y * (1 - k) + target.y * k};
    const float dx = gaze_.x - target.x, dy = gaze_.y - target.y;
    if (dx * dx + dy * dy < 1e-10f) gaze_ = target;
  } else {
    gaze_ = {};
  }
  // 10. The held sample serves its whole tick.
  // (A timeline past 2^64 ticks stays on the last one.)
  const double ticks = std::floor(elapsed * 60);
  const std::uint64_t tick = ticks < 18446744073709551616.0
                                 ? static_cast<std::uint64_t>(ticks)
                                 : std::numeric_limits<std::uint64_t>::max();
  if (sample_ && sampled_tick_ == tick && sampled_speaking_ == speaking) {
    return ClipSample{&*sample_, gaze_};
  }
  // 11. A new sample.
  const float position = std::min(static_cast<float>(clip.fps) * static_cast<float>(phase),
                                  static_cast<float>(clip.frames) - 0.0001f);
  sample_ = rig_->sample(speaking, position);
  if (!sample_) {
    failed_ = true;
    return std::nullopt;
  }
  sampled_tick_ = tick;
  sampled_speaking_ = speaking;
  return ClipSample{&*sample_, gaze_};
}

}  // namespace kova::character
