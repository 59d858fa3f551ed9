#include "kova/contracts/ids.h"

#include <cstring>

#include "kova/base/random.h"
#include "kova/contracts/validation.h"

namespace kova::contracts {
namespace {

// Offsets of the 32 hex digits inside the 36-character canonical text.
constexpr std::size_t kHyphenAt[] = {8, 13, 18, 23};

int lower_hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Sets the version nibble and the RFC 4122 variant bits.
Uuid::Bytes with_version(Uuid::Bytes bytes, unsigned version) noexcept {
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | (version << 4));
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return bytes;
}

}  // namespace

Uuid Uuid::new_v4() noexcept {
  Bytes bytes{};
  base::fill_random(bytes);
  return Uuid(with_version(bytes, 4));
}

Uuid Uuid::new_v5(const Uuid& namespace_id, std::string_view name) noexcept {
  base::Sha1 hasher;
  hasher.update(namespace_id.bytes());
  hasher.update(name);
  const base::Sha1Digest digest = std::move(hasher).finish();
  Bytes bytes{};
  std::memcpy(bytes.data(), digest.data(), bytes.size());
  return Uuid(with_version(bytes, 5));
}

Uuid Uuid::v8_from_digest(const base::Sha256Digest& digest) noexcept {
  Bytes bytes{};
  std::memcpy(bytes.data(), digest.data(), bytes.size());
  return Uuid(with_version(bytes, 8));
}

std::optional<Uuid> Uuid::parse_canonical(std::string_view text) noexcept {
  if (text.size() != 36) return std::nullopt;
  for (const std::size_t at : kHyphenAt) {
    if (text[at] != '-') return std::nullopt;
  }
  Bytes bytes{};
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    const int value = lower_hex_value(text[i]);
    if (value < 0) return std::nullopt;
    bytes[digit / 2] =
        static_cast<std::uint8_t>(bytes[digit / 2] | (digit % 2 == 0 ? value << 4 : value));
    ++digit;
  }
  return Uuid(bytes);
}

void Uuid::append_to(std::string& out) const {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kDigits[bytes_[i] >> 4]);
    out.push_back(kDigits[bytes_[i] & 0x0F]);
  }
}

std::string Uuid::to_string() const {
  std::string out;
  out.reserve(36);
  append_to(out);
  return out;
}

std::string_view message(UuidReadError error) noexcept {
  switch (error) {
    case UuidReadError::NotCanonical:
      return kInvalidCanonicalUuid;
    case UuidReadError::Nil:
      return kNilIdentity;
  }
  return kInvalidCanonicalUuid;
}

std::expected<Uuid, UuidReadError> de_canonical_uuid(std::string_view text) noexcept {
  const std::optional<Uuid> id = Uuid::parse_canonical(text);
  if (!id) return std::unexpected(UuidReadError::NotCanonical);
  return *id;
}

std::expected<Uuid, UuidReadError> de_identity(std::string_view text) noexcept {
  const std::optional<Uuid> id = Uuid::parse_canonical(text);
  if (!id) return std::unexpected(UuidReadError::NotCanonical);
  if (id->is_nil()) return std::unexpected(UuidReadError::Nil);
  return *id;
}

}  // namespace kova::contracts

std::size_t std::hash<kova::contracts::Uuid>::operator()(
    const kova::contracts::Uuid& id) const noexcept {
  // The bytes are uniformly distributed for v4/v5/v8 ids; fold them.
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::memcpy(&high, id.bytes().data(), 8);
  std::memcpy(&low, id.bytes().data() + 8, 8);
  return static_cast<std::size_t>(high ^ (low * 0x9E3779B97F4A7C15ULL));
}
