#include "kova/character/glb.h"

#include <cstring>
#include <limits>

#include "kova/json/api.h"

namespace kova::character::glb {
namespace {

std::uint32_t word(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// a + b, or none when it overflows.
std::optional<std::uint64_t> add(std::uint64_t a, std::uint64_t b) {
  if (a > std::numeric_limits<std::uint64_t>::max() - b) return std::nullopt;
  return a + b;
}

// The byte range of a view inside the binary chunk.
std::optional<std::span<const std::uint8_t>> view_bytes(const Document& document,
                                                        std::span<const std::uint8_t> bin,
                                                        std::uint64_t index) {
  if (index >= document.buffer_views.size()) return std::nullopt;
  const View& view = document.buffer_views[index];
  const auto end = add(view.byte_offset, view.byte_length);
  if (!end || *end > bin.size()) return std::nullopt;
  return bin.subspan(view.byte_offset, view.byte_length);
}

// Whether `count` elements of `size` bytes, `stride` apart from `offset`,
// lie inside a view of `length` bytes (the last one is the farthest).
bool elements_fit(std::uint64_t offset, std::uint64_t count, std::uint64_t stride,
                  std::uint64_t size, std::uint64_t length) {
  if (count == 0) return true;
  // No more elements than bytes: a zero stride cannot make a list larger
  // than the chunk it reads.
  if (count > length) return false;
  const std::uint64_t last = count - 1;
  if (stride != 0 && last > std::numeric_limits<std::uint64_t>::max() / stride) return false;
  const auto start = add(offset, last * stride);
  if (!start) return false;
  const auto end = add(*start, size);
  return end && *end <= length;
}

std::optional<std::vector<std::uint32_t>> read_indices(const Document& document,
                                                       std::span<const std::uint8_t> bin,
                                                       std::uint64_t index) {
  if (index >= document.accessors.size()) return std::nullopt;
  const Accessor& accessor = document.accessors[index];
  std::uint64_t size = 0;
  switch (accessor.component_type) {
    case 5121:
      size = 1;
      break;
    case 5123:
      size = 2;
      break;
    case 5125:
      size = 4;
      break;
    default:
      return std::nullopt;
  }
  if (accessor.type != "SCALAR" || !accessor.buffer_view) return std::nullopt;
  const auto view = view_bytes(document, bin, *accessor.buffer_view);
  if (!view) return std::nullopt;
  const std::uint64_t stride =
      document.buffer_views[*accessor.buffer_view].byte_stride.value_or(size);
  if (!elements_fit(accessor.byte_offset, accessor.count, stride, size, view->size())) {
    return std::nullopt;
  }
  std::vector<std::uint32_t> out;
  out.reserve(accessor.count);
  for (std::uint64_t k = 0; k < accessor.count; ++k) {
    const std::uint64_t at = accessor.byte_offset + k * stride;
    std::uint32_t value = 0;
    for (std::uint64_t b = 0; b < size; ++b) value |= std::uint32_t{(*view)[at + b]} << (8 * b);
    out.push_back(value);
  }
  return out;
}

// The rotation of unit quaternion q with its columns scaled by s, then the
// translation t.
Mat4 node_matrix(Vec3 t, const std::array<float, 4>& q, Vec3 s) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  Mat4 m;
  const std::array<Vec3, 3> columns{
      Vec3{1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y},
      Vec3{2 * x * y - 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * w * x},
      Vec3{2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * x * x - 2 * y * y}};
  const std::array<float, 3> scale{s.x, s.y, s.z};
  for (int c = 0; c < 3; ++c) {
    m.m[c * 4 + 0] = columns[c].x * scale[c];
    m.m[c * 4 + 1] = columns[c].y * scale[c];
    m.m[c * 4 + 2] = columns[c].z * scale[c];
    m.m[c * 4 + 3] = 0;
  }
  m.m[12] = t.x;
  m.m[13] = t.y;
  m.m[14] = t.z;
  m.m[15] = 1;
  return m;
}

Vec3 vec(const std::optional<std::array<float, 3>>& a, Vec3 fallback) {
  return a ? Vec3{(*a)[0], (*a)[1], (*a)[2]} : fallback;
}

}  // namespace

std::optional<std::vector<Vec3>> vectors(const Document& document,
                                         std::span<const std::uint8_t> bin, std::uint64_t index) {
  if (index >= document.accessors.size()) return std::nullopt;
  const Accessor& accessor = document.accessors[index];
  if (accessor.component_type != 5126 || accessor.type != "VEC3" || !accessor.buffer_view) {
    return std::nullopt;
  }
  const auto view = view_bytes(document, bin, *accessor.buffer_view);
  if (!view) return std::nullopt;
  const std::uint64_t stride =
      document.buffer_views[*accessor.buffer_view].byte_stride.value_or(12);
  if (!elements_fit(accessor.byte_offset, accessor.count, stride, 12, view->size())) {
    return std::nullopt;
  }
  std::vector<Vec3> out;
  out.reserve(accessor.count);
  for (std::uint64_t k = 0; k < accessor.count; ++k) {
    float xyz[3];
    std::memcpy(xyz, view->data() + accessor.byte_offset + k * stride, sizeof xyz);
    out.push_back({xyz[0], xyz[1], xyz[2]});
  }
  return out;
}

bool walk(const Document& document, std::span<const std::uint8_t> bin, std::uint64_t index,
          const Mat4& parent, std::vector<Part>& parts, int depth) {
  if (depth > 32 || index >= document.nodes.size()) return false;
  const Node& node = document.nodes[index];
  const Vec3 t = vec(node.translation, {});
  const std::array<float, 4> r = node.rotation.value_or(std::array<float, 4>{0, 0, 0, 1});
  const Vec3 s = vec(node.scale, {1, 1, 1});
  if (node.mesh) {
    if (*node.mesh >= document.meshes.size()) return false;
    const Mesh& mesh = document.meshes[*node.mesh];
    if (mesh.primitives.empty()) return false;
    const Primitive& primitive = mesh.primitives.front();
    Part part;
    part.parent = parent;
    part.rotation = r;
    part.name = node.name.value_or("");
    part.translation = t;
    auto positions = vectors(document, bin, primitive.attributes.position);
    if (!positions) return false;
    part.positions = std::move(*positions);
    if (primitive.indices) {
      auto indices = read_indices(document, bin, *primitive.indices);
      if (!indices) return false;
      part.indices = std::move(*indices);
    } else {
      if (part.positions.size() >= (std::uint64_t{1} << 32)) return false;
      part.indices.resize(part.positions.size());
      for (std::uint32_t i = 0; i < part.indices.size(); ++i) part.indices[i] = i;
    }
    // An index past the positions, or a target shorter than them, would
    // make a draw read past its buffer: the model is refused instead.
    for (const std::uint32_t i : part.indices) {
      if (i >= part.positions.size()) return false;
    }
    for (const Target& target : primitive.targets) {
      if (!target.position) return false;
      auto offsets = vectors(document, bin, *target.position);
      if (!offsets || offsets->size() < part.positions.size()) return false;
      part.targets.push_back(std::move(*offsets));
    }
    if (primitive.material && *primitive.material < document.materials.size()) {
      part.emissive = vec(document.materials[*primitive.material].emissive_factor, {});
    }
    parts.push_back(std::move(part));
  }
  const Mat4 world = parent * node_matrix(t, r, s);
  for (const std::uint64_t child : node.children) {
    if (!walk(document, bin, child, world, parts, depth + 1)) return false;
  }
  return true;
}

std::optional<std::vector<Part>> read(std::span<const std::uint8_t> bytes) {
  const std::uint64_t n = bytes.size();
  if (n < 4 || std::memcmp(bytes.data(), "glTF", 4) != 0) return std::nullopt;
  if (n < 8 || word(bytes, 4) != 2) return std::nullopt;
  if (n < 16) return std::nullopt;
  const std::uint64_t json_length = word(bytes, 12);
  if (json_length + 20 > n || json_length + 24 > n) return std::nullopt;
  const std::uint64_t bin_length = word(bytes, 20 + json_length);
  if (json_length + 28 + bin_length > n) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()) + 20, json_length);
  const auto bin = bytes.subspan(json_length + 28, bin_length);
  auto document = json::from_text<Document>(text);
  if (!document) return std::nullopt;
  std::vector<bool> child(document->nodes.size(), false);
  for (const Node& node : document->nodes) {
    for (const std::uint64_t c : node.children) {
      if (c >= child.size()) return std::nullopt;
      child[c] = true;
    }
  }
  std::vector<Part> parts;
  for (std::uint64_t i = 0; i < child.size(); ++i) {
    if (!child[i] && !walk(*document, bin, i, Mat4{}, parts, 0)) return std::nullopt;
  }
  return parts;
}

}  // namespace kova::character::glb
