// The character's numbers without pixels: placement and camera, sparks,
// meshes, the pose, presence and input rules, the C interface's edge rules
// and the flat buffers' growth.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "kova/character/draw.h"
#include "kova/character/flat.h"
#include "kova/character/gpu.h"
#include "kova/character/input.h"
#include "kova/character/kova_character.h"
#include "kova/character/orb.h"
#include "kova/character/pipelines.h"
#include "kova/character/player.h"
#include "kova/character/pose.h"
#include "kova/character/presence.h"
#include "kova/character/raster.h"

namespace kova::character {
namespace numbers_test {

// In an input record a NaN pointer coordinate means that there is no pointer; elsewhere it probes
// how non-finite numbers are handled.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A target that keeps the last frame.
struct Capture {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0, frames = 0;
  std::uint32_t formats[1] = {KOVA_CHARACTER_FORMAT_RGBA8_SRGB};
  // The target holds the address of this object and of its `formats` array. A Capture must
  // therefore stay where it was made for as long as a surface uses its target; a copy would still
  // report to the first one.
  KovaCharacterTarget target{this,
                             &Capture::present,
                             formats,
                             1,
                             KOVA_CHARACTER_ALPHA_OPAQUE | KOVA_CHARACTER_ALPHA_PREMULTIPLIED,
                             nullptr};
  static void present(void* user, const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h,
                      std::uint32_t stride) {
    auto* self = static_cast<Capture*>(user);
    self->width = w;
    self->height = h;
    // Copies whole rows, stride x height bytes, so that tests can read the pixels after the
    // callback has returned.
    self->pixels.assign(rgba, rgba + static_cast<std::size_t>(stride) * h);
    ++self->frames;
  }
};

// Makes the neutral input: silent and without a pointer. Zeroed fields alone would not do, because
// viseme 0 counts as speech and a pointer at (0, 0) is a real position.
KovaCharacterInput record(std::uint8_t visible = 1) {
  KovaCharacterInput in{};
  in.visible = visible;
  in.viseme = -1;
  in.pointer_x = kNaN;
  in.pointer_y = kNaN;
  return in;
}

TEST(CharacterScene, PlaceOnItsOwnSurfaceSpansTheSphere) {
  Placement placement;  // 96 x 96 points
  Scene scene;
  Presence presence;
  const FrameInput input = FrameInput::from(record());
  // A place of size 96 maps the view's 2.7 units to 96 points, hence 2.7 / 96 = 0.028125 units a
  // point. There is no face and no clip, and the presence is at its defaults.
  draw::compose(scene, presence, input, nullptr, {}, placement, {48, 48, 96}, 0);
  // d = 0.028125: the view spans -1.35 to 1.35 on both axes.
  const Mat4& m = scene.view_proj;
  for (const auto& [world, ndc] : std::vector<std::pair<Vec3, Vec2>>{{{-1.35f, 0, 0}, {-1, 0}},
                                                                     {{1.35f, 0, 0}, {1, 0}},
                                                                     {{0, 1.35f, 0}, {0, 1}},
                                                                     {{0, -1.35f, 0}, {0, -1}}}) {
    // The corners are compared without dividing by w, so the check also relies on the camera
    // giving w = 1.
    const Vec4 clip = m * Vec4{world.x, world.y, world.z, 1};
    EXPECT_NEAR(clip.x, ndc.x, 1e-6);
    EXPECT_NEAR(clip.y, ndc.y, 1e-6);
  }
  // Depth: 0 at the near plane (z = 6.9), 1 at the far one (z = -13).
  EXPECT_NEAR((m * Vec4{0, 0, 6.9f, 1}).z, 0, 1e-6);
  // The camera's depth runs over 19.9 units, from 0 at the nearest to 1 at the farthest, so a
  // smaller depth is nearer to the viewer.
  EXPECT_NEAR((m * Vec4{0, 0, -13, 1}).z, 1, 1e-6);
  EXPECT_TRUE(scene.orb);
  EXPECT_TRUE(scene.flat.vertices.empty());
  // Row 2, column 3 holds the translation along z: the sphere's centre lies 0.86 behind the
  // origin, where the face is drawn.
  EXPECT_EQ(scene.sphere.model.at(2, 3), -0.86f);
  // The last component is 1, as in the plane uniforms of the shader tests below; the sphere's
  // uniforms there carry 0 in it.
  EXPECT_EQ(scene.plane.uniform.gaze, (Vec4{0, 0, 0, 1}));
}

TEST(CharacterScene, WhatShowsFollowsTheInput) {
  Placement placement;
  Presence presence;
  // A level above 0 is needed for sparks to show, and the plane's strength is expected to equal it
  // in the rows that are active.
  presence.level = 0.5f;
  presence.spark_size = 0.8f;
  RigSample drawing;
  drawing.vertices = {{0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 1, 0}, {0, 1, 0, 0, 0, 1}};
  drawing.indices = {0, 1, 2};
  struct Case {
    const char* name;
    KovaCharacterInput in;
    bool clip;
    bool orb;
    std::size_t flat_vertices;
    float sea;
  };
  KovaCharacterInput hidden = record(0), still = record(), docked = record(), speaking = record();
  still.reduced_motion = 1;
  docked.docked = 1;
  speaking.viseme = 4;
  // Each of the 128 sparks is a small sphere of 6 sectors and 4 stacks, which has 7 x 5 = 35
  // vertices, so they add 4480 in all.
  const std::size_t sparks = 128 * 35;
  // The rows show the order of the rules. A clip is drawn even when the input is hidden; a silent
  // clip hides the orb, and speech brings it back. Reduced motion and docking keep the orb but
  // take away sparks and sea.
  const Case cases[] = {
      {"hidden, no clip", hidden, false, false, 0, 0},
      {"hidden with a clip", hidden, true, false, 3, 0},
      {"clip without mouth or volume, silent", record(), true, false, 3, 0},
      {"clip while speaking", speaking, true, true, 3 + sparks, 0.5f},
      {"active", record(), false, true, sparks, 0.5f},
      {"reduced motion", still, false, true, 0, 0},
      {"docked", docked, false, true, 0, 0},
  };
  for (const Case& c : cases) {
    Scene scene;
    // No face is passed, so the vertex count is just the clip's 3 plus the sparks.
    draw::compose(scene, presence, FrameInput::from(c.in), nullptr,
                  {c.clip ? &drawing : nullptr, {}}, placement, {48, 48, 96}, 1);
    EXPECT_EQ(scene.orb, c.orb) << c.name;
    EXPECT_EQ(scene.flat.vertices.size(), c.flat_vertices) << c.name;
    // The plane's uniform matters only where the orb shows; the 0 in the other rows is not
    // compared.
    if (c.orb) {
      EXPECT_EQ(scene.plane.uniform.state.y, c.sea) << c.name;
    }
  }
}

TEST(CharacterScene, ClipDrawingIsTurnedByItsGazeAndComesBeforeSparks) {
  Placement placement;
  Presence presence;
  presence.level = 0.5f;
  RigSample drawing;
  drawing.vertices = {{1, 0, 0, 0.2f, 0.3f, 0.4f}, {0, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}};
  drawing.indices = {2, 1, 0};
  // A clip with volume keeps the orb and its sparks although nothing is spoken. Without it the
  // silent clip would hide them, and the checks on the sparks below would have nothing to read.
  drawing.volume = true;
  Scene scene;
  scene.flat.vertices.resize(7);  // an earlier frame's lists are dropped
  // A quarter turn of yaw takes +x to -z, so the clip's first vertex (1, 0, 0) has to arrive at
  // (0, 0, -1).
  const float yaw = std::numbers::pi_v<float> / 2;
  draw::compose(scene, presence, FrameInput::from(record()), nullptr, {&drawing, {yaw, 0}},
                placement, {48, 48, 96}, 1);
  ASSERT_GE(scene.flat.vertices.size(), 3u);
  const FlatVertex& first = scene.flat.vertices[0];
  EXPECT_NEAR(first.position.x, 0, 1e-6);
  EXPECT_NEAR(first.position.z, -1, 1e-6);  // x turned a quarter about y
  // The rig's three colour values are passed on unchanged, with an alpha of 1 added.
  EXPECT_EQ(first.colour, (Vec4{0.2f, 0.3f, 0.4f, 1}));
  EXPECT_EQ(std::vector<std::uint32_t>(scene.flat.indices.begin(), scene.flat.indices.begin() + 3),
            (std::vector<std::uint32_t>{2, 1, 0}));
  // The sparks follow, their indices shifted past the drawing.
  EXPECT_EQ(scene.flat.indices[3], 3 + orb::sphere(6, 4, 0.008f).indices[0]);
  // Vertex 3 is the first one after the clip's three, so its colour shows that the sparks begin
  // right there.
  EXPECT_EQ(scene.flat.vertices[3].colour, (Vec4{0.055f, 0.065f, 0.08f, 1.0f}));
  EXPECT_TRUE(scene.orb);
}

// Whether `scene` begins with exactly what the face draws for `want` at
// `transform`, vertex for vertex.
::testing::AssertionResult begins_with_face(const Scene& scene, const Face& face,
                                            const FaceInput& want, const Mat4& transform) {
  // Draws the expected face into lists of its own and compares them with the start of the scene's.
  // The scene may hold more after it, such as sparks.
  Flat drawn;
  face.draw(want, drawn, transform);
  // An empty drawing would match the start of any scene, so it counts as a failure rather than a
  // success.
  if (drawn.vertices.empty()) return ::testing::AssertionFailure() << "the face draws nothing";
  // The sizes are checked first because the loops below index the scene by the face's counts and
  // would otherwise read past its end.
  if (scene.flat.vertices.size() < drawn.vertices.size() ||
      scene.flat.indices.size() < drawn.indices.size()) {
    return ::testing::AssertionFailure()
           << scene.flat.vertices.size() << " vertices, want at least " << drawn.vertices.size();
  }
  for (std::size_t i = 0; i < drawn.vertices.size(); ++i) {
    const FlatVertex& got = scene.flat.vertices[i];
    const FlatVertex& w = drawn.vertices[i];
    if (length(got.position - w.position) > 1e-6f || !(got.colour == w.colour)) {
      return ::testing::AssertionFailure() << "vertex " << i << " differs";
    }
  }
  // The indices match without a shift only because the face's vertices come first in the scene's
  // lists.
  for (std::size_t i = 0; i < drawn.indices.size(); ++i) {
    if (scene.flat.indices[i] != drawn.indices[i]) {
      return ::testing::AssertionFailure() << "index " << i << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(CharacterScene, FaceGetsItsTransformBlinkAndParts) {
  const auto face = Face::load();
  ASSERT_TRUE(face.has_value());
  Placement placement;
  Presence presence;
  // The presence's eye value becomes the face's alpha, and its pose offset is in points: 10 points
  // are 10 x 2.7 / 96 = 0.28125 units.
  presence.eye = 0.7f;
  presence.pose.offset_x = 10;
  KovaCharacterInput in = record();
  // Blinking needs an engaged input. The time 5.31 is 0.11 s into the second blink cycle of 5.2 s,
  // the moment when the eyes are closed.
  in.engaged = 1;
  Scene scene;
  draw::compose(scene, presence, FrameInput::from(in), &*face, {}, placement, {48, 48, 96}, 5.31);
  // The face sits at z = 0 in front of the body, moved by its offset; at
  // 5.31 s the eyes are fully closed.
  const Mat4 moved = Mat4::translation({10 * (2.7f / 96), 0, 0});
  FaceInput want;
  want.alpha = 0.7f;
  want.blink = 1;
  want.eyes = true;
  want.mouth = true;
  EXPECT_TRUE(begins_with_face(scene, *face, want, moved));
  // The next two checks expect a mismatch. They show that the comparison notices a wrong blink and
  // a wrong transform, so its success above means something.
  FaceInput open = want;
  open.blink = 0;
  EXPECT_FALSE(begins_with_face(scene, *face, open, moved)) << "the blink reaches the eyes";
  EXPECT_FALSE(begins_with_face(scene, *face, want, Mat4{})) << "the offset reaches the face";

  // A default sample has no vertices, no mouth centre and no volume. The scene is used again, so
  // its lists being empty also shows that the earlier face was dropped.
  RigSample silent;
  draw::compose(scene, presence, FrameInput::from(in), &*face, {&silent, {}}, placement,
                {48, 48, 96}, 5.5);
  EXPECT_TRUE(scene.flat.vertices.empty()) << "a clip without mouth or volume hides the face";
  // A mouth centre alone brings back the face, drawn with its mouth there and without eyes, since
  // the clip has its own.
  silent.mouth_centre = Vec3{0, -0.5f, 0.6f};
  draw::compose(scene, presence, FrameInput::from(in), &*face, {&silent, {}}, placement,
                {48, 48, 96}, 5.5);
  FaceInput mouth_only = want;
  // 5.5 s is 0.3 s into the blink cycle, where the eyes are open again, so the expected blink is
  // 0.
  mouth_only.blink = 0;
  mouth_only.eyes = false;
  mouth_only.mouth_centre = silent.mouth_centre;
  EXPECT_TRUE(begins_with_face(scene, *face, mouth_only, moved));
  EXPECT_FALSE(begins_with_face(scene, *face, want, moved)) << "no eyes while a clip plays";
}

TEST(CharacterSparks, StartAtTheirPlaceAndComeBackAfterFiveSeconds) {
  // The same translation as the sphere's model matrix, so distances are measured from the sphere's
  // centre.
  const Mat4 body = Mat4::translation({0, 0, -0.86f});
  const sparks::Spark s0 = sparks::at(0, body, 0, 0.8f);
  EXPECT_NEAR(s0.centre.y, 1.38f * 0.9921875f, 1e-6);
  // A new spark starts at 1.38 from the centre, just outside the sphere's radius of 1.35.
  EXPECT_NEAR(length(s0.centre - Vec3{0, 0, -0.86f}), 1.38f, 1e-5);
  EXPECT_NEAR(s0.size, 1.2f, 1e-6);
  const sparks::Spark s1 = sparks::at(1, body, 0, 0.8f);
  // Spark 1 is already 1/128 into its course at time 0. Its distance has grown by 0.2 / 128, and
  // it has sunk by 0.1 times the square of 1/128.
  const float r1 = 1.38f + 0.2f / 128;
  const float drift = -0.1f / (128.0f * 128.0f);
  EXPECT_NEAR(s1.centre.y, r1 * 0.4140625f + drift, 1e-6);
  // The values must be equal, not merely close: after 5 s each spark is back at the same point of
  // its course, so the loop has no visible jump.
  for (int i = 0; i < sparks::kCount; ++i) {
    const auto a = sparks::at(i, body, 0, 0.8f), b = sparks::at(i, body, 5, 0.8f);
    EXPECT_EQ(a.centre, b.centre) << i;
    EXPECT_EQ(a.size, b.size) << i;
  }
  Flat flat;
  sparks::draw(flat, body, 0, 0.8f);
  // 128 sparks x 35 vertices = 4480, and 128 x 108 indices = 13824.
  EXPECT_EQ(flat.vertices.size(), 4480u);
  EXPECT_EQ(flat.indices.size(), 13824u);
}

TEST(OrbMeshes, CountsOfVerticesAndIndices) {
  struct Case {
    std::uint32_t sectors, stacks;
    std::size_t vertices, indices;
  };
  // A sphere has (sectors + 1) x (stacks + 1) vertices, because the seam and the poles are
  // repeated: 97 x 49 = 4753. The first and last stacks give one triangle a sector and the others
  // two, so there are 6 x sectors x (stacks - 1) indices: 6 x 96 x 47 = 27072. One stack or no
  // sectors leaves no triangles.
  for (const Case c : {Case{96, 48, 4753, 27072}, Case{6, 4, 35, 108}, Case{8, 1, 18, 0},
                       Case{3, 2, 12, 18}, Case{0, 5, 6, 0}}) {
    const OrbMesh m = orb::sphere(c.sectors, c.stacks, 1.35f);
    EXPECT_EQ(m.vertices.size(), c.vertices) << c.sectors << "x" << c.stacks;
    EXPECT_EQ(m.indices.size(), c.indices) << c.sectors << "x" << c.stacks;
    for (const std::uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size());
  }
  const OrbMesh s = orb::sphere(96, 48, 1.35f);
  EXPECT_NEAR(s.vertices.front().position.x, 0, 1e-6);  // first stack at +z
  EXPECT_EQ(s.vertices.front().position.z, 1.35f);
  EXPECT_NEAR(s.vertices.back().position.z, -1.35f, 1e-6);
  // Triangles are counter-clockwise seen from outside.
  for (std::size_t t = 0; t < s.indices.size(); t += 3) {
    const Vec3 a = s.vertices[s.indices[t]].position, b = s.vertices[s.indices[t + 1]].position,
               c = s.vertices[s.indices[t + 2]].position;
    // The cross product of two edges is the triangle's normal, and the sum of the corners points
    // outwards from the centre. A positive dot product means the right winding; 0 would mean a
    // triangle without area. The orb's pipeline culls back faces, so a wrong winding would leave
    // holes.
    const Vec3 u = b - a, v = c - a;
    const Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    ASSERT_GT(dot(n, a + b + c), 0) << "triangle " << t / 3;
  }
  const OrbMesh p = orb::plane(8);
  // A plane of side 8 reaches from -4 to 4. Its lower left corner has uv (0, 1), so v grows
  // downwards while y grows upwards.
  EXPECT_EQ(p.vertices[2].position, (Vec3{-4, -4, 0}));
  EXPECT_EQ(p.vertices[2].uv, (Vec2{0, 1}));
  EXPECT_EQ(p.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
}

// The module text: the vertex stage, a line break, and the fragment stage
// with its import line gone and its uniform in group 1; every entry point,
// binding, vertex location and function of the stages is there, and its
// brackets pair.
TEST(OrbShader, TheModuleTextHoldsBothStagesWithTheUniformInGroupOne) {
  const std::string text = orb::shader();
  EXPECT_TRUE(text.starts_with("struct View {")) << text.substr(0, 40);
  EXPECT_EQ(text.find("#import"), std::string::npos);
  // Neither "#import" nor "#{" is WGSL, so text that still holds one of them would not compile as
  // a plain module.
  EXPECT_EQ(text.find("#{"), std::string::npos);
  const char* parts[] = {
      "@group(0) @binding(0) var<uniform> view: View;",
      "@group(1) @binding(0) var<uniform> orb: OrbUniform;",
      "@group(2) @binding(0) var<uniform> model: Model;",
      "@location(0) position: vec3<f32>",
      "@location(1) normal: vec3<f32>",
      "@location(2) uv: vec2<f32>",
      "@location(0) world_normal: vec3<f32>",
      "@vertex\nfn vertex(in: VertexInput) -> VertexOutput {",
      "}\n\n\nstruct OrbUniform {",
      "@fragment\nfn fragment(in: VertexOutput) -> @location(0) vec4<f32> {",
      "fn lobe(",
      "fn rotate_normal(",
      "fn swell(",
      "fn sea_height(",
  };
  for (const char* part : parts) EXPECT_NE(text.find(part), std::string::npos) << part;
  // One uniform declaration of each, and the vertex output declared once.
  EXPECT_EQ(text.find("struct VertexOutput"), text.rfind("struct VertexOutput"));
  for (const auto& [open, close] :
       {std::pair{'{', '}'}, std::pair{'(', ')'}, std::pair{'[', ']'}}) {
    // Each kind of bracket is counted on its own.
    int depth = 0;
    for (const char c : text) {
      if (c == open) ++depth;
      if (c == close) --depth;
      // Checking the depth at every character also catches a closing bracket before its opening
      // one, as in ")(", where the final count would still be 0.
      ASSERT_GE(depth, 0) << open;
    }
    EXPECT_EQ(depth, 0) << open;
  }
}

TEST(OrbShader, SphereAndPlaneFragments) {
  // In the sphere's uniform the first vector holds the time, the reveal, listening and speech; the
  // second holds the gaze in x and y and the opacity in z.
  const OrbUniform rest{{0, 0.8f, 0, 0}, {0, 0, 1, 0}};
  // Facing the viewer: no fresnel, so no rim; only the faint key remains.
  const Vec4 centre = orb::fragment_sphere({0, 0, 1}, rest);
  const Vec3 key_dir{-0.48f, 0.74f, 0.47f};
  const float key =
      orb::lobe({0, 0, 1}, key_dir, 115) * 0.30f + orb::lobe({0, 0, 1}, key_dir, 16) * 0.020f;
  // The factor 0.8 is the reveal from the uniform above, so the light grows in proportion to it.
  const float expected = key * 0.035f * 0.94f * 0.8f;
  EXPECT_NEAR(centre.x, 0.70f * expected, 1e-9);
  EXPECT_NEAR(centre.z, 1.0f * expected, 1e-9);
  EXPECT_EQ(centre.w, 1);
  // The listening rim shows at the silhouette, not at the centre.
  const OrbUniform listening{{0, 0.8f, 1, 0}, {0, 0, 1, 0}};
  // Exact equality: facing the viewer, the rim adds nothing at all, so listening leaves the centre
  // untouched.
  EXPECT_EQ(orb::fragment_sphere({0, 0, 1}, listening).x, centre.x);
  EXPECT_GT(orb::fragment_sphere({0, -1, 0}, listening).y,
            orb::fragment_sphere({0, -1, 0}, rest).y);
  // Opacity 0.55 or below keeps 60 % of the colour's saturation.
  const OrbUniform faint{{0, 0.8f, 0, 0}, {0, 0, 0.5f, 0}};
  const Vec4 f = orb::fragment_sphere({-0.5f, 0.7f, 0.5f}, faint);
  const Vec4 full = orb::fragment_sphere({-0.5f, 0.7f, 0.5f}, {{0, 0.8f, 0, 0}, {0, 0, 1, 0}});
  // These are the Rec. 709 luminance weights for linear colour. The expected value moves each
  // channel towards that grey, so a channel 0.1 above it ends 0.06 above it.
  const float grey = 0.2126f * full.x + 0.7152f * full.y + 0.0722f * full.z;
  EXPECT_NEAR(f.x, grey + (full.x - grey) * 0.6f, 1e-7);
  // The opacity goes into the alpha alone; the colour just checked is not scaled by it.
  EXPECT_EQ(f.w, 0.5f);
  // Speech brings the travelling reflection.
  const OrbUniform speaking{{1, 0.8f, 0, 1}, {0, 0, 1, 0}};
  // Both uniforms have the same time, because the reflection travels with it, and differ only in
  // the speech value.
  EXPECT_GT(orb::fragment_sphere({0.6f, 0.6f, 0.5f}, speaking).x,
            orb::fragment_sphere({0.6f, 0.6f, 0.5f}, {{1, 0.8f, 0, 0}, {0, 0, 1, 0}}).x);

  // The plane draws nothing at strength 0 and nothing inside or outside its ring.
  for (const float strength : {0.0f, -1.0f}) {
    // The plane's strength is the second value of the state. At 0 or below the whole result is
    // zero, colour and alpha alike.
    EXPECT_EQ(orb::fragment_plane({0.8f, 0.5f}, {{3, strength, 0, 0}, {0, 0, 0, 1}}), Vec4{});
  }
  const OrbUniform sea{{0, 1, 0, 0}, {0, 0, 0, 1}};
  // The plane is 8 wide, so an offset of 1.2 / 8 in u is 1.2 units from the middle. The ring fades
  // in from 1.28 to 1.65 and out from 2.85 to 3.80; 1.2 and 3.9 lie outside it, and 2.0 lies where
  // it is full.
  EXPECT_EQ(orb::fragment_plane({0.5f + 1.2f / 8, 0.5f}, sea).w, 0);  // |p| = 1.2
  EXPECT_EQ(orb::fragment_plane({0.5f + 3.9f / 8, 0.5f}, sea).w, 0);  // |p| = 3.9
  EXPECT_NEAR(orb::fragment_plane({0.5f + 2.0f / 8, 0.5f}, sea).w, 1, 1e-6);
  // At t = 0 the first ring has no height; the second, at radius 2.5, has full envelope.
  EXPECT_EQ(orb::swell(1.25f, 0), 0);
  EXPECT_NEAR(orb::swell(2.5f, 0.5f), 0.12f, 1e-7);
  EXPECT_NEAR(orb::sea_height({0, 0}, 0), orb::swell(0, 0.5f), 1e-9);
  // The normal turns by pitch about x, then by yaw about y.
  const Vec3 turned = orb::rotate_normal({0, 0, 1}, {std::numbers::pi_v<float> / 2, 0});
  // A quarter of yaw turns +z to +x, the same sense in which a clip's gaze turns +x to -z. A
  // quarter of pitch turns +z to -y.
  EXPECT_NEAR(turned.x, 1, 1e-6);
  EXPECT_NEAR(turned.z, 0, 1e-6);
  const Vec3 pitched = orb::rotate_normal({0, 0, 1}, {0, std::numbers::pi_v<float> / 2});
  EXPECT_NEAR(pitched.y, -1, 1e-6);
  // A light behind the surface gives 0. Without that limit a power of a negative cosine could come
  // out negative, positive or NaN.
  EXPECT_EQ(orb::lobe({0, 0, 1}, {0, 0, -1}, 5), 0);
}

TEST(OrbShader, PlaneEqualsTheSeaFormulaAcrossTheRing) {
  // The plane's fragment shares its per-draw work; it must stay the
  // formula of three sea heights, two lobes and the ring's edge.
  const Vec3 key_dir{-0.32f, 0.38f, 1.0f}, fill_dir{0.25f, -0.20f, 1.0f};
  // The times spread the rings over different radii, so the comparison meets both calm and moving
  // parts of the plane.
  for (const float t : {0.0f, 1.7f, 4.2f, 13.9f}) {
    const OrbUniform sea{{t, 0.7f, 0, 0}, {0, 0, 0, 1}};
    for (float u = 0.02f; u < 1; u += 0.0371f) {
      for (float w = 0.03f; w < 1; w += 0.0419f) {
        // Converts uv to plane units the way the fragment does; v is not flipped here, which does
        // not matter for waves that depend on the radius.
        const Vec2 p{(u - 0.5f) * 8, (w - 0.5f) * 8};
        const float r = length({p.x, p.y, 0});
        // The two clamped values feed smoothstep curves. At radius 1.465 the first is 0.5 and the
        // inner edge is 0.5 x 0.5 x (3 - 1) = 0.5. The second curve is subtracted from 1, so the
        // ring fades out again towards 3.80.
        const float s0 = std::clamp((r - 1.28f) / 0.37f, 0.0f, 1.0f);
        const float s1 = std::clamp((r - 2.85f) / 0.95f, 0.0f, 1.0f);
        const float edge = s0 * s0 * (3 - 2 * s0) * (1 - s1 * s1 * (3 - 2 * s1));
        const float h = orb::sea_height(p, t);
        // The slope is a forward difference over 0.012. The step is part of the formula: another
        // one gives a slightly different normal, which the narrow lobes would magnify.
        const float sx = (orb::sea_height({p.x + 0.012f, p.y}, t) - h) / 0.012f;
        const float sy = (orb::sea_height({p.x, p.y + 0.012f}, t) - h) / 0.012f;
        const Vec3 n = normalize({-sx, -sy, 1});
        // Subtracts what a flat surface would reflect, so calm water stays black, and the limit at
        // 0 keeps slopes that turn away from the light from darkening it.
        const float key =
            std::max(orb::lobe(n, key_dir, 95) - orb::lobe({0, 0, 1}, key_dir, 95), 0.0f);
        const float fill =
            std::max(orb::lobe(n, fill_dir, 160) - orb::lobe({0, 0, 1}, fill_dir, 160), 0.0f);
        const float light = 0.012f * key + 0.004f * fill;
        const Vec4 got = orb::fragment_plane({u, w}, sea);
        // The alpha is the ring's edge times the strength 0.7 and is checked at every point, also
        // outside the ring, where it has to be 0.
        ASSERT_NEAR(got.w, edge * 0.7f, 1e-6) << u << "," << w;
        // Outside the ring nothing shows, and the fragment's colour there need not follow the
        // light formula.
        if (edge == 0) continue;
        ASSERT_NEAR(got.x, 0.82f * light, 2e-5) << u << "," << w << " at " << t;
        ASSERT_NEAR(got.z, 0.94f * light, 2e-5) << u << "," << w << " at " << t;
      }
    }
  }
}

TEST(CharacterPose, SampleTable) {
  struct Case {
    const char* name;
    PoseFlags flags;
    std::optional<float> error, arrival;
    double t;
    // Given in the order offset x, offset y, scale, roll, yaw and opacity, so {0, 0, 1, 0, 0, 1}
    // is the pose at rest.
    Pose expected;
  };
  const PoseFlags idle{.visible = true};
  // `hidden` starts from empty flags and so is not visible; the others start from the visible idle
  // state.
  PoseFlags docked = idle, asleep = idle, still_asleep = idle, hidden{}, speaking = idle,
            still_speaking = idle;
  docked.docked = true;
  docked.asleep = true;
  asleep.asleep = true;
  still_asleep.asleep = still_asleep.reduced_motion = true;
  speaking.speaking = true;
  // Copied after `speaking` was set. It adds sleep and reduced motion, to show that speech lifts
  // the sleeper's opacity of 0.55 back to 1.
  still_speaking = speaking;
  still_speaking.asleep = still_speaking.reduced_motion = true;
  PoseFlags listening = idle, thinking = idle;
  listening.listening = true;
  thinking.thinking = true;
  // Many rows use 2.6 s, where idle breathing is at its crest of 1.025. A scale of 1 in them shows
  // that speech, reduced motion or the error shake has stopped the breathing. Docked or hidden
  // gives the rest pose whatever else is set. The roll of -0.02094395 is -1.2 degrees.
  const Case cases[] = {
      {"docked while asleep and shaking", docked, 0.21f, 0.1f, 3, {0, 0, 1, 0, 0, 1}},
      {"hidden", hidden, std::nullopt, std::nullopt, 3, {0, 0, 1, 0, 0, 1}},
      {"breathing at its crest", idle, std::nullopt, std::nullopt, 2.6, {0, 0, 1.025f, 0, 0, 1}},
      {"asleep at its crest", asleep, std::nullopt, std::nullopt, 4, {0, 0, 1.025f, 0, 0, 0.55f}},
      {"listening at its crest",
       listening,
       std::nullopt,
       std::nullopt,
       0.8,
       {0, -2, 1.03f, 0, 0, 1}},
      {"thinking at its trough",
       thinking,
       std::nullopt,
       std::nullopt,
       0,
       {-2, 0, 1, -0.02094395f, 0, 1}},
      {"speaking", speaking, std::nullopt, std::nullopt, 2.6, {0, 0, 1, 0, 0, 1}},
      {"reduced motion asleep", still_asleep, 0.21f, std::nullopt, 2.6, {0, 0, 1, 0, 0, 0.55f}},
      {"reduced motion asleep but speaking",
       still_speaking,
       std::nullopt,
       std::nullopt,
       2.6,
       {0, 0, 1, 0, 0, 1}},
      {"error shake at 0.21 s", idle, 0.21f, std::nullopt, 2.6, {-1.25f, 0, 1, 0, 0, 1}},
      {"error shake over", idle, 0.42f, std::nullopt, 0, {0, 0, 1, 0, 0, 1}},
      {"arrival turn at its middle", idle, std::nullopt, 0.11f, 0, {0, 0, 1, 0, 0.08f, 1}},
      {"arrival before it happened", idle, std::nullopt, -0.1f, 0, {0, 0, 1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    // The error and the arrival are given as seconds since they happened, apart from the clock `t`
    // that drives the cycles. A negative value is an event still to come and moves nothing.
    const Pose p = Pose::sample(c.flags, c.error, c.arrival, c.t);
    EXPECT_NEAR(p.offset_x, c.expected.offset_x, 1e-5) << c.name;
    EXPECT_NEAR(p.offset_y, c.expected.offset_y, 1e-5) << c.name;
    EXPECT_NEAR(p.scale, c.expected.scale, 1e-6) << c.name;
    EXPECT_NEAR(p.roll, c.expected.roll, 1e-7) << c.name;
    EXPECT_NEAR(p.yaw, c.expected.yaw, 1e-7) << c.name;
    EXPECT_NEAR(p.opacity, c.expected.opacity, 1e-7) << c.name;
  }
}

TEST(CharacterPresence, BlinkAndGazeTargets) {
  KovaCharacterInput in = record();
  in.engaged = 1;
  const FrameInput engaged = FrameInput::from(in);
  // Blinks repeat every 5.2 s and are fully closed at 0.11 s: 5.31 - 5.2 = 0.11.
  EXPECT_NEAR(Presence::blink(engaged, 5.31), 1, 1e-6);
  EXPECT_EQ(Presence::blink(engaged, 5.5), 0);
  EXPECT_EQ(Presence::blink(engaged, std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_NEAR(Presence::blink(engaged, -5.09), 1, 1e-6);  // -5.09 mod 5.2 = 0.11
  // The same closing moments give 0 when the input is not engaged, and docking stops the blink
  // even when it is.
  for (double t : {0.05, 0.11, 5.31}) EXPECT_EQ(Presence::blink(FrameInput::from(record()), t), 0);
  in.docked = 1;
  EXPECT_EQ(Presence::blink(FrameInput::from(in), 5.31), 0);

  const Vec2 editing = gaze_target(Vec2{1, 1}, true, false);
  // These are 1 and 0.75 degrees in radians, the most the gaze turns while editing.
  EXPECT_NEAR(editing.x, 0.01745329f, 1e-8);
  EXPECT_NEAR(editing.y, 0.01308997f, 1e-8);
  const Vec2 clamped = gaze_target(Vec2{-3, 2}, false, false);
  // Without editing the limits are 4 and 3 degrees. A pointer at (-3, 2) is held to them and does
  // not turn the gaze further.
  EXPECT_NEAR(clamped.x, -0.06981317f, 1e-8);
  EXPECT_NEAR(clamped.y, 0.05235988f, 1e-8);
  EXPECT_EQ(gaze_target(Vec2{1, 1}, false, true), Vec2{});
  EXPECT_EQ(gaze_target(std::nullopt, false, false), Vec2{});
}

TEST(CharacterPresence, LevelVisemesAndStalledFrames) {
  Presence p;
  KovaCharacterInput in = record();
  in.viseme = 3;
  p.step(FrameInput::from(in), std::nullopt, 1, 1.0f / 60);
  // Speech eases the level towards 1 with rate 5: the first frame of 1/60 s gives 1 -
  // exp(-0.0833), about 0.080.
  EXPECT_NEAR(p.level, 1 - std::exp(-5.0f / 60), 1e-6);
  EXPECT_GT(p.visemes[3], 0);
  EXPECT_NEAR(p.spark_time, 1.0f / 60, 1e-7);
  for (int i = 0; i < 5; ++i) p.step(FrameInput::from(in), std::nullopt, 1, 1.0f / 60);
  // Kept after six frames, so that the next step can show the two mouth shapes crossing over: the
  // old weight falls while the new one rises.
  const float three = p.visemes[3];
  in.viseme = 7;
  p.step(FrameInput::from(in), std::nullopt, 1, 1.0f / 60);
  EXPECT_LT(p.visemes[3], three);
  EXPECT_GT(p.visemes[7], 0);
  in.viseme = -1;
  p.step(FrameInput::from(in), std::nullopt, 1, 1.0f / 60);
  // Silence clears all 13 weights in one step instead of easing them, while the level below fades
  // slowly.
  EXPECT_EQ(p.visemes, (std::array<float, 13>{}));
  // Silence: the level falls with rate 1.8 and snaps to 0 below 0.003.
  int frames = 0;
  // The bound keeps a level that does not reach 0 from looping for ever. From about 0.43 the fall
  // takes roughly 165 frames.
  while (p.level > 0 && frames < 10000) {
    const float before = p.level;
    p.step(FrameInput::from(in), std::nullopt, 1, 1.0f / 60);
    // The last step snaps from just above the threshold to 0, so it does not follow the
    // exponential and is left out of the comparison.
    if (p.level > 0) {
      EXPECT_NEAR(p.level, before * std::exp(-1.8f / 60), 1e-6);
    }
    ++frames;
  }
  EXPECT_EQ(p.level, 0);
  EXPECT_GT(frames, 0);

  // A stalled frame of 0.2 s moves the easings as 0.05 s would.
  Presence a, b;
  // Hearing makes the level and the spark size move, so the comparison of the two steps is not one
  // between values at rest.
  const FrameInput hearing = [] {
    KovaCharacterInput r = record();
    r.hearing = 1;
    return FrameInput::from(r);
  }();
  a.step(hearing, std::nullopt, 1, 0.2f);
  b.step(hearing, std::nullopt, 1, 0.05f);
  // Exact equality holds because the elapsed time is cut to 0.05 s before it is used, so both
  // steps compute with the same number.
  EXPECT_EQ(a.level, b.level);
  EXPECT_EQ(a.spark_size, b.spark_size);
  EXPECT_EQ(a.pose, b.pose);

  // Hidden: the level drops to 0 and the rest stands still.
  const Presence before = a;
  a.step(FrameInput::from(record(0)), std::nullopt, 2, 0.05f);
  EXPECT_EQ(a.level, 0);
  EXPECT_EQ(a.pose, before.pose);
  EXPECT_EQ(a.spark_size, before.spark_size);
}

TEST(CharacterInput, RecordToFrameInput) {
  struct Case {
    std::int8_t viseme;
    float px, py;
    bool speaking, pointer;
  };
  // Visemes 0 to 12 are speech; 13 and negative values are silence. A pointer needs both
  // coordinates finite, so one NaN or infinity removes it, while -1 and 1 are ordinary positions.
  for (const Case c : {Case{0, 0.5f, 0.5f, true, true}, Case{12, kNaN, 0, true, false},
                       Case{13, 0.5f, kNaN, false, false}, Case{-1, 1, -1, false, true},
                       Case{-128, INFINITY, 0, false, false}}) {
    KovaCharacterInput in = record();
    in.viseme = c.viseme;
    in.pointer_x = c.px;
    in.pointer_y = c.py;
    const FrameInput f = FrameInput::from(in);
    EXPECT_EQ(f.speaking(), c.speaking) << int{c.viseme};
    EXPECT_EQ(f.pointer.has_value(), c.pointer) << c.px << "," << c.py;
  }
  // The flags are bytes, and any value other than 0 counts as set, not just 1.
  KovaCharacterInput flags = record(7);
  flags.editing = 200;
  EXPECT_TRUE(FrameInput::from(flags).visible);
  EXPECT_TRUE(FrameInput::from(flags).editing);
}

TEST(CharacterPlacement, GlidesJumpsAndIgnoresNonFinite) {
  Placement p;
  p.place(false, 10, 20, 30, 0, false, false);
  EXPECT_EQ(p.eased(0), (Place{10, 20, 30})) << "before any frame a place jumps";
  p.place(false, 110, 20, 30, 1, false, true);
  // The glide started at 1 and lasts 0.42 s, so it is still under way at 1.2.
  EXPECT_TRUE(p.moving(1.2));
  // 0.21 s into a 0.42 s glide: u = 0.5, e = 0.875.
  const Place half = p.eased(1.21);
  // The easing is 1 - (1 - u) cubed: at u = 0.5 that is 0.875, which puts x at 97.5.
  EXPECT_NEAR(half.x, 10 + 100 * 0.875f, 1e-4);
  p.place(false, 0, 20, 30, 1.21, false, true);
  EXPECT_NEAR(p.eased(1.21).x, 97.5f, 1e-4) << "a new glide starts where the old one stood";
  EXPECT_FALSE(p.moving(1.21 + 0.43));
  // Reduced motion makes the place jump, and a size below 1 is raised to 1.
  p.place(false, 50, 50, 0.5f, 2, true, true);
  EXPECT_EQ(p.eased(2), (Place{50, 50, 1}));
  p.place(false, 60, 60, 60, 3, /*reduced_motion=*/true, true);
  EXPECT_EQ(p.eased(3), (Place{60, 60, 60}));
  EXPECT_FALSE(p.moving(3)) << "a jump is no move";
  // One value that is not finite rejects the whole place, its finite values too, so the last good
  // one stays.
  p.place(false, 1, 1, kNaN, 4, false, true);
  p.place(false, kNaN, 1, 1, 4, false, true);
  EXPECT_EQ(p.eased(5), (Place{60, 60, 60}));
}

TEST(CharacterInterface, PixelSidesScalesAndClearColours) {
  // A side is its points times the scale, rounded, and at least 1 pixel: 0.2 x 2 = 0.4 would round
  // to 0, and 100.5 rounds up to 101. Zero, negative and NaN sides become 1 as well.
  EXPECT_EQ(pixel_side(0.2f, 2), 1u);
  EXPECT_EQ(pixel_side(100.5f, 1), 101u);
  EXPECT_EQ(pixel_side(0, 2), 1u);
  EXPECT_EQ(pixel_side(kNaN, 1), 1u);
  EXPECT_EQ(pixel_side(-5, 1), 1u);
  // A scale that cannot be used counts as 1, so that a surface still gets its size in points.
  EXPECT_EQ(usable_scale(0), 1);
  EXPECT_EQ(usable_scale(kNaN), 1);
  EXPECT_EQ(usable_scale(2.5f), 2.5f);
  // The colour is packed as red, green, blue, alpha with alpha in the lowest byte, and the result
  // is linear: 10 / 255 / 12.92 = 0.0030353.
  const auto dark = clear_colour(0x0A0A0AFF);
  EXPECT_NEAR(dark[0], 0.0030353, 1e-6);
  EXPECT_EQ(dark[3], 1);
  EXPECT_EQ(clear_colour(0), (std::array<double, 4>{}));
  // Alpha 0x80 is 128 / 255, and the linear white is multiplied by it.
  const auto half = clear_colour(0xFFFFFF80);
  EXPECT_NEAR(half[0], 128.0 / 255, 1e-12) << "premultiplied";
}

TEST(CharacterInterface, NullHandleAndNullArgumentsAreHarmless) {
  KovaCharacterInput in = record();
  Capture capture;
  // Functions with an answer return false for a null handle, and the others do nothing.
  EXPECT_FALSE(kova_character_attach_target(nullptr, &capture.target, 10, 10, 1));
  EXPECT_FALSE(kova_character_frame(nullptr, 1));
  kova_character_detach(nullptr);
  kova_character_resize(nullptr, 1, 1, 1);
  kova_character_place(nullptr, true, 1, 1, 1);
  kova_character_play(nullptr, "yeah", true);
  kova_character_input(nullptr, &in);
  kova_character_click(nullptr);
  kova_character_background(nullptr, 0);
  kova_character_arrival(nullptr);
  kova_character_error(nullptr);

  KovaCharacter* c = kova_character_new("\xff\xfe");
  EXPECT_FALSE(c->player.clips().has_value()) << "a folder that is not UTF-8 is none";
  EXPECT_FALSE(kova_character_attach_target(c, nullptr, 10, 10, 1));
  kova_character_input(c, nullptr);
  // The lone lead byte is an unfinished UTF-8 sequence, so the id is refused and no request is
  // set.
  kova_character_play(c, "\xc3", true);
  EXPECT_FALSE(c->player.requested_clip().has_value());
  kova_character_play(c, "yeah", true);
  ASSERT_TRUE(c->player.requested_clip().has_value());
  EXPECT_EQ(c->player.requested_clip()->id, "yeah");
  // A null id is not ignored: it withdraws the clip requested just before.
  kova_character_play(c, nullptr, true);
  EXPECT_FALSE(c->player.requested_clip().has_value());
  // The test reads the player inside the handle and also owns the handle, so it deletes it itself.
  delete c;
}

TEST(CharacterInterface, FramesTimesAndEvents) {
  Player player(std::nullopt);
  // Events carry the time of the last frame. Before the first one there is none, so they are
  // stamped 0.
  player.click();
  player.error();
  EXPECT_EQ(player.clicked(), 0.0) << "before the first frame events carry 0";
  EXPECT_EQ(player.presence().error, 0.0);
  player.input(record());
  // A time that is not finite is refused before it is stored; otherwise the next frame would
  // compute its elapsed time from it.
  EXPECT_FALSE(player.frame(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(player.frame(kInf));
  EXPECT_FALSE(player.previous_time().has_value());
  // Far past 0 on the media clock the early error has no effect.
  EXPECT_FALSE(player.frame(5000)) << "no surface: no frames wanted";
  // The error is stamped 0 and the shake lasts 0.42 s, so at 5000 it is long over and the offset
  // is 0.
  EXPECT_EQ(player.presence().pose.offset_x, 0);
  EXPECT_EQ(player.previous_time(), 5000.0);
  EXPECT_FALSE(player.frame(-kInf));
  EXPECT_EQ(player.previous_time(), 5000.0);
  // Frames without a surface still advance the presence.
  KovaCharacterInput hearing = record();
  hearing.hearing = 1;
  player.input(hearing);
  // Still false, as there is no surface, but the presence steps on. A surface attached later finds
  // the character in its current state.
  EXPECT_FALSE(player.frame(5000.1));
  EXPECT_GT(player.presence().level, 0);
  player.error();
  EXPECT_EQ(player.presence().error, 5000.1);
}

TEST(CharacterInterface, AttachSizesBackgroundsAndTheCap) {
  Capture capture;
  Player player(std::nullopt);
  player.input(record());
  struct Case {
    float w, h, scale;
    std::uint32_t pw, ph;
  };
  // Covers the rounding of sides and the fallback scale through the whole attach path. Each attach
  // replaces the surface of the one before, without a detach between them.
  for (const Case c : {Case{0.2f, 10, 2, 1, 20}, Case{100.5f, 3, 1, 101, 3},
                       Case{10, 10, 0, 10, 10}, Case{10, 10, kNaN, 10, 10}, Case{0, 0, 1, 1, 1}}) {
    ASSERT_TRUE(player.attach(&capture.target, c.w, c.h, c.scale));
    EXPECT_EQ(player.gpu().configuration()->width, c.pw) << c.w << "@" << c.scale;
    EXPECT_EQ(player.gpu().configuration()->height, c.ph) << c.h << "@" << c.scale;
  }
  // Background 0 is transparent: premultiplied. Opaque black to opaque
  // white keeps the surface; white with alpha 0 reconfigures it.
  ASSERT_TRUE(player.attach(&capture.target, 8, 8, 1));
  EXPECT_EQ(player.gpu().configuration()->alpha_mode, AlphaMode::Premultiplied);
  player.background(0x000000FF);
  EXPECT_EQ(player.gpu().configuration()->alpha_mode, AlphaMode::Opaque);
  player.background(0xFFFFFFFF);
  EXPECT_EQ(player.gpu().configuration()->alpha_mode, AlphaMode::Opaque);
  player.background(0xFFFFFF00);
  EXPECT_EQ(player.gpu().configuration()->alpha_mode, AlphaMode::Premultiplied);

  // A side beyond 16384 pixels: attach fails and drops the old surface.
  EXPECT_FALSE(player.attach(&capture.target, 8193, 10, 2));
  // The surface would be 8193 x 2 = 16386 pixels wide. Only the surface goes; the device stays, so
  // the next attach can use it at once.
  EXPECT_FALSE(player.gpu().attached());
  EXPECT_TRUE(player.gpu().has_device());
  ASSERT_TRUE(player.attach(&capture.target, 8, 8, 1));
  player.place(true, 4, 4, 8);
  // True asks for further frames: the character is visible and has a surface to draw on.
  EXPECT_TRUE(player.frame(1));
  EXPECT_EQ(capture.frames, 1u);
  // A resize beyond it keeps the surface and skips frames until it fits.
  player.resize(20000, 8, 1);
  EXPECT_TRUE(player.gpu().attached());
  player.frame(1.1);
  // The count has not moved: a frame at a size that is too large is skipped and not presented,
  // until a resize brings it back within the limit.
  EXPECT_EQ(capture.frames, 1u);
  player.resize(16, 8, 1);
  player.frame(1.2);
  EXPECT_EQ(capture.frames, 2u);
  EXPECT_EQ(capture.width, 16u);
  player.detach();
  EXPECT_FALSE(player.frame(1.3));
  EXPECT_EQ(capture.frames, 2u);
}

TEST(CharacterGpu, FormatAndAlphaModeChoices) {
  using enum AlphaMode;
  struct Case {
    std::vector<AlphaMode> offered;
    bool transparent;
    AlphaMode chosen;
  };
  // An opaque background asks for Opaque; a transparent one prefers Premultiplied and then
  // Postmultiplied. When the wanted modes are not offered, the choice falls back to Auto.
  for (const Case& c : {Case{{Opaque, Premultiplied}, false, Opaque},
                        Case{{Opaque, Premultiplied, Postmultiplied}, true, Premultiplied},
                        Case{{Opaque, Postmultiplied}, true, Postmultiplied},
                        Case{{Opaque}, true, Auto}, Case{{Premultiplied}, false, Auto}}) {
    EXPECT_EQ(choose_alpha_mode({{}, c.offered}, c.transparent), c.chosen);
  }
  // The sRGB format wins although it is listed second. A linear one is taken only when there is no
  // sRGB format, and an empty list gives no choice.
  EXPECT_EQ(choose_format({{TextureFormat::Rgba8Unorm, TextureFormat::Rgba8UnormSrgb}, {}}),
            TextureFormat::Rgba8UnormSrgb);
  EXPECT_EQ(choose_format({{TextureFormat::Rgba8Unorm}, {}}), TextureFormat::Rgba8Unorm);
  EXPECT_EQ(choose_format({}), std::nullopt);

  // A target offering no format cannot be attached; a later target that
  // lacks the device's format is refused, and the device stays.
  Gpu gpu(std::make_unique<CpuLayer>());
  const std::uint32_t linear[] = {KOVA_CHARACTER_FORMAT_RGBA8};
  // No format is offered, so the attach fails before a device is made.
  KovaCharacterTarget none{
      nullptr, &Capture::present, nullptr, 0, KOVA_CHARACTER_ALPHA_PREMULTIPLIED, nullptr};
  EXPECT_FALSE(gpu.attach(&none, 4, 4, true));
  EXPECT_FALSE(gpu.has_device());
  Capture capture;
  ASSERT_TRUE(gpu.attach(&capture.target, 4, 4, true));
  // The device was set up with the sRGB format of the target before, and this target offers a
  // linear one alone, so the two cannot work together.
  KovaCharacterTarget other{
      nullptr, &Capture::present, linear, 1, KOVA_CHARACTER_ALPHA_PREMULTIPLIED, nullptr};
  EXPECT_FALSE(gpu.attach(&other, 4, 4, true));
  EXPECT_FALSE(gpu.attached());
  EXPECT_TRUE(gpu.has_device());
  KovaCharacterTarget silent{nullptr, nullptr, linear, 1, 0, nullptr};
  EXPECT_FALSE(gpu.attach(&silent, 4, 4, true)) << "a target without present takes no surface";
}

TEST(CharacterGpu, FlatBuffersGrowInPowersOfTwoAndNeverShrink) {
  Capture capture;
  Gpu gpu(std::make_unique<CpuLayer>());
  ASSERT_TRUE(gpu.attach(&capture.target, 4, 4, true));
  // Draws one frame with lists of the given lengths and reports the sizes of both buffers in
  // bytes.
  const auto frame = [&](std::size_t vertices, std::size_t indices) {
    Scene scene;
    scene.flat.vertices.resize(vertices);
    // The indices are all 0, so they are valid for any vertex list that is not empty, and the
    // triangles have no area.
    scene.flat.indices.assign(indices, 0);
    gpu.draw(scene, {});
    const Pipelines& p = *gpu.pipelines();
    return std::pair{gpu.layer().buffer_size(p.flat_vertices()),
                     gpu.layer().buffer_size(p.flat_indices())};
  };
  // A flat vertex takes 28 bytes: 146 of them are 4088 and fit into 4096, while 147 are 4116 and
  // need 8192. An index takes 4 bytes, so 1025 of them are 4100 and also need 8192.
  EXPECT_EQ(frame(146, 3), (std::pair<std::uint64_t, std::uint64_t>{4096, 4096}));
  EXPECT_EQ(frame(147, 3), (std::pair<std::uint64_t, std::uint64_t>{8192, 4096}));
  EXPECT_EQ(frame(10, 3), (std::pair<std::uint64_t, std::uint64_t>{8192, 4096}));
  EXPECT_EQ(frame(10, 1025), (std::pair<std::uint64_t, std::uint64_t>{8192, 8192}));
  // Counted once both buffers have reached 8192. The later frames fit, the largest with 292 x 28 =
  // 8176 bytes, so the count has to stay the same.
  const std::size_t buffers = static_cast<const CpuLayer&>(gpu.layer()).live_buffers();
  EXPECT_EQ(frame(10, 0), (std::pair<std::uint64_t, std::uint64_t>{8192, 8192}));
  EXPECT_EQ(frame(292, 30), (std::pair<std::uint64_t, std::uint64_t>{8192, 8192}));
  EXPECT_EQ(static_cast<const CpuLayer&>(gpu.layer()).live_buffers(), buffers)
      << "steady frames make no buffer";
  EXPECT_EQ(flat_buffer_size(4097), 8192u);
}

// The processor's layer with a surface that fails to give its texture once.
class FlakyLayer final : public CpuLayer {
 public:
  // The error the next acquire returns instead of a texture. It is used up by that one call, so
  // the following acquire works again.
  std::optional<AcquireError> next_failure;
  int configures = 0;
  void configure(SurfaceId surface, const SurfaceConfiguration& configuration) override {
    // Counts the call and still passes it on, so the surface is really configured.
    ++configures;
    CpuLayer::configure(surface, configuration);
  }
  std::expected<TextureId, AcquireError> acquire(SurfaceId surface) override {
    if (next_failure) {
      // Copied before the reset, which would otherwise destroy the value to be returned.
      const AcquireError e = *next_failure;
      next_failure.reset();
      return std::unexpected(e);
    }
    return CpuLayer::acquire(surface);
  }
};

TEST(CharacterGpu, AFailedAcquireCostsOneFrame) {
  using enum AcquireError;
  struct Case {
    AcquireError error;
    bool reconfigures;
  };
  for (const Case c : {Case{Outdated, true}, Case{Lost, true}, Case{Timeout, false},
                       Case{OutOfMemory, false}, Case{Other, false}}) {
    auto owned = std::make_unique<FlakyLayer>();
    // Taken before the layer moves into the Gpu. Moving the pointer leaves the object where it is,
    // so the reference stays valid while the Gpu lives.
    FlakyLayer& layer = *owned;
    Gpu gpu(std::move(owned));
    Capture capture;
    ASSERT_TRUE(gpu.attach(&capture.target, 4, 4, true));
    // Attaching configures the surface too, so the count is compared with its value after that.
    const int configured = layer.configures;
    layer.next_failure = c.error;
    // The failed frame is dropped and not retried. An outdated or lost surface is configured once
    // more on the way, so the next draw succeeds; for the other errors the surface is left as it
    // is.
    gpu.draw(Scene{}, {});
    EXPECT_EQ(capture.frames, 0u) << static_cast<int>(c.error);
    EXPECT_EQ(layer.configures - configured, c.reconfigures ? 1 : 0) << static_cast<int>(c.error);
    gpu.draw(Scene{}, {});
    EXPECT_EQ(capture.frames, 1u) << static_cast<int>(c.error);
  }
}

TEST(CharacterInterface, OnlyAChangeOfOpacityReconfiguresTheSurface) {
  auto owned = std::make_unique<FlakyLayer>();
  FlakyLayer& layer = *owned;
  Player player(std::nullopt, std::move(owned));
  Capture capture;
  // Set before the attach, so the surface starts out opaque and the first step compares against
  // that.
  player.background(0x000000FF);
  ASSERT_TRUE(player.attach(&capture.target, 8, 8, 1));
  struct Step {
    std::uint32_t background;
    int configures;
  };
  // Changes between opaque colours cost nothing. 0xFFFFFF00 makes the background transparent and
  // reconfigures once; a partial alpha such as 0x80 is still transparent and changes nothing;
  // opaque black switches back.
  for (const Step s : {Step{0xFFFFFFFF, 0}, Step{0x0A0A0BFF, 0}, Step{0xFFFFFF00, 1},
                       Step{0x00000000, 0}, Step{0x20406080, 0}, Step{0x000000FF, 1}}) {
    const int before = layer.configures;
    player.background(s.background);
    EXPECT_EQ(layer.configures - before, s.configures) << std::hex << s.background;
  }
  player.detach();
  const int before = layer.configures;
  player.background(0);
  EXPECT_EQ(layer.configures, before) << "no surface: nothing to configure";
}

// One pass of whole-screen triangles through the processor's layer, with
// the camera the identity: positions are clip coordinates, z the depth.
struct Pass {
  CpuLayer layer;
  Capture capture;
  // A linear format, so a stored byte is simply the value times 255, with no sRGB curve in the
  // expected pixels.
  std::uint32_t linear[1] = {KOVA_CHARACTER_FORMAT_RGBA8};
  SurfaceId surface = 0;
  TextureId colour = 0, depth = 0;
  BindGroupId view = 0, uniform = 0, model = 0;
  PipelineId flat = 0, orb = 0;
  BufferId uniform_buffer = 0;

  Pass() {
    // Replaces the capture's sRGB list before the layer is given the target.
    capture.target.formats = linear;
    surface = layer.create_surface(&capture.target);
    layer.configure(surface, {.format = TextureFormat::Rgba8Unorm,
                              .width = 4,
                              .height = 4,
                              .alpha_mode = AlphaMode::Premultiplied});
    colour = layer.create_texture({"colour", 4, 4, 4, TextureFormat::Rgba8Unorm});
    depth = layer.create_texture({"depth", 4, 4, 4, TextureFormat::Depth32Float});
    const Mat4 identity;
    view = layer.create_bind_group(
        layer.create_buffer_with(std::as_bytes(std::span(identity.m)), kUniform));
    model = layer.create_bind_group(
        layer.create_buffer_with(std::as_bytes(std::span(identity.m)), kUniform));
    // 32 bytes hold the two four-component vectors of an OrbUniform.
    uniform_buffer = layer.create_buffer(32, kUniform);
    uniform = layer.create_bind_group(uniform_buffer);
    // The strides follow the vertex types: 12 + 16 bytes for position and colour, and 12 + 12 + 8
    // for position, normal and uv in the orb's pipeline below.
    flat = layer.create_pipeline({.program = Program::Flat, .vertex_stride = 28});
    orb = layer.create_pipeline({.program = Program::Orb,
                                 .vertex_stride = 32,
                                 .cull_back = true,
                                 .depth_write = false,
                                 .blend = true});
    layer.begin_pass({.colour = colour,
                      .resolve = *layer.acquire(surface),
                      .clear = {0, 0, 0, 0},
                      .depth = depth});
    layer.set_bind_group(0, view);
  }
  // A triangle over the whole screen, counter-clockwise unless `clockwise`.
  template <typename Vertex>
  void draw(PipelineId pipeline, std::array<Vertex, 3> v, bool clockwise) {
    // Swapping two corners reverses the winding and leaves the covered area as it is.
    if (clockwise) std::swap(v[1], v[2]);
    const std::array<std::uint32_t, 3> tri{0, 1, 2};
    layer.set_pipeline(pipeline);
    layer.set_vertex_buffer(layer.create_buffer_with(std::as_bytes(std::span(v)), kVertex));
    layer.set_index_buffer(layer.create_buffer_with(std::as_bytes(std::span(tri)), kIndex));
    layer.draw_indexed(3);
  }
  void flat_triangle(float z, Vec4 c, bool clockwise = false) {
    // The corners at 3 lie outside the screen, so a single triangle covers the whole square from
    // -1 to 1 with one depth.
    draw<FlatVertex>(flat, {FlatVertex{{-1, -1, z}, c}, {{3, -1, z}, c}, {{-1, 3, z}, c}},
                     clockwise);
  }
  // A dark sphere fragment of opacity `alpha` (reveal 0: no light at all).
  void orb_triangle(float z, float alpha, bool clockwise = false) {
    // With a reveal of 0 the colour is black, so what the blend leaves of the background depends
    // on the opacity alone.
    const OrbUniform u{{0, 0, 0, 0}, {0, 0, alpha, 0}};
    // The uniform buffer is shared by the orb draws of a pass; the tests below draw at most one
    // orb in each.
    layer.write_buffer(uniform_buffer, 0, std::as_bytes(std::span(&u, 1)));
    layer.set_bind_group(1, uniform);
    layer.set_bind_group(2, model);
    const Vec3 n{0, 0, 1};
    draw<OrbVertex>(orb, {OrbVertex{{-1, -1, z}, n, {}}, {{3, -1, z}, n, {}}, {{-1, 3, z}, n, {}}},
                    clockwise);
  }
  std::array<std::uint8_t, 4> finish() {
    layer.end_pass();
    // The texture named here has to be the one the pass resolved into, or the captured pixels
    // would not show the drawing. The pass must have ended before it is presented.
    layer.present(surface, *layer.acquire(surface));
    return {capture.pixels[0], capture.pixels[1], capture.pixels[2], capture.pixels[3]};
  }
};

TEST(CharacterRaster, DepthCullingAndBlendOfBothPipelines) {
  using Pixel = std::array<std::uint8_t, 4>;
  {
    Pass p;  // flat: the nearer wins, both windings drawn, depth written
    // A smaller z is nearer. Green at 0.7 fails against red at 0.5, and blue at 0.3 wins although
    // its winding is clockwise.
    p.flat_triangle(0.5f, {1, 0, 0, 1});
    p.flat_triangle(0.7f, {0, 1, 0, 1});
    p.flat_triangle(0.3f, {0, 0, 1, 1}, /*clockwise=*/true);
    EXPECT_EQ(p.finish(), (Pixel{0, 0, 255, 255}));
  }
  {
    Pass p;  // orb: tested against the flat depth, blended over it
    p.flat_triangle(0.3f, {0, 0, 1, 1});
    p.orb_triangle(0.4f, 0.5f);  // behind: hidden
    Pass q;
    q.flat_triangle(0.3f, {0, 0, 1, 1});
    q.orb_triangle(0.2f, 0.5f);  // in front: colour x (1 - 0.5), alpha 0.5 + 1 x 0.5
    EXPECT_EQ(p.finish(), (Pixel{0, 0, 255, 255}));
    // Blue is 255 x 0.5 = 127.5, stored as 128.
    EXPECT_EQ(q.finish(), (Pixel{0, 0, 128, 255}));
  }
  {
    Pass p;  // orb: back faces culled, no depth written
    p.orb_triangle(0.2f, 1, /*clockwise=*/true);
    EXPECT_EQ(p.finish(), (Pixel{0, 0, 0, 0}));
    Pass q;
    q.orb_triangle(0.2f, 0.5f);
    // Red lies behind the orb at 0.2 and is drawn after it. It replaces the pixel, which it could
    // not do had the orb written its depth.
    q.flat_triangle(0.6f, {1, 0, 0, 1});  // the orb wrote no depth
    EXPECT_EQ(q.finish(), (Pixel{255, 0, 0, 255}));
    Pass r;  // outside the depth range nothing is drawn
    // Depths run from 0 to 1; 1.5 is too far and -0.5 too near, so the clear colour remains.
    r.flat_triangle(1.5f, {1, 0, 0, 1});
    r.flat_triangle(-0.5f, {1, 0, 0, 1});
    EXPECT_EQ(r.finish(), (Pixel{0, 0, 0, 0}));
  }
}

TEST(CharacterRaster, SrgbCodesAreTheNearestOnes) {
  // The reference evaluates the sRGB curve in double precision and rounds to the nearest code.
  const auto exact = [](double linear) {
    const double c =
        linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return std::lround(c * 255);
  };
  for (int i = 0; i <= 200000; ++i) {
    // Steps of 0.000005 put about 60 samples into even the narrowest codes near black, so a
    // threshold that is off by more than one step shows up.
    const float x = static_cast<float>(i) / 200000;
    ASSERT_EQ(srgb_encode(x), exact(x)) << x;
  }
  // Values outside 0 to 1 are held to the end codes, and NaN becomes 0 instead of an undefined
  // conversion.
  EXPECT_EQ(srgb_encode(-1), 0);
  EXPECT_EQ(srgb_encode(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(srgb_encode(7), 255);
  // A background byte has to survive the way to linear and back, so the clear colour on screen is
  // the one that was asked for.
  EXPECT_EQ(srgb_encode(static_cast<float>(clear_colour(0x0A0A0BFF)[0])), 0x0A);
}

TEST(CharacterFlat, MeshAndMorphForms) {
  Flat flat;
  // Ten vertices stand in for an earlier drawing, so the new mesh's indices have to start at 10.
  flat.vertices.resize(10);
  const std::vector<OrbVertex> mesh{{{1, 0, 0}, {}, {}}, {{0, 1, 0}, {}, {}}, {{0, 0, 1}, {}, {}}};
  const std::vector<std::uint32_t> tri{0, 1, 2};
  flat.add(mesh, tri, {1, 2, 3}, 2, {1, 0, 0, 1});
  EXPECT_EQ(flat.indices, (std::vector<std::uint32_t>{10, 11, 12}));
  // Each position is scaled by the size and then moved to the centre: (1, 0, 0) x 2 + (1, 2, 3) =
  // (3, 2, 3).
  EXPECT_EQ(flat.vertices[10].position, (Vec3{3, 2, 3}));

  const std::vector<Vec3> positions{{0, 0, 0}, {1, 0, 0}};
  // The targets are offsets that are added to the base positions, each times its weight; the
  // matrix is applied to the sum.
  const std::vector<std::vector<Vec3>> targets{{{1, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {0, 1, 0}}};
  const Mat4 move = Mat4::translation({0, 0, 5});
  struct Case {
    std::vector<float> weights;
    std::size_t targets;
    Vec3 first;
  };
  // Weights and targets are paired up to the shorter list. The extra weight 9 has no target and is
  // ignored, and a target without a weight counts as 0. So {0.5, 0.25, 9} moves the origin to
  // (0.5, 0.25, 0), and the matrix adds 5 to z.
  for (const Case& c :
       {Case{{}, 2, {0, 0, 5}}, Case{{1, 1}, 0, {0, 0, 5}},
        Case{{0.5f, 0.25f, 9}, 2, {0.5f, 0.25f, 5}}, Case{{0.5f}, 2, {0.5f, 0, 5}}}) {
    Flat f;
    f.add(positions, std::span(targets).first(c.targets), c.weights, move, {0, 0, 0, 1}, tri);
    EXPECT_EQ(f.vertices[0].position, c.first)
        << c.weights.size() << " weights, " << c.targets << " targets";
  }
}

}  // namespace numbers_test
}  // namespace kova::character
