// kova_clip_pack <clip folder> <manifest source> (<rig.json> <presentation>
// <speech 0|1>)...
//
// Packs each rig JSON into "<id>.kovarig" in the clip folder ("KOVAVR01",
// the rig's length as 32-bit little-endian, one zstd frame of the rig) and
// writes the manifest of the packed clips, with their sizes and SHA-256
// digests, as a C++ source giving kova::character::builtin_manifest().
//
// Each entry also carries the authoring keys, which the renderer skips:
// what the rig holds ("parts", "controlPoints" (outline points), "targets"
// (blend shapes), "keys", "maxMorphTargets" (the most of one part),
// "preserveMouthFrames" as in the rig), "representation" "vector-rig", and
// "sourceClipSha256", the digest of the rig text packed. The clips are drawn
// as rigs directly, with no blend file, role map, proof, exporter, builder
// or fitting behind them, so the keys of those ("sourceBlendSha256",
// "editableBlendSha256", "roleMapSha256", "proofSha256", "exporterSha256",
// "authoringBuilderSha256", the tolerances and the fit errors) are null.
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "embed.h"
#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/json/declare.h"
#include "kova/json/value.h"

namespace kova_tools {

// What the manifest takes from a rig; its other keys are skipped here.
struct RigHead {
  std::string id;
  std::uint64_t frames = 0;
  double fps = 0;
};

}  // namespace kova_tools

namespace kova::json {
template <>
struct Describe<kova_tools::RigHead> {
  using T = kova_tools::RigHead;
  static constexpr std::string_view name = "Rig";
  static constexpr bool open = true;
  static constexpr bool array_form = false;
  static constexpr auto fields =
      json::fields(req<&T::id>("id"), req<&T::frames>("frames"), req<&T::fps>("fps"));
};
}  // namespace kova::json

KOVA_JSON_DECLARE(kova_tools::RigHead);

namespace {

std::string hex_sha256(const std::string& bytes) {
  return kova::base::hex_encode(kova::base::sha256(std::string_view(bytes)));
}

// The authoring keys that describe the rig itself; none when `rig` holds
// no parts array of the rig's shape.
struct RigCounts {
  std::uint64_t parts = 0;
  std::uint64_t control_points = 0;
  std::uint64_t targets = 0;
  std::uint64_t keys = 0;
  std::uint64_t max_morph_targets = 0;
  std::string preserve_mouth_frames;  // compact JSON
};

const kova::json::JsonValue* array_member(const kova::json::JsonValue& object,
                                          std::string_view key) {
  if (object.kind() != kova::json::JsonValue::Kind::Object) return nullptr;
  const kova::json::JsonValue* member = object.find(key);
  return member != nullptr && member->kind() == kova::json::JsonValue::Kind::Array ? member
                                                                                   : nullptr;
}

std::optional<RigCounts> rig_counts(const std::string& rig) {
  const auto value = kova::json::parse_json(rig);
  if (!value) return std::nullopt;
  const auto* parts = array_member(*value, "parts");
  const auto* mouth = array_member(*value, "preserveMouthFrames");
  if (parts == nullptr || mouth == nullptr) return std::nullopt;
  RigCounts counts;
  counts.parts = parts->as_array().size();
  counts.preserve_mouth_frames = kova::json::to_json_text(*mouth);
  for (const kova::json::JsonValue& part : parts->as_array()) {
    const auto* base = array_member(part, "base");
    const auto* targets = array_member(part, "targets");
    const auto* spans = array_member(part, "spans");
    if (base == nullptr || targets == nullptr || spans == nullptr) return std::nullopt;
    counts.control_points += base->as_array().size();
    counts.targets += targets->as_array().size();
    counts.max_morph_targets =
        std::max<std::uint64_t>(counts.max_morph_targets, targets->as_array().size());
    for (const kova::json::JsonValue& span : spans->as_array()) {
      const auto* keys = array_member(span, "keys");
      if (keys == nullptr) return std::nullopt;
      counts.keys += keys->as_array().size();
    }
  }
  return counts;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "kova_clip_pack: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (argc - 3) % 3 != 0) {
    return fail(
        "usage: kova_clip_pack <folder> <manifest.cpp> (<rig.json> <presentation> <0|1>)...");
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  std::map<std::string, std::string> entries;  // by id: the manifest's ascending order
  for (int i = 3; i < argc; i += 3) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string rig((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) return fail(std::string("cannot read ") + argv[i]);
    const auto head = kova::json::from_text<kova_tools::RigHead>(rig);
    if (!head) return fail(std::string(argv[i]) + ": " + head.error().text());
    const std::optional<RigCounts> counts = rig_counts(rig);
    if (!counts) return fail(std::string(argv[i]) + ": not a rig of parts, spans and keys");
    std::string packed(ZSTD_compressBound(rig.size()), '\0');
    const std::size_t n = ZSTD_compress(packed.data(), packed.size(), rig.data(), rig.size(), 19);
    if (ZSTD_isError(n) != 0) return fail("zstd failed");
    packed.resize(n);
    std::string file = "KOVAVR01";
    for (int b = 0; b < 4; ++b) file += static_cast<char>((rig.size() >> (8 * b)) & 0xff);
    file += packed;
    const std::string name = head->id + ".kovarig";
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out << file;
    if (!out.flush()) return fail("cannot write " + name);
    std::ostringstream entry;
    entry << "{\"id\":\"" << head->id << "\",\"file\":\"" << name << "\",\"bytes\":" << file.size()
          << ",\"sha256\":\"" << hex_sha256(file) << "\",\"decodedBytes\":" << rig.size()
          << ",\"decodedSha256\":\"" << hex_sha256(rig) << "\",\"frames\":" << head->frames
          << ",\"fps\":" << std::showpoint << head->fps << std::noshowpoint
          << ",\"durationSeconds\":" << std::setprecision(17)
          << static_cast<double>(head->frames) / head->fps << ",\"presentation\":\"" << argv[i + 1]
          << "\",\"speechCompatible\":" << (std::string(argv[i + 2]) == "1" ? "true" : "false")
          << ",\"sourceBlendSha256\":null,\"sourceClipSha256\":\"" << hex_sha256(rig)
          << "\",\"proofSha256\":null,\"exporterSha256\":null,\"roleMapSha256\":null"
          << ",\"preserveMouthFrames\":" << counts->preserve_mouth_frames
          << ",\"representation\":\"vector-rig\",\"parts\":" << counts->parts
          << ",\"controlPoints\":" << counts->control_points << ",\"targets\":" << counts->targets
          << ",\"keys\":" << counts->keys << ",\"maxMorphTargets\":" << counts->max_morph_targets
          << ",\"contourTolerancePixels\":null,\"maxFitErrorPixels\":null"
          << ",\"fitTolerancePixels\":null,\"editableBlendSha256\":null"
          << ",\"editableVerificationMaxErrorPixels\":null,\"authoringBuilderSha256\":null}";
    entries[head->id] = entry.str();
  }
  std::string manifest = "{\"schema\":2,\"clips\":[";
  bool first = true;
  for (const auto& [id, entry] : entries) {
    if (!first) manifest += ",\n";
    manifest += entry;
    first = false;
  }
  manifest += "]}\n";
  if (!kova_tools::write_embedded(argv[2], "kova/character/clips.h",
                                  "std::string_view kova::character::builtin_manifest()",
                                  manifest)) {
    return fail(std::string("cannot write ") + argv[2]);
  }
  return 0;
}
