#include "kova/character/presence.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kova::character {
namespace {

void ease(float& x, float target, float rate, float snap, float dt) {
  if (std::fabs(x - target) < snap) {
    x = target;
  } else {
    x = x + (1 - std::exp(-rate * dt)) * (target - x);
  }
}

float tilt_target(const FrameInput& input) {
  return input.listening ? 0.025f : 0.0f;
}

}  // namespace

Vec2 gaze_target(std::optional<Vec2> pointer, bool editing, bool suppressed) {
  if (suppressed) return {};
  Vec2 p = pointer.value_or(Vec2{});
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) p = {};
  Vec2 g{std::clamp(p.x, -1.0f, 1.0f) * 0.06981317f, std::clamp(p.y, -1.0f, 1.0f) * 0.05235988f};
  if (editing) g = {g.x * 0.25f, g.y * 0.25f};
  return g;
}

void Presence::step(const FrameInput& input, std::optional<Vec2> clip_gaze, double t, float dt) {
  if (!input.visible) {
    level = 0;
    return;
  }
  dt = std::clamp(dt, 0.0f, 0.05f);

  if (input.reduced_motion) {
    level = 0;
    spark_size = 0.8f;
  } else {
    if (input.speaking() || input.hearing) {
      level = level + (1 - std::exp(-5 * dt)) * (1 - level);
    } else {
      level = level + (1 - std::exp(-1.8f * dt)) * (0 - level);
      if (level < 0.003f) level = 0;
    }
    if (level > 0 && !input.docked) spark_time += dt;
    ease(spark_size, 0.8f, 8, 0.001f, dt);
  }

  Pose target;
  float factor = 1;
  if (!clip_gaze) {
    PoseFlags flags{true,           input.docked, input.speaking(),    input.listening,
                    input.thinking, input.asleep, input.reduced_motion};
    std::optional<float> since_error, since_arrival;
    if (error) since_error = static_cast<float>(t - *error);
    if (arrival) since_arrival = static_cast<float>(t - *arrival);
    target = Pose::sample(flags, since_error, since_arrival, t);
    factor = input.reduced_motion ? 1.0f : 1 - std::exp(-dt / 0.16f);
  }
  pose.offset_x += (target.offset_x - pose.offset_x) * factor;
  pose.offset_y += (target.offset_y - pose.offset_y) * factor;
  pose.scale += (target.scale - pose.scale) * factor;
  pose.roll += (target.roll - pose.roll) * factor;
  pose.yaw += (target.yaw - pose.yaw) * factor;
  pose.opacity += (target.opacity - pose.opacity) * factor;

  if (input.reduced_motion) {
    eye = pose.opacity;
    tilt = tilt_target(input);
  } else {
    ease(eye, pose.opacity, 8, 0.001f, dt);
    ease(tilt, tilt_target(input), 8, 0.001f, dt);
  }

  if (input.reduced_motion) {
    gaze = {};
  } else if (clip_gaze) {
    gaze = *clip_gaze;
  } else {
    const Vec2 g = gaze_target(input.pointer, input.editing, false);
    const float k = 1 - std::exp(-28 * dt);
    gaze = {gaze.x * (1 - k) + g.x * k, gaze.y * (1 - k) + g.y * k};
    const float dx = gaze.x - g.x, dy = gaze.y - g.y;
    if (dx * dx + dy * dy < 1e-10f) gaze = g;
  }

  if (input.speaking() && !input.reduced_motion) {
    const float k = std::min(4 * dt, 0.1f);
    for (std::size_t i = 0; i < visemes.size(); ++i) {
      ease(visemes[i], i == *input.viseme ? 1.0f : 0.0f, 8, 0.001f, k);
    }
  } else {
    visemes.fill(0);
  }
}

float Presence::blink(const FrameInput& input, double t) {
  if (!input.visible || input.docked || input.reduced_motion || !std::isfinite(t)) return 0;
  if (!input.speaking() && !input.hearing && !input.engaged) return 0;
  double p = std::fmod(t, 5.2);
  if (p < 0) p += 5.2;
  if (p >= 0.22) return 0;
  return static_cast<float>(std::sin(p * std::numbers::pi / 0.22));
}

bool Presence::moving(const FrameInput& input, bool clip_busy, double t) const {
  if (!input.visible || input.reduced_motion) return false;
  return stirring(input, clip_busy, t) || !input.docked;
}

bool Presence::stirring(const FrameInput& input, bool clip_busy, double t) const {
  if (!input.visible || input.reduced_motion) return false;
  if (std::fabs(spark_size - 0.8f) >= 0.001f || level > 0 ||
      std::fabs(eye - pose.opacity) >= 0.001f || std::fabs(tilt - tilt_target(input)) >= 0.001f) {
    return true;
  }
  const Vec2 g = gaze_target(input.pointer, input.editing, false);
  if (std::hypot(gaze.x - g.x, gaze.y - g.y) >= 0.002f) return true;
  if (error && t - *error < 0.5) return true;
  if (clip_busy || (arrival && t - *arrival < 0.3)) return true;
  return input.speaking() || input.hearing || blink(input, t) > 0;
}

double Presence::breathing_delay(const FrameInput& input, double t, double interval) {
  // Blinks come every 5.2 s of the frame clock while engaged, undocked and
  // moving freely.
  if (!input.engaged || input.docked || input.reduced_motion || !std::isfinite(t)) {
    return interval;
  }
  double p = std::fmod(t, 5.2);
  if (p < 0) p += 5.2;
  return std::min(interval, 5.2 - p);
}

}  // namespace kova::character
