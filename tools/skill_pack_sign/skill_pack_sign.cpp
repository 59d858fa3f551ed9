// kova_skill_pack_sign <scripts folder> <pack folder> <ring header>
//                      <bundle key 1> <bundle key 3>
//
// Copies the scripts ("*.rhai") into the pack folder, signs them there as
// the bundle "kova-skills-core" with a key made now from the system's
// random source, and writes as a header (kCoreSkillRing) the programs'
// built-in ring with that key second. A bundle key is "<key id>:<verifying
// key>" in hexadecimal, the build's first and third bundle keys, or ":" when
// the build names none. Exit status 0 on success, 1 otherwise.
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/crypto/ed25519.h"
#include "kova/json/api.h"
#include "kova/models/bundle.h"
#include "kova/models/forms.h"
#include "kova/models/manifest.h"
#include "kova/models/trust.h"

namespace fs = std::filesystem;
namespace m = kova::models;

namespace {

bool random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool write(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// A key of the build's ring from its "<key id>:<verifying key>" argument.
// Without one (":") the key is made now and its private half dropped, so
// the ring still holds the key in that place and the key signs nothing.
std::optional<m::BuiltInKey> bundle_key(std::string_view argument) {
  const std::size_t colon = argument.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view id = argument.substr(0, colon);
  const std::string_view key = argument.substr(colon + 1);
  m::BuiltInKey out;
  if (id.empty() && key.empty()) {
    kova::crypto::Ed25519Seed seed{};
    if (!random_bytes(seed) || !random_bytes(out.key_id)) return std::nullopt;
    out.verifying_key = kova::crypto::Ed25519SigningKey::from_seed(seed).public_key();
    seed.fill(0);
    return out;
  }
  const auto id_bytes = kova::base::hex_decode_fixed<16>(id, kova::base::HexCase::Any);
  const auto key_bytes = kova::base::hex_decode_fixed<32>(key, kova::base::HexCase::Any);
  // A key the ring reader refuses would leave the pack unadmitted.
  if (!id_bytes || !key_bytes || !kova::crypto::ed25519_public_key_usable(*key_bytes)) {
    return std::nullopt;
  }
  out.key_id = *id_bytes;
  out.verifying_key = *key_bytes;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: kova_skill_pack_sign <scripts> <pack folder> <ring header> "
                 "<bundle key 1> <bundle key 3>\n");
    return 1;
  }
  const auto first = bundle_key(argv[4]);
  const auto third = bundle_key(argv[5]);
  if (!first || !third) {
    std::fprintf(stderr,
                 "kova_skill_pack_sign: a bundle key is \"<key id>:<verifying key>\" in "
                 "hexadecimal (16 and 32 bytes, a usable Ed25519 key) or \":\"\n");
    return 1;
  }
  const fs::path scripts = argv[1];
  const fs::path pack = argv[2];
  const fs::path header = argv[3];
  std::error_code error;
  fs::remove_all(pack, error);
  fs::create_directories(pack, error);
  if (error) return 1;

  std::vector<m::BundleFile> files;
  for (const auto& entry : fs::directory_iterator(scripts, error)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".rhai") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    const std::string name = entry.path().filename().string();
    if (!write(pack / name, text)) return 1;
    files.push_back({name, text.size(), kova::base::sha256(text), m::BundleFileRole::SkillScript});
  }
  if (error || files.empty()) return 1;
  std::ranges::sort(files, {}, &m::BundleFile::relative_path);

  kova::crypto::Ed25519Seed seed{};
  m::KeyIdBytes key_id{};
  if (!random_bytes(seed) || !random_bytes(key_id)) return 1;
  const auto key = kova::crypto::Ed25519SigningKey::from_seed(seed);
  seed.fill(0);

  const m::Compatibility compatibility{1, m::RuntimeAbi::KovaLocalV1, {0, 1, 0}, {0, 1, 0}};
  const auto manifest_of = [&](const m::SignatureBytes& signature) {
    return m::LocalBundleManifest::try_new(1, "kova-skills-core", m::ModelKind::Skill, {1, 0, 0},
                                           m::ModelPlatform::Any, m::ModelArchitecture::Any,
                                           m::ReleaseChannel::Stable, 1, files, key_id, signature,
                                           compatibility);
  };
  const auto unsigned_form = manifest_of({});
  if (!unsigned_form) return 1;
  const auto signed_form = manifest_of(key.sign(unsigned_form->signing_payload()));
  if (!signed_form) return 1;
  const auto manifest = signed_form->to_json();
  if (!manifest || !write(pack / m::kManifestFileName, *manifest)) return 1;

  const std::string ring =
      kova::json::to_json(m::built_in_trust_ring({*first, {key_id, key.public_key()}, *third}));
  return write(header, "// Made by kova_skill_pack_sign for this build.\n#pragma once\n\n"
                       "#include <string_view>\n\n"
                       "inline constexpr std::string_view kCoreSkillRing = R\"ring(" +
                           ring + ")ring\";\n")
             ? 0
             : 1;
}
