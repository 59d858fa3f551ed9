// One frame for the GPU layer: the camera, the flat triangles and the two
// orb draws; and what the composition takes from a playing clip and hands
// the face.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kova/character/flat.h"
#include "kova/character/geometry.h"
#include "kova/character/orb.h"

namespace kova::character {

struct OrbInstance {
  Mat4 model;
  OrbUniform uniform;
  friend bool operator==(const OrbInstance&, const OrbInstance&) = default;
};

struct Scene {
  bool orb = false;
  OrbInstance plane;
  OrbInstance sphere;
  Flat flat;
  Mat4 view_proj;
};

// One sample of a playing clip's drawing, in world units around the place.
struct RigSample {
  struct Vertex {
    float x, y, z, red, green, blue;
  };
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
  std::optional<Vec3> mouth_centre;
  bool volume = false;
};

// A clip's sample with the gaze offset (yaw, pitch) it asks for.
struct ClipSample {
  const RigSample* sample = nullptr;
  Vec2 gaze;
};

// What the face is drawn from in one frame.
struct FaceInput {
  bool speaking = false;
  std::optional<std::uint8_t> viseme;
  std::optional<Vec3> mouth_centre;
  std::array<float, 13> visemes{};
  float alpha = 1;
  float blink = 0;
  bool eyes = true;
  bool mouth = true;
};

}  // namespace kova::character
