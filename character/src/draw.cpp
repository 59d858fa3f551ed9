/*
 * Builds the scene for one frame from the presence, the frame input, an optional face and an
 * optional clip sample. Flat geometry goes into one shared vertex and index list in the order
 * face, sample, sparks, while the orb and its plane are passed on as matrices and parameters. One
 * factor, d, converts placement lengths to world units for both the body and the camera, so the
 * two must keep using the same value. The sparks hold no state between frames: each is computed
 * from its index, the spark time and size, and the body matrix.
 */
#include "kova/character/draw.h"

#include <algorithm>
#include <cmath>

namespace kova::character {
namespace draw {

void compose(Scene& scene, const Presence& presence, const FrameInput& input, const Face* face,
             ClipSample clip, const Placement& placement, Place place, double t) {
  // The scene is reused, so the last frame's geometry goes first. The plane and sphere keep old
  // values while orb is false.
  scene.flat.clear();
  scene.orb = false;
  // A size of 270 gives 0.01 world units per placement unit. NaN needs its own test, because
  // std::max would return it unchanged.
  const float d = 2.7f / (std::isnan(place.size) ? 1.0f : std::max(place.size, 1.0f));
  const Pose& pose = presence.pose;
  const Mat4 body_rotation = Mat4::rotation_y(pose.yaw) * Mat4::rotation_z(pose.roll);
  const Mat4 body = Mat4::translation({pose.offset_x * d, -pose.offset_y * d, -0.86f}) *
                    body_rotation * Mat4::scale(pose.scale);
  const Vec2 gaze = input.reduced_motion ? Vec2{} : presence.gaze;
  const float listening = input.listening ? 1.0f : 0.0f;
  const RigSample* sample = clip.sample;

  if (input.visible && face != nullptr &&
      (sample == nullptr || sample->mouth_centre || sample->volume)) {
    const Mat4 head =
        Mat4::rotation_y(gaze.x) * Mat4::rotation_x(gaze.y) * Mat4::rotation_z(presence.tilt);
    FaceInput face_input;
    face_input.speaking = input.speaking() && !input.reduced_motion;
    face_input.viseme = input.viseme;
    if (sample != nullptr) face_input.mouth_centre = sample->mouth_centre;
    face_input.visemes = presence.visemes;
    face_input.alpha = presence.eye;
    face_input.blink = Presence::blink(input, t);
    // With a clip the face gives up its eyes, and keeps its mouth just when the sample says where
    // the mouth is.
    face_input.eyes = sample == nullptr;
    face_input.mouth = sample == nullptr || sample->mouth_centre.has_value();
    const Mat4 transform = Mat4::translation({pose.offset_x * d, -pose.offset_y * d, 0}) * head *
                           body_rotation * Mat4::scale(pose.scale);
    face->draw(face_input, scene.flat, transform);
  }

  if (sample != nullptr) {
    const Mat4 turn = Mat4::rotation_y(clip.gaze.x) * Mat4::rotation_x(clip.gaze.y);
    Flat& flat = scene.flat;
    // Sample indices count from zero, so they are shifted past the vertices already present: after
    // 100 face vertices, index 3 becomes 103.
    const auto base = static_cast<std::uint32_t>(flat.vertices.size());
    flat.vertices.reserve(flat.vertices.size() + sample->vertices.size());
    for (const RigSample::Vertex& v : sample->vertices) {
      flat.vertices.push_back({turn.transform_point({v.x, v.y, v.z}), {v.red, v.green, v.blue, 1}});
    }
    flat.indices.reserve(flat.indices.size() + sample->indices.size());
    for (const std::uint32_t i : sample->indices) flat.indices.push_back(base + i);
  }

  const bool orb = input.visible && (sample == nullptr || sample->volume || input.speaking());
  if (orb) {
    const bool still = input.reduced_motion || input.docked;
    const float sea = still ? 0.0f : presence.level;
    if (!still && presence.level > 0.001f) {
      sparks::draw(scene.flat, body, presence.spark_time, presence.spark_size);
    }
    scene.orb = true;
    scene.plane = {body * Mat4::translation({0, 0, -1.6f}),
                   {{presence.spark_time, sea, listening, 1}, {0, 0, 0, 1}}};
    scene.sphere = {body,
                    {{presence.spark_time, presence.spark_size, listening, presence.level},
                     {gaze.x, gaze.y, pose.opacity, 0}}};
  }

  const float w = placement.width, h = placement.height;
  // Puts the world origin at the placement point. With w = 800, place.x = 200 and d = 0.01, the
  // view runs from -2 to 6. Placement y grows downwards, hence the swapped signs in the vertical
  // bounds.
  scene.view_proj = Mat4::orthographic(-place.x * d, (w - place.x) * d, -(h - place.y) * d,
                                       place.y * d, 0.1f, 20) *
                    Mat4::look_at({0, 0, 7}, {}, {0, 1, 0});
}

}  // namespace draw

namespace sparks {
namespace {

const OrbMesh& spark_mesh() {
  // Built once: it never changes, and a steady frame allocates nothing.
  static const OrbMesh mesh = orb::sphere(6, 4, 0.008f);
  return mesh;
}

}  // namespace

Spark at(int i, const Mat4& body, float spark_time, float spark_size) {
  const Vec3 first{body.m[0], body.m[1], body.m[2]};
  // The length of the first column is the body's scale, provided the scale is uniform; a mirrored
  // body makes it negative.
  const float r_body = length(first) * (body.determinant() < 0 ? -1.0f : 1.0f);
  const Vec3 origin{body.m[12], body.m[13], body.m[14]};
  const float fi = static_cast<float>(i);
  const float phase = spark_time / 5 + fi / kCount;
  // The fraction of a life already spent, from 0 up to 1. A life lasts 5 units of spark time, and
  // the index term staggers the sparks.
  const float life = phase - std::floor(phase);
  // The half step keeps y strictly between -1 and 1, so the root below has a positive argument.
  const float y = 1 - 2 * (static_cast<float>((37 * i) % kCount) + 0.5f) / kCount;
  const float rho = std::sqrt(1 - y * y);
  const float angle = fi * 2.3999631f;
  const float r = 1.38f + 0.2f * life;
  const float drift = 0.1f * life * life * (i % 2 == 0 ? 1.0f : -1.0f);
  const Vec3 centre =
      origin + Vec3{r * rho * std::cos(angle), r * y + drift, r * rho * std::sin(angle)} * r_body;
  // The size falls to zero as life nears 1, which hides the jump back to the start.
  return {centre, (spark_size + 0.4f) * r_body * std::sqrt(1 - life)};
}

void draw(Flat& flat, const Mat4& body, float spark_time, float spark_size) {
  const OrbMesh& mesh = spark_mesh();
  flat.vertices.reserve(flat.vertices.size() + mesh.vertices.size() * kCount);
  flat.indices.reserve(flat.indices.size() + mesh.indices.size() * kCount);
  for (int i = 0; i < kCount; ++i) {
    const Spark s = at(i, body, spark_time, spark_size);
    flat.add(mesh.vertices, mesh.indices, s.centre, s.size, {0.055f, 0.065f, 0.08f, 1.0f});
  }
}

}  // namespace sparks
}  // namespace kova::character
