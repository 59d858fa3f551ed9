#include "kova/character/orb.h"

#include <algorithm>
#include <array>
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

// x^power for x above 0, else 0. The lights' powers are whole numbers:
// those go by repeated squaring in double precision, several times quicker
// than pow() and as exact in 32 bits.
float power_of(float x, float power) {
  if (x <= 0) return 0;
  if (power >= 0 && power <= 1024 && power == std::floor(power)) {
    auto n = static_cast<unsigned>(power);
    double base = x, result = 1;
    while (n != 0) {
      if ((n & 1u) != 0) result *= base;
      base *= base;
      n >>= 1;
    }
    return static_cast<float>(result);
  }
  return std::pow(x, power);
}

// x^N by squaring, unrolled for the lights' fixed powers.
template <unsigned N>
double power_by_squaring(double x) {
  if constexpr (N == 0) {
    return 1;
  } else if constexpr (N % 2 == 1) {
    return x * power_by_squaring<N - 1>(x);
  } else {
    const double half = power_by_squaring<N / 2>(x);
    return half * half;
  }
}

template <unsigned N>
float unit_lobe(Vec3 n, Vec3 unit) {
  const float x = dot(n, unit);
  return x <= 0 ? 0.0f : static_cast<float>(power_by_squaring<N>(x));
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
  const float radius = std::sqrt(p.x * p.x + p.y * 1.08f * (p.y * 1.08f)) +
                       0.06f * std::sin(1.8f * p.x + 1.2f * p.y + 0.14f * time);
  return swell(radius, time / 6) + swell(radius, time / 6 + 0.5f);
}

Lights::Lights(const OrbUniform& uniform) {
  const float t = uniform.state.x;
  const float angle = 0.78f * t;
  travel = normalize({0.84f * std::cos(angle), 0.50f + 0.22f * std::sin(angle), 0.54f});
  opposite = normalize({-0.86f * std::cos(0.73f * angle + 1.1f), 0.58f, 0.38f});
  axis = normalize({std::cos(0.41f * angle), 0.32f * std::sin(0.41f * angle), 0.8f});
  cloud = normalize({0.65f * std::cos(0.9f * t), 0.50f * std::sin(0.9f * t), 0.6f});
  const float z = uniform.state.z;
  tint = {mix(0.40f, 0.28f, z), mix(0.43f, 0.70f, z), mix(0.80f, 0.61f, z)};
  for (int k = 0; k < 2; ++k) {
    const float age = fract(t / 6 + 0.5f * static_cast<float>(k));
    ring_centre[k] = 1.25f + 2.5f * age;
    ring_envelope[k] = 0.12f * smoothstep(0, 0.18f, age) * (1 - smoothstep(0.55f, 1, age));
    ring_cos[k] = std::cos(6 * ring_centre[k]);
    ring_sin[k] = std::sin(6 * ring_centre[k]);
  }
  wave_phase = 0.14f * t;
  yaw_cos = std::cos(uniform.gaze.x);
  yaw_sin = std::sin(uniform.gaze.x);
  pitch_cos = std::cos(uniform.gaze.y);
  pitch_sin = std::sin(uniform.gaze.y);
}

namespace {

const Vec3 kSphereKey = normalize({-0.48f, 0.74f, 0.47f});
const Vec3 kSeaKey = normalize({-0.32f, 0.38f, 1.0f});
const Vec3 kSeaFill = normalize({0.25f, -0.20f, 1.0f});
// What still water reflects of the sea's lights: subtracted, so that only
// the swell's tilted normals add light.
const float kStillKey = unit_lobe<95>({0, 0, 1}, kSeaKey);
const float kStillFill = unit_lobe<160>({0, 0, 1}, kSeaFill);

}  // namespace

namespace {

// cos a and sin a for |a| up to about 0.1, by their series (the next
// terms are below float's precision there).
void cos_sin_near_zero(float a, float& cos_a, float& sin_a) {
  if (std::fabs(a) > 0.1f) {
    cos_a = std::cos(a);
    sin_a = std::sin(a);
    return;
  }
  const float a2 = a * a;
  cos_a = 1 - a2 * (0.5f - a2 * (1.0f / 24));
  sin_a = a * (1 - a2 * ((1.0f / 6) - a2 * (1.0f / 120)));
}

// sea_height at p, at p + (0.012, 0) and at p + (0, 0.012), with the
// draw's constants. The three points lie within 0.015 of one radius, so the
// cosines of the two outer points follow from the first point's by the
// angle-sum identity with short series; the wobbles share one sine the
// same way.
std::array<float, 3> sea_heights(Vec2 p, const Lights& lights) {
  constexpr float kStep = 0.012f;
  static const float cos_x = std::cos(1.8f * kStep), sin_x = std::sin(1.8f * kStep);
  static const float cos_y = std::cos(1.2f * kStep), sin_y = std::sin(1.2f * kStep);
  const float theta = 1.8f * p.x + 1.2f * p.y + lights.wave_phase;
  const float s = std::sin(theta), c = std::cos(theta);
  const std::array<Vec2, 3> points{p, Vec2{p.x + kStep, p.y}, Vec2{p.x, p.y + kStep}};
  const std::array<float, 3> wobble{s, s * cos_x + c * sin_x, s * cos_y + c * sin_y};
  std::array<float, 3> radius{};
  for (int i = 0; i < 3; ++i) {
    const float y = points[i].y * 1.08f;
    radius[i] = std::sqrt(points[i].x * points[i].x + y * y) + 0.06f * wobble[i];
  }
  const float c6 = std::cos(6 * radius[0]), s6 = std::sin(6 * radius[0]);
  std::array<float, 3> heights{};
  for (int i = 0; i < 3; ++i) {
    float ci = c6, si = s6;
    if (i != 0) {
      float cos_a = 1, sin_a = 0;
      cos_sin_near_zero(6 * (radius[i] - radius[0]), cos_a, sin_a);
      ci = c6 * cos_a - s6 * sin_a;
      si = s6 * cos_a + c6 * sin_a;
    }
    float h = 0;
    for (int k = 0; k < 2; ++k) {
      const float d = (radius[i] - lights.ring_centre[k]) * (1 / 0.65f);
      const float g = std::exp(-(d * d));
      const float wave = ci * lights.ring_cos[k] + si * lights.ring_sin[k];
      h += wave * g * lights.ring_envelope[k];
    }
    heights[i] = h;
  }
  return heights;
}

}  // namespace

