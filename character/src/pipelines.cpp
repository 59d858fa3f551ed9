/*
 * Owns the GPU objects that draw the character and turns a Scene into uploads and draw calls. The
 * constructor makes the fixed-size uniforms, both pipelines and the two orb meshes; prepare copies
 * a scene's matrices and geometry into buffers, and record binds them and draws. prepare has to
 * run first with the same scene, since record draws what the buffers and flat_count_ then hold.
 * Bind group 0 is the view, group 1 an orb part's uniform, group 2 its model matrix.
 */
#include "kova/character/pipelines.h"

#include <algorithm>
#include <bit>
#include <span>

namespace kova::character {
namespace {

// Gives a view, not a copy. The span must have const elements to match here; otherwise the
// single-value overload takes it and returns the bytes of the span object itself.
template <typename T>
std::span<const std::byte> bytes_of(std::span<const T> values) {
  return std::as_bytes(values);
}

template <typename T>
std::span<const std::byte> bytes_of(const T& value) {
  return std::as_bytes(std::span<const T, 1>(&value, 1));
}

}  // namespace

// Rounds up to a power of two, at least 4096, so that slowly growing geometry seldom needs a new
// buffer: 100 gives 4096, 5000 gives 8192.
std::uint64_t flat_buffer_size(std::uint64_t bytes) {
  return std::max<std::uint64_t>(std::bit_ceil(bytes), 4096);
}

Pipelines::Pipelines(GpuLayer& layer, TextureFormat format, const OrbMesh& sphere,
                     const OrbMesh& plane)
    : format_(format) {
  view_ = layer.create_buffer(64, kUniform | kCopyDestination);
  view_group_ = layer.create_bind_group(view_);
  for (OrbSlot* slot : {&plane_slot_, &sphere_slot_}) {
    slot->uniform = layer.create_buffer(32, kUniform | kCopyDestination);
    slot->model = layer.create_buffer(64, kUniform | kCopyDestination);
    slot->uniform_group = layer.create_bind_group(slot->uniform);
    slot->model_group = layer.create_bind_group(slot->model);
  }
  // The orb tests depth without writing it, so its blended parts can overlap without hiding each
  // other.
  orb_ = layer.create_pipeline({.program = Program::Orb,
                                .vertex_stride = 32,
                                .cull_back = true,
                                .depth_write = false,
                                .blend = true,
                                .samples = 4,
                                .format = format});
  flat_ = layer.create_pipeline({.program = Program::Flat,
                                 .vertex_stride = 28,
                                 .cull_back = false,
                                 .depth_write = true,
                                 .blend = false,
                                 .samples = 4,
                                 .format = format});
  const auto upload = [&](const OrbMesh& mesh) {
    return Mesh{layer.create_buffer_with(bytes_of(std::span(mesh.vertices)), kVertex),
                layer.create_buffer_with(bytes_of(std::span(mesh.indices)), kIndex),
                static_cast<std::uint32_t>(mesh.indices.size())};
  };
  sphere_ = upload(sphere);
  plane_ = upload(plane);
}

void Pipelines::prepare(GpuLayer& layer, const Scene& scene) {
  layer.write_buffer(view_, 0, bytes_of(scene.view_proj.m));
  if (scene.orb) {
    layer.write_buffer(plane_slot_.uniform, 0, bytes_of(scene.plane.uniform));
    layer.write_buffer(plane_slot_.model, 0, bytes_of(scene.plane.model.m));
    layer.write_buffer(sphere_slot_.uniform, 0, bytes_of(scene.sphere.uniform));
    layer.write_buffer(sphere_slot_.model, 0, bytes_of(scene.sphere.model.m));
  }
  // Set before the early return, so that record skips the old geometry still in the buffers when a
  // scene has none.
  flat_count_ = static_cast<std::uint32_t>(scene.flat.indices.size());
  if (flat_count_ == 0) return;
  const std::uint64_t vertex_bytes = scene.flat.vertices.size() * sizeof(FlatVertex);
  if (flat_vertices_ == 0 || layer.buffer_size(flat_vertices_) < vertex_bytes) {
    layer.drop_buffer(flat_vertices_);
    flat_vertices_ = layer.create_buffer(vertex_bytes == 0 ? 4096 : flat_buffer_size(vertex_bytes),
                                         kVertex | kCopyDestination);
  }
  layer.write_buffer(flat_vertices_, 0, bytes_of(std::span(scene.flat.vertices)));
  const std::uint64_t index_bytes = scene.flat.indices.size() * 4;
  if (flat_indices_ == 0 || layer.buffer_size(flat_indices_) < index_bytes) {
    layer.drop_buffer(flat_indices_);
    flat_indices_ = layer.create_buffer(flat_buffer_size(index_bytes), kIndex | kCopyDestination);
  }
  layer.write_buffer(flat_indices_, 0, bytes_of(std::span(scene.flat.indices)));
}

void Pipelines::record(GpuLayer& layer, const Scene& scene) const {
  layer.set_bind_group(0, view_group_);
  // Flat geometry goes first: it writes the depth the orb is then tested against.
  if (flat_vertices_ != 0 && flat_indices_ != 0 && flat_count_ != 0) {
    layer.set_pipeline(flat_);
    layer.set_vertex_buffer(flat_vertices_);
    layer.set_index_buffer(flat_indices_);
    layer.draw_indexed(flat_count_);
  }
  if (scene.orb) {
    layer.set_pipeline(orb_);
    // Without depth writes the order decides what lies on top: the sphere blends over the plane.
    for (const auto& [slot, mesh] :
         {std::pair{&plane_slot_, &plane_}, std::pair{&sphere_slot_, &sphere_}}) {
      layer.set_bind_group(1, slot->uniform_group);
      layer.set_bind_group(2, slot->model_group);
      layer.set_vertex_buffer(mesh->vertices);
      layer.set_index_buffer(mesh->indices);
      layer.draw_indexed(mesh->count);
    }
  }
}

}  // namespace kova::character
