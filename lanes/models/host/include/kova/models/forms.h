// The JSON forms of the model host's own files: the bundle manifest, the
// bundle trust ring, the version floors and the admission receipts. Every
// record requires all its keys (the receipt's three times may be left out)
// and refuses unknown and repeated keys. Model identifiers are refused with
// "model.manifest.model_id_invalid", key ids, digests and signatures with
// "model.manifest.hex_invalid" (either case read, lower case written), a
// trust key's verifying key with "trust key hex invalid". The release
// manifest and its files skip unknown keys.
//
//   auto wire = kova::json::from_text<models::BundleManifestWire>(bytes);
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kova/contracts/json/cortex.h"
#include "kova/json/api.h"
#include "kova/models/identity.h"
#include "kova/models/release.h"

namespace kova::models {

using KeyId = std::array<std::uint8_t, 16>;
using VerifyingKeyBytes = std::array<std::uint8_t, 32>;
using contracts::bundle::KeyRevocation;
using WireDigest = contracts::bundle::Sha256Digest;
using WireSignature = contracts::bundle::ManifestSignature;

struct BundleFileWire {
  std::string relative_path;
  BundleFileRole role = BundleFileRole::Auxiliary;
  std::uint64_t size_bytes = 0;
  WireDigest sha256;
};

struct BundleManifestWire {
  std::uint16_t schema_version = 1;
  std::string bundle_id;
  ModelKind kind = ModelKind::Language;
  ModelVersion version;
  ModelPlatform platform = ModelPlatform::Any;
  ModelArchitecture architecture = ModelArchitecture::Any;
  ReleaseChannel channel = ReleaseChannel::Stable;
  std::uint32_t key_epoch = 0;
  std::vector<BundleFileWire> files;
  KeyId signing_key_id{};
  WireSignature signature;
  contracts::bundle::CompatibilityWire compatibility;
};

// A model's identity: the key of a version floor and the grant of a trust
// capability. Ordered field by field (the identifier by its bytes, the
// enumerations by position).
struct ModelFloorKey {
  std::string model_id;
  ModelKind kind = ModelKind::Language;
  ModelPlatform platform = ModelPlatform::Any;
  ModelArchitecture architecture = ModelArchitecture::Any;
  RuntimeAbi abi = RuntimeAbi::KovaLocalV1;
  ReleaseChannel channel = ReleaseChannel::Stable;
  friend auto operator<=>(const ModelFloorKey&, const ModelFloorKey&) = default;
};

// What a trust key may sign: a model identity, read and written as a floor
// key is.
using TrustCapabilityWire = ModelFloorKey;

struct TrustKeyWire {
  KeyId key_id{};
  VerifyingKeyBytes verifying_key{};
  std::uint32_t epoch = 0;
  KeyRevocation revocation = KeyRevocation::Active;
  std::vector<TrustCapabilityWire> capabilities;
};

struct TrustRingWire {
  std::uint16_t schema_version = 0;
  std::vector<TrustKeyWire> keys;
};

struct FloorEntry {
  ModelFloorKey key;
  ModelVersion version;
  WireDigest digest;
};

struct FloorsFile {
  std::uint16_t schema_version = 1;
  std::vector<FloorEntry> floors;
};

struct BundleAdmissionFile {
  std::string relative_path;
  std::uint64_t size_bytes = 0;
  std::optional<std::uint64_t> modified_unix_nanos;
  std::optional<std::uint64_t> created_unix_nanos;
  std::optional<std::int64_t> changed_unix_secs;
  bool readonly = false;
  friend bool operator==(const BundleAdmissionFile&, const BundleAdmissionFile&) = default;
};

struct BundleAdmissionReceipt {
  std::uint16_t schema_version = 2;
  WireDigest manifest_sha256;
  std::vector<BundleAdmissionFile> files;
};

// The release trust file: {"schemaVersion", "keys": [{"keyId",
// "verifyingKeyBase64"}]}, both records closed.
struct TrustEntry {
  std::string key_id;
  std::string verifying_key_base64;
};

struct TrustFile {
  std::uint16_t schema_version = 1;
  std::vector<TrustEntry> keys;
};

}  // namespace kova::models

KOVA_JSON_EXTERN(kova::models::TrustEntry);
KOVA_JSON_EXTERN(kova::models::TrustFile);
KOVA_JSON_EXTERN(kova::models::ReleaseFile);
KOVA_JSON_EXTERN(kova::models::ReleaseManifest);
KOVA_JSON_EXTERN(kova::models::BundleFileWire);
KOVA_JSON_EXTERN(kova::models::BundleManifestWire);
KOVA_JSON_EXTERN(kova::models::ModelFloorKey);
KOVA_JSON_EXTERN(kova::models::TrustKeyWire);
KOVA_JSON_EXTERN(kova::models::TrustRingWire);
KOVA_JSON_EXTERN(kova::models::FloorEntry);
KOVA_JSON_EXTERN(kova::models::FloorsFile);
KOVA_JSON_EXTERN(kova::models::BundleAdmissionFile);
KOVA_JSON_EXTERN(kova::models::BundleAdmissionReceipt);
