/*
 * Turns the JSON text of an animated figure into checked keyframe data, then into coloured
 * triangles for one moment in time. Rig::parse rejects data whose ranges, orders or sizes do not
 * hold, and the later steps rely on those orders when they search and index. Rig::sample takes a
 * time in frames, asks each Detail for its posed outline, and hands that outline to one
 * RigTessellator, which appends to a shared RigSample. An empty optional from parse or sample
 * means failure, while from Detail::coordinates it means that the part is not shown at that time.
 */
#include "kova/character/rig.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kova/json/api.h"

namespace kova::character {
namespace {

// Counts the outline points plus the vertices that the tessellator adds, over the whole sample.
constexpr std::size_t kMaxSampleVertices = 160'000;
constexpr std::uint64_t kMaxRigSize = 4'000'000;

// NaN and infinities fail here, so callers need no test of their own. The limit itself passes.
bool within(float value, float limit) {
  return std::isfinite(value) && std::abs(value) <= limit;
}

bool points_within(const std::vector<Point2>& points, float limit) {
  return std::all_of(points.begin(), points.end(),
                     [&](const Point2& p) { return within(p[0], limit) && within(p[1], limit); });
}

// A key holds its frame, x offset, y offset, depth, angle in radians and scale, then one weight
// for each target. With 2 targets it must have 8 numbers.
bool key_valid(const std::vector<float>& key, const Span& span, std::size_t targets) {
  if (key.size() != 6 + targets) return false;
  if (!std::all_of(key.begin(), key.end(), [](float v) { return within(v, 1024); })) return false;
  const float frame = key[0];
  if (frame != std::floor(frame) || frame < static_cast<float>(span.start) ||
      frame > static_cast<float>(span.end)) {
    return false;
  }
  // A scale of zero would collapse the part to a point, and a negative one would mirror it.
  if (!(key[5] > 0 && key[5] <= 100)) return false;
  if (std::abs(key[1]) > 10 || std::abs(key[2]) > 10 || std::abs(key[3]) > 10) return false;
  if (std::abs(key[4]) > 128) return false;
  for (std::size_t k = 6; k < key.size(); ++k) {
    if (std::abs(key[k]) > 1.001f) return false;
  }
  return true;
}

bool span_valid(const Span& span, std::uint64_t frames, std::size_t targets) {
  if (!(span.start < span.end && span.end <= frames)) return false;
  // Keys sit on distinct whole frames with both ends allowed, so a span from 0 to 10 has room for
  // 11 at most.
  if (span.keys.empty() || span.keys.size() > span.end - span.start + 1) return false;
  for (const auto& key : span.keys) {
    if (!key_valid(key, span, targets)) return false;
  }
  if (span.keys.front()[0] != static_cast<float>(span.start)) return false;
  // The last key may sit on the span's final frame or on its excluded end: with end 10, both 9 and
  // 10 pass. After a last key at 9, coordinates holds that pose until the span ends.
  const float last = span.keys.back()[0];
  if (last != static_cast<float>(span.end - 1) && last != static_cast<float>(span.end)) {
    return false;
  }
  // Detail::coordinates counts the keys at or before a time and uses that count as an index, which
  // works only while the frames rise.
  for (std::size_t k = 1; k < span.keys.size(); ++k) {
    if (!(span.keys[k][0] > span.keys[k - 1][0])) return false;
  }
  return true;
}

// Even-odd fill of straight closed outlines through GLU's tessellator, as
// plain triangles (the edge-flag callback keeps fans and strips away). The
// outlines hold no curves, so there is nothing to flatten: the 0.1
// flattening tolerance of a curved path has no work here.
class RigTessellator {
 public:
  RigTessellator() : tess_(gluNewTess()) {
    if (tess_ == nullptr) return;
    gluTessProperty(tess_, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    // The outlines are flat in x and y, so giving the normal spares GLU from working it out from
    // the points.
    gluTessNormal(tess_, 0, 0, 1);
    using Callback = void (*)();
    gluTessCallback(tess_, GLU_TESS_BEGIN_DATA, reinterpret_cast<Callback>(&begin));
    gluTessCallback(tess_, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Callback>(&edge_flag));
    gluTessCallback(tess_, GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(&vertex));
    gluTessCallback(tess_, GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(&combine));
    gluTessCallback(tess_, GLU_TESS_ERROR_DATA, reinterpret_cast<Callback>(&error));
  }
  // A copy would hold the same GLU object and delete it a second time.
  RigTessellator(const RigTessellator&) = delete;
  RigTessellator& operator=(const RigTessellator&) = delete;
  ~RigTessellator() {
    if (tess_ != nullptr) gluDeleteTess(tess_);
  }

  // Appends the fill of `outline` (closed outlines split at `ends`) to
  // `out` in `color`; false when the tessellator fails.
  bool fill(const Outline& outline, const std::vector<std::uint64_t>& ends,
            const std::array<float, 3>& color, RigSample& out) {
    if (tess_ == nullptr) return false;
    out_ = &out;
    color_ = color;
    depth_ = outline.depth;
    // Outline point i becomes vertex base_ + i, which keeps the indices right when earlier parts
    // already fill the sample.
    base_ = out.vertices.size();
    failed_ = false;
    // Sized before the first gluTessVertex, because GLU may read the coordinates until the polygon
    // ends and a later resize could move them.
    coords_.resize(outline.points.size());
    for (const Point2& p : outline.points) {
      out.vertices.push_back({p[0], p[1], depth_, color[0], color[1], color[2]});
    }
    gluTessBeginPolygon(tess_, this);
    std::size_t first = 0;
    // Each end is one past the last point of its outline: ends of 4 and 8 give points 0 to 3 and 4
    // to 7.
    for (const std::uint64_t end : ends) {
      gluTessBeginContour(tess_);
      for (std::size_t i = first; i < end; ++i) {
        coords_[i] = {outline.points[i][0], outline.points[i][1], 0};
        // The vertex index travels as the data pointer, raised by one so that index 0 does not
        // become null. The vertex callback takes the one off again.
        gluTessVertex(tess_, coords_[i].data(), reinterpret_cast<void*>(base_ + i + 1));
      }
      gluTessEndContour(tess_);
      first = end;
    }
    gluTessEndPolygon(tess_);
    // GLU reports trouble through callbacks, so begin and error set the flag that is read here.
    // Triangles appended before a failure stay in the sample, and the caller must drop it.
    return !failed_;
  }

 private:
  static void begin(GLenum type, void* self) {
    if (type != GL_TRIANGLES) static_cast<RigTessellator*>(self)->failed_ = true;
  }
  static void edge_flag(GLboolean, void*) {}
  static void vertex(void* data, void* self) {
    auto* t = static_cast<RigTessellator*>(self);
    t->out_->indices.push_back(
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data) - 1));
  }
  // Called where edges cross or points merge and a new vertex is needed. A part has one depth and
  // one colour, so the neighbours' weights are not used.
  static void combine(GLdouble coords[3], void* [4], GLfloat[4], void** out_data, void* self) {
    auto* t = static_cast<RigTessellator*>(self);
    const std::size_t index = t->out_->vertices.size();
    t->out_->vertices.push_back({static_cast<float>(coords[0]), static_cast<float>(coords[1]),
                                 t->depth_, t->color_[0], t->color_[1], t->color_[2]});
    *out_data = reinterpret_cast<void*>(index + 1);
  }
  static void error(GLenum, void* self) { static_cast<RigTessellator*>(self)->failed_ = true; }

