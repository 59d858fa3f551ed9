// The signed update envelope, its trust ring and the versions it names.
//
//   auto ring = update::TrustRing::from_json(trust_file_text);
//   auto release = ring->verify(envelope_bytes);          // the bytes as fetched
//   if (update::accept(update::running_version(), *release) == Acceptance::Available) ...
//
// The feed serves {"keyId", "manifest", "signatureBase64"}; the signature is
// Ed25519 (strict) over the manifest's text as written, with the white space
// outside strings dropped. Every form is closed (unknown and repeated keys
// are refused) and may also be written as an array of its values in order.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kova::update {

// Three unsigned numbers, compared in order.
struct Semver {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;

  // Exactly three non-empty decimal numbers joined by "."; no leading zero
  // in a number of more than one digit, each within 64 bits.
  [[nodiscard]] static std::optional<Semver> parse(std::string_view text);
  // "0.2.4".
  [[nodiscard]] std::string text() const;
  friend auto operator<=>(const Semver&, const Semver&) = default;
};

// The version of this program.
inline constexpr std::string_view kRunningVersionText = "0.2.4";
[[nodiscard]] Semver running_version() noexcept;

// Envelopes longer than this are refused before they are read.
inline constexpr std::size_t kEnvelopeLimit = 65536;
// The largest package a manifest may name (1 GiB).
inline constexpr std::uint64_t kPackageLimit = 1073741824;

// Why a trust file or an envelope was refused.
enum class Refusal : std::uint8_t {
  TooLarge,
  Malformed,
  EmptyKeyId,
  InvalidManifest,
  UnsupportedSchema,  // the trust file's schema
  InvalidPackage,
  UnknownKey,
  BadSignature,
};
// The refusal's number: 0 too large, 1 malformed, 2 empty key id or invalid
// manifest, 3 unsupported trust file or invalid package, 4 unknown key,
// 5 bad signature.
[[nodiscard]] std::uint8_t code(Refusal refusal) noexcept;

// What a successful check hands on.
struct VerifiedRelease {
  std::string revision;
  std::string file_name;
  std::array<std::uint8_t, 32> digest{};  // SHA-256 of the package
  Semver version;
  Semver min_supported;
  std::uint64_t bytes = 0;
  // The digest as 64 lower-case hexadecimal digits.
  [[nodiscard]] std::string digest_hex() const;
  friend bool operator==(const VerifiedRelease&, const VerifiedRelease&) = default;
};

class TrustRing {
 public:
  // Schema 1, at least one key; each key id non-empty and unique, each key
  // 32 bytes of strict padded Base64 that decode to a usable curve point.
  [[nodiscard]] static std::expected<TrustRing, Refusal> from_json(std::string_view text);

  // Size, envelope form, key id, signature, manifest form and rules, in
  // that order; nothing is written anywhere.
  [[nodiscard]] std::expected<VerifiedRelease, Refusal> verify(std::string_view document) const;

 private:
  std::map<std::string, std::array<std::uint8_t, 32>, std::less<>> keys_;
};

// What the running version makes of an offer.
enum class Acceptance : std::uint8_t {
  NothingNew,  // the offer is not newer
  Refused,     // newer, but the running version is below its minimum
  Available,
};
[[nodiscard]] Acceptance accept(const Semver& running, const VerifiedRelease& offer) noexcept;

}  // namespace kova::update
