// kova_face_gen <model.glb> <authoring.js> <model source> <authoring source>
//
// Writes the character's face model, a glTF 2.0 binary: one root, a head
// whose children are two brows, the eye controls with the live eyes (one
// "Blink" target each), three gesture anchors, the mouth control with the
// live lip, teeth and tongue (13 viseme targets each, in viseme order) and
// the head mesh, which the renderer drops. Every face vertex lies in the
// plane z = 0.6. Beside it the authoring text, whose "mouths" member holds
// the mouth shape of each viseme. Both are also written as C++ sources that
// give kova::character::builtin_face_model() and builtin_face_authoring().
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "embed.h"

namespace {

// The layout is three packed floats because Writer::vec3 copies arrays of it as raw memory, 12
// bytes a vertex. An added field or a reordering would corrupt the accessors written from it.
struct V3 {
  float x, y, z;
};

// Columns: width (half), upper opening, lower opening, lip roundness,
// teeth, tongue. The teeth show where column 4 > 0.1 and column 1 > 0.012,
// the tongue where column 5 > 0.1 and column 2 > 0.03.
struct MouthRow {
  // Serves both as the morph target's name in the model and as the key under "mouths" in the
  // authoring text.
  const char* name;
  // The shape functions below read columns 1 to 3 only. Columns 4 to 6 reach just the authoring
  // text, so changing them leaves the model's vertices as they were.
  std::array<double, 6> c;
};
// The "sil" row must stay first: mouth() takes row 0 as the base shape and turns the later rows
// into targets. The order of those rows is the order of the targets and of their names, so 14 rows
// give 13 targets.
constexpr std::array<MouthRow, 14> kMouths{{
    {"sil", {0.221, 0.0092, 0.0092, 0.035, 0, 0}},
    {"PP", {0.195, 0.00575, 0.00575, 0, 0, 0}},
    {"FF", {0.234, 0.0253, 0.0299, 0, 1, 0}},
    {"TH", {0.234, 0.0322, 0.0575, 0, 0.35, 1}},
    {"DD", {0.234, 0.05175, 0.069, 0, 0.5, 0.4}},
    {"kk", {0.247, 0.069, 0.1035, 0, 0.2, 0.3}},
    {"CH", {0.156, 0.05175, 0.08625, 0, 0.45, 0}},
    {"SS", {0.26, 0.0207, 0.02875, 0, 0.9, 0}},
    {"nn", {0.208, 0.0322, 0.05175, 0, 0.45, 0.6}},
    {"RR", {0.182, 0.05175, 0.092, 0, 0, 0.25}},
    {"aa", {0.208, 0.1035, 0.184, 0, 0, 0.45}},
    {"E", {0.299, 0.04025, 0.07475, 0.01, 0.45, 0.1}},
    {"O", {0.1365, 0.1035, 0.161, 0, 0, 0.2}},
    {"U", {0.0975, 0.069, 0.12075, 0, 0, 0.05}},
}};

constexpr float kFaceZ = 0.6f;
// The line on which the lips meet; the upper opening is measured up from it and the lower opening
// down from it.
constexpr float kMouthY = -0.25f;
constexpr double kPi = std::numbers::pi;

struct Mesh {
  std::vector<V3> positions;
  // Indices are 16-bit to match the component type that Writer::mesh declares, which limits a mesh
  // to vertices that fit that range.
  std::vector<std::uint16_t> indices;
  // Offsets from `positions`, not positions themselves. Each target must hold one entry per
  // vertex, in the same order.
  std::vector<std::vector<V3>> targets;
  // An index into the materials list built in main; a negative value leaves the material out of
  // the written mesh, as for the head.
  int material = -1;
};

// An oval eye: a centre and a ring, with a target that closes it to a line.
Mesh eye(float cx, float cy, float rx, float ry, int ring) {
  Mesh m;
  m.material = 0;
  m.positions.push_back({cx, cy, kFaceZ});
  for (int i = 0; i < ring; ++i) {
    const double a = 2 * kPi * i / ring;
    m.positions.push_back({cx + rx * static_cast<float>(std::cos(a)),
                           cy + ry * static_cast<float>(std::sin(a)), kFaceZ});
  }
  // A fan around the centre, vertex 0. The modulo closes the ring: with 64 ring vertices the last
  // triangle is 0, 64, 1.
  for (int i = 0; i < ring; ++i) {
    m.indices.insert(m.indices.end(), {0, static_cast<std::uint16_t>(1 + i),
                                       static_cast<std::uint16_t>(1 + (i + 1) % ring)});
  }
  std::vector<V3> blink;
  // Each vertex moves 94% of the way to the centre line, so a sliver of height remains at full
  // weight. For ry = 0.3245 the top vertex moves down by 0.30503 and stays 0.01947 above the
  // centre.
  for (const V3& p : m.positions) blink.push_back({0, (cy - p.y) * 0.94f, 0});
  m.targets.push_back(blink);
  return m;
}

constexpr int kLipRing = 48;
constexpr float kLipThickness = 0.022f;

// The lip: a band around the mouth opening of one mouth row.
std::vector<V3> lip_shape(const std::array<double, 6>& row) {
  std::vector<V3> out;
  const auto w = static_cast<float>(row[0]);
  // Ring 0 is the outer edge and fills vertices 0 to 47, ring 1 is the inner edge and fills 48 to
  // 95. lip() depends on this order when it joins the two.
  for (int ring = 0; ring < 2; ++ring) {
    const float grow = ring == 0 ? kLipThickness : 0;
    for (int i = 0; i < kLipRing; ++i) {
      const double a = 2 * kPi * i / kLipRing;
      const auto s = static_cast<float>(std::sin(a));
      // The upper and lower halves have their own opening heights. Both are multiplied by the
      // sine, which is about 0 at the mouth corners, so the halves meet there without a step.
      const float open = static_cast<float>(s >= 0 ? row[1] : row[2]) + grow;
      // The outer ring keeps the full half width and the inner one is narrower by half the
      // thickness. For "sil" that gives half widths of 0.221 and 0.21, with upper heights of
      // 0.0312 and 0.0092 above the mouth line.
      out.push_back({(w - (kLipThickness - grow) * 0.5f) * static_cast<float>(std::cos(a)),
                     kMouthY + open * s, kFaceZ});
    }
  }
  return out;
}

// The upper teeth: a strip under the upper lip.
std::vector<V3> teeth_shape(const std::array<double, 6>& row) {
  std::vector<V3> out;
  const float w = static_cast<float>(row[0]) * 0.62f;
  // Both edges scale with the upper opening, so the strip flattens as the mouth closes. For "aa",
  // with an opening of 0.1035, it runs from y = -0.151675 down to y = -0.234475.
  const float top = kMouthY + static_cast<float>(row[1]) * 0.95f;
  const float bottom = kMouthY + static_cast<float>(row[1]) * 0.15f;
  // Nine columns of a top and a bottom vertex, from left to right, give 18 vertices. Even indices
  // are the top edge, which teeth() relies on.
  for (int i = 0; i <= 8; ++i) {
    const float x = -w + 2 * w * static_cast<float>(i) / 8;
    out.push_back({x, top, kFaceZ});
    out.push_back({x, bottom, kFaceZ});
  }
  return out;
}

// The tongue: a half oval in the lower opening.
std::vector<V3> tongue_shape(const std::array<double, 6>& row) {
  std::vector<V3> out;
  const float w = static_cast<float>(row[0]) * 0.5f;
  const float h = static_cast<float>(row[2]) * 0.75f;
  // The hub of the fan lies inside the half oval, at 35% of its depth, and must come first because
  // tongue() uses vertex 0 as the hub.
  out.push_back({0, kMouthY - h * 0.35f, kFaceZ});
  for (int i = 0; i <= 16; ++i) {
    // Angles from pi to 2 pi have a sine of zero or less, so the arc hangs below the mouth line.
    // For "aa" the depth is 0.184 * 0.75 = 0.138, which puts the lowest point at y = -0.388.
    const double a = kPi + kPi * i / 16;
    out.push_back({w * static_cast<float>(std::cos(a)),
                   kMouthY + h * static_cast<float>(std::sin(a)), kFaceZ});
  }
  return out;
}

// A mesh whose base is the "sil" row's shape, with one target per viseme
// (the difference to that viseme's shape).
Mesh mouth(std::vector<V3> (*shape)(const std::array<double, 6>&), int material) {
  Mesh m;
  m.material = material;
  // With all target weights at zero the mesh therefore shows the "sil" mouth, which is why that
  // row has no target of its own.
  m.positions = shape(kMouths[0].c);
  for (std::size_t v = 1; v < kMouths.size(); ++v) {
    const auto target = shape(kMouths[v].c);
    std::vector<V3> offsets;
    // Vertices are paired by index, so `shape` must give the same number of points in the same
    // order for each row. The z offset is 0 because the shapes share one plane.
    for (std::size_t i = 0; i < target.size(); ++i) {
      offsets.push_back({target[i].x - m.positions[i].x, target[i].y - m.positions[i].y, 0});
    }
    m.targets.push_back(offsets);
  }
  return m;
}

Mesh lip() {
  Mesh m = mouth(&lip_shape, 0);
  for (int i = 0; i < kLipRing; ++i) {
    const auto o0 = static_cast<std::uint16_t>(i),
               o1 = static_cast<std::uint16_t>((i + 1) % kLipRing);
    const auto i0 = static_cast<std::uint16_t>(kLipRing + i),
               i1 = static_cast<std::uint16_t>(kLipRing + (i + 1) % kLipRing);
    // Two triangles fill the quad between neighbouring outer and inner vertices. At i = 47 the
    // modulo wraps to the start of each ring, giving 47, 0, 48 and 47, 48, 95.
    m.indices.insert(m.indices.end(), {o0, o1, i1, o0, i1, i0});
  }
  return m;
}

Mesh teeth() {
  Mesh m = mouth(&teeth_shape, 0);
  // Eight quads join the nine columns. The last starts at a = 14 and reaches vertex 17, the end of
  // the strip.
  for (std::uint16_t i = 0; i < 8; ++i) {
    const auto a = static_cast<std::uint16_t>(2 * i);
    m.indices.insert(m.indices.end(),
                     {a, static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 3), a,
                      static_cast<std::uint16_t>(a + 3), static_cast<std::uint16_t>(a + 2)});
  }
  return m;
}

