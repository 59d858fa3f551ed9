/*
 * Decides whether a bundle manifest may be used on this host, and reads and builds the key rings
 * behind that decision. A manifest must first match the expectation and the host's version, then
 * its key must hold a fitting grant, and last its signature must verify; success yields the
 * manifest digest. The store is loaded from JSON text and looked up by key id. The built-in ring
 * takes the opposite way, from three given keys to the same wire form.
 */
#include "kova/models/trust.h"

#include <utility>

#include "kova/crypto/ed25519.h"
#include "kova/json/writer.h"

namespace kova::models {

// Sets only the id and the kind; the other fields that verify_bundle_manifest compares keep the
// defaults of BundleExpectation.
BundleExpectation host_expectation(std::string bundle_id, ModelKind kind) {
  BundleExpectation out;
  out.bundle_id = std::move(bundle_id);
  out.kind = kind;
  return out;
}

BundleError bundle_error(TrustError error) noexcept {
  switch (error) {
    case TrustError::NotFound:
      return BundleError::KeyNotFound;
    case TrustError::Revoked:
      return BundleError::KeyRevoked;
    case TrustError::EpochMismatch:
      return BundleError::KeyEpochMismatch;
    case TrustError::NotAuthorized:
      return BundleError::KeyNotAuthorized;
  }
  // A value outside the listed ones still ends as a refusal.
  return BundleError::KeyNotAuthorized;
}

// The first failing test names the error: a revoked key that also has the wrong epoch is reported
// as Revoked.
std::expected<PublicKey, TrustError> StaticTrustedKeyStore::authorize(
    const KeyIdBytes& key_id, const KeyRequest& request) const {
  const auto found = keys_.find(key_id);
  if (found == keys_.end()) return std::unexpected(TrustError::NotFound);
  const Key& key = found->second;
  if (key.revoked) return std::unexpected(TrustError::Revoked);
  if (key.epoch != request.key_epoch) return std::unexpected(TrustError::EpochMismatch);
  for (const TrustCapabilityWire& grant : key.capabilities) {
    // All six fields must match within one grant; two grants do not add up. The comparison is
    // exact, so Any is no wildcard here: a grant for Any covers a manifest that itself says Any,
    // not one that names Windows.
    if (grant.model_id == request.bundle_id && grant.kind == request.kind &&
        grant.platform == request.platform && grant.architecture == request.architecture &&
        grant.abi == request.runtime_abi && grant.channel == request.channel) {
      return key.verifying_key;
    }
  }
  return std::unexpected(TrustError::NotAuthorized);
}

std::expected<StaticTrustedKeyStore, TrustStoreError> bundle_trust_store_from_json(
    std::string_view text) {
  if (text.empty() || text.size() > kTrustRingByteLimit) {
    return std::unexpected(TrustStoreError::TooLarge);
  }
  auto ring = json::from_text<TrustRingWire>(text);
  if (!ring || ring->schema_version != 1 || ring->keys.empty()) {
    return std::unexpected(TrustStoreError::Malformed);
  }
  StaticTrustedKeyStore store;
  // An invalid entry fails the whole load, and revoked keys have to meet the same conditions as
  // active ones.
  for (TrustKeyWire& wire : ring->keys) {
    // Tested before each insertion, so a ring with exactly the limit loads and one more key fails.
    if (store.keys_.size() >= kTrustStoreKeyLimit)
      return std::unexpected(TrustStoreError::TooLarge);
    if (wire.epoch == 0) return std::unexpected(TrustStoreError::EntryInvalid);
    if (wire.capabilities.empty() || wire.capabilities.size() > kTrustCapabilityLimit) {
      return std::unexpected(TrustStoreError::EntryInvalid);
    }
    if (!crypto::ed25519_public_key_usable(wire.verifying_key)) {
      return std::unexpected(TrustStoreError::Malformed);
    }
    // Revoked keys are stored as well, so that a lookup can answer Revoked instead of NotFound.
    StaticTrustedKeyStore::Key key{wire.verifying_key, wire.epoch,
                                   wire.revocation == KeyRevocation::Revoked,
                                   std::move(wire.capabilities)};
    // emplace does not overwrite an existing entry but reports false, which turns a repeated id
    // into an error.
    if (!store.keys_.emplace(wire.key_id, std::move(key)).second) {
      return std::unexpected(TrustStoreError::DuplicateKeyId);
    }
  }
  return store;
}

// Keys and grants are matched by position, so the order of the array matters: the first key gets
// the speech, language and cortex models, the second the skills, the third a set for Windows
// alone. All grants are for the stable channel and one runtime ABI.
TrustRingWire built_in_trust_ring(const std::array<BuiltInKey, 3>& keys) {
  const auto grant = [](std::string model, ModelKind kind, ModelPlatform platform,
                        ModelArchitecture architecture) {
    return ModelFloorKey{
        std::move(model),      kind, platform, architecture, RuntimeAbi::KovaLocalV1,
        ReleaseChannel::Stable};
  };
  std::vector<ModelFloorKey> first;
  for (const char* model :
       {"silero-vad", "kova-kws-ru-vosk", "t-one-streaming-ru", "kova-asr-ru"}) {
    first.push_back(
        grant(model, ModelKind::SpeechRecognition, ModelPlatform::Any, ModelArchitecture::Any));
  }
  // The voice and the brains for macOS first, the cortex for Windows first.
  struct Targeted {
    const char* model;
    ModelKind kind;
    bool windows_first;
  };
  const Targeted targeted[] = {{"duzadezir-base-ru", ModelKind::SpeechSynthesis, false},
                               {"kova-brain-qwen3-4b-q4km", ModelKind::Language, false},
                               {"kova-brain-qwen3.5-4b-q4km", ModelKind::Language, false},
                               {"kova-cortex", ModelKind::Cortex, true}};
  // Each row yields two grants, so the four rows add eight to the four above and the first key
  // ends with twelve. The flag changes only their order, which shows in the ring's text but not in
  // the outcome of a lookup.
  for (const auto& [model, kind, windows_first] : targeted) {
    const ModelFloorKey mac = grant(model, kind, ModelPlatform::Macos, ModelArchitecture::Aarch64);
    const ModelFloorKey windows =
        grant(model, kind, ModelPlatform::Windows, ModelArchitecture::X86_64);
    first.push_back(windows_first ? windows : mac);
    first.push_back(windows_first ? mac : windows);
  }
  std::vector<ModelFloorKey> second{
      grant("kova-skills-core", ModelKind::Skill, ModelPlatform::Any, ModelArchitecture::Any)};
  std::vector<ModelFloorKey> third;
  // The first two rows repeat Windows grants of the first key, so either key can sign those
  // bundles.
  const std::pair<const char*, ModelKind> windows[] = {
      {"kova-brain-qwen3.5-4b-q4km", ModelKind::Language},
      {"duzadezir-base-ru", ModelKind::SpeechSynthesis},
      {"kova-persona-lfm2.5-encoder", ModelKind::Embedding},
      {"kova-persona-rubert-tiny", ModelKind::Embedding}};
  for (const auto& [model, kind] : windows) {
    third.push_back(grant(model, kind, ModelPlatform::Windows, ModelArchitecture::X86_64));
  }
  std::vector<ModelFloorKey> grants[] = {std::move(first), std::move(second), std::move(third)};
  TrustRingWire ring;
  ring.schema_version = 1;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // All three keys start at epoch 1, and authorize then demands the same epoch in the manifests
    // they sign.
    ring.keys.push_back(TrustKeyWire{keys[i].key_id, keys[i].verifying_key, 1,
                                     KeyRevocation::Active, std::move(grants[i])});
  }
  return ring;
}

