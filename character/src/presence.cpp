/*
 * Keeps the character's eased state and moves it toward targets taken from the input. step
 * advances it by one frame, or replays a wait the character asked for in refresh-rate steps; the
 * const queries then tell whether more frames are needed and how long the next may wait.
 * breathing_wait predicts the motion with the same ease_over that step later replays, so both must
 * keep the same steps and targets.
 */
#include "kova/character/presence.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kova::character {
namespace {

// The exponential factor ties progress to elapsed time, not to the number of frames: rate 8 over
// 0.05 s closes 33% of the gap. Within snap the value lands on the target exactly, so that
// stirring can come to an end.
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

// visible is fixed to true because step returns earlier for a hidden character.
PoseFlags pose_flags(const FrameInput& input) {
  return {true,           input.docked, input.speaking(),    input.listening,
          input.thinking, input.asleep, input.reduced_motion};
}

// The pose eased toward the idle motion over `span` seconds from `start` as
// frames at the refresh rate ease it.
constexpr double kRefreshStep = 1.0 / 60;

void ease_pose(Pose& pose, const Pose& target, float factor) {
  pose.offset_x += (target.offset_x - pose.offset_x) * factor;
  pose.offset_y += (target.offset_y - pose.offset_y) * factor;
  pose.scale += (target.scale - pose.scale) * factor;
  pose.roll += (target.roll - pose.roll) * factor;
  pose.yaw += (target.yaw - pose.yaw) * factor;
  pose.opacity += (target.opacity - pose.opacity) * factor;
}

void ease_over(Pose& pose, const PoseFlags& flags, double start, double span) {
  const int steps = std::max(1, static_cast<int>(std::lround(span / kRefreshStep)));
  const double step = span / steps;
  const float factor = 1 - std::exp(-static_cast<float>(step) / 0.16f);
  for (int i = 1; i <= steps; ++i) {
    ease_pose(pose, Pose::sample(flags, std::nullopt, std::nullopt, start + i * step), factor);
  }
}

// How far apart two poses draw the character, in pixels: the orb's edge and
// the face on it move by the offsets and by the scale, roll and turn at the
// orb's radius; a change of opacity by half a colour code counts as a pixel.
float pose_distance(const Pose& a, const Pose& b, float radius, float pixels_per_point) {
  const float moved =
      std::max(std::fabs(a.offset_x - b.offset_x), std::fabs(a.offset_y - b.offset_y)) +
      (std::fabs(a.scale - b.scale) + std::fabs(a.roll - b.roll) + std::fabs(a.yaw - b.yaw)) *
          radius;
  const float faded = std::fabs(a.opacity - b.opacity) >= 0.5f / 255 ? 1.0f : 0.0f;
  return std::max(moved * pixels_per_point, faded);
}

}  // namespace

// A pointer with a non-finite coordinate counts as centred. Full deflection is about 0.0698 in x
// and 0.0524 in y, a quarter of that while editing.
Vec2 gaze_target(std::optional<Vec2> pointer, bool editing, bool suppressed) {
  if (suppressed) return {};
  Vec2 p = pointer.value_or(Vec2{});
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) p = {};
  Vec2 g{std::clamp(p.x, -1.0f, 1.0f) * 0.06981317f, std::clamp(p.y, -1.0f, 1.0f) * 0.05235988f};
  if (editing) g = {g.x * 0.25f, g.y * 0.25f};
  return g;
}

