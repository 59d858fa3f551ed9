/*
 * Verifies a signed release document against a ring of Ed25519 keys and returns the manifest
 * inside it. The envelope reader copies the key id and signature out but keeps the manifest as a
 * slice of the source, because the signature covers that text with the white space outside strings
 * removed. Once the signature holds, the slice is parsed and its schema checked. The ring is built
 * beforehand from a JSON trust file, and verifying does not change it.
 */
#include "kova/models/release.h"

#include <charconv>
#include <limits>
#include <optional>
#include <utility>

#include "kova/base/base64.h"
#include "kova/crypto/ed25519.h"
#include "kova/json/api.h"
#include "kova/json/text_reader.h"
#include "kova/models/forms.h"

namespace kova::models {
namespace {

// The envelope's three members, the manifest as its source text.
struct EnvelopeParts {
  std::string key_id;
  // A view into the document, which must therefore outlive this struct.
  std::string_view manifest;
  std::string signature;
};

// The manifest member's source text, the value read past.
std::optional<std::string_view> read_source_text(json::TextReader& reader,
                                                 std::string_view document) {
  if (!reader.peek()) return std::nullopt;
  // The slice between the two offsets holds the source bytes themselves, so member order and the
  // spelling of numbers stay as they were signed.
  const std::size_t start = reader.offset();
  if (!reader.skip_value()) return std::nullopt;
  return document.substr(start, reader.offset() - start);
}

// The envelope written as the array of its three members in their order.
std::optional<EnvelopeParts> read_envelope_array(json::TextReader& reader,
                                                 std::string_view document) {
  if (!reader.begin_array()) return std::nullopt;
  EnvelopeParts parts;
  for (int member = 0; member < 3; ++member) {
    auto more = reader.next_element();
    // An array with fewer than three members runs out here and is refused.
    if (!more || !*more) return std::nullopt;
    if (member == 1) {
      auto manifest = read_source_text(reader, document);
      if (!manifest) return std::nullopt;
      parts.manifest = *manifest;
      continue;
    }
    auto text = reader.read_string();
    if (!text) return std::nullopt;
    (member == 0 ? parts.key_id : parts.signature) = std::string(*text);
  }
  if (!reader.end_array() || !reader.finish()) return std::nullopt;
  return parts;
}

// Accepts the envelope as an array or as an object. In an object the members may come in any order
// and unknown ones are skipped, but each of the three known ones must appear exactly once.
std::optional<EnvelopeParts> read_envelope(std::string_view document) {
  json::TextReader reader(document);
  if (auto kind = reader.peek(); kind && *kind == json::TokenKind::Array) {
    return read_envelope_array(reader, document);
  }
  if (!reader.begin_object()) return std::nullopt;
  std::optional<std::string> key_id;
  std::optional<std::string_view> manifest;
  std::optional<std::string> signature;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::nullopt;
    if (!*key) break;
    const std::string name(**key);
    if (name == "keyId" || name == "signatureBase64") {
      auto& slot = name == "keyId" ? key_id : signature;
      // A repeated member is refused, so there is no question of which of two values counts.
      if (slot) return std::nullopt;
      auto text = reader.read_string();
      if (!text) return std::nullopt;
      slot = std::string(*text);
    } else if (name == "manifest") {
      if (manifest) return std::nullopt;
      manifest = read_source_text(reader, document);
      if (!manifest) return std::nullopt;
    } else if (!reader.skip_value()) {
      return std::nullopt;
    }
  }
  if (!reader.finish()) return std::nullopt;
  if (!key_id || !manifest || !signature) return std::nullopt;
  return EnvelopeParts{std::move(*key_id), *manifest, std::move(*signature)};
}

}  // namespace

// Drops spaces, tabs and line ends outside strings and copies the rest unchanged: { "a b" : 1 }
// becomes {"a b":1}. It does not check the JSON beyond the quotes; text that ends inside a string
// gives nothing.
std::optional<std::string> compact_outside_strings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      out += c;
      // The character after a backslash loses its special meaning. In "a\"b" the inner quote does
      // not close the string; in "a\\" the second backslash is used up, so the last quote does.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '"') in_string = true;
    out += c;
  }
  if (in_string) return std::nullopt;
  return out;
}

