// Ed25519 (RFC 8032, the plain variant: no pre-hash, no context).
//
//   auto key = kova::crypto::Ed25519SigningKey::from_seed(seed);
//   kova::crypto::Ed25519Signature sig = key.sign(message);
//   bool good = kova::crypto::ed25519_verify(key.public_key(), message, sig);
//
// Verification is strict: the scalar S must be below the group order, R and
// the public key must decode and must not be of small order, and the point
// [S]B - [k]A must encode to exactly the bytes of R. Signatures that a
// lenient verifier would take through these gaps are refused here.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kova::crypto {

using Ed25519Seed = std::array<std::uint8_t, 32>;
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// A signing key made from its 32-byte seed. The secret half is overwritten
// with zeros when the key is dropped or moved from. Move-only.
class Ed25519SigningKey {
 public:
  [[nodiscard]] static Ed25519SigningKey from_seed(std::span<const std::uint8_t, 32> seed) noexcept;

  Ed25519SigningKey(const Ed25519SigningKey&) = delete;
  Ed25519SigningKey& operator=(const Ed25519SigningKey&) = delete;
  Ed25519SigningKey(Ed25519SigningKey&& other) noexcept;
  Ed25519SigningKey& operator=(Ed25519SigningKey&& other) noexcept;
  ~Ed25519SigningKey();

  [[nodiscard]] const Ed25519PublicKey& public_key() const noexcept { return public_; }
  // The seed the key was made from.
  [[nodiscard]] std::span<const std::uint8_t, 32> seed() const noexcept {
    return std::span<const std::uint8_t, 32>(secret_.data(), 32);
  }
  [[nodiscard]] Ed25519Signature sign(std::span<const std::uint8_t> message) const noexcept;
  [[nodiscard]] Ed25519Signature sign(std::string_view message) const noexcept;

 private:
  Ed25519SigningKey() noexcept = default;
  void wipe() noexcept;

  std::array<std::uint8_t, 64> secret_{};  // seed, then public key
  Ed25519PublicKey public_{};
};

// True only when `signature` (which must be 64 bytes) is a valid strict
// Ed25519 signature of `message` under `public_key`.
[[nodiscard]] bool ed25519_verify(std::span<const std::uint8_t, 32> public_key,
                                  std::span<const std::uint8_t> message,
                                  std::span<const std::uint8_t> signature) noexcept;

// True when `public_key` decodes (RFC 8032, so y < p) to a point of the
// curve that is not of small order: exactly the keys strict verification
// can accept, so a key store built from a trust file refuses the others.
// Points outside the prime-order subgroup pass, as they do there.
[[nodiscard]] bool ed25519_public_key_usable(std::span<const std::uint8_t, 32> public_key) noexcept;

// True when `public_key` decodes (RFC 8032, so y < p) to a point of the
// curve, small order included: a ring that leaves the small-order test to
// strict verification, which refuses every signature under such a key.
[[nodiscard]] bool ed25519_public_key_is_point(
    std::span<const std::uint8_t, 32> public_key) noexcept;

}  // namespace kova::crypto
