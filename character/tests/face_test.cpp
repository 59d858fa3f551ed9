// The glTF binary reader's accepted subset, and the built-in face: its
// parts, which visemes show the teeth and the tongue, and where each part
// is drawn.
#include "kova/character/face.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kova/character/flat.h"
#include "kova/character/glb.h"

namespace kova::character {
namespace face_test {

// Builds a whole file in memory: the 12-byte header, then the JSON chunk and the binary chunk,
// each led by its length and a 4-byte type. The chunks are not padded to a multiple of 4; the
// lengths are the exact sizes of the two strings. `json_type` must hold at least four characters.
std::vector<std::uint8_t> glb_bytes(const std::string& json, const std::string& bin,
                                    std::uint32_t version = 2, const char* json_type = "JSON") {
  std::string out = "glTF";
  const auto put = [&](std::uint32_t v) {
    // Lowest byte first, as the format wants it: version 2 becomes 02 00 00 00.
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xff));
  };
  put(version);
  // The total length counts the header's 12 bytes and two chunk heads of 8, which makes 28,
  // besides the contents.
  put(static_cast<std::uint32_t>(28 + json.size() + bin.size()));
  put(static_cast<std::uint32_t>(json.size()));
  out.append(json_type, 4);
  out += json;
  put(static_cast<std::uint32_t>(bin.size()));
  // The count is needed because the type ends in a zero byte; appending the literal as a plain
  // string would stop after three characters.
  out.append("BIN\0", 4);
  out += bin;
  return {out.begin(), out.end()};
}

