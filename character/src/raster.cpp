#include "kova/character/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "kova/character/geometry.h"
#include "kova/character/orb.h"

namespace kova::character {
namespace {

// Offsets of the four samples from the pixel centre, in 1/256 pixel (the
// standard 4x pattern: (-2,-6), (6,-2), (-6,2), (2,6) sixteenths).
constexpr std::array<std::int64_t, 4> kSampleX{-32, 96, -96, 32};
constexpr std::array<std::int64_t, 4> kSampleY{-96, -32, 32, 96};
constexpr std::int64_t kOne = 256;  // one pixel in fixed point
constexpr float kLimit = 1 << 20;
// What a pass has done to a pixel.
constexpr std::uint8_t kColourTouched = 1;  // its samples hold the clear colour or more
constexpr std::uint8_t kDepthWritten = 2;   // vertices beyond a million pixels are not drawn

double srgb_decode_exact(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// thresholds[v] is the linear value halfway between the codes v and v + 1;
// start[i] is the code of the linear value i / 65536. The codes are at
// least 1/3300 apart in linear light, so a value in a bucket is at most one
// code above its start.
constexpr int kSrgbBuckets = 65536;
struct SrgbTable {
  std::array<float, 256> thresholds{};
  std::array<std::uint8_t, kSrgbBuckets + 1> start{};
};

const SrgbTable& srgb_table() {
  static const SrgbTable table = [] {
    SrgbTable t;
    for (int v = 0; v < 255; ++v) {
      // The smallest float at or above the exact halfway value, so that a
      // float compares with it as with the exact value.
      const double exact = srgb_decode_exact((v + 0.5) / 255.0);
      float f = static_cast<float>(exact);
      if (static_cast<double>(f) < exact) f = std::nextafter(f, 2.0f);
      t.thresholds[v] = f;
    }
    t.thresholds[255] = std::numeric_limits<float>::infinity();
    int code = 0;
    for (int i = 0; i <= kSrgbBuckets; ++i) {
      const float x = static_cast<float>(i) / kSrgbBuckets;
      while (x >= t.thresholds[code]) ++code;
      t.start[i] = static_cast<std::uint8_t>(code);
    }
    return t;
  }();
  return table;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::uint8_t unorm(float x) {
  // Rounded half up, as lround for values that are not negative.
  return static_cast<std::uint8_t>(std::clamp(x, 0.0f, 1.0f) * 255.0f + 0.5f);
}

std::array<float, 16> read_matrix(const std::vector<std::byte>* bytes) {
  std::array<float, 16> m{};
  if (bytes != nullptr && bytes->size() >= sizeof m) std::memcpy(m.data(), bytes->data(), sizeof m);
  return m;
}

}  // namespace

namespace {

// srgb_encode over a table the caller holds, for the resolve's loop.
std::uint8_t srgb_encode_with(const SrgbTable& t, float linear) {
  if (!(linear > 0)) return 0;
  if (linear >= 1) return 255;
  const int code = t.start[static_cast<int>(linear * kSrgbBuckets)];
  return static_cast<std::uint8_t>(linear >= t.thresholds[code] ? code + 1 : code);
}

}  // namespace

std::uint8_t srgb_encode(float linear) {
  return srgb_encode_with(srgb_table(), linear);
}

SurfaceId CpuLayer::create_surface(const KovaCharacterTarget* target) {
  if (target == nullptr || target->present == nullptr) return 0;
  Surface surface;
  surface.target = *target;
  if (target->formats != nullptr) {
    surface.formats.assign(target->formats, target->formats + target->format_count);
  }
  surface.target.formats = nullptr;
  surfaces_.push_back(std::move(surface));
  return static_cast<SurfaceId>(surfaces_.size());
}

void CpuLayer::drop_surface(SurfaceId id) {
  if (id == 0 || id > surfaces_.size() || !surfaces_[id - 1]) return;
  drop_texture(surfaces_[id - 1]->texture);
  surfaces_[id - 1].reset();
  // A surface let go takes its targets' storage with it (a hidden window
  // holds no memory for frames).
  spare_colour_.clear();
  spare_depth_.clear();
  spare_pixels_.clear();
}

bool CpuLayer::request_device(SurfaceId id) {
  return id != 0 && id <= surfaces_.size() && surfaces_[id - 1].has_value();
}

SurfaceCapabilities CpuLayer::capabilities(SurfaceId id) {
  SurfaceCapabilities caps;
  if (id == 0 || id > surfaces_.size() || !surfaces_[id - 1]) return caps;
  const Surface& s = *surfaces_[id - 1];
  for (const std::uint32_t f : s.formats) {
    if (f == KOVA_CHARACTER_FORMAT_RGBA8_SRGB)
      caps.formats.push_back(TextureFormat::Rgba8UnormSrgb);
    if (f == KOVA_CHARACTER_FORMAT_RGBA8) caps.formats.push_back(TextureFormat::Rgba8Unorm);
  }
  const std::uint32_t modes = s.target.alpha_modes;
  if ((modes & KOVA_CHARACTER_ALPHA_OPAQUE) != 0) caps.alpha_modes.push_back(AlphaMode::Opaque);
  if ((modes & KOVA_CHARACTER_ALPHA_PREMULTIPLIED) != 0) {
    caps.alpha_modes.push_back(AlphaMode::Premultiplied);
  }
  if ((modes & KOVA_CHARACTER_ALPHA_POSTMULTIPLIED) != 0) {
    caps.alpha_modes.push_back(AlphaMode::Postmultiplied);
  }
  return caps;
}

void CpuLayer::configure(SurfaceId id, const SurfaceConfiguration& configuration) {
  if (id == 0 || id > surfaces_.size() || !surfaces_[id - 1]) return;
  Surface& s = *surfaces_[id - 1];
  const bool same_size = s.configuration && s.configuration->width == configuration.width &&
                         s.configuration->height == configuration.height;
  s.configuration = configuration;
  if (same_size && s.texture != 0) return;
  drop_texture(s.texture);
  s.texture = create_texture(
      {"surface", configuration.width, configuration.height, 1, configuration.format});
}

std::expected<TextureId, AcquireError> CpuLayer::acquire(SurfaceId id) {
  if (id == 0 || id > surfaces_.size() || !surfaces_[id - 1])
    return std::unexpected(AcquireError::Lost);
  const Surface& s = *surfaces_[id - 1];
  if (!s.configuration || s.texture == 0) return std::unexpected(AcquireError::Outdated);
  return s.texture;
}

void CpuLayer::present(SurfaceId id, TextureId texture_id) {
  if (id == 0 || id > surfaces_.size() || !surfaces_[id - 1]) return;
  const Surface& s = *surfaces_[id - 1];
  const Texture* t = texture(texture_id);
  if (t == nullptr || texture_id != s.texture) return;
  if (s.target.damage != nullptr) {
    const Box& d = t->damage;
    if (d.empty()) {
      s.target.damage(s.target.user, 0, 0, 0, 0);
    } else {
      s.target.damage(s.target.user, d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0);
    }
  }
  s.target.present(s.target.user, t->bytes.data(), t->descriptor.width, t->descriptor.height,
                   t->descriptor.width * 4);
}

CpuLayer::Texture* CpuLayer::texture(TextureId id) {
  if (id == 0 || id > textures_.size() || !textures_[id - 1]) return nullptr;
  return &*textures_[id - 1];
}

template <typename T>
std::vector<T> CpuLayer::storage(std::vector<std::vector<T>>& spares, std::size_t count) {
  // The smallest spare that holds `count`; a spare more than twice as large
  // is let go (the surface has shrunk for good).
  auto best = spares.end();
  for (auto it = spares.begin(); it != spares.end(); ++it) {
    if (it->capacity() >= count && it->capacity() / 2 <= count &&
        (best == spares.end() || it->capacity() < best->capacity())) {
      best = it;
    }
  }
  std::vector<T> made;
  if (best != spares.end()) {
    made = std::move(*best);
    spares.erase(best);
  } else {
    ++fresh_storage_;
    made.reserve(count + count / 4);
  }
  std::erase_if(spares, [&](const std::vector<T>& v) { return v.capacity() / 2 > count; });
  made.assign(count, T{});
  return made;
}

template <typename T>
void CpuLayer::keep(std::vector<std::vector<T>>& spares, std::vector<T>&& storage) {
  if (storage.capacity() == 0) return;
  // A resize drops and makes one texture of each kind: two spares are enough.
  if (spares.size() >= 2) spares.erase(spares.begin());
  spares.push_back(std::move(storage));
}

TextureId CpuLayer::create_texture(const TextureDescriptor& d) {
  Texture t;
  t.descriptor = d;
  const std::size_t pixels = static_cast<std::size_t>(d.width) * d.height;
  if (d.format == TextureFormat::Depth32Float) {
    t.samples = storage(spare_depth_, pixels * d.samples);
  } else if (d.samples > 1) {
    t.samples = storage(spare_colour_, pixels * d.samples * 4);
  } else {
    t.bytes = storage(spare_pixels_, pixels * 4);
  }
  for (std::size_t i = 0; i < textures_.size(); ++i) {
    if (!textures_[i]) {
      textures_[i] = std::move(t);
      return static_cast<TextureId>(i + 1);
    }
  }
  textures_.push_back(std::move(t));
  return static_cast<TextureId>(textures_.size());
}

void CpuLayer::drop_texture(TextureId id) {
  if (id == 0 || id > textures_.size() || !textures_[id - 1]) return;
  Texture& t = *textures_[id - 1];
  if (t.descriptor.format == TextureFormat::Depth32Float) {
    keep(spare_depth_, std::move(t.samples));
  } else if (t.descriptor.samples > 1) {
    keep(spare_colour_, std::move(t.samples));
  } else {
    keep(spare_pixels_, std::move(t.bytes));
  }
  textures_[id - 1].reset();
}

BufferId CpuLayer::create_buffer(std::uint64_t size, std::uint8_t /*usage*/) {
  buffers_.emplace_back(std::vector<std::byte>(size));
  return static_cast<BufferId>(buffers_.size());
}

BufferId CpuLayer::create_buffer_with(std::span<const std::byte> contents, std::uint8_t /*usage*/) {
  buffers_.emplace_back(std::vector<std::byte>(contents.begin(), contents.end()));
  return static_cast<BufferId>(buffers_.size());
}

void CpuLayer::drop_buffer(BufferId id) {
  if (id != 0 && id <= buffers_.size()) buffers_[id - 1].reset();
}

const std::vector<std::byte>* CpuLayer::buffer(BufferId id) const {
  if (id == 0 || id > buffers_.size() || !buffers_[id - 1]) return nullptr;
  return &*buffers_[id - 1];
}

void CpuLayer::write_buffer(BufferId id, std::uint64_t offset, std::span<const std::byte> bytes) {
  if (id == 0 || id > buffers_.size() || !buffers_[id - 1]) return;
  auto& b = *buffers_[id - 1];
  if (offset > b.size() || bytes.size() > b.size() - offset) return;  // a validation error
  if (!bytes.empty()) std::memcpy(b.data() + offset, bytes.data(), bytes.size());
}

std::uint64_t CpuLayer::buffer_size(BufferId id) const {
  const auto* b = buffer(id);
  return b == nullptr ? 0 : b->size();
}

std::size_t CpuLayer::live_buffers() const {
  return static_cast<std::size_t>(
      std::count_if(buffers_.begin(), buffers_.end(), [](const auto& b) { return b.has_value(); }));
}

BindGroupId CpuLayer::create_bind_group(BufferId uniform) {
  bind_groups_.push_back(uniform);
  return static_cast<BindGroupId>(bind_groups_.size());
}

PipelineId CpuLayer::create_pipeline(const PipelineDescriptor& descriptor) {
  pipelines_.push_back(descriptor);
  return static_cast<PipelineId>(pipelines_.size());
}

void CpuLayer::begin_pass(const RenderPass& pass) {
  pass_ = pass;
  colour_ = texture(pass.colour);
  depth_ = texture(pass.depth);
  Texture* resolve = texture(pass.resolve);
  if (colour_ == nullptr || depth_ == nullptr || resolve == nullptr ||
      colour_->descriptor.samples != 4 || depth_->descriptor.samples != 4 ||
      colour_->descriptor.width != resolve->descriptor.width ||
      colour_->descriptor.height != resolve->descriptor.height ||
      depth_->descriptor.width != resolve->descriptor.width ||
      depth_->descriptor.height != resolve->descriptor.height) {
    pass_.reset();
    return;
  }
  width_ = colour_->descriptor.width;
  height_ = colour_->descriptor.height;
  const std::size_t pixels = static_cast<std::size_t>(width_) * height_;
  if (touched_.size() != pixels) {
    // Room to grow: a surface resized on every frame keeps its storage.
    if (touched_.capacity() < pixels) touched_.reserve(pixels + pixels / 4);
    touched_.assign(pixels, 0);
  } else {
    // Only the rows and columns the last pass touched are set.
    const Box& b = touched_box_;
    for (std::uint32_t y = b.y0; y < b.y1 && y < height_; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * width_;
      std::fill(touched_.begin() + static_cast<std::ptrdiff_t>(row + b.x0),
                touched_.begin() + static_cast<std::ptrdiff_t>(row + std::min(b.x1, width_)), 0);
    }
  }
  touched_box_ = {};
  pipeline_ = 0;
  groups_ = {};
  vertex_buffer_ = index_buffer_ = 0;
}

void CpuLayer::set_pipeline(PipelineId pipeline) {
  pipeline_ = pipeline;
}
void CpuLayer::set_bind_group(std::uint32_t group, BindGroupId bind_group) {
  if (group < groups_.size()) groups_[group] = bind_group;
}
void CpuLayer::set_vertex_buffer(BufferId buffer_id) {
  vertex_buffer_ = buffer_id;
}
void CpuLayer::set_index_buffer(BufferId buffer_id) {
  index_buffer_ = buffer_id;
}

void CpuLayer::touch(std::size_t pixel) {
  if ((touched_[pixel] & kColourTouched) != 0) return;
  touched_[pixel] |= kColourTouched;
  const auto& clear = pass_->clear;
  float* c = colour_->samples.data() + pixel * 16;
  for (int s = 0; s < 4; ++s) {
    for (int k = 0; k < 4; ++k) c[s * 4 + k] = static_cast<float>(clear[k]);
  }
  float* d = depth_->samples.data() + pixel * 4;
  std::fill(d, d + 4, pass_->depth_clear);
}

void CpuLayer::draw_indexed(std::uint32_t count) {
  if (!pass_ || pipeline_ == 0 || pipeline_ > pipelines_.size()) return;
  const PipelineDescriptor& p = pipelines_[pipeline_ - 1];
  const auto bound = [&](std::uint32_t group) -> const std::vector<std::byte>* {
    const BindGroupId g = groups_[group];
    return g == 0 || g > bind_groups_.size() ? nullptr : buffer(bind_groups_[g - 1]);
  };
  const auto* vertices = buffer(vertex_buffer_);
  const auto* indices = buffer(index_buffer_);
  const auto* view = bound(0);
  if (vertices == nullptr || indices == nullptr || view == nullptr) return;
  const bool orb = p.program == Program::Orb;
  if (orb && (bound(1) == nullptr || bound(2) == nullptr || bound(1)->size() < sizeof orb_)) return;
  const std::uint32_t stride = orb ? 32 : 28;
  if (p.vertex_stride != stride) return;
  const auto view_proj = read_matrix(view);
  world_ = orb ? read_matrix(bound(2)) : Mat4{}.m;
  if (orb) {
    std::memcpy(&orb_, bound(1)->data(), sizeof orb_);
    if (orb::draws_nothing(orb_)) return;
    lights_.emplace(orb_);
  }

  count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, indices->size() / 4));
  const std::size_t vertex_count = vertices->size() / stride;
  std::uint32_t highest = 0;
  const auto index = [&](std::size_t i) {
    std::uint32_t v;
    std::memcpy(&v, indices->data() + i * 4, 4);
    return v;
  };
  for (std::size_t i = 0; i < count; ++i) highest = std::max(highest, index(i));
  const std::size_t used = std::min<std::size_t>(vertex_count, std::size_t{highest} + 1);
  if (scratch_.size() < used) scratch_.resize(used);

