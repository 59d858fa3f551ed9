#include "kova/character/orb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kova::character::orb {
namespace {

float smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

float fract(float x) {
  return x - std::floor(x);
}

float mix(float a, float b, float t) {
  return a + (b - a) * t;
}

// x^power for x above 0, else 0.
float power_of(float x, float power) {
  if (x <= 0) return 0;
  return std::pow(x, power);
}

}  // namespace

OrbMesh sphere(std::uint32_t sectors, std::uint32_t stacks, float radius) {
  OrbMesh mesh;
  const auto s = static_cast<std::size_t>(sectors), t = static_cast<std::size_t>(stacks);
  mesh.vertices.reserve((t + 1) * (s + 1));
  const float pi = std::numbers::pi_v<float>;
  for (std::uint32_t i = 0; i <= stacks; ++i) {
    const float a = pi / 2 - static_cast<float>(i) * pi / static_cast<float>(stacks);
    for (std::uint32_t j = 0; j <= sectors; ++j) {
      const float b = static_cast<float>(j) * 2 * pi / static_cast<float>(sectors);
      const Vec3 p{radius * std::cos(a) * std::cos(b), radius * std::cos(a) * std::sin(b),
                   radius * std::sin(a)};
      mesh.vertices.push_back({p,
                               {p.x / radius, p.y / radius, p.z / radius},
                               {static_cast<float>(j) / static_cast<float>(sectors),
                                static_cast<float>(i) / static_cast<float>(stacks)}});
    }
  }
  if (stacks > 0 && sectors > 0) mesh.indices.reserve(6 * s * (t - 1));
  for (std::uint32_t i = 0; i < stacks; ++i) {
    const std::uint32_t k1 = i * (sectors + 1), k2 = k1 + sectors + 1;
    for (std::uint32_t j = 0; j < sectors; ++j) {
      if (i != 0) mesh.indices.insert(mesh.indices.end(), {k1 + j, k2 + j, k1 + j + 1});
      if (i != stacks - 1)
        mesh.indices.insert(mesh.indices.end(), {k1 + j + 1, k2 + j, k2 + j + 1});
    }
  }
  return mesh;
}

OrbMesh plane(float side) {
  const float h = side / 2;
  const Vec3 n{0, 0, 1};
  return {{{{h, h, 0}, n, {1, 0}},
           {{-h, h, 0}, n, {0, 0}},
           {{-h, -h, 0}, n, {0, 1}},
           {{h, -h, 0}, n, {1, 1}}},
          {0, 1, 2, 0, 2, 3}};
}

float lobe(Vec3 n, Vec3 direction, float power) {
  return power_of(std::max(dot(n, normalize(direction)), 0.0f), power);
}

Vec3 rotate_normal(Vec3 n, Vec2 yaw_pitch) {
  const float cp = std::cos(yaw_pitch.y), sp = std::sin(yaw_pitch.y);
  const Vec3 p{n.x, cp * n.y - sp * n.z, sp * n.y + cp * n.z};
  const float cy = std::cos(yaw_pitch.x), sy = std::sin(yaw_pitch.x);
  return {cy * p.x + sy * p.z, p.y, -sy * p.x + cy * p.z};
}

float swell(float radius, float phase) {
  const float age = fract(phase);
  const float distance = radius - (1.25f + 2.5f * age);
  const float envelope = smoothstep(0, 0.18f, age) * (1 - smoothstep(0.55f, 1, age));
  const float d = distance / 0.65f;
  return 0.12f * std::cos(6 * distance) * std::exp(-(d * d)) * envelope;
}

float sea_height(Vec2 p, float time) {
  const float radius =
      std::hypot(p.x, p.y * 1.08f) + 0.06f * std::sin(1.8f * p.x + 1.2f * p.y + 0.14f * time);
  return swell(radius, time / 6) + swell(radius, time / 6 + 0.5f);
}

