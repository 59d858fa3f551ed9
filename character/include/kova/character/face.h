// The character's live face: two eyes that blink, and a lip, teeth and
// tongue that follow the spoken visemes, read once from the built-in glTF
// model and the mouth table of its authoring text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kova/character/glb.h"
#include "kova/character/scene.h"

namespace kova::character {

enum class FacePartKind : std::uint8_t { Eye, Lip, Teeth, Tongue };

struct FacePart {
  FacePartKind kind = FacePartKind::Eye;
  Mat4 parent;
  std::array<float, 4> rotation{0, 0, 0, 1};
  std::vector<Vec3> positions;
  std::vector<std::uint32_t> indices;
  std::vector<std::vector<Vec3>> targets;
  Vec3 translation;
  Vec3 emissive;
};

// The "mouths" member of the authoring text: six numbers per viseme, in
// viseme order ("sil" is not read).
struct FaceMouths {
  using Row = std::array<double, 6>;
  Row pp, ff, th, dd, kk, ch, ss, nn, rr, aa, e, o, u;
  [[nodiscard]] std::array<Row, 13> rows() const {
    return {pp, ff, th, dd, kk, ch, ss, nn, rr, aa, e, o, u};
  }
};
struct FaceAuthoring {
  FaceMouths mouths;
};

class Face {
 public:
  // The face of the built-in model; none when it does not load.
  static std::optional<Face> load();
  // The face of a glTF binary and an authoring text ("export default "
  // followed by a JSON object with a "mouths" member).
  static std::optional<Face> load(std::span<const std::uint8_t> model, std::string_view authoring);

  // Appends the parts that `input` shows to `flat`, placed by the face
  // transform `transform`.
  void draw(const FaceInput& input, Flat& flat, const Mat4& transform) const;

  [[nodiscard]] const std::vector<FacePart>& parts() const { return parts_; }
  [[nodiscard]] const std::array<bool, 13>& teeth_visible() const { return teeth_; }
  [[nodiscard]] const std::array<bool, 13>& tongue_visible() const { return tongue_; }

 private:
  std::vector<FacePart> parts_;
  std::array<bool, 13> teeth_{};
  std::array<bool, 13> tongue_{};
};

// The built-in model and its authoring text.
std::span<const std::uint8_t> builtin_face_model();
std::string_view builtin_face_authoring();

}  // namespace kova::character
