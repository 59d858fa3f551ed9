// The composition of one frame: where the body sits and turns, whether the
// face, the orb and the sparks show, how a clip's drawing is placed, and
// what the orb shader is told.
#pragma once

#include "kova/character/face.h"
#include "kova/character/input.h"
#include "kova/character/presence.h"
#include "kova/character/scene.h"

namespace kova::character {

namespace draw {

// Fills `scene` for this frame, reusing its lists' storage. `face` and
// `clip.sample` may be null.
void compose(Scene& scene, const Presence& presence, const FrameInput& input, const Face* face,
             ClipSample clip, const Placement& placement, Place place, double t);

}  // namespace draw

namespace sparks {

inline constexpr int kCount = 128;

// Appends the 128 sparks around the body transform `body` (its translation
// and scale; its rotation is ignored).
void draw(Flat& flat, const Mat4& body, float spark_time, float spark_size);

// Centre and size of spark `i`.
struct Spark {
  Vec3 centre;
  float size;
};
Spark at(int i, const Mat4& body, float spark_time, float spark_size);

}  // namespace sparks
}  // namespace kova::character
