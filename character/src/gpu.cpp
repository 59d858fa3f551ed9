#include "kova/character/gpu.h"

#include <algorithm>

#include "kova/character/orb.h"

namespace kova::character {

AlphaMode choose_alpha_mode(const SurfaceCapabilities& caps, bool transparent) {
  const auto offers = [&](AlphaMode m) {
    return std::find(caps.alpha_modes.begin(), caps.alpha_modes.end(), m) != caps.alpha_modes.end();
  };
  if (!transparent) return offers(AlphaMode::Opaque) ? AlphaMode::Opaque : AlphaMode::Auto;
  if (offers(AlphaMode::Premultiplied)) return AlphaMode::Premultiplied;
  if (offers(AlphaMode::Postmultiplied)) return AlphaMode::Postmultiplied;
  return AlphaMode::Auto;
}

std::optional<TextureFormat> choose_format(const SurfaceCapabilities& caps) {
  if (caps.formats.empty()) return std::nullopt;
  const auto srgb = std::find_if(caps.formats.begin(), caps.formats.end(), is_srgb);
  return srgb != caps.formats.end() ? *srgb : caps.formats.front();
}

Gpu::Gpu(std::unique_ptr<GpuLayer> layer) : layer_(std::move(layer)) {}

Gpu::~Gpu() {
  drop_attached();
}

const SurfaceConfiguration* Gpu::configuration() const {
  return attached_ ? &attached_->configuration : nullptr;
}

const Pipelines* Gpu::pipelines() const {
  return device_ ? device_->pipelines.get() : nullptr;
}

void Gpu::drop_attached() {
  if (!attached_) return;
  layer_->drop_texture(attached_->colour);
  layer_->drop_texture(attached_->depth);
  layer_->drop_surface(attached_->surface);
  attached_.reset();
}

void Gpu::build_targets(Attached& a) {
  layer_->drop_texture(a.colour);
  layer_->drop_texture(a.depth);
  const SurfaceConfiguration& c = a.configuration;
  a.colour = layer_->create_texture({"kova.character.color", c.width, c.height, 4, c.format});
  a.depth = layer_->create_texture(
      {"kova.character.depth", c.width, c.height, 4, TextureFormat::Depth32Float});
}

bool Gpu::attach(const KovaCharacterTarget* target, std::uint32_t width, std::uint32_t height,
                 bool transparent) {
  if (device_) layer_->wait_idle();
  drop_attached();
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  if (width > kMaxSide || height > kMaxSide) return false;
  const SurfaceId surface = layer_->create_surface(target);
  if (surface == 0) return false;
  if (!device_) {
    const auto format = layer_->request_device(surface)
                            ? choose_format(layer_->capabilities(surface))
                            : std::nullopt;
    if (!format) {
      layer_->drop_surface(surface);
      return false;
    }
    const OrbMesh sphere = orb::sphere(orb::kSphereSectors, orb::kSphereStacks, orb::kSphereRadius);
    const OrbMesh plane = orb::plane(orb::kPlaneSide);
    device_ = Device{*format, std::make_unique<Pipelines>(*layer_, *format, sphere, plane)};
  }
  const SurfaceCapabilities caps = layer_->capabilities(surface);
  if (std::find(caps.formats.begin(), caps.formats.end(), device_->format) == caps.formats.end()) {
    layer_->drop_surface(surface);
    return false;
  }
  Attached a;
  a.surface = surface;
  a.configuration = {.format = device_->format,
                     .width = width,
                     .height = height,
                     .fifo = true,
                     .maximum_frame_latency = 2,
                     .alpha_mode = choose_alpha_mode(caps, transparent)};
  layer_->configure(surface, a.configuration);
  build_targets(a);
  attached_ = a;
  return true;
}

void Gpu::detach() {
  if (device_) layer_->wait_idle();
  drop_attached();
}

void Gpu::resize(std::uint32_t width, std::uint32_t height, bool transparent) {
  if (!device_ || !attached_) return;
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  if (width > kMaxSide || height > kMaxSide) {
    // Keep the surface, free the targets, skip frames until a size fits.
    attached_->oversize = true;
    layer_->drop_texture(attached_->colour);
    layer_->drop_texture(attached_->depth);
    attached_->colour = attached_->depth = 0;
    return;
  }
  attached_->oversize = false;
  const SurfaceCapabilities caps = layer_->capabilities(attached_->surface);
  attached_->configuration.width = width;
  attached_->configuration.height = height;
  attached_->configuration.alpha_mode = choose_alpha_mode(caps, transparent);
  layer_->configure(attached_->surface, attached_->configuration);
  build_targets(*attached_);
}

void Gpu::draw(const Scene& scene, const std::array<double, 4>& clear) {
  if (!device_ || !attached_ || attached_->oversize) return;
  const auto texture = layer_->acquire(attached_->surface);
  if (!texture) {
    if (texture.error() == AcquireError::Outdated || texture.error() == AcquireError::Lost) {
      layer_->configure(attached_->surface, attached_->configuration);
    }
    return;
  }
  Pipelines& pipelines = *device_->pipelines;
  pipelines.prepare(*layer_, scene);
  layer_->begin_pass({.colour = attached_->colour,
                      .resolve = *texture,
                      .clear = clear,
                      .depth = attached_->depth,
                      .depth_clear = 1});
  pipelines.record(*layer_, scene);
  layer_->end_pass();
  layer_->submit();
  layer_->present(attached_->surface, *texture);
}

}  // namespace kova::character