Mesh tongue() {
  Mesh m = mouth(&tongue_shape, 1);
  // The arc is open, so the fan does not wrap. Its 17 points are vertices 1 to 17, and the last
  // triangle is 0, 16, 17.
  for (std::uint16_t i = 1; i <= 16; ++i) {
    m.indices.insert(m.indices.end(), {0, i, static_cast<std::uint16_t>(i + 1)});
  }
  return m;
}

// The head behind the face: a disc of rings, read by the renderer and then
// dropped.
Mesh head() {
  Mesh m;
  constexpr int kRings = 12, kSlices = 36;
  m.positions.push_back({0, 0, 0});
  // Vertex 0 is the centre and ring r starts at 1 + (r - 1) * 36, so the disc has 433 vertices.
  // The index arithmetic below repeats this layout.
  for (int r = 1; r <= kRings; ++r) {
    for (int s = 0; s < kSlices; ++s) {
      const double a = 2 * kPi * s / kSlices;
      const float radius = 1.3f * static_cast<float>(r) / kRings;
      m.positions.push_back(
          {radius * static_cast<float>(std::cos(a)), radius * static_cast<float>(std::sin(a)), 0});
    }
  }
  for (int s = 0; s < kSlices; ++s) {
    m.indices.insert(m.indices.end(), {0, static_cast<std::uint16_t>(1 + s),
                                       static_cast<std::uint16_t>(1 + (s + 1) % kSlices)});
  }
  // Joins ring r to ring r + 1, hence the stop before the last ring. For r = 1 and s = 35 the
  // corners are a = 36, b = 1, c = 72 and d = 37.
  for (int r = 1; r < kRings; ++r) {
    for (int s = 0; s < kSlices; ++s) {
      const auto a = static_cast<std::uint16_t>(1 + (r - 1) * kSlices + s);
      const auto b = static_cast<std::uint16_t>(1 + (r - 1) * kSlices + (s + 1) % kSlices);
      const auto c = static_cast<std::uint16_t>(a + kSlices),
                 d = static_cast<std::uint16_t>(b + kSlices);
      m.indices.insert(m.indices.end(), {a, c, d, a, d, b});
    }
  }
  return m;
}

