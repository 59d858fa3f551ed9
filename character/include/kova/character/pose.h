// The procedural idle pose of the head: breathing, listening, thinking and
// sleeping motion, the error shake and the arrival turn.
#pragma once

#include <optional>

namespace kova::character {

struct PoseFlags {
  bool visible = false;
  bool docked = false;
  bool speaking = false;
  bool listening = false;
  bool thinking = false;
  bool asleep = false;
  bool reduced_motion = false;
};

// Offsets in points (y downwards), scale, roll and yaw in radians, opacity.
struct Pose {
  float offset_x = 0, offset_y = 0, scale = 1, roll = 0, yaw = 0, opacity = 1;
  friend bool operator==(const Pose&, const Pose&) = default;

  // The pose at frame time `t`; `since_error` and `since_arrival` are the
  // seconds since the last error and arrival, when one is recorded.
  static Pose sample(const PoseFlags& flags, std::optional<float> since_error,
                     std::optional<float> since_arrival, double t);
};

}  // namespace kova::character