  GLUtesselator* tess_;
  RigSample* out_ = nullptr;
  std::array<float, 3> color_{};
  float depth_ = 0;
  std::size_t base_ = 0;
  bool failed_ = false;
  std::vector<std::array<GLdouble, 3>> coords_;
};

}  // namespace

bool Detail::valid(std::uint64_t frames) const {
  if (source_track >= 65536) return false;
  if (base.size() < 3 || base.size() > 40'000) return false;
  if (!std::all_of(color.begin(), color.end(),
                   [](float c) { return std::isfinite(c) && c >= 0 && c <= 1; })) {
    return false;
  }
  if (!points_within(base, 64)) return false;
  if (ends.empty() || ends.size() > 256 || ends.back() != base.size()) return false;
  std::uint64_t previous = 0;
  for (const std::uint64_t end : ends) {
    if (end < previous + 3) return false;
    previous = end;
  }
  if (targets.size() > 16) return false;
  for (const auto& target : targets) {
    if (target.size() != base.size() || !points_within(target, 64)) return false;
  }
  if (spans.empty() || spans.size() > frames) return false;
  std::uint64_t last_end = 0;
  for (const Span& span : spans) {
    // Spans may touch, since the end is excluded, and may leave gaps in which the part is not
    // shown.
    if (span.start < last_end) return false;
    if (!span_valid(span, frames, targets.size())) return false;
    last_end = span.end;
  }
  return true;
}

std::optional<Outline> Detail::coordinates(float x) const {
  const auto span = std::find_if(spans.begin(), spans.end(), [&](const Span& s) {
    return static_cast<float>(s.start) <= x && x < static_cast<float>(s.end);
  });
  if (span == spans.end()) return std::nullopt;
  const auto& keys = span->keys;
  // With keys at 0 and 10 and x at 2.5, n is 1, so the pose lies between keys 0 and 1 with t at
  // 0.25. Past the last key, k1 equals k0 and t stays 0.
  const auto n = static_cast<std::size_t>(
      std::count_if(keys.begin(), keys.end(), [&](const auto& key) { return key[0] <= x; }));
  const auto& k0 = keys[n == 0 ? 0 : n - 1];
  const auto& k1 = n < keys.size() ? keys[n] : k0;
  float t = 0;
  if (k0[0] != k1[0]) t = std::clamp((x - k0[0]) / (k1[0] - k0[0]), 0.0f, 1.0f);
  const auto at = [&](std::size_t i) { return k0[i] + t * (k1[i] - k0[i]); };

  Outline out;
  out.points = base;
  // Targets hold offsets from the base, not positions, so their weighted sums add up and a weight
  // of 0 leaves the base shape.
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const float w = at(6 + k);
    for (std::size_t i = 0; i < out.points.size(); ++i) {
      out.points[i][0] += w * targets[k][i][0];
      out.points[i][1] += w * targets[k][i][1];
    }
  }
  // Points turn and scale about the part's own origin before the offset is added: at angle 0,
  // scale 2 and offset 0.5, x = 1 lands at 2.5. Depth is not scaled.
  const float ox = at(1), oy = at(2), angle = at(4), scale = at(5);
  const float c = std::cos(angle), s = std::sin(angle);
  for (Point2& p : out.points) {
    const float px = p[0], py = p[1];
    p = {ox + (px * c - py * s) * scale, oy + (px * s + py * c) * scale};
  }
  out.depth = at(3);
  return out;
}

