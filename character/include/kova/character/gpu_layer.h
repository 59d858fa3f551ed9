// The GPU layer the renderer draws through: surfaces on a host's pixel
// target, textures, buffers, bind groups, two kinds of pipeline and one
// render pass per frame. The renderer knows nothing of what implements it;
// the first implementation is the CPU rasteriser (raster.h).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "kova/character/kova_character.h"

namespace kova::character {

enum class TextureFormat : std::uint8_t { Rgba8UnormSrgb, Rgba8Unorm, Depth32Float };
enum class AlphaMode : std::uint8_t { Auto, Opaque, Premultiplied, Postmultiplied };

[[nodiscard]] inline bool is_srgb(TextureFormat f) {
  return f == TextureFormat::Rgba8UnormSrgb;
}

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats;  // in order of preference
  std::vector<AlphaMode> alpha_modes;
};

struct SurfaceConfiguration {
  TextureFormat format = TextureFormat::Rgba8UnormSrgb;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  bool fifo = true;  // waits for the display's refresh
  std::uint32_t maximum_frame_latency = 2;
  AlphaMode alpha_mode = AlphaMode::Auto;
  friend bool operator==(const SurfaceConfiguration&, const SurfaceConfiguration&) = default;
};

enum class AcquireError : std::uint8_t { Timeout, Outdated, Lost, OutOfMemory, Other };

// Handles of the layer's objects; 0 is none.
using SurfaceId = std::uint32_t;
using TextureId = std::uint32_t;
using BufferId = std::uint32_t;
using BindGroupId = std::uint32_t;
using PipelineId = std::uint32_t;

struct TextureDescriptor {
  const char* label = "";
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t samples = 1;
  TextureFormat format = TextureFormat::Rgba8UnormSrgb;
};

enum BufferUsage : std::uint8_t {
  kUniform = 1,
  kVertex = 2,
  kIndex = 4,
  kCopyDestination = 8,
};

// The two programs of the renderer: the lit orb (sphere and plane) and the
// unlit flat triangles.
enum class Program : std::uint8_t { Orb, Flat };

struct PipelineDescriptor {
  Program program = Program::Flat;
  std::uint32_t vertex_stride = 0;
  bool cull_back = false;   // counter-clockwise faces are the front
  bool depth_write = true;  // the depth test is always "less"
  bool blend = false;  // colour: src x src.a + dst x (1 - src.a); alpha: src + dst x (1 - src.a)
  std::uint32_t samples = 4;
  TextureFormat format = TextureFormat::Rgba8UnormSrgb;
};

struct RenderPass {
  TextureId colour = 0;   // multisampled, discarded after the pass
  TextureId resolve = 0;  // the surface texture
  std::array<double, 4> clear{};
  TextureId depth = 0;  // cleared to `depth_clear`, discarded after the pass
  float depth_clear = 1;
};

class GpuLayer {
 public:
  virtual ~GpuLayer() = default;

  // A surface on the host's target; 0 when the target cannot take one.
  virtual SurfaceId create_surface(const KovaCharacterTarget* target) = 0;
  virtual void drop_surface(SurfaceId surface) = 0;
  // An adapter able to present to `surface` and its device; false when none.
  virtual bool request_device(SurfaceId surface) = 0;
  virtual SurfaceCapabilities capabilities(SurfaceId surface) = 0;
  virtual void configure(SurfaceId surface, const SurfaceConfiguration& configuration) = 0;
  virtual std::expected<TextureId, AcquireError> acquire(SurfaceId surface) = 0;
  virtual void present(SurfaceId surface, TextureId texture) = 0;
  // Returns when all submitted work is done.
  virtual void wait_idle() = 0;

  virtual TextureId create_texture(const TextureDescriptor& descriptor) = 0;
  virtual void drop_texture(TextureId texture) = 0;
  virtual BufferId create_buffer(std::uint64_t size, std::uint8_t usage) = 0;
  virtual BufferId create_buffer_with(std::span<const std::byte> contents, std::uint8_t usage) = 0;
  virtual void drop_buffer(BufferId buffer) = 0;
  virtual void write_buffer(BufferId buffer, std::uint64_t offset,
                            std::span<const std::byte> bytes) = 0;
  [[nodiscard]] virtual std::uint64_t buffer_size(BufferId buffer) const = 0;
  // A bind group of one uniform buffer at binding 0.
  virtual BindGroupId create_bind_group(BufferId uniform) = 0;
  virtual PipelineId create_pipeline(const PipelineDescriptor& descriptor) = 0;

  virtual void begin_pass(const RenderPass& pass) = 0;
  virtual void set_pipeline(PipelineId pipeline) = 0;
  virtual void set_bind_group(std::uint32_t group, BindGroupId bind_group) = 0;
  virtual void set_vertex_buffer(BufferId buffer) = 0;
  virtual void set_index_buffer(BufferId buffer) = 0;
  // Draws indices 0 to count - 1, base vertex 0, one instance.
  virtual void draw_indexed(std::uint32_t count) = 0;
  virtual void end_pass() = 0;
  virtual void submit() = 0;
};

}  // namespace kova::character
