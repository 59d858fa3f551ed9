// Trusted signing keys and the verification of a bundle manifest.
//
// The store is built once from a trust ring text and never changed; each key
// has an epoch, a revocation flag and the exact models it may sign.
//
//   auto store = models::bundle_trust_store_from_json(ring_text);
//   if (!store) return models::BundleError::TrustStoreUnavailable;
//   auto digest = models::verify_bundle_manifest(manifest, expectation, *store);
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kova/models/forms.h"
#include "kova/models/manifest.h"

namespace kova::models {

using PublicKey = std::array<std::uint8_t, 32>;

// What the caller expects of a bundle.
struct BundleExpectation {
  std::string bundle_id;
  std::uint32_t key_epoch = kHostKeyEpoch;
  ModelVersion host_version = kHostVersion;
  std::uint16_t host_protocol_version = kHostProtocolVersion;
  ReleaseChannel channel = kHostChannel;
  ModelPlatform platform = kHostPlatform;
  ModelArchitecture architecture = kHostArchitecture;
  ModelKind kind = ModelKind::Language;
};

// The expectation of this host for one slot.
[[nodiscard]] BundleExpectation host_expectation(std::string bundle_id, ModelKind kind);

// What a store is asked, built from a manifest.
struct KeyRequest {
  std::string bundle_id;
  std::uint32_t key_epoch = 0;
  RuntimeAbi runtime_abi = RuntimeAbi::KovaLocalV1;
  ReleaseChannel channel = ReleaseChannel::Stable;
  ModelPlatform platform = ModelPlatform::Any;
  ModelArchitecture architecture = ModelArchitecture::Any;
  ModelKind kind = ModelKind::Language;
};

// Why a store refuses a key, in the order the store checks; the bundle
// errors KeyNotFound to KeyNotAuthorized follow the same order.
enum class TrustError : std::uint8_t { NotFound, Revoked, EpochMismatch, NotAuthorized };
[[nodiscard]] BundleError bundle_error(TrustError error) noexcept;

class TrustedKeyStore {
 public:
  virtual ~TrustedKeyStore() = default;
  // The verifying key with which to check a manifest that `key_id` signed.
  [[nodiscard]] virtual std::expected<PublicKey, TrustError> authorize(
      const KeyIdBytes& key_id, const KeyRequest& request) const = 0;
};

enum class TrustStoreError : std::uint8_t { Malformed, DuplicateKeyId, TooLarge, EntryInvalid };

inline constexpr std::size_t kTrustRingByteLimit = 32'768;
inline constexpr std::size_t kTrustStoreKeyLimit = 64;
inline constexpr std::size_t kTrustCapabilityLimit = 32;

class StaticTrustedKeyStore final : public TrustedKeyStore {
 public:
  struct Key {
    PublicKey verifying_key{};
    std::uint32_t epoch = 1;
    bool revoked = false;
    std::vector<TrustCapabilityWire> capabilities;
  };

  // Looks the key up (NotFound), then: revoked (Revoked, whatever else
  // holds), epoch (EpochMismatch), the first capability equal in model id
  // and all five attributes; none is NotAuthorized.
  [[nodiscard]] std::expected<PublicKey, TrustError> authorize(
      const KeyIdBytes& key_id, const KeyRequest& request) const override;

  [[nodiscard]] std::size_t size() const noexcept { return keys_.size(); }

 private:
  friend std::expected<StaticTrustedKeyStore, TrustStoreError> bundle_trust_store_from_json(
      std::string_view text);
  std::map<KeyIdBytes, Key> keys_;
};

// Builds a store from a trust ring text: 1 to 32,768 bytes (TooLarge); one
// ring of schema 1 with at least one key (Malformed); then per key in list
// order: 64 keys already (TooLarge), epoch 0 or 0 or over 32 capabilities
// (EntryInvalid), a verifying key that is no curve point or of small order
// (Malformed), a key id seen before (DuplicateKeyId).
[[nodiscard]] std::expected<StaticTrustedKeyStore, TrustStoreError> bundle_trust_store_from_json(
    std::string_view text);

// A key of the ring the programs carry: its id and its public key.
struct BuiltInKey {
  KeyId key_id{};
  VerifyingKeyBytes verifying_key{};
};

// The bundle trust ring the programs carry, for the three keys a build
// names: schema 1, each key of epoch 1 and active, signing on channel
// "stable" with ABI kovaLocalV1. The first signs the listening models (any
// target) and the voice, the two brains and the cortex for macOS on aarch64
// and for Windows on x86_64 (macOS first, but Windows first for the
// cortex); the second the core skills (any target); the third, for Windows
// on x86_64 only, a brain, the voice and the two persona encoders.
[[nodiscard]] TrustRingWire built_in_trust_ring(const std::array<BuiltInKey, 3>& keys);

// That ring as the programs carry its text: the JSON written out with two
// spaces of indentation per level and ": " after each key, members in the
// order above, ending with a line feed.
//
//   const std::string ring = models::built_in_trust_ring_text(keys);
//   auto store = models::bundle_trust_store_from_json(ring);
[[nodiscard]] std::string built_in_trust_ring_text(const std::array<BuiltInKey, 3>& keys);

// Checks a manifest in this order: identity (bundle id, kind, channel, key
// epoch: IdentityMismatch), target ("any" fits: TargetMismatch), host
// compatibility (Incompatible), the store's authorization (its key error),
// the strict Ed25519 signature over the payload (SignatureInvalid). Gives
// the manifest digest.
[[nodiscard]] std::expected<Digest, BundleError> verify_bundle_manifest(
    const LocalBundleManifest& manifest, const BundleExpectation& expectation,
    const TrustedKeyStore& store);

}  // namespace kova::models