std::string built_in_trust_ring_text(const std::array<BuiltInKey, 3>& keys) {
  return json::indented(json::to_json(built_in_trust_ring(keys))) + "\n";
}

std::expected<Digest, BundleError> verify_bundle_manifest(const LocalBundleManifest& manifest,
                                                          const BundleExpectation& expectation,
                                                          const TrustedKeyStore& store) {
  if (manifest.bundle_id() != expectation.bundle_id || manifest.kind() != expectation.kind ||
      manifest.channel() != expectation.channel || manifest.key_epoch() != expectation.key_epoch) {
    return std::unexpected(BundleError::IdentityMismatch);
  }
  // Any in the manifest fits every host; otherwise the value must equal the expected one.
  const bool platform_fits =
      manifest.platform() == ModelPlatform::Any || manifest.platform() == expectation.platform;
  const bool architecture_fits = manifest.architecture() == ModelArchitecture::Any ||
                                 manifest.architecture() == expectation.architecture;
  if (!platform_fits || !architecture_fits) return std::unexpected(BundleError::TargetMismatch);
  const Compatibility& range = manifest.compatibility();
  // The ABI passed in is the manifest's own, so only the protocol and the version range can fail
  // here. The ABI is settled below, where the key's grant has to name it.
  if (!range.supports(expectation.host_protocol_version, range.runtime_abi,
                      expectation.host_version)) {
    return std::unexpected(BundleError::Incompatible);
  }
  // Built from the manifest rather than from the expectation, because grants are compared exactly:
  // a manifest for Any needs a grant for Any, whichever platform the host runs on.
  const KeyRequest request{manifest.bundle_id(), manifest.key_epoch(), range.runtime_abi,
                           manifest.channel(),   manifest.platform(),  manifest.architecture(),
                           manifest.kind()};
  auto key = store.authorize(manifest.signing_key_id(), request);
  if (!key) return std::unexpected(bundle_error(key.error()));
  // The payload is rebuilt from the parsed fields, so the signature binds their values and not the
  // layout of the JSON they came from.
  const std::vector<std::uint8_t> payload = manifest.signing_payload();
  if (!crypto::ed25519_verify(*key, payload, manifest.signature())) {
    return std::unexpected(BundleError::SignatureInvalid);
  }
  return manifest.digest();
}

}  // namespace kova::models