std::expected<ModelVersion, ReleaseError> ReleaseManifest::version_triple() const {
  std::string_view text = bundle_version;
  text = text.substr(0, text.find_first_of("-+"));
  std::array<std::uint32_t, 3> parts{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view part = text.substr(start, dot - start);
    if (count == 3 || part.empty()) return std::unexpected(ReleaseError::Malformed);
    for (const char c : part) {
      if (c < '0' || c > '9') return std::unexpected(ReleaseError::Malformed);
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The part holds digits only by now, so what this catches is a number too large for 32 bits,
    // such as 4294967296.
    if (error != std::errc() || end != part.data() + part.size()) {
      return std::unexpected(ReleaseError::Malformed);
    }
    parts[count++] = value;
    if (dot == text.size()) break;
    start = dot + 1;
  }
  return ModelVersion{parts[0], parts[1], parts[2]};
}

std::uint64_t ReleaseManifest::total_size() const noexcept {
  std::uint64_t total = 0;
  for (const ReleaseFile& file : files) {
    // Saturates at the maximum, so an overflowing sum cannot pass for a small download.
    total = file.size_bytes > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + file.size_bytes;
  }
  return total;
}

std::expected<ReleaseTrustRing, ReleaseError> ReleaseTrustRing::from_json(std::string_view text) {
  auto file = json::from_text<TrustFile>(text);
  if (!file) return std::unexpected(ReleaseError::Malformed);
  if (file->schema_version != 1) return std::unexpected(ReleaseError::UnsupportedSchema);
  ReleaseTrustRing ring;
  for (const TrustEntry& entry : file->keys) {
    const auto bytes = base::base64_decode(entry.verifying_key_base64);
    // One bad entry rejects the whole file; the ring is not returned with fewer keys.
    if (!bytes || bytes->size() != 32) return std::unexpected(ReleaseError::Malformed);
    std::array<std::uint8_t, 32> key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    // A point of small order is still a point: strict verification refuses
    // every signature under it.
    if (!crypto::ed25519_public_key_is_point(key)) return std::unexpected(ReleaseError::Malformed);
    // A later entry with the same key id replaces the earlier one, unlike in the bundle key store,
    // where a repeated id is an error.
    ring.keys_.insert_or_assign(entry.key_id, key);
  }
  if (ring.keys_.empty()) return std::unexpected(ReleaseError::Malformed);
  return ring;
}

std::expected<VerifiedRelease, ReleaseError> ReleaseTrustRing::verify(
    std::string_view document) const {
  if (document.size() > kEnvelopeByteLimit) return std::unexpected(ReleaseError::TooLarge);
  auto parts = read_envelope(document);
  if (!parts) return std::unexpected(ReleaseError::Malformed);
  // The id only selects a key and is not part of the signed message; naming another key in the
  // ring leads to a signature test under that key.
  const auto key = keys_.find(parts->key_id);
  if (key == keys_.end()) return std::unexpected(ReleaseError::KeyNotInRing);
  const auto signature = base::base64_decode(parts->signature);
  if (!signature) return std::unexpected(ReleaseError::Malformed);
  // Text that is not Base64 counts as malformed, while a decoded signature of the wrong length
  // counts as a bad one.
  if (signature->size() != 64) return std::unexpected(ReleaseError::BadSignature);
  // Because the compacted text is what was signed, indenting the manifest differently keeps the
  // signature valid, but reordering members or altering a string breaks it.
  const auto message = compact_outside_strings(parts->manifest);
  if (!message) return std::unexpected(ReleaseError::Malformed);
  const std::span<const std::uint8_t> signed_bytes(
      reinterpret_cast<const std::uint8_t*>(message->data()), message->size());
  if (!crypto::ed25519_verify(key->second, signed_bytes, *signature)) {
    return std::unexpected(ReleaseError::BadSignature);
  }
  // The fields are parsed only after the signature has held, so schema and content errors below
  // concern a signed manifest.
  auto manifest = json::from_text<ReleaseManifest>(parts->manifest);
  if (!manifest) return std::unexpected(ReleaseError::Malformed);
  if (manifest->schema_version != 2) return std::unexpected(ReleaseError::UnsupportedSchema);
  if (manifest->files.empty()) return std::unexpected(ReleaseError::Malformed);
  return VerifiedRelease{std::move(parts->key_id), std::move(*manifest)};
}

}  // namespace kova::models