  // The vertex stage.
  Mat4 world;
  world.m = world_;
  Mat4 clip_from_world;
  clip_from_world.m = view_proj;
  const Mat4 clip_from_model = clip_from_world * world;
  for (std::size_t i = 0; i < used; ++i) {
    std::array<float, 9> in{};
    std::memcpy(in.data(), vertices->data() + i * stride, orb ? 32 : 28);
    const Vec4 clip = clip_from_model * Vec4{in[0], in[1], in[2], 1};
    Vertex& v = scratch_[i];
    v.x = (clip.x / clip.w + 1) * 0.5f * static_cast<float>(width_);
    v.y = (1 - clip.y / clip.w) * 0.5f * static_cast<float>(height_);
    v.z = clip.z / clip.w;
    v.usable = std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) &&
               std::fabs(v.x) < kLimit && std::fabs(v.y) < kLimit;
    if (orb) {
      const Vec3 n = normalize(world.transform_vector({in[3], in[4], in[5]}));
      v.attributes = {n.x, n.y, n.z, in[6], in[7]};
    } else {
      v.attributes = {in[3], in[4], in[5], in[6], 0};
    }
  }

  for (std::size_t i = 0; i + 2 < count; i += 3) {
    const std::uint32_t a = index(i), b = index(i + 1), c = index(i + 2);
    if (a >= used || b >= used || c >= used) continue;  // out of the vertex buffer
    const Vertex &va = scratch_[a], &vb = scratch_[b], &vc = scratch_[c];
    if (!va.usable || !vb.usable || !vc.usable) continue;
    rasterise(va, vb, vc, orb ? 5 : 4);
  }
}

