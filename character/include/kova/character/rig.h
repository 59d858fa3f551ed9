// A gesture clip's drawing: parts of closed outlines with a fill colour, a
// few blend shapes and keyframed spans, read strictly from the rig JSON of a
// clip file, and sampled at a fractional frame into one triangle list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/character/scene.h"

namespace kova::character {

// What a part stands for; only the mouth means something to the renderer.
enum class Role : std::uint8_t {
  EyeL,
  EyeR,
  BrowL,
  BrowR,
  Mouth,
  GestureL,
  GestureR,
  GestureCenter
};

using Point2 = std::array<float, 2>;

// A stretch of frames start <= x < end in which a part shows. Each key is
// frame, offset x, offset y, depth, angle, scale, then one weight per target.
struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::vector<std::vector<float>> keys;
};

// A part's deformed outline points at one frame position, with its depth.
struct Outline {
  std::vector<Point2> points;
  float depth = 0;
};

struct Detail {
  std::uint64_t id = 0;
  std::uint64_t source_track = 0;
  Role role = Role::EyeL;
  std::array<float, 3> color{};
  std::vector<std::uint64_t> ends;
  std::vector<Point2> base;
  std::vector<std::vector<Point2>> targets;
  std::vector<Span> spans;

  // Every limit of the part, its spans and keys, for a clip of `frames`.
  [[nodiscard]] bool valid(std::uint64_t frames) const;
  // The outline at frame position `x`; none when no span covers it.
  [[nodiscard]] std::optional<Outline> coordinates(float x) const;
};

struct Rig {
  std::uint32_t schema = 0;
  std::string id;
  std::uint64_t frames = 0;
  double fps = 0;
  std::vector<Detail> parts;
  std::vector<std::array<float, 5>> head_keys;
  std::vector<std::array<std::uint64_t, 2>> volume_ranges;
  std::vector<std::uint64_t> preserve_mouth_frames;

  // The rig in `bytes` (UTF-8 JSON), or none when it does not read as a rig
  // or breaks a limit.
  [[nodiscard]] static std::optional<Rig> parse(std::string_view bytes);
  // The drawing at frame position `x`; `speaking` lets lip sync hide the
  // mouth parts and give their centre. None for x outside 0 <= x < frames,
  // points beyond +-10, a fill that cannot be tessellated, or more than
  // 160,000 vertices.
  [[nodiscard]] std::optional<RigSample> sample(bool speaking, float x) const;
};

}  // namespace kova::character
