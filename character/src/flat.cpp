/*
 * Appends meshes to one shared vertex and index list, either scaled and offset or morphed and
 * transformed, so that many shapes form a single mesh.
 */
#include "kova/character/flat.h"

#include <algorithm>

namespace kova::character {
namespace {

void append_indices(Flat& flat, std::span<const std::uint32_t> indices, std::uint32_t base) {
  for (const std::uint32_t i : indices) flat.indices.push_back(base + i);
}

}  // namespace

void Flat::add(std::span<const OrbVertex> mesh, std::span<const std::uint32_t> mesh_indices,
               Vec3 offset, float scale, Vec4 colour) {
  // Must be taken before any vertex is pushed: with 24 vertices present, the new mesh's index 0
  // becomes 24.
  const auto base = static_cast<std::uint32_t>(vertices.size());
  vertices.reserve(vertices.size() + mesh.size());
  indices.reserve(indices.size() + mesh_indices.size());
  for (const OrbVertex& v : mesh) vertices.push_back({offset + v.position * scale, colour});
  append_indices(*this, mesh_indices, base);
}

void Flat::add(std::span<const Vec3> positions, std::span<const std::vector<Vec3>> targets,
               std::span<const float> weights, const Mat4& transform, Vec4 colour,
               std::span<const std::uint32_t> mesh_indices) {
  const auto base = static_cast<std::uint32_t>(vertices.size());
  // Surplus weights or targets are ignored, so the two lists may differ in length.
  const std::size_t used = std::min(weights.size(), targets.size());
  vertices.reserve(vertices.size() + positions.size());
  indices.reserve(indices.size() + mesh_indices.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    // Targets are displacements, added before the transform: a weight of 0.5 on {0, 2, 0} raises
    // the vertex by 1 in mesh space.
    Vec3 p = positions[i];
    for (std::size_t k = 0; k < used; ++k) {
      // A target shorter than the mesh displaces none of the vertices it
      // lacks.
      if (i < targets[k].size()) p = p + targets[k][i] * weights[k];
    }
    vertices.push_back({transform.transform_point(p), colour});
  }
  append_indices(*this, mesh_indices, base);
}

}  // namespace kova::character
