// The frame's view of the app's input record, and where the character
// stands in its surface (a place eased over 0.42 s).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "kova/character/geometry.h"
#include "kova/character/kova_character.h"

namespace kova::character {

// The input record as one frame reads it; speaking means a viseme is present.
struct FrameInput {
  bool visible = false;
  bool reduced_motion = false;
  bool docked = false;
  bool listening = false;
  bool hearing = false;
  std::optional<std::uint8_t> viseme;  // 0 to 12
  bool engaged = false;
  bool thinking = false;
  bool asleep = false;
  bool editing = false;
  std::optional<Vec2> pointer;  // both coordinates finite

  [[nodiscard]] bool speaking() const { return viseme.has_value(); }
  static FrameInput from(const KovaCharacterInput& record);
};

// A centre and a width in points of the surface.
struct Place {
  float x = 48, y = 48, size = 96;
  friend bool operator==(const Place&, const Place&) = default;
};

class Placement {
 public:
  // Moves to (x, y, size) at `now`: a jump when `immediate`, under reduced
  // motion or before the first frame, else a glide from the place eased so
  // far. Non-finite arguments change nothing; the size is at least 1.
  void place(bool immediate, float x, float y, float size, double now, bool reduced_motion,
             bool rendered);
  [[nodiscard]] Place eased(double t) const;
  [[nodiscard]] bool moving(double t) const;

  float width = 96, height = 96;  // the surface in points

 private:
  double start_ = -std::numeric_limits<double>::infinity();
  Place from_;
  Place to_;
};

}  // namespace kova::character
