/*
 * Loads the five parts of the face and draws those that a frame calls for. The binary model
 * supplies the geometry, and the authoring text supplies a table of mouth shapes from which
 * loading works out, for each viseme, whether teeth and tongue show. Drawing changes nothing in
 * the face: it settles visibility, morph weights and position part by part, then appends the
 * transformed mesh to the caller's Flat.
 */
#include "kova/character/face.h"

#include <algorithm>
#include <cctype>

#include "kova/character/flat.h"
#include "kova/json/api.h"

namespace kova::character {

namespace {

// The JSON value starts right after this text; whatever stands before it is skipped.
constexpr std::string_view kExport = "export default ";

// Both eyes share one kind because the same drawing rules serve them.
struct NamedKind {
  std::string_view name;
  FacePartKind kind;
};
// U+00B7 MIDDLE DOT with a space on each side.
constexpr std::array<NamedKind, 5> kFaceNodes{{
    {"LIVE \xC2\xB7 eye.L", FacePartKind::Eye},
    {"LIVE \xC2\xB7 eye.R", FacePartKind::Eye},
    {"LIVE \xC2\xB7 lip", FacePartKind::Lip},
    {"LIVE \xC2\xB7 teeth", FacePartKind::Teeth},
    {"LIVE \xC2\xB7 tongue", FacePartKind::Tongue},
}};

// Rotation matrix of the unit quaternion (x, y, z, w).
Mat4 rotation(const std::array<float, 4>& q) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  Mat4 m;
  // Stored column by column, so each group of four values here is a column. The quaternion (0, 0,
  // 0, 1) gives the identity.
  m.m = {1 - 2 * y * y - 2 * z * z,
         2 * x * y + 2 * w * z,
         2 * x * z - 2 * w * y,
         0,
         2 * x * y - 2 * w * z,
         1 - 2 * x * x - 2 * z * z,
         2 * y * z + 2 * w * x,
         0,
         2 * x * z + 2 * w * y,
         2 * y * z - 2 * w * x,
         1 - 2 * x * x - 2 * y * y,
         0,
         0,
         0,
         0,
         1};
  return m;
}

std::string_view trim(std::string_view text) {
  // The cast matters: std::isspace is undefined for a negative char, and UTF-8 text can hold such
  // bytes.
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<Face> Face::load() {
  return load(builtin_face_model(), builtin_face_authoring());
}

std::optional<Face> Face::load(std::span<const std::uint8_t> model, std::string_view authoring) {
  auto parts = glb::read(model);
  if (!parts) return std::nullopt;
  Face face;
  for (glb::Part& part : *parts) {
    const auto named = std::find_if(kFaceNodes.begin(), kFaceNodes.end(),
                                    [&](const NamedKind& n) { return n.name == part.name; });
    if (named == kFaceNodes.end()) continue;
    face.parts_.push_back({named->kind, part.parent, part.rotation, std::move(part.positions),
                           std::move(part.indices), std::move(part.targets), part.translation,
                           part.emissive});
  }
  const auto at = authoring.find(kExport);
  if (at == std::string_view::npos) return std::nullopt;
  // What follows must be bare JSON, so the closing whitespace goes first and then the semicolons,
  // as in "{...};" with a newline after it.
  std::string_view rest = trim(authoring.substr(at + kExport.size()));
  while (!rest.empty() && rest.back() == ';') rest.remove_suffix(1);
  const auto read = json::from_text<FaceAuthoring>(rest);
  if (!read) return std::nullopt;
  const auto rows = read->mouths.rows();
  for (std::size_t v = 0; v < 13; ++v) {
    const auto& m = rows[v];
    // Both conditions must hold: a row with m[4] = 0.2 and m[1] = 0.01 shows no teeth, as 0.01 is
    // not over 0.012.
    face.teeth_[v] = m[4] > 0.1 && m[1] > 0.012;
    face.tongue_[v] = m[5] > 0.1 && m[2] > 0.03;
  }
  if (face.parts_.size() != 5) return std::nullopt;
  return face;
}

void Face::draw(const FaceInput& input, Flat& flat, const Mat4& transform) const {
  const bool lit = input.alpha > 0.001f;
  // An index of 13 or more counts as no viseme, which keeps the lookups in teeth_ and tongue_
  // within bounds.
  const std::optional<std::uint8_t> viseme =
      input.speaking && input.viseme && *input.viseme < 13 ? input.viseme : std::nullopt;
  // Declared outside the loop because weights may point at it until the part is added. Its single
  // value drives just the first morph target of an eye.
  const std::array<float, 1> blink{input.blink};
  for (const FacePart& part : parts_) {
    bool drawn = false;
    std::span<const float> weights = input.visemes;
    float depth = 0.007f;
    switch (part.kind) {
      case FacePartKind::Eye:
        drawn = lit && input.eyes;
        weights = blink;
        break;
      case FacePartKind::Lip:
        drawn = lit && input.mouth;
        break;
      case FacePartKind::Teeth:
        drawn = lit && input.mouth && viseme && teeth_[*viseme];
        depth = 0.01f;
        break;
      case FacePartKind::Tongue:
        drawn = lit && input.mouth && viseme && tongue_[*viseme];
        depth = 0.01f;
        break;
    }
    if (!drawn) continue;
    Vec3 t = part.translation;
    if (part.kind != FacePartKind::Eye) {
      // Parts of the mouth ignore their own translation: they follow the given centre, or sit at
      // the middle of the face without one. The depth puts teeth and tongue 0.003 further along z
      // than the lip.
      t = input.mouth_centre ? Vec3{input.mouth_centre->x, input.mouth_centre->y + 0.27f,
                                    input.mouth_centre->z - 0.6f + depth}
                             : Vec3{0, 0, depth};
    }
    const Mat4 m = transform * part.parent * Mat4::translation(t) * rotation(part.rotation);
    // Fading darkens the colour itself; the fourth component stays 1.
    const Vec4 colour{part.emissive.x * input.alpha, part.emissive.y * input.alpha,
                      part.emissive.z * input.alpha, 1};
    flat.add(part.positions, part.targets, weights, m, colour, part.indices);
  }
}

}  // namespace kova::character