std::optional<Rig> Rig::parse(std::string_view bytes) {
  auto read = json::from_text<Rig>(bytes);
  if (!read) return std::nullopt;
  const Rig& rig = *read;
  std::uint64_t previous_end = 0;
  for (const auto& [start, end] : rig.volume_ranges) {
    if (!(start < end && end <= rig.frames && start >= previous_end)) return std::nullopt;
    previous_end = end;
  }
  // Head keys are optional, but when present there is one for each frame, in frame order.
  if (!rig.head_keys.empty()) {
    if (rig.head_keys.size() != rig.frames) return std::nullopt;
    for (std::size_t k = 0; k < rig.head_keys.size(); ++k) {
      const auto& key = rig.head_keys[k];
      if (key[0] != static_cast<float>(k)) return std::nullopt;
      if (!within(key[1], 1.5f) || !within(key[2], 1.5f) || !within(key[3], 1.5f)) {
        return std::nullopt;
      }
      if (!(key[4] >= 0.4f && key[4] <= 1.2f)) return std::nullopt;
    }
  }
  std::uint64_t size = 0;
  // Counts points over the base and its targets: 100 points with 3 targets add 400.
  for (const Detail& part : rig.parts) size += part.base.size() * (part.targets.size() + 1);
  if (size > kMaxRigSize) return std::nullopt;
  if (rig.schema != 1 || rig.frames < 1 || rig.frames > 600) return std::nullopt;
  if (!std::isfinite(rig.fps) || rig.fps < 1 || rig.fps > 120) return std::nullopt;
  if (rig.parts.empty() || rig.parts.size() > 4096) return std::nullopt;
  // Runs after the frame count is capped at 600, so the frame numbers compared as floats in valid
  // are exact. A part's id must equal its position.
  for (std::size_t k = 0; k < rig.parts.size(); ++k) {
    if (rig.parts[k].id != k || !rig.parts[k].valid(rig.frames)) return std::nullopt;
  }
  for (std::size_t k = 0; k < rig.preserve_mouth_frames.size(); ++k) {
    const std::uint64_t frame = rig.preserve_mouth_frames[k];
    if (frame >= rig.frames) return std::nullopt;
    // Strictly rising order is what lets sample use a binary search.
    if (k > 0 && frame <= rig.preserve_mouth_frames[k - 1]) return std::nullopt;
  }
  return std::move(*read);
}

