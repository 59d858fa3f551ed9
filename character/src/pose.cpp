/*
 * Computes the pose to aim for from the flags and times alone, keeping no state. One activity sets
 * the base motion, with speaking ahead of listening, listening ahead of thinking and idling last;
 * a recent error then replaces that motion and a recent arrival adds a turn.
 */
#include "kova/character/pose.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kova::character {
namespace {

// Runs from 0 at t = 0 to 1 at half a period and back.
float wave(double t, double period) {
  return static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * t / period));
}

}  // namespace

Pose Pose::sample(const PoseFlags& flags, std::optional<float> since_error,
                  std::optional<float> since_arrival, double t) {
  Pose pose;
  if (!flags.visible || flags.docked) return pose;
  const bool idle = !flags.speaking && !flags.listening && !flags.thinking;
  if (flags.reduced_motion) {
    if (idle && flags.asleep) pose.opacity = 0.55f;
    return pose;
  }
  if (flags.speaking) {
  } else if (flags.listening) {
    const float w = wave(t, 1.6);
    pose.offset_y = -2 * w;
    pose.scale = 1.01f + 0.02f * w;
  } else if (flags.thinking) {
    const float s = 2 * wave(t, 2.4) - 1;
    pose.offset_x = 2 * s;
    pose.roll = 0.02094395f * s;
  } else {
    const float w = wave(t, flags.asleep ? 8.0 : 5.2);
    if (flags.asleep) pose.opacity = 0.55f;
    pose.scale = 1 + 0.025f * w;
  }
  if (since_error && *since_error >= 0 && *since_error < 0.42f) {
    static constexpr std::array<float, 6> kKeys{0, -4, 4, -2, 2, 0};
    // Five eased segments of 0.084 s: at 0.126 s u is 1.5, k is 1 and q is 0.875, so offset_x is
    // -4 + 0.875 * 8 = 3.
    const float u = *since_error / 0.42f * 5;
    // The cap keeps k + 1 inside kKeys if rounding brings u to 5.
    const int k = std::min(static_cast<int>(std::floor(u)), 4);
    const float f = std::clamp(u - static_cast<float>(k), 0.0f, 1.0f);
    const float q = 1 - (1 - f) * (1 - f) * (1 - f);
    pose.offset_x = kKeys[k] + q * (kKeys[k + 1] - kKeys[k]);
    pose.offset_y = 0;
    pose.scale = 1;
    pose.roll = 0;
  }
  if (since_arrival && *since_arrival >= 0 && *since_arrival < 0.22f) {
    pose.yaw = 0.08f * std::sin(std::numbers::pi_v<float> * *since_arrival / 0.22f);
  }
  return pose;
}

}  // namespace kova::character
