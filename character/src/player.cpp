/*
 * Runs the character on the host's clock: calls between frames change placement, clip and
 * background, and frame advances the gestures, then the presence, then composes the scene and
 * draws it. Sizes arrive in points and become pixels through the usable scale. frame returns
 * whether another frame is wanted and leaves in idle_delay_ how long the host may wait for it.
 */
#include "kova/character/player.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kova/character/draw.h"
#include "kova/character/raster.h"

namespace kova::character {

// Never returns 0: NaN, negative and tiny sizes give 1. The limit as a float rounds up to
// 4294967296, so the >= test catches every value the cast could not hold.
std::uint32_t pixel_side(float points, float scale) {
  const float product = points * scale;
  if (std::isnan(product)) return 1;
  const float rounded = std::round(product);
  if (!(rounded >= 1)) return 1;
  if (rounded >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(rounded);
}

float usable_scale(float scale) {
  return std::isnan(scale) || scale < 1 ? 1.0f : scale;
}

// Decodes sRGB channels to linear light, then multiplies by alpha: 0xff000080 gives about {0.502,
// 0, 0, 0.502}.
std::array<double, 4> clear_colour(std::uint32_t rrggbbaa) {
  const double a = static_cast<double>(rrggbbaa & 0xff) / 255.0;
  const auto channel = [&](int shift) {
    const double c = static_cast<double>((rrggbbaa >> shift) & 0xff) / 255.0;
    const double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    return linear * a;
  };
  return {channel(24), channel(16), channel(8), a};
}

Player::Player(std::optional<std::string> clips, std::unique_ptr<GpuLayer> layer)
    : gpu_(layer != nullptr ? std::move(layer) : std::make_unique<CpuLayer>()),
      clips_(clips),
      gestures_(std::move(clips)),
      face_(Face::load()) {}

bool Player::attach(const KovaCharacterTarget* target, float width, float height, float scale) {
  if (target == nullptr) return false;
  scale_ = usable_scale(scale);
  placement_.width = width;
  placement_.height = height;
  return gpu_.attach(target, pixel_side(width, scale_), pixel_side(height, scale_), transparent());
}

void Player::detach() {
  gpu_.detach();
}

void Player::resize(float width, float height, float scale) {
  scale_ = usable_scale(scale);
  placement_.width = width;
  placement_.height = height;
  gpu_.resize(pixel_side(width, scale_), pixel_side(height, scale_), transparent());
}

void Player::place(bool immediate, float x, float y, float size) {
  placement_.place(immediate, x, y, size, last_time_, input_.reduced_motion != 0,
                   previous_.has_value());
}

void Player::play(std::optional<std::string> clip, bool looping) {
  // gestures_ is given the clip before the move below takes its string.
  gestures_.play(clip, looping);
  if (clip) {
    clip_ = ClipRequest{std::move(*clip), looping};
  } else {
    clip_.reset();
  }
}

void Player::background(std::uint32_t rrggbbaa) {
  const bool was = transparent();
  background_ = rrggbbaa;
  // The surface is set up again only when transparency flips; any other colour change takes effect
  // at the next frame's draw.
  if (was != transparent() && gpu_.attached()) {
    gpu_.resize(pixel_side(placement_.width, scale_), pixel_side(placement_.height, scale_),
                transparent());
  }
}

bool Player::frame(double t) {
  // A bad time is dropped before previous_ changes, so it cannot spoil the next step.
  if (!std::isfinite(t)) return false;
  const float dt = previous_ ? static_cast<float>(t - *previous_) : 0.0f;
  // The wait the last frame asked for, as far as the host kept to it.
  const double waited =
      previous_ && idle_delay_ > 0 ? std::clamp(t - *previous_, 0.0, idle_delay_ + 1.0 / 60) : 0.0;
  // Replaced only after dt and waited are measured from it. With idle_delay_ at 0.1, a host back
  // after 2 s counts as having waited about 0.117 s.
  previous_ = t;
  last_time_ = t;
  const FrameInput input = FrameInput::from(input_);
  const std::optional<ClipSample> clip = gestures_.step(input, t, dt);
  const bool clip_busy = gestures_.busy();
  presence_.step(input, clip ? std::optional<Vec2>(clip->gaze) : std::nullopt, t, dt, waited);
  if (!gpu_.attached()) return false;
  const Place place = placement_.eased(t);
  draw::compose(scene_, presence_, input, face_ ? &*face_ : nullptr, clip.value_or(ClipSample{}),
                placement_, place, t);
  gpu_.draw(scene_, clear_colour(background_));
  const bool more =
      input.visible && (presence_.moving(input, clip_busy, t) || placement_.moving(t));
  // A delay is given only when breathing is all that moves; otherwise it is 0.
  idle_delay_ = more && !placement_.moving(t) && !presence_.stirring(input, clip_busy, t)
                    ? presence_.breathing_delay(
                          input, t, presence_.breathing_wait(input, t, place.size, scale_))
                    : 0;
  return more;
}

}  // namespace kova::character
