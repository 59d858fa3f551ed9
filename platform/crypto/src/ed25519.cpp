#include "kova/crypto/ed25519.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace kova::crypto {
namespace {

void ensure_sodium() noexcept {
  static const bool ready = [] {
    if (sodium_init() < 0) {
      std::fputs("kova: libsodium failed to initialise\n", stderr);
      std::abort();
    }
    return true;
  }();
  (void)ready;
}

}  // namespace

Ed25519SigningKey Ed25519SigningKey::from_seed(std::span<const std::uint8_t, 32> seed) noexcept {
  ensure_sodium();
  Ed25519SigningKey key;
  crypto_sign_ed25519_seed_keypair(key.public_.data(), key.secret_.data(), seed.data());
  return key;
}

Ed25519SigningKey::Ed25519SigningKey(Ed25519SigningKey&& other) noexcept
    : secret_(other.secret_), public_(other.public_) {
  other.wipe();
}

Ed25519SigningKey& Ed25519SigningKey::operator=(Ed25519SigningKey&& other) noexcept {
  if (this != &other) {
    secret_ = other.secret_;
    public_ = other.public_;
    other.wipe();
  }
  return *this;
}

Ed25519SigningKey::~Ed25519SigningKey() {
  wipe();
}

void Ed25519SigningKey::wipe() noexcept {
  sodium_memzero(secret_.data(), secret_.size());
}

Ed25519Signature Ed25519SigningKey::sign(std::span<const std::uint8_t> message) const noexcept {
  Ed25519Signature signature{};
  crypto_sign_ed25519_detached(signature.data(), nullptr, message.data(), message.size(),
                               secret_.data());
  return signature;
}

Ed25519Signature Ed25519SigningKey::sign(std::string_view message) const noexcept {
  return sign(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

bool ed25519_verify(std::span<const std::uint8_t, 32> public_key,
                    std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature) noexcept {
  if (signature.size() != crypto_sign_ed25519_BYTES) return false;
  ensure_sodium();
  // libsodium's default build refuses a non-canonical S, a small-order R, a
  // non-canonical or small-order public key, and compares R byte for byte.
  return crypto_sign_ed25519_verify_detached(signature.data(), message.data(), message.size(),
                                             public_key.data()) == 0;
}

namespace {

// [8]P of a key that decodes (RFC 8032, so y < p) to a curve point; none
// for any other key.
std::optional<std::array<std::uint8_t, 32>> eight_times(
    std::span<const std::uint8_t, 32> public_key) noexcept {
  ensure_sodium();
  // crypto_core_ed25519_add reduces y modulo p = 2^255 - 19, while
  // verification refuses an encoding with y >= p: such a key would pass
  // here and then fail every signature.
  const bool y_at_least_p = (public_key[31] & 0x7f) == 0x7f &&
                            std::all_of(public_key.begin() + 1, public_key.begin() + 31,
                                        [](std::uint8_t b) { return b == 0xff; }) &&
                            public_key[0] >= 0xed;
  if (y_at_least_p) return std::nullopt;
  // crypto_core_ed25519_add decodes both operands and refuses one that is
  // not on the curve, without the subgroup test of
  // crypto_core_ed25519_is_valid_point. Three doublings give [8]P, which is
  // the neutral element exactly when P has small order.
  std::array<std::uint8_t, 32> point{};
  std::copy(public_key.begin(), public_key.end(), point.begin());
  for (int i = 0; i < 3; ++i) {
    std::array<std::uint8_t, 32> doubled{};
    if (crypto_core_ed25519_add(doubled.data(), point.data(), point.data()) != 0) {
      return std::nullopt;
    }
    point = doubled;
  }
  return point;
}

}  // namespace

bool ed25519_public_key_usable(std::span<const std::uint8_t, 32> public_key) noexcept {
  const auto multiple = eight_times(public_key);
  std::array<std::uint8_t, 32> neutral{};
  neutral[0] = 1;
  return multiple && *multiple != neutral;
}

bool ed25519_public_key_is_point(std::span<const std::uint8_t, 32> public_key) noexcept {
  return eight_times(public_key).has_value();
}

}  // namespace kova::crypto
