// Release envelopes and the release trust ring. A release manifest (which
// bundle, which version, which files) travels in an envelope with the id of
// the key that signed it and an Ed25519 signature over the manifest's text
// with the white space outside strings dropped. The ring knows only key ids
// and public keys.
//
//   auto ring = models::ReleaseTrustRing::from_json(trust_file_text);
//   auto release = ring->verify(document);        // the bytes as fetched
//   auto version = release->manifest.version_triple();
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/models/identity.h"

namespace kova::models {

// Mapped by position into the callers' failures.
enum class ReleaseError : std::uint8_t {
  Malformed,
  TooLarge,
  KeyNotInRing,
  BadSignature,
  UnsupportedSchema,
};

inline constexpr std::size_t kEnvelopeByteLimit = 4'194'304;

struct ReleaseFile {
  std::string relative_path;
  std::string role;
  std::uint64_t size_bytes = 0;
  std::string sha256;
};

struct ReleaseManifest {
  std::uint32_t schema_version = 2;
  std::string bundle_id;
  std::string bundle_version;
  std::vector<ReleaseFile> files;

  // bundleVersion before any "-" or "+": one to three decimal parts, each
  // within 32 bits; missing parts are 0.
  [[nodiscard]] std::expected<ModelVersion, ReleaseError> version_triple() const;
  // The sum of the files' sizes, saturating.
  [[nodiscard]] std::uint64_t total_size() const noexcept;
};

struct VerifiedRelease {
  std::string key_id;
  ReleaseManifest manifest;
};

class ReleaseTrustRing {
 public:
  // A trust file of schema 1 with at least one key; each key 32 bytes of
  // canonical Base64 that make a usable Ed25519 point. A later entry with
  // a known key id replaces the earlier one.
  [[nodiscard]] static std::expected<ReleaseTrustRing, ReleaseError> from_json(
      std::string_view text);

  // Checks, in order: size, envelope form, key id, signature (over the
  // compacted manifest text, before the manifest is read), manifest form,
  // manifest schema 2 and at least one file.
  [[nodiscard]] std::expected<VerifiedRelease, ReleaseError> verify(
      std::string_view document) const;

 private:
  std::map<std::string, std::array<std::uint8_t, 32>, std::less<>> keys_;
};

// The manifest text without the white space that stands outside strings;
// none when the text ends inside a string.
[[nodiscard]] std::optional<std::string> compact_outside_strings(std::string_view text);

}  // namespace kova::models
