// The renderer's GPU state: the device made on the first attach and kept,
// the attached surface with its multisampled colour and depth targets, and
// the frame's one render pass.
//
// On this platform nothing is queued behind the host's back: every pass is
// drawn before draw() returns, so attach and detach have nothing to wait
// for.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "kova/character/gpu_layer.h"
#include "kova/character/pipelines.h"
#include "kova/character/scene.h"

namespace kova::character {

// No side of a surface may exceed this many pixels: beyond it an attach
// fails and a resize skips frames until the size fits again.
inline constexpr std::uint32_t kMaxSide = 16384;

// The alpha mode for a surface: opaque prefers opaque, transparent prefers
// premultiplied then postmultiplied; else the layer's automatic mode.
AlphaMode choose_alpha_mode(const SurfaceCapabilities& caps, bool transparent);
// The device's format: the first sRGB format offered, else the first one.
std::optional<TextureFormat> choose_format(const SurfaceCapabilities& caps);

class Gpu {
 public:
  explicit Gpu(std::unique_ptr<GpuLayer> layer);
  ~Gpu();
  Gpu(const Gpu&) = delete;
  Gpu& operator=(const Gpu&) = delete;

  bool attach(const KovaCharacterTarget* target, std::uint32_t width, std::uint32_t height,
              bool transparent);
  void detach();
  void resize(std::uint32_t width, std::uint32_t height, bool transparent);
  void draw(const Scene& scene, const std::array<double, 4>& clear);

  [[nodiscard]] bool has_device() const { return device_.has_value(); }
  [[nodiscard]] bool attached() const { return attached_.has_value(); }
  [[nodiscard]] const SurfaceConfiguration* configuration() const;
  [[nodiscard]] const Pipelines* pipelines() const;
  [[nodiscard]] GpuLayer& layer() { return *layer_; }

 private:
  struct Device {
    TextureFormat format;
    std::unique_ptr<Pipelines> pipelines;
  };
  struct Attached {
    SurfaceId surface = 0;
    SurfaceConfiguration configuration;
    TextureId colour = 0;
    TextureId depth = 0;
    bool oversize = false;  // the last size asked for does not fit
  };

  void drop_attached();
  void build_targets(Attached& attached);

  std::optional<Device> device_;
  std::unique_ptr<GpuLayer> layer_;
  std::optional<Attached> attached_;
};

}  // namespace kova::character
