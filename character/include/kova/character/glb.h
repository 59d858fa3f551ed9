// The small subset of glTF 2.0 binary that the built-in face model uses:
// nodes with names, transforms and children, meshes whose first primitive
// has float positions, integer indices, position morph targets and an
// emissive material.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kova/character/geometry.h"

namespace kova::character::glb {

struct Node {
  std::optional<std::string> name;
  std::optional<std::uint64_t> mesh;
  std::vector<std::uint64_t> children;
  std::optional<std::array<float, 3>> translation;
  std::optional<std::array<float, 4>> rotation;
  std::optional<std::array<float, 3>> scale;
};
struct Attributes {
  std::uint64_t position = 0;
};
struct Target {
  std::optional<std::uint64_t> position;
};
struct Primitive {
  Attributes attributes;
  std::optional<std::uint64_t> indices;
  std::optional<std::uint64_t> material;
  std::vector<Target> targets;
};
struct Mesh {
  std::vector<Primitive> primitives;
};
struct Accessor {
  std::optional<std::uint64_t> buffer_view;
  std::uint64_t byte_offset = 0;
  std::uint32_t component_type = 0;
  std::uint64_t count = 0;
  std::string type;
};
struct View {
  std::uint64_t byte_offset = 0;
  std::uint64_t byte_length = 0;
  std::optional<std::uint64_t> byte_stride;
};
struct Material {
  std::optional<std::array<float, 3>> emissive_factor;
};
struct Document {
  std::vector<Node> nodes;
  std::vector<Mesh> meshes;
  std::vector<Accessor> accessors;
  std::vector<View> buffer_views;
  std::vector<Material> materials;
};

// One node with a mesh, placed by parent x translation x rotation (its own
// scale reaches only its children).
struct Part {
  Mat4 parent;
  std::array<float, 4> rotation{0, 0, 0, 1};
  std::string name;
  std::vector<Vec3> positions;
  std::vector<std::uint32_t> indices;
  std::vector<std::vector<Vec3>> targets;
  Vec3 translation;
  Vec3 emissive;
};

// The parts of a glTF binary in depth-first order from each root; none on
// any failure, an index past its mesh's positions and a morph target
// shorter than them among the failures.
std::optional<std::vector<Part>> read(std::span<const std::uint8_t> bytes);

// The float "VEC3" accessor `index` over the binary chunk `bin`.
std::optional<std::vector<Vec3>> vectors(const Document& document,
                                         std::span<const std::uint8_t> bin, std::uint64_t index);

// Appends the part of node `index` and of its descendants; false on any
// failure (depth over 32 among them).
bool walk(const Document& document, std::span<const std::uint8_t> bin, std::uint64_t index,
          const Mat4& parent, std::vector<Part>& parts, int depth);

}  // namespace kova::character::glb