Vec4 fragment_plane(Vec2 uv, const OrbUniform& uniform, const Lights& lights) {
  if (uniform.state.y <= 0) return {};
  const Vec2 p{(uv.x - 0.5f) * 8, (uv.y - 0.5f) * 8};
  const float r = std::sqrt(p.x * p.x + p.y * p.y);
  const float edge = smoothstep(1.28f, 1.65f, r) * (1 - smoothstep(2.85f, 3.8f, r));
  const float alpha = edge * uniform.state.y;
  // Outside the ring nothing shows: the blend keeps the target as it is
  // whatever the colour, so the sea is not computed there.
  if (alpha == 0) return {};
  const std::array<float, 3> h = sea_heights(p, lights);
  const float sx = (h[1] - h[0]) * (1 / 0.012f);
  const float sy = (h[2] - h[0]) * (1 / 0.012f);
  const Vec3 normal = normalize({-sx, -sy, 1});
  // A power is monotonic in its base, and the still water's lobes are the
  // powers of the lights' z: a normal no nearer a light than the vertical
  // adds exactly nothing, and its power is not taken.
  const float key = dot(normal, kSeaKey) <= kSeaKey.z
                        ? 0.0f
                        : std::max(unit_lobe<95>(normal, kSeaKey) - kStillKey, 0.0f);
  const float fill = dot(normal, kSeaFill) <= kSeaFill.z
                         ? 0.0f
                         : std::max(unit_lobe<160>(normal, kSeaFill) - kStillFill, 0.0f);
  const float light = 0.012f * key + 0.004f * fill;
  return {0.82f * light, 0.87f * light, 0.94f * light, alpha};
}

Vec4 fragment_plane(Vec2 uv, const OrbUniform& uniform) {
  return fragment_plane(uv, uniform, Lights(uniform));
}

Vec4 fragment_sphere(Vec3 world_normal, const OrbUniform& uniform, const Lights& lights) {
  // rotate_normal, with the gaze's cosines and sines worked out once a draw.
  const Vec3 u = normalize(world_normal);
  const Vec3 p{u.x, lights.pitch_cos * u.y - lights.pitch_sin * u.z,
               lights.pitch_sin * u.y + lights.pitch_cos * u.z};
  const Vec3 n{lights.yaw_cos * p.x + lights.yaw_sin * p.z, p.y,
               -lights.yaw_sin * p.x + lights.yaw_cos * p.z};
  const float reveal = uniform.state.y;
  const float facing = 1 - std::max(n.z, 0.0f);
  const float f = facing * facing * facing * facing * std::sqrt(facing);  // ^4.5
  const float key = unit_lobe<115>(n, kSphereKey) * 0.30f + unit_lobe<16>(n, kSphereKey) * 0.020f;
  const float rim_lobe = std::max(-0.65f * n.x + 0.75f * n.y, 0.0f);
  const float rim = f * (rim_lobe * rim_lobe * rim_lobe + 0.018f) * 0.075f;
  const float speech = std::clamp(uniform.state.w, 0.0f, 1.0f);
  // The travelling lights and the inner cloud are multiplied by the speech
  // level; at 0 they add exactly nothing and are not computed.
  float moving = 0;
  Vec3 inner{};
  if (speech > 0) {
    const float reflection =
        unit_lobe<70>(n, lights.travel) * 0.060f + unit_lobe<18>(n, lights.travel) * 0.008f;
    const float accent = unit_lobe<110>(n, lights.opposite) * 0.038f;
    const float b = (dot(n, lights.axis) - 0.68f) / 0.055f;
    const float band = std::exp(-(b * b));
    const float ribbon = band * smoothstep(0.28f, 0.84f, std::sqrt(n.x * n.x + n.y * n.y)) *
                         smoothstep(-0.38f, 0.28f, n.y) * 0.009f;
    moving = (reflection + accent + ribbon) * speech;
    const float cloud = unit_lobe<5>(n, lights.cloud);
    inner = lights.tint * (cloud * 0.007f * reveal);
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

Vec4 fragment_sphere(Vec3 world_normal, const OrbUniform& uniform) {
  return fragment_sphere(world_normal, uniform, Lights(uniform));
}

bool draws_nothing(const OrbUniform& uniform) {
  return uniform.gaze.w > 0.5f && uniform.state.y <= 0;
}

Vec4 fragment(Vec3 world_normal, Vec2 uv, const OrbUniform& uniform, const Lights& lights) {
  if (uniform.gaze.w > 0.5f) return fragment_plane(uv, uniform, lights);
  return fragment_sphere(world_normal, uniform, lights);
}

}  // namespace kova::character::orb
