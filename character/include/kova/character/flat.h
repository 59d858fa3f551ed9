// Lists of flat, unlit triangles: the face, a clip's drawing and the
// sparks, each vertex a position in world units and a final linear colour.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kova/character/geometry.h"
#include "kova/character/orb.h"

namespace kova::character {

// 28 bytes: position at 0, colour (r, g, b, a) at 12.
struct FlatVertex {
  Vec3 position;
  Vec4 colour;
  friend bool operator==(const FlatVertex&, const FlatVertex&) = default;
};
static_assert(sizeof(FlatVertex) == 28);

struct Flat {
  std::vector<FlatVertex> vertices;
  std::vector<std::uint32_t> indices;

  void clear() {
    vertices.clear();
    indices.clear();
  }

  // Mesh form: each vertex at offset + position x scale, in one colour.
  void add(std::span<const OrbVertex> mesh, std::span<const std::uint32_t> mesh_indices,
           Vec3 offset, float scale, Vec4 colour);
  // Morph form: each position plus weight k x target k's displacement (for
  // the first min(weights, targets) targets), transformed as a point.
  void add(std::span<const Vec3> positions, std::span<const std::vector<Vec3>> targets,
           std::span<const float> weights, const Mat4& transform, Vec4 colour,
           std::span<const std::uint32_t> mesh_indices);
};

}  // namespace kova::character