void Presence::step(const FrameInput& input, std::optional<Vec2> clip_gaze, double t, float dt,
                    double waited) {
  if (!input.visible) {
    level = 0;
    return;
  }
  // A wait the character asked for is no stall: the idle motion runs through
  // it as frames at the refresh rate would have run it.
  waited = std::min(waited, static_cast<double>(dt));
  const double from = t - waited;
  // ease_over knows nothing of errors or arrivals, so both must be over before the wait began.
  // Waits up to 0.05 s fit in one ordinary step.
  const bool through = waited > 0.05 && !clip_gaze && !input.reduced_motion &&
                       (!error || *error < from - 0.5) && (!arrival || *arrival < from - 0.3);
  // Limits the jump after a stall and ignores a clock that runs back. It must follow the lines
  // above, which need the full dt for waited.
  dt = std::clamp(dt, 0.0f, 0.05f);

  if (input.reduced_motion) {
    level = 0;
    spark_size = 0.8f;
  } else {
    if (input.speaking() || input.hearing) {
      level = level + (1 - std::exp(-5 * dt)) * (1 - level);
    } else {
      level = level + (1 - std::exp(-1.8f * dt)) * (0 - level);
      // Exponential decay would linger just above zero and keep stirring true; cutting it off lets
      // the character settle.
      if (level < 0.003f) level = 0;
    }
    if (level > 0 && !input.docked) spark_time += dt;
    ease(spark_size, 0.8f, 8, 0.001f, dt);
  }

  if (through) {
    ease_over(pose, pose_flags(input), from, waited);
  } else {
    Pose target;
    float factor = 1;
    // While a clip supplies the gaze, the pose goes to the default at once, with factor 1.
    if (!clip_gaze) {
      std::optional<float> since_error, since_arrival;
      if (error) since_error = static_cast<float>(t - *error);
      if (arrival) since_arrival = static_cast<float>(t - *arrival);
      target = Pose::sample(pose_flags(input), since_error, since_arrival, t);
      factor = input.reduced_motion ? 1.0f : 1 - std::exp(-dt / 0.16f);
    }
    ease_pose(pose, target, factor);
  }

  // eye follows pose.opacity, so it comes after the pose is eased.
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
    // Snaps within 0.00001 of the target, well inside the 0.002 that stirring allows.
    if (dx * dx + dy * dy < 1e-10f) gaze = g;
  }

  if (input.speaking() && !input.reduced_motion) {
    // The mouth eases on four times the frame's dt, at most 0.1. A viseme index past the end lets
    // all shapes fall to 0.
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
  // A blink fills the first 0.22 s of each 5.2 s cycle, peaking at 0.11 s.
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
  // These windows outlast the 0.42 s shake and 0.22 s turn of Pose::sample, which leaves the pose
  // time to ease back.
  if (error && t - *error < 0.5) return true;
  if (clip_busy || (arrival && t - *arrival < 0.3)) return true;
  return input.speaking() || input.hearing || blink(input, t) > 0;
}

double Presence::breathing_wait(const FrameInput& input, double t, float size,
                                float pixels_per_point) const {
  const double shortest = KOVA_CHARACTER_BREATHING_INTERVAL;
  const double longest = KOVA_CHARACTER_BREATHING_LONGEST;
  if (!std::isfinite(t) || !std::isfinite(size) || !std::isfinite(pixels_per_point)) {
    return shortest;
  }
  // The sphere's radius is half the place's width.
  const float radius = 0.5f * std::max(size, 0.0f);
  const PoseFlags flags = pose_flags(input);
  // Works on a copy, advancing it a refresh step at a time until it is kBreathingStep pixels from
  // the current pose; a difference reached before shortest does not end the wait.
  Pose ahead = pose;
  double waited = 0;
  while (waited < longest) {
    ease_over(ahead, flags, t + waited, kRefreshStep);
    waited += kRefreshStep;
    if (waited >= shortest &&
        pose_distance(ahead, pose, radius, pixels_per_point) >= kBreathingStep) {
      break;
    }
  }
  return std::clamp(waited, shortest, longest);
}

double Presence::breathing_delay(const FrameInput& input, double t, double interval) {
  // Blinks come every 5.2 s of the frame clock while engaged, undocked and
  // moving freely.
  if (!input.engaged || input.docked || input.reduced_motion || !std::isfinite(t)) {
    return interval;
  }
  double p = std::fmod(t, 5.2);
  if (p < 0) p += 5.2;
  // Wakes for the next blink: with t at 4 and an interval of 2, the delay is 1.2 s.
  return std::min(interval, 5.2 - p);
}

}  // namespace kova::character
