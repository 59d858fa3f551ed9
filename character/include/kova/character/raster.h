// The GPU layer on the processor: a deterministic rasteriser with 4 samples
// per pixel at the usual 4x positions, 32-bit float depth, edges in fixed
// point (8 bits below the pixel) with the top-left rule, fragments shaded
// once per pixel at its centre, the orb's and the flat programs in C++, and
// sRGB encoding when the surface format asks for it. The host's target is
// given each frame by its `present` callback.
//
// Memory is taken when textures and buffers are made (attach, resize, a
// flat buffer that grows); drawing a frame allocates nothing once the
// vertex scratch has reached its size. A dropped texture's storage is kept
// for the next texture of its kind until its surface is dropped: a surface
// resized on every frame (a window growing to its next size) reuses it,
// with room to grow by a quarter, where each frame would map and fill
// fresh memory.
//
// A pass resolves only the pixels it drew and those the frame before drew
// on the same surface texture (the rest still hold the clear colour), and
// the target's `damage` callback, when it has one, hears that rectangle.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "kova/character/gpu_layer.h"
#include "kova/character/orb.h"

namespace kova::character {

class CpuLayer : public GpuLayer {
 public:
  SurfaceId create_surface(const KovaCharacterTarget* target) override;
  void drop_surface(SurfaceId surface) override;
  bool request_device(SurfaceId surface) override;
  SurfaceCapabilities capabilities(SurfaceId surface) override;
  void configure(SurfaceId surface, const SurfaceConfiguration& configuration) override;
  std::expected<TextureId, AcquireError> acquire(SurfaceId surface) override;
  void present(SurfaceId surface, TextureId texture) override;
  void wait_idle() override {}

  TextureId create_texture(const TextureDescriptor& descriptor) override;
  void drop_texture(TextureId texture) override;
  BufferId create_buffer(std::uint64_t size, std::uint8_t usage) override;
  BufferId create_buffer_with(std::span<const std::byte> contents, std::uint8_t usage) override;
  void drop_buffer(BufferId buffer) override;
  void write_buffer(BufferId buffer, std::uint64_t offset,
                    std::span<const std::byte> bytes) override;
  [[nodiscard]] std::uint64_t buffer_size(BufferId buffer) const override;
  BindGroupId create_bind_group(BufferId uniform) override;
  PipelineId create_pipeline(const PipelineDescriptor& descriptor) override;

  void begin_pass(const RenderPass& pass) override;
  void set_pipeline(PipelineId pipeline) override;
  void set_bind_group(std::uint32_t group, BindGroupId bind_group) override;
  void set_vertex_buffer(BufferId buffer) override;
  void set_index_buffer(BufferId buffer) override;
  void draw_indexed(std::uint32_t count) override;
  void end_pass() override;
  void submit() override {}

  // How many buffers exist now (the growth tests read it).
  [[nodiscard]] std::size_t live_buffers() const;
  // How many times texture storage was taken afresh rather than reused.
  [[nodiscard]] std::size_t fresh_storage() const { return fresh_storage_; }

 private:
  struct Surface {
    KovaCharacterTarget target{};
    std::vector<std::uint32_t> formats;
    std::optional<SurfaceConfiguration> configuration;
    TextureId texture = 0;
  };
  // A rectangle of pixels, half open; empty when x0 >= x1.
  struct Box {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    [[nodiscard]] bool empty() const { return x0 >= x1 || y0 >= y1; }
  };
  struct Texture {
    TextureDescriptor descriptor;
    std::vector<float> samples;       // colour: 4 floats per sample; depth: 1
    std::vector<std::uint8_t> bytes;  // single-sampled RGBA8
    // A resolved texture: what its last pass drew (outside it every pixel
    // holds `clear`), and what that pass changed.
    std::optional<std::array<std::uint8_t, 4>> clear;
    Box drawn;
    Box damage;
  };
  struct Vertex {
    float x, y, z;  // pixels (y down), depth
    std::array<float, 5> attributes;
    bool usable;
  };

  Texture* texture(TextureId id);
  const std::vector<std::byte>* buffer(BufferId id) const;
  void rasterise(const Vertex& a, const Vertex& b, const Vertex& c, std::size_t attribute_count);
  void shade(std::size_t pixel, unsigned passing, const float* depth,
             const std::int64_t* centre_edges, double inverse,
             const std::array<const Vertex*, 3>& v, std::size_t attribute_count);
  void touch(std::size_t pixel);

  // A vector of `count` zeros in the storage of a dropped texture of its
  // kind where one fits, else in fresh storage with room to grow.
  template <typename T>
  std::vector<T> storage(std::vector<std::vector<T>>& spares, std::size_t count);
  template <typename T>
  static void keep(std::vector<std::vector<T>>& spares, std::vector<T>&& storage);

  std::vector<std::optional<Surface>> surfaces_;
  // The storage of dropped textures by kind: multisampled colour, depth,
  // resolved pixels.
  std::vector<std::vector<float>> spare_colour_, spare_depth_;
  std::vector<std::vector<std::uint8_t>> spare_pixels_;
  std::size_t fresh_storage_ = 0;
  std::vector<std::optional<Texture>> textures_;
  std::vector<std::optional<std::vector<std::byte>>> buffers_;
  std::vector<BufferId> bind_groups_;
  std::vector<PipelineDescriptor> pipelines_;

  // The pass under way.
  std::optional<RenderPass> pass_;
  Texture* colour_ = nullptr;
  Texture* depth_ = nullptr;
  std::uint32_t width_ = 0, height_ = 0;
  std::vector<std::uint8_t> touched_;  // pixels written in this pass
  Box touched_box_;                    // where touched_ may be set
  PipelineId pipeline_ = 0;
  std::array<BindGroupId, 4> groups_{};
  BufferId vertex_buffer_ = 0, index_buffer_ = 0;
  std::vector<Vertex> scratch_;
  // Uniforms of the draw under way.
  std::array<float, 16> world_{};
  OrbUniform orb_{};
  std::optional<orb::Lights> lights_;
};

// The 8-bit sRGB code of a linear value in 0 to 1 (rounded to nearest).
std::uint8_t srgb_encode(float linear);

}  // namespace kova::character
