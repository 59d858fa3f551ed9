// The orb's shader module as WGSL text, for a GPU layer that compiles it:
// the vertex stage, then the fragment stage as a material system keeps it
// (its first line imports the vertex output; its uniform's group is a
// placeholder). The rasteriser runs the same stages in orb.cpp.
#include <string>
#include <string_view>

#include "kova/character/orb.h"

namespace kova::character::orb {
namespace {

constexpr std::string_view kVertexText = R"wgsl(struct View {
    view_proj: mat4x4<f32>,
};
struct Model {
    world: mat4x4<f32>,
};
@group(0) @binding(0) var<uniform> view: View;
@group(2) @binding(0) var<uniform> model: Model;

struct VertexInput {
    @location(0) position: vec3<f32>,
    @location(1) normal: vec3<f32>,
    @location(2) uv: vec2<f32>,
};
struct VertexOutput {
    @builtin(position) clip_position: vec4<f32>,
    @location(0) world_normal: vec3<f32>,
    @location(1) uv: vec2<f32>,
};

@vertex
fn vertex(in: VertexInput) -> VertexOutput {
    var out: VertexOutput;
    out.clip_position = view.view_proj * model.world * vec4<f32>(in.position, 1.0);
    out.world_normal = normalize((model.world * vec4<f32>(in.normal, 0.0)).xyz);
    out.uv = in.uv;
    return out;
}
)wgsl";

constexpr std::string_view kImportLine = "#import kova::orb::VertexOutput\n";
constexpr std::string_view kGroupPlaceholder = "#{MATERIAL_BIND_GROUP}";

constexpr std::string_view kFragmentText = R"wgsl(#import kova::orb::VertexOutput

