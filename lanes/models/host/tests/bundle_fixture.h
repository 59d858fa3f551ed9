// Signed bundle folders for the model host's tests: test keys made from
// fixed seeds, manifests signed with them, trust rings that grant them.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/crypto/ed25519.h"
#include "kova/models/bundle.h"
#include "kova/testkit/files.h"

namespace model_bundle_fixture {

namespace fs = std::filesystem;
namespace m = kova::models;

// The seed is n in each byte, so the same number gives the same key pair on every run, and signer
// and ring agree by sharing only that number.
inline kova::crypto::Ed25519SigningKey test_key(std::uint8_t n) {
  kova::crypto::Ed25519Seed seed{};
  seed.fill(n);
  return kova::crypto::Ed25519SigningKey::from_seed(seed);
}

// Key 1 gets an id made of 0x41 bytes. Parse tests rely on its hexadecimal text starting with 4.
inline m::KeyIdBytes test_key_id(std::uint8_t n) {
  m::KeyIdBytes id{};
  id.fill(static_cast<std::uint8_t>(0x40 + n));
  return id;
}

// The defaults describe a bundle that the test host accepts, so a test changes just the field it
// is about and the expected error has one cause.
struct Spec {
  std::string bundle_id = "kova-test";
  m::ModelKind kind = m::ModelKind::Language;
  m::ModelVersion version{1, 0, 0};
  m::ModelPlatform platform = m::ModelPlatform::Macos;
  m::ModelArchitecture architecture = m::ModelArchitecture::Aarch64;
  m::ReleaseChannel channel = m::ReleaseChannel::Stable;
  std::uint32_t key_epoch = 1;
  m::Compatibility compatibility{1, m::RuntimeAbi::KovaLocalV1, {0, 1, 0}, {0, 1, 0}};
  // Path, content and role of each file.
  std::vector<std::pair<std::string, std::string>> files{{"model.bin", "weights of the model"},
                                                         {"sub/tokens.txt", "a b c"}};
  m::BundleFileRole role = m::BundleFileRole::Auxiliary;
  std::uint8_t signer = 1;
};

// Size and digest come from the content itself, so the list agrees with what write_bundle puts on
// disk. One role serves for all files; a test that needs mixed roles edits the list.
inline std::vector<m::BundleFile> listed_files(const Spec& spec) {
  std::vector<m::BundleFile> files;
  for (const auto& [path, content] : spec.files) {
    files.push_back({path, content.size(), kova::base::sha256(content), spec.role});
  }
  return files;
}

// The result is taken without a check, so the spec has to satisfy the rules of try_new. Manifests
// that break them are made by editing the finished text.
inline m::LocalBundleManifest make_manifest(const Spec& spec, const m::SignatureBytes& signature) {
  return *m::LocalBundleManifest::try_new(
      1, spec.bundle_id, spec.kind, spec.version, spec.platform, spec.architecture, spec.channel,
      spec.key_epoch, listed_files(spec), test_key_id(spec.signer), signature, spec.compatibility);
}

// Built twice: the first form carries a zero signature just to yield the payload, the second
// carries the real one. This works because the payload does not depend on the signature.
inline m::LocalBundleManifest signed_manifest(const Spec& spec) {
  const m::LocalBundleManifest unsigned_form = make_manifest(spec, {});
  return make_manifest(spec, test_key(spec.signer).sign(unsigned_form.signing_payload()));
}

inline std::string manifest_text(const Spec& spec) {
  return *signed_manifest(spec).to_json();
}

// Writes the files and the signed manifest of `spec` into `folder`.
inline void write_bundle(const fs::path& folder, const Spec& spec) {
  fs::create_directories(folder);
  for (const auto& [path, content] : spec.files) {
    // A listed path may lie in a sub-folder, as sub/tokens.txt does, and that folder has to exist
    // before the file is written.
    fs::create_directories((folder / path).parent_path());
    kova::testkit::write_file(folder / path, content);
  }
  kova::testkit::write_file(folder / m::kManifestFileName, manifest_text(spec));
}

// The capability that covers `spec`.
inline m::ModelFloorKey grant(const Spec& spec) {
  // Bundle version and key epoch are no part of the capability; the epoch is stated by the ring's
  // key instead.
  return {
      spec.bundle_id, spec.kind, spec.platform, spec.architecture, spec.compatibility.runtime_abi,
      spec.channel};
}

inline std::string key_json(const m::ModelFloorKey& key) {
  auto text = kova::json::to_json(key);
  return text;
}

struct RingKey {
  RingKey(std::uint8_t n_, std::uint32_t epoch_, bool revoked_,
          std::vector<m::ModelFloorKey> capabilities_,
          std::optional<std::string> verifying_key_ = std::nullopt)
      : n(n_),
        epoch(epoch_),
        revoked(revoked_),
        capabilities(std::move(capabilities_)),
        verifying_key(std::move(verifying_key_)) {}

  std::uint8_t n = 1;
  std::uint32_t epoch = 1;
  bool revoked = false;
  std::vector<m::ModelFloorKey> capabilities;
  std::optional<std::string> verifying_key;  // hexadecimal text; the test key's by default
};

// The error of a result, none when it holds a value.
template <class T, class E>
std::optional<E> error_of(const std::expected<T, E>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// Written by hand as JSON so that tests go through the same parser as a real ring. The values are
// inserted without escaping, so a replacement verifying key must not contain quotes or
// backslashes.
inline std::string ring_text(const std::vector<RingKey>& keys) {
  std::string out = "{\"schemaVersion\":1,\"keys\":[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const RingKey& key = keys[i];
    if (i > 0) out += ',';
    out += "{\"keyId\":\"" + kova::base::hex_encode(test_key_id(key.n)) + "\",\"verifyingKey\":\"" +
           key.verifying_key.value_or(kova::base::hex_encode(test_key(key.n).public_key())) +
           "\",\"epoch\":" + std::to_string(key.epoch) + ",\"revocation\":\"" +
           (key.revoked ? "revoked" : "active") + "\",\"capabilities\":[";
    for (std::size_t c = 0; c < key.capabilities.size(); ++c) {
      if (c > 0) out += ',';
      out += key_json(key.capabilities[c]);
    }
    out += "]}";
  }
  return out + "]}";
}

// The key is active at epoch 1 whatever the spec's key_epoch says.
inline m::StaticTrustedKeyStore store_for(const Spec& spec) {
  return *m::bundle_trust_store_from_json(ring_text({{spec.signer, 1, false, {grant(spec)}}}));
}

}  // namespace model_bundle_fixture