void CpuLayer::rasterise(const Vertex& a, const Vertex& b0, const Vertex& c0,
                         std::size_t attribute_count) {
  const PipelineDescriptor& p = pipelines_[pipeline_ - 1];
  // Rounded half away from zero (as lround), without the call.
  const auto fixed = [](float v) {
    const float scaled = v * kOne;
    return static_cast<std::int64_t>(scaled + (scaled >= 0 ? 0.5f : -0.5f));
  };
  std::int64_t ax = fixed(a.x), ay = fixed(a.y), bx = fixed(b0.x), by = fixed(b0.y),
               cx = fixed(c0.x), cy = fixed(c0.y);
  std::int64_t area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  if (area == 0) return;
  // On screen (y down) a face that is counter-clockwise in clip space has a
  // negative area: it is the front.
  if (p.cull_back && area > 0) return;
  const Vertex* b = &b0;
  const Vertex* c = &c0;
  if (area < 0) {
    std::swap(b, c);
    std::swap(bx, cx);
    std::swap(by, cy);
    area = -area;
  }
  // Plain arrays: this setup runs for every triangle.
  const std::int64_t x0[3] = {bx, cx, ax}, y0[3] = {by, cy, ay}, x1[3] = {cx, ax, bx},
                     y1[3] = {cy, ay, by};
  std::int64_t dx[3], dy[3], bias[3];
  for (int e = 0; e < 3; ++e) {
    dx[e] = x1[e] - x0[e];
    dy[e] = y1[e] - y0[e];
    const bool top_left = (dy[e] == 0 && dx[e] > 0) || dy[e] < 0;
    bias[e] = top_left ? 0 : -1;
  }
  // Edge e (opposite vertex e): positive inside.
  const auto edge = [&](int e, std::int64_t x, std::int64_t y) {
    return dx[e] * (y - y0[e]) - dy[e] * (x - x0[e]);
  };
  // Samples lie 32 to 224 (of 256) into their pixel: only pixels with a
  // sample inside the box are visited.
  const auto first = [](std::int64_t lowest) { return floor_div(lowest - 224 + kOne - 1, kOne); };
  const auto last = [](std::int64_t highest) { return floor_div(highest - 32, kOne); };
  const auto low = [](std::int64_t i, std::int64_t j, std::int64_t k) {
    return i < j ? (i < k ? i : k) : (j < k ? j : k);
  };
  const auto high = [](std::int64_t i, std::int64_t j, std::int64_t k) {
    return i > j ? (i > k ? i : k) : (j > k ? j : k);
  };
  const std::int64_t min_x = std::max<std::int64_t>(0, first(low(ax, bx, cx)));
  const std::int64_t max_x = std::min<std::int64_t>(width_ - 1, last(high(ax, bx, cx)));
  const std::int64_t min_y = std::max<std::int64_t>(0, first(low(ay, by, cy)));
  const std::int64_t max_y = std::min<std::int64_t>(height_ - 1, last(high(ay, by, cy)));
  if (min_x > max_x || min_y > max_y) return;

  const double inverse = 1.0 / static_cast<double>(area);
  const std::array<const Vertex*, 3> v{&a, b, c};

  // The inner loop keeps its edge values in plain locals: it runs for every
  // pixel of every triangle, and the debug build does not inline accessors.
  const std::int64_t step0 = -dy[0] * kOne, step1 = -dy[1] * kOne, step2 = -dy[2] * kOne;
  const std::int64_t bias0 = bias[0], bias1 = bias[1], bias2 = bias[2];
  const float z0 = v[0]->z, z1 = v[1]->z, z2 = v[2]->z;
  const float depth_clear = pass_->depth_clear;
  const std::uint8_t* touched = touched_.data();
  const bool depth_free =
      !p.depth_write && std::min({z0, z1, z2}) >= 0 && std::max({z0, z1, z2}) < depth_clear;
  const float* stored_depth = depth_->samples.data();
  // The edge values at the centre of the first pixel of the first row; each
  // row starts one step down from the one above. An edge is linear, so a
  // sample's value is the centre's plus a fixed offset: offset[k][s] holds
  // it with the top-left bias, and a sample is covered where all three of
  // its biased values are not negative.
  const std::int64_t start_x = min_x * kOne + kOne / 2;
  const std::int64_t start_y = min_y * kOne + kOne / 2;
  std::int64_t row_centre[3];
  for (int k = 0; k < 3; ++k) row_centre[k] = edge(k, start_x, start_y);
  std::int64_t offset[3][4];
  std::int64_t inner[3];  // the smallest biased offset of each edge
  std::int64_t outer[3];  // and the largest
  for (int k = 0; k < 3; ++k) {
    for (int s = 0; s < 4; ++s) {
      offset[k][s] = dx[k] * kSampleY[s] - dy[k] * kSampleX[s] + bias[k];
    }
    inner[k] = std::min({offset[k][0], offset[k][1], offset[k][2], offset[k][3]});
    outer[k] = std::max({offset[k][0], offset[k][1], offset[k][2], offset[k][3]});
  }
  const std::int64_t steps[3] = {step0, step1, step2};
  const std::int64_t down0 = dx[0] * kOne, down1 = dx[1] * kOne, down2 = dx[2] * kOne;
  std::int64_t reached_x0 = max_x + 1, reached_x1 = -1, reached_y0 = max_y + 1, reached_y1 = -1;
  for (std::int64_t py = min_y; py <= max_y; ++py) {
    std::int64_t ec[3] = {row_centre[0], row_centre[1], row_centre[2]};
    row_centre[0] += down0;
    row_centre[1] += down1;
    row_centre[2] += down2;
    // The row's span: the pixels where, for every edge, at least one
    // sample lies on its inner side; and within it the pixels where every
    // sample does. All samples of an edge step alike along the row, so
    // both follow from each edge's largest and smallest value.
    std::int64_t lo = min_x, hi = max_x;
    const auto narrow = [](std::int64_t value, std::int64_t step, std::int64_t from,
                           std::int64_t& span_lo, std::int64_t& span_hi) {
      if (step > 0) {
        if (value < 0) span_lo = std::max(span_lo, from + (-value + step - 1) / step);
      } else if (step < 0) {
        span_hi = value < 0 ? from - 1 : std::min(span_hi, from + value / -step);
      } else if (value < 0) {
        span_hi = from - 1;
      }
    };
    for (int k = 0; k < 3; ++k) narrow(ec[k] + outer[k], steps[k], min_x, lo, hi);
    if (lo > hi) continue;
    const std::int64_t skip = lo - min_x;
    ec[0] += step0 * skip;
    ec[1] += step1 * skip;
    ec[2] += step2 * skip;
    std::int64_t full_lo = lo, full_hi = hi;
    for (int k = 0; k < 3; ++k) narrow(ec[k] + inner[k], steps[k], lo, full_lo, full_hi);
    const std::size_t row = static_cast<std::size_t>(py) * width_;
    for (std::int64_t px = lo; px <= hi; ++px) {
      // All three values of a sample are not negative exactly when their
      // bitwise or is not: no branch per sample.
      unsigned covered = 0xF;
      if (px < full_lo || px > full_hi) {
        covered = 0;
        for (int s = 0; s < 4; ++s) {
          covered |= static_cast<unsigned>(((ec[0] + offset[0][s]) | (ec[1] + offset[1][s]) |
                                            (ec[2] + offset[2][s])) >= 0)
                     << s;
        }
      }
      if (covered != 0) {
        const std::size_t pixel = row + static_cast<std::size_t>(px);
        // Depth per sample, tested before the fragment runs; where no depth
        // was written yet and the triangle lies within the depth range, a
        // draw that writes no depth passes every covered sample.
        unsigned passing = 0;
        float depth[4] = {0, 0, 0, 0};
        if (depth_free && (touched[pixel] & kDepthWritten) == 0) {
          passing = covered;
        } else {
          for (int s = 0; s < 4; ++s) {
            if ((covered & (1u << s)) == 0) continue;
            const double l0 = static_cast<double>(ec[0] + offset[0][s] - bias0) * inverse;
            const double l1 = static_cast<double>(ec[1] + offset[1][s] - bias1) * inverse;
            const double l2 = static_cast<double>(ec[2] + offset[2][s] - bias2) * inverse;
            const auto z = static_cast<float>(l0 * z0 + l1 * z1 + l2 * z2);
            const float stored =
                (touched[pixel] & kColourTouched) != 0 ? stored_depth[pixel * 4 + s] : depth_clear;
            if (z >= 0 && z <= 1 && z < stored) {
              passing |= 1u << s;
              depth[s] = z;
            }
          }
        }
        if (passing != 0) {
          shade(pixel, passing, depth, ec, inverse, v, attribute_count);
          // What the pass may have drawn: every pixel a fragment ran for.
          reached_x0 = std::min(reached_x0, px);
          reached_x1 = std::max(reached_x1, px);
          reached_y0 = std::min(reached_y0, py);
          reached_y1 = std::max(reached_y1, py);
        }
      }
      ec[0] += step0;
      ec[1] += step1;
      ec[2] += step2;
    }
  }
  if (reached_x1 < 0) return;
  const Box reached{static_cast<std::uint32_t>(reached_x0), static_cast<std::uint32_t>(reached_y0),
                    static_cast<std::uint32_t>(reached_x1 + 1),
                    static_cast<std::uint32_t>(reached_y1 + 1)};
  Box& box = touched_box_;
  box = box.empty() ? reached
                    : Box{std::min(box.x0, reached.x0), std::min(box.y0, reached.y0),
                          std::max(box.x1, reached.x1), std::max(box.y1, reached.y1)};
}

