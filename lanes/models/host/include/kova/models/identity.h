// The values that name a model: identifiers, kinds, targets, versions and
// the range of hosts a bundle runs on; the host's own values; the errors of
// the value checks and of bundle admission.
//
//   if (!models::valid_model_id(text)) return refuse();
//   bool fits = compatibility.supports(1, abi, models::kHostVersion);
#pragma once

#include <cstdint>
#include <string_view>

#include "kova/contracts/cortex.h"

namespace kova::models {

using contracts::bundle::BundleFileRole;
using contracts::bundle::ModelVersion;
using contracts::bundle::ReleaseChannel;
using contracts::bundle::RuntimeAbi;
using ModelKind = contracts::bundle::BundleKind;
using ModelPlatform = contracts::bundle::TargetPlatform;
using ModelArchitecture = contracts::bundle::TargetArchitecture;

// A model identifier: 1 to 128 bytes of a-z, 0-9, "-", "." and "_".
[[nodiscard]] bool valid_model_id(std::string_view text) noexcept;

// The range of hosts a bundle runs on (the invariants were checked when it
// was read: protocol not 0, minimum not above maximum).
struct Compatibility {
  std::uint16_t host_protocol_version = 1;
  RuntimeAbi runtime_abi = RuntimeAbi::KovaLocalV1;
  ModelVersion min_host_version;
  ModelVersion max_host_version;

  // Both bounds inclusive.
  [[nodiscard]] bool supports(std::uint16_t protocol, RuntimeAbi abi,
                              ModelVersion host_version) const noexcept;
  friend bool operator==(const Compatibility&, const Compatibility&) = default;
};

// This host, the same wherever a bundle is verified. Manifests know no Linux
// target, so the host presents itself as the one target it is built for.
inline constexpr std::uint16_t kHostProtocolVersion = 1;
inline constexpr ModelVersion kHostVersion{0, 1, 0};
inline constexpr ModelPlatform kHostPlatform = ModelPlatform::Macos;
inline constexpr ModelArchitecture kHostArchitecture = ModelArchitecture::Aarch64;
inline constexpr ReleaseChannel kHostChannel = ReleaseChannel::Stable;
inline constexpr std::uint32_t kHostKeyEpoch = 1;

// Why a value read from a manifest, receipt, trust file or floors file was
// refused; shared with the admission forms' readers.
using contracts::bundle::code_text;
using contracts::bundle::ManifestError;

// The one error of bundle admission; callers branch on the value, and map
// it by position, so the order is fixed.
enum class BundleError : std::uint8_t {
  SchemaUnsupported,
  ManifestInvalid,
  ManifestUnreadable,
  ManifestTooLarge,
  PathInvalid,
  TooManyFiles,
  BundleTooLarge,
  IdentityMismatch,
  TargetMismatch,
  Incompatible,
  KeyNotFound,
  KeyRevoked,
  KeyEpochMismatch,
  KeyNotAuthorized,
  TrustStoreUnavailable,
  SignatureInvalid,
  DirectoryInvalid,
  FileUnreadable,
  SymlinkRefused,
  SizeMismatch,
  DigestMismatch,
  UnlistedEntry,
  ReceiptInvalid,
  RoleMissing,
  RoleAmbiguous,
  Io,
};

}  // namespace kova::models