struct OrbUniform {
    state: vec4<f32>,
    gaze: vec4<f32>,
};
@group(#{MATERIAL_BIND_GROUP}) @binding(0) var<uniform> orb: OrbUniform;

fn lobe(n: vec3<f32>, direction: vec3<f32>, power: f32) -> f32 {
    return pow(max(dot(n, normalize(direction)), 0.0), power);
}

fn rotate_normal(n: vec3<f32>, yaw_pitch: vec2<f32>) -> vec3<f32> {
    let yaw = yaw_pitch.x;
    let pitch = yaw_pitch.y;
    let p = vec3<f32>(n.x, cos(pitch) * n.y - sin(pitch) * n.z, sin(pitch) * n.y + cos(pitch) * n.z);
    return vec3<f32>(cos(yaw) * p.x + sin(yaw) * p.z, p.y, -sin(yaw) * p.x + cos(yaw) * p.z);
}

fn swell(radius: f32, phase: f32) -> f32 {
    let age = fract(phase);
    let gap = radius - (1.25 + 2.5 * age);
    let envelope = smoothstep(0.0, 0.18, age) * (1.0 - smoothstep(0.55, 1.0, age));
    let d = gap / 0.65;
    return 0.12 * cos(6.0 * gap) * exp(-(d * d)) * envelope;
}

fn sea_height(p: vec2<f32>, time: f32) -> f32 {
    let radius = length(p * vec2<f32>(1.0, 1.08)) + 0.06 * sin(1.8 * p.x + 1.2 * p.y + 0.14 * time);
    return swell(radius, time / 6.0) + swell(radius, time / 6.0 + 0.5);
}

fn plane(in: VertexOutput) -> vec4<f32> {
    if (orb.state.y <= 0.0) {
        return vec4<f32>(0.0, 0.0, 0.0, 0.0);
    }
    let p = (in.uv - vec2<f32>(0.5, 0.5)) * 8.0;
    let t = orb.state.x;
    let h = sea_height(p, t);
    let slope = vec2<f32>(sea_height(p + vec2<f32>(0.012, 0.0), t) - h,
                          sea_height(p + vec2<f32>(0.0, 0.012), t) - h) / 0.012;
    let normal = normalize(vec3<f32>(-slope.x, -slope.y, 1.0));
    let up = vec3<f32>(0.0, 0.0, 1.0);
    let key_light = vec3<f32>(-0.32, 0.38, 1.0);
    let fill_light = vec3<f32>(0.25, -0.20, 1.0);
    let key = max(lobe(normal, key_light, 95.0) - lobe(up, key_light, 95.0), 0.0);
    let fill = max(lobe(normal, fill_light, 160.0) - lobe(up, fill_light, 160.0), 0.0);
    let r = length(p);
    let edge = smoothstep(1.28, 1.65, r) * (1.0 - smoothstep(2.85, 3.8, r));
    return vec4<f32>(vec3<f32>(0.82, 0.87, 0.94) * (0.012 * key + 0.004 * fill), edge * orb.state.y);
}

fn sphere(in: VertexOutput) -> vec4<f32> {
    let n = rotate_normal(normalize(in.world_normal), orb.gaze.xy);
    let t = orb.state.x;
    let reveal = orb.state.y;
    let f = pow(1.0 - max(n.z, 0.0), 4.5);
    let key_light = vec3<f32>(-0.48, 0.74, 0.47);
    let key = lobe(n, key_light, 115.0) * 0.30 + lobe(n, key_light, 16.0) * 0.020;
    let rim = f * (pow(max(-0.65 * n.x + 0.75 * n.y, 0.0), 3.0) + 0.018) * 0.075;
    let angle = 0.78 * t;
    let travel = vec3<f32>(0.84 * cos(angle), 0.50 + 0.22 * sin(angle), 0.54);
    let reflection = lobe(n, travel, 70.0) * 0.060 + lobe(n, travel, 18.0) * 0.008;
    let opposite = vec3<f32>(-0.86 * cos(0.73 * angle + 1.1), 0.58, 0.38);
    let accent = lobe(n, opposite, 110.0) * 0.038;
    let axis = normalize(vec3<f32>(cos(0.41 * angle), 0.32 * sin(0.41 * angle), 0.8));
    let b = (dot(n, axis) - 0.68) / 0.055;
    let band = exp(-(b * b));
    let ribbon = band * smoothstep(0.28, 0.84, length(n.xy)) * smoothstep(-0.38, 0.28, n.y) * 0.009;
    let cloud = lobe(n, vec3<f32>(0.65 * cos(0.9 * t), 0.50 * sin(0.9 * t), 0.6), 5.0);
    let tint = mix(vec3<f32>(0.40, 0.43, 0.80), vec3<f32>(0.28, 0.70, 0.61), orb.state.z);
    let inner = tint * cloud * 0.007 * reveal;
    let speech = clamp(orb.state.w, 0.0, 1.0);
    let highlights = key * (0.035 + 0.965 * speech) + (reflection + accent + ribbon) * speech;
    let listening_rim = f * clamp(orb.state.z, 0.0, 1.0) * 0.025;
    let light = vec3<f32>(0.70, 0.82, 1.0) * (rim + highlights + listening_rim) * 0.94 * reveal;
    let colour = light + inner * speech;
    let saturation = mix(0.6, 1.0, clamp((orb.gaze.z - 0.55) / 0.45, 0.0, 1.0));
    let grey = dot(colour, vec3<f32>(0.2126, 0.7152, 0.0722));
    return vec4<f32>(mix(vec3<f32>(grey), colour, saturation), orb.gaze.z);
}

@fragment
fn fragment(in: VertexOutput) -> @location(0) vec4<f32> {
    if (orb.gaze.w > 0.5) {
        return plane(in);
    }
    return sphere(in);
}
)wgsl";

void replace_first(std::string& text, std::string_view what, std::string_view with) {
  const std::size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
}

}  // namespace

std::string shader() {
  std::string fragment(kFragmentText);
  replace_first(fragment, kImportLine, "");
  replace_first(fragment, kGroupPlaceholder, "1");
  std::string module(kVertexText);
  module += '\n';
  module += fragment;
  return module;
}

}  // namespace kova::character::orb