void CpuLayer::shade(std::size_t pixel, unsigned passing, const float* depth,
                     const std::int64_t* centre_edges, double inverse,
                     const std::array<const Vertex*, 3>& v, std::size_t attribute_count) {
  const PipelineDescriptor& p = pipelines_[pipeline_ - 1];
  const auto l0 = static_cast<float>(static_cast<double>(centre_edges[0]) * inverse);
  const auto l1 = static_cast<float>(static_cast<double>(centre_edges[1]) * inverse);
  const auto l2 = static_cast<float>(static_cast<double>(centre_edges[2]) * inverse);
  // The sea plane reads only its texture coordinates, the sphere only its
  // normal: the other attributes are not interpolated.
  const bool plane = p.program == Program::Orb && orb_.gaze.w > 0.5f;
  const std::size_t first = plane ? 3 : 0;
  const std::size_t end = p.program == Program::Orb && !plane ? 3 : attribute_count;
  std::array<float, 5> in{};
  for (std::size_t k = first; k < end; ++k) {
    in[k] = l0 * v[0]->attributes[k] + l1 * v[1]->attributes[k] + l2 * v[2]->attributes[k];
  }
  std::array<float, 4> out{};
  if (p.program == Program::Orb) {
    const Vec4 f = orb::fragment({in[0], in[1], in[2]}, {in[3], in[4]}, orb_, *lights_);
    out = {f.x, f.y, f.z, f.w};
  } else {
    out = {in[0], in[1], in[2], in[3]};
  }
  // Under the orb's blend a transparent fragment leaves the target as it is.
  if (p.blend && out[3] == 0 && std::isfinite(out[0]) && std::isfinite(out[1]) &&
      std::isfinite(out[2])) {
    return;
  }
  if ((touched_[pixel] & kColourTouched) == 0) touch(pixel);
  float* dst = colour_->samples.data() + pixel * 16;
  float* stored_depth = depth_->samples.data() + pixel * 4;
  const float a = out[3];
  // The blend of one sample in one vector operation of four lanes: each
  // lane's product and sum are the same as one channel's alone, and the
  // alpha lane's 1 * a is a.
  using Lanes = float __attribute__((vector_size(16)));
  const Lanes source{out[0], out[1], out[2], 1.0f};
  const Lanes with_a = source * a;
  const float keep = 1 - a;
  for (int s = 0; s < 4; ++s, dst += 4) {
    if ((passing & (1u << s)) == 0) continue;
    if (p.blend) {
      Lanes d;
      std::memcpy(&d, dst, sizeof d);
      d = with_a + d * keep;
      std::memcpy(dst, &d, sizeof d);
    } else {
      std::copy(out.begin(), out.end(), dst);
    }
    if (p.depth_write) stored_depth[s] = depth[s];
  }
  if (p.depth_write) touched_[pixel] |= kDepthWritten;
}

