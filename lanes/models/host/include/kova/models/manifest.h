// The bundle manifest "bundle.manifest.json": its validated form, the bytes
// its Ed25519 signature covers and its canonical text, whose SHA-256 is the
// manifest digest that receipts and floors record.
//
//   auto manifest = models::read_bundle_manifest_file(folder);
//   if (!manifest) return manifest.error();       // a BundleError
//   std::vector<std::uint8_t> payload = manifest->signing_payload();
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kova/models/identity.h"

namespace kova::models {

using Digest = std::array<std::uint8_t, 32>;
using KeyIdBytes = std::array<std::uint8_t, 16>;
using SignatureBytes = std::array<std::uint8_t, 64>;

inline constexpr std::string_view kManifestFileName = "bundle.manifest.json";
inline constexpr std::uint64_t kManifestByteLimit = 262'144;
inline constexpr std::size_t kManifestFileLimit = 256;
inline constexpr std::uint64_t kBundleByteLimit = 68'719'476'736;  // 64 GiB

struct BundleFile {
  std::string relative_path;
  std::uint64_t size_bytes = 0;
  Digest sha256{};
  BundleFileRole role = BundleFileRole::Auxiliary;
};

// A manifest that passed its checks; its files sorted by relative path
// (bytes compared one by one, a prefix first). Never changed once built.
class LocalBundleManifest {
 public:
  // The checks in their order: schema 1 (SchemaUnsupported); key epoch not
  // 0 and 1 to 256 files (TooManyFiles above 256, else ManifestInvalid);
  // per sorted file the path rules (PathInvalid), a size not 0 and no
  // duplicate path (ManifestInvalid); the total at most 64 GiB
  // (BundleTooLarge).
  [[nodiscard]] static std::expected<LocalBundleManifest, BundleError> try_new(
      std::uint16_t schema_version, std::string bundle_id, ModelKind kind, ModelVersion version,
      ModelPlatform platform, ModelArchitecture architecture, ReleaseChannel channel,
      std::uint32_t key_epoch, std::vector<BundleFile> files, KeyIdBytes signing_key_id,
      SignatureBytes signature, Compatibility compatibility);

  [[nodiscard]] const std::string& bundle_id() const noexcept { return bundle_id_; }
  [[nodiscard]] const std::vector<BundleFile>& files() const noexcept { return files_; }
  [[nodiscard]] const KeyIdBytes& signing_key_id() const noexcept { return signing_key_id_; }
  [[nodiscard]] const SignatureBytes& signature() const noexcept { return signature_; }
  [[nodiscard]] const Compatibility& compatibility() const noexcept { return compatibility_; }
  [[nodiscard]] ModelVersion version() const noexcept { return version_; }
  [[nodiscard]] std::uint32_t key_epoch() const noexcept { return key_epoch_; }
  [[nodiscard]] std::uint16_t schema_version() const noexcept { return 1; }
  [[nodiscard]] ReleaseChannel channel() const noexcept { return channel_; }
  [[nodiscard]] ModelPlatform platform() const noexcept { return platform_; }
  [[nodiscard]] ModelArchitecture architecture() const noexcept { return architecture_; }
  [[nodiscard]] ModelKind kind() const noexcept { return kind_; }

  // The bytes the signature covers (big-endian integers, length-prefixed
  // texts, the payload codes of kinds, targets, channels, roles and ABIs).
  [[nodiscard]] std::vector<std::uint8_t> signing_payload() const;
  // The compact canonical text: keys in their fixed order, the sorted files,
  // hexadecimal in lower case.
  [[nodiscard]] std::expected<std::string, BundleError> to_json() const;
  // SHA-256 of to_json().
  [[nodiscard]] std::expected<Digest, BundleError> digest() const;

 private:
  LocalBundleManifest() = default;

  std::string bundle_id_;
  std::vector<BundleFile> files_;
  KeyIdBytes signing_key_id_{};
  SignatureBytes signature_{};
  Compatibility compatibility_;
  ModelVersion version_;
  std::uint32_t key_epoch_ = 1;
  ReleaseChannel channel_ = ReleaseChannel::Stable;
  ModelPlatform platform_ = ModelPlatform::Any;
  ModelArchitecture architecture_ = ModelArchitecture::Any;
  ModelKind kind_ = ModelKind::Language;
};

// A relative path whose parts, once empty parts and "." parts past the
// first are dropped, are all ordinary names: not empty, no backslash, not
// absolute, no leading "." part, no ".." part. (The manifest also bounds its
// length.)
[[nodiscard]] bool ordinary_relative_path(std::string_view path) noexcept;

// Manifest bytes the caller holds: at most 262,144 bytes (ManifestTooLarge),
// one manifest object (ManifestInvalid for any reading failure), then
// try_new.
[[nodiscard]] std::expected<LocalBundleManifest, BundleError> parse_bundle_manifest(
    std::string_view bytes);

// "bundle.manifest.json" in `folder`: not a link (SymlinkRefused), a
// regular file (ManifestUnreadable), at most 262,144 bytes
// (ManifestTooLarge, checked before reading), then parse_bundle_manifest.
[[nodiscard]] std::expected<LocalBundleManifest, BundleError> read_bundle_manifest_file(
    const std::filesystem::path& folder);

}  // namespace kova::models