// Three positions (one triangle) at view 0, their indices 0, 1, 2 (u16) at
// view 1, and a morph target of three offsets at view 2.
std::string triangle_bin() {
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // Three indices take 6 bytes; the fourth is filler that brings them to 8. The offsets then start
  // at 36 + 8 = 44, a multiple of 4, which is the `byteOffset` of view 2.
  const std::uint16_t indices[4] = {0, 1, 2, 0};
  const float offsets[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  std::string bin(reinterpret_cast<const char*>(positions), sizeof positions);
  bin.append(reinterpret_cast<const char*>(indices), sizeof indices);
  bin.append(reinterpret_cast<const char*>(offsets), sizeof offsets);
  return bin;
}

// The cases refer to the accessors by number: 0 the positions, 1 the indices, 2 the target's
// offsets, and 3 the first two of those offsets, for cases that need something too short. 5126 is
// float and 5123 is unsigned short. The text has no closing brace; `document` adds it.
constexpr const char* kTail =
    R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
    R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"},)"
    R"({"bufferView":2,"componentType":5126,"count":3,"type":"VEC3"},)"
    R"({"bufferView":2,"componentType":5126,"count":2,"type":"VEC3"}],)"
    R"("bufferViews":[{"byteOffset":0,"byteLength":36},{"byteOffset":36,"byteLength":6},)"
    R"({"byteOffset":44,"byteLength":36}])";

// `primitive` is pasted between the brackets of the primitives array, so a text with `},{` in it
// gives the mesh two primitives. The document has no materials and no scenes.
std::string document(const std::string& nodes, const std::string& primitive =
                                                   R"({"attributes":{"POSITION":0},"indices":1})") {
  return R"({"asset":{"version":"2.0"},"nodes":)" + nodes + R"(,"meshes":[{"primitives":[)" +
         primitive + "]}]," + kTail + "}";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  // Text that is not found is a failure: returned unchanged, it would make a case test the sound
  // document under another name. An ASSERT cannot be used here because the function returns a
  // value.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The input bytes are gone once this returns, so the parts must not refer to them.
std::optional<std::vector<glb::Part>> read(const std::string& json, std::uint32_t version = 2,
                                           const char* json_type = "JSON") {
  const auto bytes = glb_bytes(json, triangle_bin(), version, json_type);
  return glb::read(bytes);
}

// In the cycle below a root, node 0 leads to 1, 1 to 2 and 2 back to 1, so the walk meets it and
// the read fails. In the other, nodes 1 and 2 are each other's child, so neither is a root, the
// walk from node 0 never comes to them and the document reads.
TEST(CharacterGlb, DocumentTable) {
  const std::string one = R"([{"name":"a","mesh":0}])";
  const struct {
    const char* name;
    // For the index past the positions, accessor 3 supplies two positions while the indices go up
    // to 2, one too many. For the short target the same accessor gives two offsets for three
    // positions.
    std::string json;
    // Three odd documents still read: the cycle out of reach, material 4 where there are no
    // materials, and a node written as an array of name, mesh, children and three nulls.
    bool reads;
  } kCases[] = {
      {"one mesh node", document(one), true},
      {"a cycle below a root",
       document(R"([{"mesh":0,"children":[1]},{"children":[2]},{"children":[1]}])"), false},
      {"a cycle no root reaches", document(R"([{"mesh":0},{"children":[2]},{"children":[1]}])"),
       true},
      {"a child index equal to the node count", document(R"([{"mesh":0,"children":[1]}])"), false},
      {"a mesh without primitives",
       replaced(document(one), R"("primitives":[{"attributes":{"POSITION":0},"indices":1}])",
                R"("primitives":[])"),
       false},
      {"a float index accessor", document(one, R"({"attributes":{"POSITION":0},"indices":0})"),
       false},
      {"a VEC3 index accessor",
       replaced(document(one), R"("componentType":5123,"count":3,"type":"SCALAR")",
                R"("componentType":5123,"count":3,"type":"VEC3")"),
       false},
      {"a target without POSITION",
       document(one, R"({"attributes":{"POSITION":0},"indices":1,"targets":[{}]})"), false},
      {"a target shorter than the positions",
       document(one, R"({"attributes":{"POSITION":0},"indices":1,"targets":[{"POSITION":3}]})"),
       false},
      {"an index past the positions", document(one, R"({"attributes":{"POSITION":3},"indices":1})"),
       false},
      {"a mesh index out of range", document(R"([{"mesh":1}])"), false},
      {"a material index out of range",
       document(one, R"({"attributes":{"POSITION":0},"indices":1,"material":4})"), true},
      {"a repeated key", document(R"([{"mesh":0,"mesh":0}])"), false},
      {"nodes as arrays", document(R"([["a",0,[],null,null,null]])"), true},
  };
  for (const auto& c : kCases) {
    // The document is printed along with the case name, since most of the cases are pieced
    // together.
    EXPECT_EQ(read(c.json).has_value(), c.reads) << c.name << "\n" << c.json;
  }
}

TEST(CharacterGlb, ContainerRules) {
  const std::string json = document(R"([{"mesh":0}])");
  // The sound file comes first; without it the refusals below could have some other cause.
  EXPECT_TRUE(read(json).has_value());
  EXPECT_FALSE(read(json, 1).has_value()) << "version 1";
  EXPECT_TRUE(read(json, 2, "XXXX").has_value()) << "chunk types are not looked at";
  auto bytes = glb_bytes(json, triangle_bin());
  EXPECT_FALSE(glb::read(std::span(bytes).first(15)).has_value()) << "under 16 bytes";
  // The damage is done to copies, because the sound bytes are needed again for the last check.
  auto past = bytes;
  past[12] = 0xff;  // the JSON chunk's length points past the end
  EXPECT_FALSE(glb::read(past).has_value());
  auto cut = bytes;
  // The chunk announces 80 bytes (36 + 8 + 36) and 79 are left.
  cut.pop_back();  // the binary chunk ends past the input
  EXPECT_FALSE(glb::read(cut).has_value());
  bytes.push_back(0);  // bytes after the binary chunk are ignored
  // The total length in the header is now one less than the input, and the file still reads.
  EXPECT_TRUE(glb::read(bytes).has_value());
}

TEST(CharacterGlb, PartsTransformsAndPrimitives) {
  // A root with scale 0 and a child moved by (1, 0, 0): the root's own mesh
  // keeps its size, the child collapses.
  const auto parts =
      read(document(R"([{"name":"root","mesh":0,"scale":[0,0,0],"children":[1]},)"
                    R"({"name":"child","mesh":0,"translation":[1,0,0]}])",
                    R"({"attributes":{"POSITION":0},"targets":[{"POSITION":2}],"material":0},)"
                    R"({"attributes":{"POSITION":3}})"));
  ASSERT_TRUE(parts.has_value());
  // One part for each node with a mesh, the root ahead of its child.
  ASSERT_EQ(parts->size(), 2u);
  const glb::Part& root = (*parts)[0];
  EXPECT_EQ(root.name, "root");
  // The root's scale of 0 does not show up in its own `parent`, which is the identity. It is
  // handed down to the children and leaves the root's mesh alone.
  EXPECT_EQ(root.parent, Mat4{});
  EXPECT_EQ(root.indices, (std::vector<std::uint32_t>{0, 1, 2})) << "no indices: 0, 1, 2";
  ASSERT_EQ(root.targets.size(), 1u) << "only the first primitive is read";
  // The first target's offset for the second vertex.
  EXPECT_EQ(root.targets[0][1], (Vec3{0, 0, 1}));
  EXPECT_EQ(root.emissive, Vec3{}) << "no materials: black";
  const glb::Part& child = (*parts)[1];
  // The child's own translation is kept beside `parent` and not multiplied into it, so whoever
  // draws the part has to combine the two, as the call to `flat.add` below does.
  EXPECT_EQ(child.translation, (Vec3{1, 0, 0}));
  EXPECT_EQ(child.parent.transform_point({1, 1, 1}), Vec3{}) << "the parent's scale 0";

  Flat flat;
  const std::array<float, 1> weight{0.5f};
  flat.add(root.positions, root.targets, weight, root.parent * Mat4::translation(root.translation),
           {1, 1, 1, 1}, root.indices);
  // Vertex 1 lies at (1, 0, 0) and its offset is (0, 0, 1); at weight 0.5 it ends at (1, 0, 0.5).
  // The root's scale of 0 would have put it at the origin.
  EXPECT_EQ(flat.vertices[1].position, (Vec3{1, 0, 0.5f})) << "full size, morphed";
}

// The built-in face's parts by kind, in walk order.
constexpr std::array<FacePartKind, 5> kKinds{FacePartKind::Eye, FacePartKind::Eye,
                                             FacePartKind::Lip, FacePartKind::Teeth,
                                             FacePartKind::Tongue};

// The starting point of the drawing tests: eyes and mouth on, full alpha, not speaking and no
// mouth centre. A test changes just the fields it is about.
FaceInput face_input() {
  FaceInput in;
  in.eyes = true;
  in.mouth = true;
  in.alpha = 1;
  return in;
}

// Whether a draw put exactly the parts `kinds` (in order) into the list:
// their vertex counts add up and each starts with its own colour.
bool draws(const Face& face, const FaceInput& input, std::vector<FacePartKind> kinds) {
  Flat flat;
  face.draw(input, flat, Mat4{});
  // Where the next expected part should begin in the list; it moves on by that part's vertex
  // count.
  std::size_t at = 0;
  for (const FacePart& part : face.parts()) {
    // Parts other than the next expected kind are passed over, and two eyes have to be asked for
    // twice. With an empty `kinds` nothing is matched and `at` stays 0, so the answer is true only
    // for an empty list.
    if (kinds.empty() || part.kind != kinds.front()) continue;
    kinds.erase(kinds.begin());
    // A part that was expected but not drawn may leave the list too short; this stops the read
    // past its end.
    if (at >= flat.vertices.size()) return false;
    // The colour is multiplied by alpha while the fourth component stays 1: an emissive of 0.8 at
    // alpha 0.5 is expected as 0.4.
    const Vec4 want{part.emissive.x * input.alpha, part.emissive.y * input.alpha,
                    part.emissive.z * input.alpha, 1};
    if (!(flat.vertices[at].colour == want)) return false;
    at += part.positions.size();
  }
  // Both halves are needed: the first finds a part that is missing, the second finds vertices
  // nobody asked for.
  return kinds.empty() && at == flat.vertices.size();
}

TEST(CharacterFace, BuiltInFaceParts) {
  const auto face = Face::load();
  ASSERT_TRUE(face.has_value());
  ASSERT_EQ(face->parts().size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(face->parts()[i].kind, kKinds[i]) << i;
  // Indexed by viseme, like the tongue's table below. Viseme 9 shows the tongue without the teeth
  // and viseme 10 the teeth without the tongue, which the drawing test relies on.
  const std::array<bool, 13> teeth{false, true,  true,  true, true,  true, true,
                                   true,  false, false, true, false, false};
  const std::array<bool, 13> tongue{false, false, true, true,  true, false, false,
                                    true,  true,  true, false, true, false};
  EXPECT_EQ(face->teeth_visible(), teeth);
  EXPECT_EQ(face->tongue_visible(), tongue);
  for (const FacePart& part : face->parts()) {
    // An eye has a single morph target; lip, teeth and tongue have one for each of the 13 visemes.
    EXPECT_EQ(part.targets.size(), part.kind == FacePartKind::Eye ? 1u : 13u);
    // The parts are flat, all at z 0.6, so it takes their translations to set lip and teeth apart
    // in depth. An ASSERT, so that a wrong model reports one vertex and not all of them.
    for (const Vec3& p : part.positions) ASSERT_FLOAT_EQ(p.z, 0.6f);
  }
  EXPECT_EQ(face->parts()[2].translation, (Vec3{0, 0, 0.007f}));
  EXPECT_EQ(face->parts()[3].translation, (Vec3{0, 0, 0.01f}));
  // The eyes and the mouth within the model's extents.
  const auto extent = [](const FacePart& part, float Vec3::*axis) {
    // Starts with the bounds the wrong way round, so the first point replaces both. The member
    // pointer chooses the axis.
    std::pair<float, float> out{1e9f, -1e9f};
    for (const Vec3& p : part.positions) {
      out.first = std::min(out.first, p.*axis);
      out.second = std::max(out.second, p.*axis);
    }
    return out;
  };
  EXPECT_NEAR(extent(face->parts()[0], &Vec3::x).first, -0.805f, 1e-4);
  EXPECT_NEAR(extent(face->parts()[0], &Vec3::x).second, -0.416f, 1e-4);
  // Not the mirror image of the other eye, which would run from 0.416 to 0.805; the two ranges
  // have to be pinned separately.
  EXPECT_NEAR(extent(face->parts()[1], &Vec3::x).first, 0.441f, 1e-4);
  EXPECT_NEAR(extent(face->parts()[1], &Vec3::x).second, 0.829f, 1e-4);
  EXPECT_NEAR(extent(face->parts()[0], &Vec3::y).first, -0.289f, 1e-4);
  EXPECT_NEAR(extent(face->parts()[0], &Vec3::y).second, 0.36f, 1e-4);
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_GE(extent(face->parts()[i], &Vec3::x).first, -0.221f - 1e-6f) << i;
    EXPECT_LE(extent(face->parts()[i], &Vec3::x).second, 0.221f + 1e-6f) << i;
  }
  // The model also holds the head mesh, which the face drops.
  const auto all = glb::read(builtin_face_model());
  ASSERT_TRUE(all.has_value());
  // The five parts of the face and the head, which comes last in walk order.
  ASSERT_EQ(all->size(), 6u);
  // The escapes are the UTF-8 bytes of a middle dot. The space after them matters: a hex escape
  // goes on for as long as hex digits follow.
  EXPECT_EQ((*all)[0].name, "LIVE \xC2\xB7 eye.L");
  EXPECT_EQ((*all)[5].name, "Head \xC2\xB7 graphite");
  EXPECT_EQ(face->parts()[4].emissive, (Vec3{0.8307699f, 0.1094617f, 0.1912017f}));
}

TEST(CharacterFace, WhatDrawsForTheInput) {
  const auto face = Face::load();
  ASSERT_TRUE(face.has_value());
  using K = FacePartKind;
  // One input is changed step by step and keeps its earlier settings, so the order of the checks
  // matters. By the alpha checks it is still speaking viseme 9 with the eyes off, which is why lip
  // and tongue are expected there.
  FaceInput in = face_input();
  EXPECT_TRUE(draws(*face, in, {K::Eye, K::Eye, K::Lip})) << "not speaking";
  in.speaking = true;
  in.viseme = 10;  // "E": column 5 is 0.1, not above it
  EXPECT_TRUE(draws(*face, in, {K::Eye, K::Eye, K::Lip, K::Teeth}));
  in.viseme = 9;  // "aa"
  EXPECT_TRUE(draws(*face, in, {K::Eye, K::Eye, K::Lip, K::Tongue}));
  in.eyes = false;
  EXPECT_TRUE(draws(*face, in, {K::Lip, K::Tongue}));
  in.alpha = 0.001f;
  EXPECT_TRUE(draws(*face, in, {})) << "alpha 0.001 draws nothing";
  // The limit itself draws nothing and anything above it does; the two values stand close on
  // either side of it.
  in.alpha = 0.0011f;
  EXPECT_TRUE(draws(*face, in, {K::Lip, K::Tongue}));
}

TEST(CharacterFace, MouthFollowsTheClipsMouthCentre) {
  const auto face = Face::load();
  ASSERT_TRUE(face.has_value());
  const FacePart& lip = face->parts()[2];
  // The lip's first vertex under its parent alone. The lip's own translation is left out here and
  // added as 0.007 in the checks on z.
  const Vec3 p = lip.parent.transform_point(lip.positions[0]);
  FaceInput in = face_input();
  in.eyes = false;
  Flat flat;
  face->draw(in, flat, Mat4{});
  // With the eyes off and no speech, the lip is all there is, so vertex 0 of the list is the lip's
  // first position.
  ASSERT_EQ(flat.vertices.size(), lip.positions.size());
  const Vec3 at = flat.vertices[0].position;
  EXPECT_NEAR(at.x, p.x, 1e-6);
  EXPECT_NEAR(at.y, p.y, 1e-6);
  EXPECT_NEAR(at.z, p.z + 0.007f, 1e-6) << "the lip sits at (0, 0, 0.007)";

  in.mouth_centre = Vec3{0.1f, -0.5f, 0.7f};
  // Emptied first, so that vertex 0 below comes from the second drawing.
  flat.clear();
  face->draw(in, flat, Mat4{});
  const Vec3 moved = flat.vertices[0].position;
  EXPECT_NEAR(moved.x, p.x + 0.1f, 1e-6);
  // The mouth moves by the distance between the clip's centre and the model's own, which lies at
  // (0, -0.27, 0.6). In y that is -0.5 + 0.27 = -0.23 and in z 0.7 - 0.6 = 0.1; x moves by the
  // full 0.1.
  EXPECT_NEAR(moved.y, p.y - 0.5f + 0.27f, 1e-6);
  EXPECT_NEAR(moved.z, p.z + 0.7f - 0.6f + 0.007f, 1e-6);
}

TEST(CharacterFace, AuthoringTextRules) {
  const auto model = builtin_face_model();
  const std::string text(builtin_face_authoring());
  EXPECT_TRUE(Face::load(model, text).has_value());
  // Cuts the text at its last semicolon and puts three there, followed by a space and a line
  // break, so blanks after the semicolons are accepted too.
  EXPECT_TRUE(Face::load(model, text.substr(0, text.rfind(';')) + ";;; \n").has_value())
      << "every trailing ; is removed";
  EXPECT_FALSE(Face::load(model, replaced(text, "export default ", "export ")).has_value());
  EXPECT_FALSE(Face::load(model, replaced(text, "\"mouths\"", "\"mouth\"")).has_value());
  // Taking out the first number of the "U" row leaves five where six belong; a short row fails the
  // load and is not filled up.
  EXPECT_FALSE(Face::load(model, replaced(text, "\"U\": [0.0975,", "\"U\": [")).has_value())
      << "a row of five numbers";
  // Here the text is sound and the model is cut in half: a model that cannot be read gives no face
  // at all.
  EXPECT_FALSE(Face::load(model.first(model.size() / 2), text).has_value());
}

}  // namespace face_test
}  // namespace kova::character
