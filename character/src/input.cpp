#include "kova/character/input.h"

#include <algorithm>
#include <cmath>

namespace kova::character {

FrameInput FrameInput::from(const KovaCharacterInput& record) {
  FrameInput input;
  input.visible = record.visible != 0;
  input.reduced_motion = record.reduced_motion != 0;
  input.docked = record.docked != 0;
  input.listening = record.listening != 0;
  input.hearing = record.hearing != 0;
  const auto viseme = static_cast<std::uint8_t>(record.viseme);
  if (viseme < 13) input.viseme = viseme;
  input.engaged = record.engaged != 0;
  input.thinking = record.thinking != 0;
  input.asleep = record.asleep != 0;
  input.editing = record.editing != 0;
  if (std::isfinite(record.pointer_x) && std::isfinite(record.pointer_y)) {
    input.pointer = Vec2{record.pointer_x, record.pointer_y};
  }
  return input;
}

void Placement::place(bool immediate, float x, float y, float size, double now, bool reduced_motion,
                      bool rendered) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(size)) return;
  size = std::max(size, 1.0f);
  if (immediate || reduced_motion || !rendered) {
    from_ = {x, y, size};
  } else {
    from_ = eased(now);
  }
  to_ = {x, y, size};
  start_ = now;
}

Place Placement::eased(double t) const {
  const auto u = static_cast<float>(std::clamp((t - start_) / 0.42, 0.0, 1.0));
  const float k = 1 - u;
  const float e = 1 - k * k * k;
  return {from_.x * (1 - e) + to_.x * e, from_.y * (1 - e) + to_.y * e,
          from_.size + (to_.size - from_.size) * e};
}

bool Placement::moving(double t) const {
  return t - start_ < 0.42 && !(from_ == to_);
}

}  // namespace kova::character
