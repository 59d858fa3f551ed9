// The orb: the glass sphere behind the face and the dark sea plane behind
// it, their meshes, and the maths of their shader as plain functions that
// the rasteriser runs for every pixel.
//
// The shader's WGSL text is kept for a GPU layer that compiles it; nothing
// on this platform does, so the rasteriser runs its stages as the C++ here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kova/character/geometry.h"

namespace kova::character {

// 32 bytes per vertex: position, normal, texture coordinate.
struct OrbVertex {
  Vec3 position;
  Vec3 normal;
  Vec2 uv;
};
static_assert(sizeof(OrbVertex) == 32);

struct OrbMesh {
  std::vector<OrbVertex> vertices;
  std::vector<std::uint32_t> indices;  // counter-clockwise seen from outside
};

// `state` and `gaze` of one orb draw; gaze.w above 0.5 selects the plane.
struct OrbUniform {
  Vec4 state;
  Vec4 gaze;
  friend bool operator==(const OrbUniform&, const OrbUniform&) = default;
};
static_assert(sizeof(OrbUniform) == 32);

namespace orb {

// A UV sphere of `sectors` x `stacks` around the z axis, poles on z.
OrbMesh sphere(std::uint32_t sectors, std::uint32_t stacks, float radius);
// A square of side `side` in the xy-plane facing +z.
OrbMesh plane(float side);

inline constexpr std::uint32_t kSphereSectors = 96;
inline constexpr std::uint32_t kSphereStacks = 48;
inline constexpr float kSphereRadius = 1.35f;
inline constexpr float kPlaneSide = 8;

// The orb module's WGSL text: the vertex stage ("vertex"), a line break
// and the fragment stage ("fragment") with its uniform in group 1; the
// view in group 0 and the model in group 2.
std::string shader();

// The fragment stage's functions.
float lobe(Vec3 n, Vec3 direction, float power);
Vec3 rotate_normal(Vec3 n, Vec2 yaw_pitch);
float swell(float radius, float phase);
float sea_height(Vec2 p, float time);

// What is the same for every pixel of one draw, computed once per draw:
// the sphere's moving light directions and tint, and the sea's two rings.
struct Lights {
  explicit Lights(const OrbUniform& uniform);
  Vec3 travel, opposite, axis, cloud;  // unit length
  Vec3 tint;
  float ring_centre[2];            // radius of each ring's crest
  float ring_envelope[2];          // 0.12 x its envelope
  float ring_cos[2], ring_sin[2];  // of 6 x its crest radius
  float wave_phase;                // 0.14 x time
  // Of the gaze's yaw and pitch, which turn every normal of the sphere.
  float yaw_cos, yaw_sin, pitch_cos, pitch_sin;
};

// The fragment stage: colour (not premultiplied) and alpha. `world_normal`
// need not be of unit length.
Vec4 fragment_sphere(Vec3 world_normal, const OrbUniform& uniform);
Vec4 fragment_sphere(Vec3 world_normal, const OrbUniform& uniform, const Lights& lights);
Vec4 fragment_plane(Vec2 uv, const OrbUniform& uniform);
Vec4 fragment_plane(Vec2 uv, const OrbUniform& uniform, const Lights& lights);
Vec4 fragment(Vec3 world_normal, Vec2 uv, const OrbUniform& uniform, const Lights& lights);
// True when every fragment of a draw with `uniform` is transparent black
// (the plane at strength 0 or below), so that the draw changes nothing.
bool draws_nothing(const OrbUniform& uniform);

}  // namespace orb
}  // namespace kova::character