// Nine significant digits without trailing zeros, so 0.221 is written as "0.221" and 0 as "0".
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

// Collects the binary buffer and the JSON lists of a glTF file piece by piece. Calls to mesh()
// number the meshes from 0 in call order, and glb() joins what has been added so far, so it comes
// last.
class Writer {
 public:
  // Adds a view and an accessor over `bytes`; gives the accessor's index.
  int accessor(const void* data, std::size_t size, int component, std::size_t count,
               const char* type, const std::string& bounds = "") {
    // Taken before the append, so it is the start of this view. The zero bytes added after the
    // data keep the next offset a multiple of 4, while byteLength states the size without them: 6
    // bytes of indices take 8 in the buffer.
    const std::size_t offset = bin_.size();
    // The bytes go out in the host's order, and glTF data is little-endian, so the tool relies on
    // a little-endian host.
    bin_.append(static_cast<const char*>(data), size);
    while (bin_.size() % 4 != 0) bin_.push_back('\0');
    views_ += (views_.empty() ? "" : ",") + std::string("{\"buffer\":0,\"byteOffset\":") +
              std::to_string(offset) + ",\"byteLength\":" + std::to_string(size) + "}";
    accessors_ += (accessors_.empty() ? "" : ",") + std::string("{\"bufferView\":") +
                  std::to_string(count_) + ",\"componentType\":" + std::to_string(component) +
                  ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"" + bounds +
                  "}";
    // Each accessor has a view of its own, so one counter numbers both lists.
    return count_++;
  }

