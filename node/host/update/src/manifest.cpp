#include "kova/update/manifest.h"

#include <charconv>
#include <optional>
#include <utility>

#include "kova/base/base64.h"
#include "kova/base/hex.h"
#include "kova/base/utf8.h"
#include "kova/crypto/ed25519.h"
#include "kova/json/text_reader.h"
#include "kova/models/forms.h"
#include "kova/models/release.h"
#include "update_forms.h"

namespace kova::update {
namespace {

// The envelope's three members, the manifest as its source text.
struct EnvelopeText {
  std::string key_id;
  std::string_view manifest;
  std::string signature;
};

std::optional<std::string> read_text(json::TextReader& reader) {
  auto text = reader.read_string();
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::optional<std::string_view> read_raw(json::TextReader& reader, std::string_view document) {
  if (!reader.peek()) return std::nullopt;
  const std::size_t start = reader.offset();
  if (!reader.skip_value()) return std::nullopt;
  // offset() points after the value; the value begins after the white space
  // that peek() skipped.
  std::string_view raw = document.substr(start, reader.offset() - start);
  while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t' || raw.front() == '\n' ||
                          raw.front() == '\r' || raw.front() == ':')) {
    raw.remove_prefix(1);
  }
  return raw;
}

// {"keyId", "manifest", "signatureBase64"} or the array of the three, with
// no other member and none twice.
std::optional<EnvelopeText> read_envelope(std::string_view document) {
  json::TextReader reader(document);
  auto kind = reader.peek();
  if (!kind) return std::nullopt;
  std::optional<std::string> key_id;
  std::optional<std::string_view> manifest;
  std::optional<std::string> signature;
  if (*kind == json::TokenKind::Array) {
    if (!reader.begin_array()) return std::nullopt;
    for (int i = 0; i < 3; ++i) {
      auto more = reader.next_element();
      if (!more || !*more) return std::nullopt;
      if (i == 0) key_id = read_text(reader);
      if (i == 1) manifest = read_raw(reader, document);
      if (i == 2) signature = read_text(reader);
      if ((i == 0 && !key_id) || (i == 1 && !manifest) || (i == 2 && !signature)) {
        return std::nullopt;
      }
    }
    if (!reader.end_array()) return std::nullopt;
  } else {
    if (!reader.begin_object()) return std::nullopt;
    for (;;) {
      auto key = reader.next_key();
      if (!key) return std::nullopt;
      if (!*key) break;
      if (**key == "keyId") {
        if (key_id || !(key_id = read_text(reader))) return std::nullopt;
      } else if (**key == "signatureBase64") {
        if (signature || !(signature = read_text(reader))) return std::nullopt;
      } else if (**key == "manifest") {
        if (manifest || !(manifest = read_raw(reader, document))) return std::nullopt;
      } else {
        return std::nullopt;
      }
    }
  }
  if (!reader.finish()) return std::nullopt;
  if (!key_id || !manifest || !signature) return std::nullopt;
  return EnvelopeText{std::move(*key_id), *manifest, std::move(*signature)};
}

bool within(std::string_view text, std::size_t low, std::size_t high) {
  const std::uint64_t chars = base::utf8::count_up_to(text, high);
  return chars >= low && chars <= high;
}

bool plain_file_name(std::string_view name) {
  if (!within(name, 1, 128)) return false;
  if (name == "." || name == "..") return false;
  return name.find_first_of("\\:/") == std::string_view::npos;
}

}  // namespace

std::optional<Semver> Semver::parse(std::string_view text) {
  std::array<std::uint64_t, 3> parts{};
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view part = text.substr(start, dot - start);
    if (count == 3 || part.empty()) return std::nullopt;
    if (part.size() > 1 && part.front() == '0') return std::nullopt;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), parts[count]);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    ++count;
    if (dot == text.size()) break;
    start = dot + 1;
  }
  if (count != 3) return std::nullopt;
  return Semver{parts[0], parts[1], parts[2]};
}

std::string Semver::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

Semver running_version() noexcept {
  return Semver{0, 2, 4};
}

std::uint8_t code(Refusal refusal) noexcept {
  switch (refusal) {
    case Refusal::TooLarge:
      return 0;
    case Refusal::Malformed:
      return 1;
    case Refusal::EmptyKeyId:
    case Refusal::InvalidManifest:
      return 2;
    case Refusal::UnsupportedSchema:
    case Refusal::InvalidPackage:
      return 3;
    case Refusal::UnknownKey:
      return 4;
    case Refusal::BadSignature:
      return 5;
  }
  return 1;
}