void CpuLayer::end_pass() {
  if (!pass_) return;
  Texture* resolve = texture(pass_->resolve);
  AlphaMode mode = AlphaMode::Premultiplied;
  for (const auto& s : surfaces_) {
    if (s && s->texture == pass_->resolve && s->configuration) mode = s->configuration->alpha_mode;
  }
  const bool srgb = is_srgb(resolve->descriptor.format);
  const SrgbTable& table = srgb_table();
  const auto store = [&](std::array<float, 4> c, std::uint8_t* out) {
    if (mode == AlphaMode::Opaque) {
      c[3] = 1;
    } else if (mode == AlphaMode::Postmultiplied && c[3] > 0) {
      for (int k = 0; k < 3; ++k) c[k] /= c[3];
    }
    for (int k = 0; k < 3; ++k) out[k] = srgb ? srgb_encode_with(table, c[k]) : unorm(c[k]);
    out[3] = unorm(c[3]);
  };
  std::array<std::uint8_t, 4> clear{};
  store({static_cast<float>(pass_->clear[0]), static_cast<float>(pass_->clear[1]),
         static_cast<float>(pass_->clear[2]), static_cast<float>(pass_->clear[3])},
        clear.data());
  // Outside what this pass and the one before drew, the texture already
  // holds this clear colour, unless it is new or the colour changed.
  Box region{0, 0, width_, height_};
  if (resolve->clear == clear) {
    const Box& a = touched_box_;
    const Box& b = resolve->drawn;
    if (a.empty()) {
      region = b;
    } else if (b.empty()) {
      region = a;
    } else {
      region = {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                std::max(a.y1, b.y1)};
    }
  }
  const float* samples = colour_->samples.data();
  for (std::uint32_t y = region.y0; y < region.y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * width_;
    std::uint8_t* out = resolve->bytes.data() + (row + region.x0) * 4;
    for (std::size_t i = row + region.x0; i < row + region.x1; ++i, out += 4) {
      if ((touched_[i] & kColourTouched) == 0) {
        std::memcpy(out, clear.data(), 4);
        continue;
      }
      const float* s = samples + i * 16;
      std::array<float, 4> c{};
      for (int k = 0; k < 4; ++k) c[k] = (s[k] + s[4 + k] + s[8 + k] + s[12 + k]) * 0.25f;
      store(c, out);
    }
  }
  resolve->clear = clear;
  resolve->drawn = touched_box_;
  resolve->damage = region;
  pass_.reset();
  colour_ = depth_ = nullptr;
}

}  // namespace kova::character