std::optional<RigSample> Rig::sample(bool speaking, float x) const {
  if (!std::isfinite(x) || x < 0 || x >= static_cast<float>(frames)) return std::nullopt;
  const auto whole = static_cast<std::uint64_t>(std::floor(x));
  // The time is rounded down for this lookup, so 7.9 still counts as frame 7.
  const bool lip_sync = speaking && !std::binary_search(preserve_mouth_frames.begin(),
                                                        preserve_mouth_frames.end(), whole);
  RigSample out;
  out.volume = std::any_of(volume_ranges.begin(), volume_ranges.end(), [&](const auto& range) {
    return static_cast<float>(range[0]) <= x && x < static_cast<float>(range[1]);
  });
  constexpr float kInf = std::numeric_limits<float>::infinity();
  float lo[3] = {kInf, kInf, kInf}, hi[3] = {-kInf, -kInf, -kInf};
  RigTessellator tessellator;
  for (const Detail& part : parts) {
    const auto outline = part.coordinates(x);
    if (!outline) continue;
    // Checked after posing, since valid bounds the base, targets and keys separately and their
    // combination can reach further.
    if (!points_within(outline->points, 10)) return std::nullopt;
    // While lip sync is on, mouth parts are not drawn. Their bounds are gathered over all such
    // parts instead, to place the mouth centre.
    if (lip_sync && part.role == Role::Mouth) {
      for (const Point2& p : outline->points) {
        lo[0] = std::min(lo[0], p[0]);
        hi[0] = std::max(hi[0], p[0]);
        lo[1] = std::min(lo[1], p[1]);
        hi[1] = std::max(hi[1], p[1]);
      }
      lo[2] = std::min(lo[2], outline->depth);
      hi[2] = std::max(hi[2], outline->depth);
      continue;
    }
    if (!tessellator.fill(*outline, part.ends, part.color, out)) return std::nullopt;
    if (out.vertices.size() > kMaxSampleVertices) return std::nullopt;
  }
  // The bounds stay infinite when no mouth part was gathered, and mouth_centre is then left as it
  // was.
  if (std::isfinite(lo[0]) && std::isfinite(lo[1]) && std::isfinite(lo[2]) &&
      std::isfinite(hi[0]) && std::isfinite(hi[1]) && std::isfinite(hi[2])) {
    out.mouth_centre = Vec3{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  }
  return out;
}

}  // namespace kova::character