std::string VerifiedRelease::digest_hex() const {
  return base::hex_encode(digest);
}

std::expected<TrustRing, Refusal> TrustRing::from_json(std::string_view text) {
  auto file = json::from_text<models::TrustFile>(text);
  if (!file) return std::unexpected(Refusal::Malformed);
  if (file->schema_version != 1) return std::unexpected(Refusal::UnsupportedSchema);
  TrustRing ring;
  for (const models::TrustEntry& entry : file->keys) {
    if (entry.key_id.empty()) return std::unexpected(Refusal::EmptyKeyId);
    const auto bytes = base::base64_decode(entry.verifying_key_base64);
    if (!bytes || bytes->size() != 32) return std::unexpected(Refusal::Malformed);
    std::array<std::uint8_t, 32> key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    if (!crypto::ed25519_public_key_is_point(key)) return std::unexpected(Refusal::Malformed);
    if (!ring.keys_.emplace(entry.key_id, key).second) return std::unexpected(Refusal::Malformed);
  }
  if (ring.keys_.empty()) return std::unexpected(Refusal::Malformed);
  return ring;
}

std::expected<VerifiedRelease, Refusal> TrustRing::verify(std::string_view document) const {
  if (document.size() > kEnvelopeLimit) return std::unexpected(Refusal::TooLarge);
  const auto envelope = read_envelope(document);
  if (!envelope) return std::unexpected(Refusal::Malformed);
  if (envelope->key_id.empty()) return std::unexpected(Refusal::EmptyKeyId);
  const auto key = keys_.find(envelope->key_id);
  if (key == keys_.end()) return std::unexpected(Refusal::UnknownKey);
  const auto signature = base::base64_decode(envelope->signature);
  if (!signature) return std::unexpected(Refusal::Malformed);
  if (signature->size() != 64) return std::unexpected(Refusal::BadSignature);
  const auto message = models::compact_outside_strings(envelope->manifest);
  if (!message) return std::unexpected(Refusal::Malformed);
  if (!crypto::ed25519_verify(
          key->second,
          std::span(reinterpret_cast<const std::uint8_t*>(message->data()), message->size()),
          *signature)) {
    return std::unexpected(Refusal::BadSignature);
  }
  auto manifest = json::from_text<forms::AppManifest>(envelope->manifest);
  if (!manifest) return std::unexpected(Refusal::Malformed);

  if (manifest->schema_version != 1 || manifest->channel != "stable") {
    return std::unexpected(Refusal::InvalidManifest);
  }
  const auto version =
      within(manifest->version, 0, 32) ? Semver::parse(manifest->version) : std::nullopt;
  if (!version) return std::unexpected(Refusal::InvalidManifest);
  const auto minimum = within(manifest->min_supported_version, 0, 32)
                           ? Semver::parse(manifest->min_supported_version)
                           : std::nullopt;
  if (!minimum) return std::unexpected(Refusal::InvalidManifest);
  if (!within(manifest->revision, 1, 64) || !within(manifest->published_at, 1, 64)) {
    return std::unexpected(Refusal::InvalidManifest);
  }
  if (!plain_file_name(manifest->package.file_name)) {
    return std::unexpected(Refusal::InvalidManifest);
  }
  const auto digest = base::hex_decode_fixed<32>(manifest->package.sha256, base::HexCase::Any);
  if (!digest) return std::unexpected(Refusal::InvalidManifest);
  if (manifest->package.bytes < 1 || manifest->package.bytes > kPackageLimit ||
      manifest->package.format != "tar") {
    return std::unexpected(Refusal::InvalidPackage);
  }
  return VerifiedRelease{.revision = std::move(manifest->revision),
                         .file_name = std::move(manifest->package.file_name),
                         .digest = *digest,
                         .version = *version,
                         .min_supported = *minimum,
                         .bytes = manifest->package.bytes};
}

Acceptance accept(const Semver& running, const VerifiedRelease& offer) noexcept {
  if (offer.version <= running) return Acceptance::NothingNew;
  if (running < offer.min_supported) return Acceptance::Refused;
  return Acceptance::Available;
}

}  // namespace kova::update
