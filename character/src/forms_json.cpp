// The JSON forms the renderer reads: the rig of a clip file (closed: an
// unknown key is refused), the clip manifest and the glTF document of the
// face model (open: unknown keys, such as the manifest's authoring ones and
// glTF's other members, are skipped). Every object may also be written as
// an array of its values in order; a repeated key is refused.
#include "kova/character/clips.h"
#include "kova/character/face.h"
#include "kova/character/glb.h"
#include "kova/character/rig.h"
#include "kova/json/declare.h"

namespace kova::json {

// The list names no enumerators, so position alone can tie a name to its value; keep it in step
// with the order in which Role declares them.
template <>
struct Describe<character::Role> {
  static constexpr std::string_view name = "Role";
  static constexpr auto names = std::to_array<std::string_view>(
      {"eye.L", "eye.R", "brow.L", "brow.R", "mouth", "gesture.L", "gesture.R", "gesture.center"});
};

// The order of the fields is part of the format, because the array form has no keys: [start, end,
// keys] is read by position. Reordering them would change the meaning of such input.
template <>
struct Describe<character::Span> {
  using T = character::Span;
  static constexpr std::string_view name = "Span";
  static constexpr auto fields =
      json::fields(req<&T::start>("start"), req<&T::end>("end"), req<&T::keys>("keys"));
};

// The strings are the keys in the file and may differ from the member names, as sourceTrack does
// from source_track. Renaming a member leaves the format alone; changing a string does not.
template <>
struct Describe<character::Detail> {
  using T = character::Detail;
  static constexpr std::string_view name = "Detail";
  static constexpr auto fields =
      json::fields(req<&T::id>("id"), req<&T::source_track>("sourceTrack"), req<&T::role>("role"),
                   req<&T::color>("color"), req<&T::ends>("ends"), req<&T::base>("base"),
                   req<&T::targets>("targets"), req<&T::spans>("spans"));
};

// Without an open flag this form is closed, so a key added to clip files is refused until it is
// listed here. The id, frames and fps are compared with the manifest entry once a rig has loaded.
template <>
struct Describe<character::Rig> {
  using T = character::Rig;
  static constexpr std::string_view name = "Rig";
  static constexpr auto fields =
      json::fields(req<&T::schema>("schema"), req<&T::id>("id"), req<&T::frames>("frames"),
                   req<&T::fps>("fps"), req<&T::parts>("parts"), req<&T::head_keys>("headKeys"),
                   req<&T::volume_ranges>("volumeRanges"),
                   req<&T::preserve_mouth_frames>("preserveMouthFrames"));
};

// As with Role, the order must follow the enum. The choice affects playback: a docked player shows
// portrait clips alone, and only they follow the pointer.
template <>
struct Describe<character::Presentation> {
  static constexpr std::string_view name = "Presentation";
  static constexpr auto names = std::to_array<std::string_view>({"portrait", "vignette"});
};

// The first size and digest describe the compressed file, the decoded pair its content after
// decompression; trusted::load needs all four. Reading checks no ranges here, so clip_map tests
// the frame count and the file name itself.
template <>
struct Describe<character::Clip> {
  using T = character::Clip;
  static constexpr std::string_view name = "Clip";
  static constexpr bool open = true;
  static constexpr auto fields = json::fields(
      req<&T::id>("id"), req<&T::file>("file"), req<&T::bytes>("bytes"), req<&T::sha256>("sha256"),
      req<&T::decoded_bytes>("decodedBytes"), req<&T::decoded_sha256>("decodedSha256"),
      req<&T::frames>("frames"), req<&T::fps>("fps"), req<&T::duration_seconds>("durationSeconds"),
      req<&T::presentation>("presentation"), req<&T::speech_compatible>("speechCompatible"));
};

// Any schema number that fits the member can be read here; it is clip_map that insists on 2 and
// otherwise returns an empty map.
template <>
struct Describe<character::Manifest> {
  using T = character::Manifest;
  static constexpr std::string_view name = "Manifest";
  static constexpr bool open = true;
  static constexpr auto fields = json::fields(req<&T::schema>("schema"), req<&T::clips>("clips"));
};

// A required field must be present, an optional one keeps its absence visible, and a defaulted one
// falls back to a value. Missing children thus need no special case, while a missing mesh can be
// told from mesh 0. A transform given as a glTF matrix is skipped like other unlisted keys.
template <>
struct Describe<character::glb::Node> {
  using T = character::glb::Node;
  static constexpr std::string_view name = "Node";
  static constexpr bool open = true;
  static constexpr auto fields = json::fields(
      opt<&T::name>("name"), opt<&T::mesh>("mesh"), dflt<&T::children>("children"),
      opt<&T::translation>("translation"), opt<&T::rotation>("rotation"), opt<&T::scale>("scale"));
};

// Positions are the one attribute needed, since the flat geometry carries no normals or texture
// coordinates; a primitive without them is refused.
template <>
struct Describe<character::glb::Attributes> {
  using T = character::glb::Attributes;
  static constexpr std::string_view name = "Attributes";
  static constexpr bool open = true;
  static constexpr auto fields = json::fields(req<&T::position>("POSITION"));
};

// Optional here, unlike in Attributes, because a glTF morph target may displace other attributes
// and leave positions alone.
template <>
struct Describe<character::glb::Target> {
  using T = character::glb::Target;
  static constexpr std::string_view name = "Target";
  static constexpr bool open = true;
  static constexpr auto fields = json::fields(opt<&T::position>("POSITION"));
};

// glTF allows a primitive without indices or material, so whoever uses this must handle both being
// absent.
template <>
struct Describe<character::glb::Primitive> {
  using T = character::glb::Primitive;
  static constexpr std::string_view name = "Primitive";
  static constexpr bool open = true;
  static constexpr auto fields =
      json::fields(req<&T::attributes>("attributes"), opt<&T::indices>("indices"),
                   opt<&T::material>("material"), dflt<&T::targets>("targets"));
};

template <>
struct Describe<character::glb::Mesh> {
  using T = character::glb::Mesh;
  static constexpr std::string_view name = "Mesh";
  static constexpr bool open = true;
  static constexpr auto fields = json::fields(req<&T::primitives>("primitives"));
};

// In glTF the component type is a numeric code, such as 5126 for 32-bit floats, and the count is
// in elements, not bytes: 10 elements of type VEC3 hold 30 components.
template <>
struct Describe<character::glb::Accessor> {
  using T = character::glb::Accessor;
  static constexpr std::string_view name = "Accessor";
  static constexpr bool open = true;
  static constexpr auto fields = json::fields(
      opt<&T::buffer_view>("bufferView"), dflt<&T::byte_offset>("byteOffset"),
      req<&T::component_type>("componentType"), req<&T::count>("count"), req<&T::type>("type"));
};

// In glTF a missing stride means that elements are tightly packed, which is not the same as a
// stride of 0, so the absence is kept.
template <>
struct Describe<character::glb::View> {
  using T = character::glb::View;
  static constexpr std::string_view name = "View";
  static constexpr bool open = true;
  static constexpr auto fields =
      json::fields(dflt<&T::byte_offset>("byteOffset"), req<&T::byte_length>("byteLength"),
                   opt<&T::byte_stride>("byteStride"));
};

// glTF treats a missing emissive factor as black.
template <>
struct Describe<character::glb::Material> {
  using T = character::glb::Material;
  static constexpr std::string_view name = "Material";
  static constexpr bool open = true;
  static constexpr auto fields = json::fields(opt<&T::emissive_factor>("emissiveFactor"));
};

// Stricter than glTF, where these top-level lists may be left out: here just the materials may be
// missing.
template <>
struct Describe<character::glb::Document> {
  using T = character::glb::Document;
  static constexpr std::string_view name = "Document";
  static constexpr bool open = true;
  static constexpr auto fields = json::fields(
      req<&T::nodes>("nodes"), req<&T::meshes>("meshes"), req<&T::accessors>("accessors"),
      req<&T::buffer_views>("bufferViews"), dflt<&T::materials>("materials"));
};

// Thirteen rows, matching the viseme indices 0 to 12 that Face::load walks through. Keys are
// matched as spelled, and the case is mixed: kk, nn and aa are lower case, the others upper.
template <>
struct Describe<character::FaceMouths> {
  using T = character::FaceMouths;
  static constexpr std::string_view name = "Mouths";
  static constexpr bool open = true;
  static constexpr auto fields = json::fields(
      req<&T::pp>("PP"), req<&T::ff>("FF"), req<&T::th>("TH"), req<&T::dd>("DD"), req<&T::kk>("kk"),
      req<&T::ch>("CH"), req<&T::ss>("SS"), req<&T::nn>("nn"), req<&T::rr>("RR"), req<&T::aa>("aa"),
      req<&T::e>("E"), req<&T::o>("O"), req<&T::u>("U"));
};

// The mouth table is all that is kept of the authoring object.
template <>
struct Describe<character::FaceAuthoring> {
  using T = character::FaceAuthoring;
  static constexpr std::string_view name = "Authoring";
  static constexpr bool open = true;
  static constexpr auto fields = json::fields(req<&T::mouths>("mouths"));
};

}  // namespace kova::json

// Root types of the documents; the nested types are reached through their fields. Keep these lines
// after the specialisations, since C++ requires a specialisation to be declared before its first
// use.
KOVA_JSON_DECLARE(kova::character::Rig);
KOVA_JSON_DECLARE(kova::character::Manifest);
KOVA_JSON_DECLARE(kova::character::glb::Document);
KOVA_JSON_DECLARE(kova::character::FaceAuthoring);