  int vec3(const std::vector<V3>& v) {
    return accessor(v.data(), v.size() * sizeof(V3), 5126, v.size(), "VEC3");
  }

  // `target_names` must follow the order of m.targets, as names and targets are matched by
  // position. The names go into "extras" because glTF has no field of its own for them.
  void mesh(const Mesh& m, const std::vector<std::string>& target_names) {
    const int position = vec3(m.positions);
    const int indices =
        accessor(m.indices.data(), m.indices.size() * 2, 5123, m.indices.size(), "SCALAR");
    std::string targets;
    for (const auto& t : m.targets) {
      targets += (targets.empty() ? "" : ",") + std::string("{\"POSITION\":") +
                 std::to_string(vec3(t)) + "}";
    }
    std::string out = "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(position) +
                      "},\"indices\":" + std::to_string(indices);
    if (m.material >= 0) out += ",\"material\":" + std::to_string(m.material);
    if (!targets.empty()) out += ",\"targets\":[" + targets + "]";
    out += "}]";
    if (!target_names.empty()) {
      out += ",\"extras\":{\"targetNames\":[";
      for (std::size_t i = 0; i < target_names.size(); ++i) {
        out += (i == 0 ? "\"" : ",\"") + target_names[i] + "\"";
      }
      out += "]}";
    }
    out += "}";
    meshes_ += (meshes_.empty() ? "" : ",") + out;
  }

  // `nodes` and `materials` are the comma-separated contents of their arrays, without brackets.
  // The JSON text is padded with spaces to a multiple of 4, as the GLB format requires of a chunk;
  // the binary part was already padded by accessor().
  std::string glb(const std::string& nodes, const std::string& materials) const {
    std::string json =
        "{\"asset\":{\"version\":\"2.0\",\"generator\":\"kova_face_gen\"},"
        "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" +
        nodes + "],\"meshes\":[" + meshes_ + "],\"materials\":[" + materials + "],\"accessors\":[" +
        accessors_ + "],\"bufferViews\":[" + views_ +
        "],\"buffers\":[{\"byteLength\":" + std::to_string(bin_.size()) + "}]}";
    while (json.size() % 4 != 0) json.push_back(' ');
    std::string out;
    const auto put = [&](std::uint32_t v) {
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xff));
    };
    out += "glTF";
    put(2);
    // The total counts the 12-byte file header and an 8-byte header for each of the two chunks. It
    // must be computed after the JSON is padded, or the stated lengths would fall short.
    put(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin_.size()));
    put(static_cast<std::uint32_t>(json.size()));
    out += "JSON";
    out += json;
    put(static_cast<std::uint32_t>(bin_.size()));
    // The explicit length keeps the zero byte of the chunk type; a plain literal would end after
    // three characters and shift the data behind it.
    out += std::string("BIN\0", 4);
    out += bin_;
    return out;
  }

 private:
  std::string bin_;
  std::string views_, accessors_, meshes_;
  int count_ = 0;
};

// `more` holds further members and starts with a comma when given. The name is inserted unescaped,
// so it must already be valid inside a JSON string.
std::string node(const std::string& name, const std::string& more = "") {
  return "{\"name\":\"" + name + "\"" + more + "}";
}