Vec4 fragment_plane(Vec2 uv, const OrbUniform& uniform) {
  if (uniform.state.y <= 0) return {};
  const Vec2 p{(uv.x - 0.5f) * 8, (uv.y - 0.5f) * 8};
  const float r = std::hypot(p.x, p.y);
  const float edge = smoothstep(1.28f, 1.65f, r) * (1 - smoothstep(2.85f, 3.8f, r));
  const float alpha = edge * uniform.state.y;
  // Outside the ring nothing shows: the blend keeps the target as it is
  // whatever the colour, so the sea is not computed there.
  if (alpha == 0) return {};
  const float t = uniform.state.x;
  const float h = sea_height(p, t);
  const float sx = (sea_height({p.x + 0.012f, p.y}, t) - h) / 0.012f;
  const float sy = (sea_height({p.x, p.y + 0.012f}, t) - h) / 0.012f;
  const Vec3 normal = normalize({-sx, -sy, 1});
  const Vec3 up{0, 0, 1};
  const Vec3 key_light{-0.32f, 0.38f, 1.0f}, fill_light{0.25f, -0.20f, 1.0f};
  const float key = std::max(lobe(normal, key_light, 95) - lobe(up, key_light, 95), 0.0f);
  const float fill = std::max(lobe(normal, fill_light, 160) - lobe(up, fill_light, 160), 0.0f);
  const float light = 0.012f * key + 0.004f * fill;
  return {0.82f * light, 0.87f * light, 0.94f * light, alpha};
}

Vec4 fragment_sphere(Vec3 world_normal, const OrbUniform& uniform) {
  const Vec3 n = rotate_normal(normalize(world_normal), {uniform.gaze.x, uniform.gaze.y});
  const float t = uniform.state.x;
  const float reveal = uniform.state.y;
  const float f = std::pow(1 - std::max(n.z, 0.0f), 4.5f);
  const Vec3 key_light{-0.48f, 0.74f, 0.47f};
  const float key = lobe(n, key_light, 115) * 0.30f + lobe(n, key_light, 16) * 0.020f;
  const float rim_lobe = std::max(-0.65f * n.x + 0.75f * n.y, 0.0f);
  const float rim = f * (rim_lobe * rim_lobe * rim_lobe + 0.018f) * 0.075f;
  const float speech = std::clamp(uniform.state.w, 0.0f, 1.0f);
  // The travelling lights and the inner cloud are multiplied by the speech
  // level; at 0 they add exactly nothing and are not computed.
  float moving = 0;
  Vec3 inner{};
  if (speech > 0) {
    const float angle = 0.78f * t;
    const Vec3 travel{0.84f * std::cos(angle), 0.50f + 0.22f * std::sin(angle), 0.54f};
    const float reflection = lobe(n, travel, 70) * 0.060f + lobe(n, travel, 18) * 0.008f;
    const Vec3 opposite{-0.86f * std::cos(0.73f * angle + 1.1f), 0.58f, 0.38f};
    const float accent = lobe(n, opposite, 110) * 0.038f;
    const Vec3 axis = normalize({std::cos(0.41f * angle), 0.32f * std::sin(0.41f * angle), 0.8f});
    const float b = (dot(n, axis) - 0.68f) / 0.055f;
    const float band = std::exp(-(b * b));
    const float ribbon = band * smoothstep(0.28f, 0.84f, std::hypot(n.x, n.y)) *
                         smoothstep(-0.38f, 0.28f, n.y) * 0.009f;
    moving = (reflection + accent + ribbon) * speech;
    const float cloud = lobe(n, {0.65f * std::cos(0.9f * t), 0.50f * std::sin(0.9f * t), 0.6f}, 5);
    const float z = uniform.state.z;
    const Vec3 tint{mix(0.40f, 0.28f, z), mix(0.43f, 0.70f, z), mix(0.80f, 0.61f, z)};
    inner = tint * (cloud * 0.007f * reveal);
  }
  const float highlights = key * (0.035f + 0.965f * speech) + moving;
  const float listening_rim = f * std::clamp(uniform.state.z, 0.0f, 1.0f) * 0.025f;
  const float strength = (rim + highlights + listening_rim) * 0.94f * reveal;
  const Vec3 colour = Vec3{0.70f, 0.82f, 1.0f} * strength + inner * speech;
  const float saturation =
      mix(0.6f, 1.0f, std::clamp((uniform.gaze.z - 0.55f) / 0.45f, 0.0f, 1.0f));
  const float grey = dot(colour, {0.2126f, 0.7152f, 0.0722f});
  return {mix(grey, colour.x, saturation), mix(grey, colour.y, saturation),
          mix(grey, colour.z, saturation), uniform.gaze.z};
}

bool draws_nothing(const OrbUniform& uniform) {
  return uniform.gaze.w > 0.5f && uniform.state.y <= 0;
}

Vec4 fragment(Vec3 world_normal, Vec2 uv, const OrbUniform& uniform) {
  if (uniform.gaze.w > 0.5f) return fragment_plane(uv, uniform);
  return fragment_sphere(world_normal, uniform);
}

}  // namespace kova::character::orb
