// The renderer's two pipelines over a GPU layer, their buffers and the
// frame's uploads and draws: the flat triangles first (depth written), then
// the sea plane and the sphere blended over them.
#pragma once

#include <cstdint>

#include "kova/character/gpu_layer.h"
#include "kova/character/orb.h"
#include "kova/character/scene.h"

namespace kova::character {

class Pipelines {
 public:
  Pipelines(GpuLayer& layer, TextureFormat format, const OrbMesh& sphere, const OrbMesh& plane);

  // Uploads this frame's camera, orb blocks and flat lists. The flat
  // buffers grow to powers of two of at least 4096 bytes and never shrink.
  void prepare(GpuLayer& layer, const Scene& scene);
  // Records this frame's draws into the pass under way.
  void record(GpuLayer& layer, const Scene& scene) const;

  [[nodiscard]] BufferId flat_vertices() const { return flat_vertices_; }
  [[nodiscard]] BufferId flat_indices() const { return flat_indices_; }
  [[nodiscard]] std::uint32_t flat_count() const { return flat_count_; }
  [[nodiscard]] TextureFormat format() const { return format_; }

 private:
  struct OrbSlot {
    BufferId uniform = 0;
    BufferId model = 0;
    BindGroupId uniform_group = 0;
    BindGroupId model_group = 0;
  };
  struct Mesh {
    BufferId vertices = 0;
    BufferId indices = 0;
    std::uint32_t count = 0;
  };

  BufferId flat_vertices_ = 0;
  BufferId flat_indices_ = 0;
  OrbSlot plane_slot_;
  OrbSlot sphere_slot_;
  BufferId view_ = 0;
  Mesh sphere_;
  Mesh plane_;
  PipelineId orb_ = 0;
  PipelineId flat_ = 0;
  BindGroupId view_group_ = 0;
  std::uint32_t flat_count_ = 0;
  TextureFormat format_;
};

// The size a flat buffer of `bytes` is made with: the next power of two,
// at least 4096.
std::uint64_t flat_buffer_size(std::uint64_t bytes);

}  // namespace kova::character