std::string authoring() {
  std::string mouths;
  for (const MouthRow& row : kMouths) {
    if (!mouths.empty()) mouths += ",\n    ";
    mouths += "\"" + std::string(row.name) + "\": [";
    for (std::size_t k = 0; k < row.c.size(); ++k)
      mouths += (k == 0 ? "" : ", ") + number(row.c[k]);
    mouths += "]";
  }
  return "// Kova face: how the head emerges, the head's rest shape, the mouth shape of each "
         "viseme and the vignette frames.\n"
         "export default {\n  \"emergence\": {\"seconds\": 0.42, \"scale\": [0.6, 1.0]},\n"
         "  \"head\": {\"radius\": 1.35, \"faceZ\": 0.6},\n  \"mouths\": {\n    " +
         mouths + "\n  },\n  \"vignettes\": {\"inset\": 0.12}\n};\n";
}

bool write(const char* path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // The flush pushes out buffered bytes before the state is tested, so a full disk is reported
  // here; a failed open gives false as well.
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: kova_face_gen <model.glb> <authoring.js> <model.cpp> <authoring.cpp>\n");
    return 1;
  }
  // Written as UTF-8 bytes, so the node names do not depend on the encoding the compiler assumes
  // for the source.
  const std::string dot = "\xC2\xB7";  // U+00B7 MIDDLE DOT
  Writer w;
  std::vector<std::string> visemes;
  // Starts at 1 like the loop in mouth(), so name i belongs to target i.
  for (std::size_t v = 1; v < kMouths.size(); ++v) visemes.emplace_back(kMouths[v].name);
  w.mesh(eye(-0.6105f, 0.0355f, 0.1945f, 0.3245f, 64), {"Blink"});  // 0
  w.mesh(eye(0.635f, 0.0355f, 0.194f, 0.3245f, 66), {"Blink"});     // 1
  w.mesh(lip(), visemes);                                           // 2
  w.mesh(teeth(), visemes);                                         // 3
  w.mesh(tongue(), visemes);                                        // 4
  w.mesh(head(), {});                                               // 5
  // The zero scale collapses teeth and tongue to a point, so they stay hidden until their nodes
  // are given another scale.
  const std::string mouth_place = ",\"translation\":[0,0,0.01],\"scale\":[0,0,0]";
  // The "children" lists refer to nodes by their place in this text: "Kova" is 0, "Head" 1, the
  // eye controls 4 and 5, the mouth control 9 and the live meshes 11 to 15. A node inserted in
  // between shifts those behind it, and the lists must follow.
  const std::string nodes =
      node("Kova", ",\"children\":[1]") + "," + node("Head", ",\"children\":[2,3,4,5,6,7,8,9,10]") +
      "," + node("Brow " + dot + " L") + "," + node("Brow " + dot + " R") + "," +
      node("CTRL " + dot + " eye.L", ",\"children\":[11]") + "," +
      node("CTRL " + dot + " eye.R", ",\"children\":[12]") + "," +
      node("Anchor " + dot + " gesture.L") + "," + node("Anchor " + dot + " gesture.R") + "," +
      node("Anchor " + dot + " gesture.center") + "," +
      node("CTRL " + dot + " mouth", ",\"children\":[13,14,15]") + "," +
      node("Head " + dot + " graphite", ",\"mesh\":5") + "," +
      node("LIVE " + dot + " eye.L", ",\"mesh\":0") + "," +
      node("LIVE " + dot + " eye.R", ",\"mesh\":1") + "," +
      node("LIVE " + dot + " lip", ",\"mesh\":2,\"translation\":[0,0,0.007]") + "," +
      node("LIVE " + dot + " teeth", ",\"mesh\":3" + mouth_place) + "," +
      node("LIVE " + dot + " tongue", ",\"mesh\":4" + mouth_place);
  // The order matches the `material` numbers set by the mesh functions: 0 for eyes, lip and teeth,
  // 1 for the tongue.
  const std::string materials =
      "{\"name\":\"Face\",\"emissiveFactor\":[0.8549926,0.8549926,0.8227857]},"
      "{\"name\":\"Tongue\",\"emissiveFactor\":[0.8307699,0.1094617,0.1912017]}";
  const std::string model = w.glb(nodes, materials);
  const std::string text = authoring();
  // The chain stops at the first failure, and files written before it stay on disk.
  if (!write(argv[1], model) || !write(argv[2], text) ||
      !kova_tools::write_embedded(
          argv[3], "kova/character/face.h",
          "std::span<const std::uint8_t> kova::character::builtin_face_model()", model, false) ||
      !kova_tools::write_embedded(argv[4], "kova/character/face.h",
                                  "std::string_view kova::character::builtin_face_authoring()",
                                  text)) {
    std::fprintf(stderr, "kova_face_gen: cannot write its files\n");
    return 1;
  }
  return 0;
}
