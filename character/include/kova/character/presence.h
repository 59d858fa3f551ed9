// What lives in the character while no clip plays: gaze, the eased pose,
// eye opacity and head tilt, the blink, mouth-shape weights, and the
// activity level with the spark time and size that drive the orb.
#pragma once

#include <array>
#include <optional>

#include "kova/character/geometry.h"
#include "kova/character/input.h"
#include "kova/character/kova_character.h"
#include "kova/character/pose.h"

namespace kova::character {

// A quarter of a pixel, the spacing of a pixel's samples: a breathing frame
// waits until its pose has moved the picture this far.
inline constexpr float kBreathingStep = 0.25f;

struct Presence {
  std::optional<double> error;    // time of the last error event
  std::optional<double> arrival;  // time of the last arrival event
  Vec2 gaze;                      // yaw, pitch
  Pose pose;
  float spark_time = 0;
  float spark_size = 0;
  float level = 0;
  float eye = 0;
  float tilt = 0;
  std::array<float, 13> visemes{};

  // One frame: `clip_gaze` is the playing clip's gaze offset, when one plays;
  // `waited` the part of `dt` the host waited because the character asked it
  // to (breathing_wait), through which the idle pose moves on as at the
  // refresh rate (any other gap counts as at most 0.05 s).
  void step(const FrameInput& input, std::optional<Vec2> clip_gaze, double t, float dt,
            double waited = 0);
  // Whether another frame is wanted.
  [[nodiscard]] bool moving(const FrameInput& input, bool clip_busy, double t) const;
  // Whether anything but the breathing of an undocked character at rest
  // still changes: an easing not settled, an event, a clip, speech or a blink.
  [[nodiscard]] bool stirring(const FrameInput& input, bool clip_busy, double t) const;
  // How long the next frame of a character that only breathes can wait
  // after the one at `t`: until its idle pose has moved what it draws by
  // kBreathingStep pixels (`size` is the orb's width in points), at least
  // KOVA_CHARACTER_BREATHING_INTERVAL and at most
  // KOVA_CHARACTER_BREATHING_LONGEST.
  [[nodiscard]] double breathing_wait(const FrameInput& input, double t, float size,
                                      float pixels_per_point) const;
  // How long frames of a character that only breathes may stand apart:
  // `interval`, cut short at the start of the next blink where one may come.
  [[nodiscard]] static double breathing_delay(const FrameInput& input, double t, double interval);
  // The blink amount at `t`: 1 in the middle of a blink, else 0.
  static float blink(const FrameInput& input, double t);
};

// Where the eyes look for a pointer, in radians (yaw, pitch).
Vec2 gaze_target(std::optional<Vec2> pointer, bool editing, bool suppressed);

}  // namespace kova::character
