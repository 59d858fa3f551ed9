// HPKE (RFC 9180) in base mode for one suite: DHKEM(X25519, HKDF-SHA256),
// HKDF-SHA256, ChaCha20-Poly1305. Single-shot: a context seals or opens one
// message, with sequence number 0.
//
//   auto sender = kova::crypto::hpke::setup_base_s(recipient_public, info);
//   auto sealed = sender->context.seal(aad, plaintext);      // + sender->enc
//   auto receiver = kova::crypto::hpke::setup_base_r(enc, recipient_secret, info);
//   auto plain = receiver->open(aad, *sealed);
//
// A DH result of all zeros (a small-order peer key) is refused, as RFC 9180
// requires. Contexts and key pairs overwrite their secrets with zeros when
// they are dropped.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace kova::crypto::hpke {

inline constexpr std::size_t kKeySize = 32;  // X25519 keys and the encapsulated key
inline constexpr std::size_t kAeadKeySize = 32;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;

using PublicKey = std::array<std::uint8_t, kKeySize>;

enum class HpkeError : std::uint8_t {
  Key,   // a key was refused, or the DH result was all zeros
  Aead,  // the AEAD failed: a tag that does not verify, a text under 16 bytes
};

// An X25519 key pair. Move-only; the private key is wiped when dropped.
class KeyPair {
 public:
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;
  KeyPair(KeyPair&& other) noexcept;
  KeyPair& operator=(KeyPair&& other) noexcept;
  ~KeyPair();

  [[nodiscard]] std::span<const std::uint8_t, kKeySize> private_key() const noexcept {
    return private_;
  }
  [[nodiscard]] const PublicKey& public_key() const noexcept { return public_; }

 private:
  friend std::expected<KeyPair, HpkeError> derive_key_pair(std::span<const std::uint8_t> ikm);
  friend std::expected<KeyPair, HpkeError> key_pair_from_private(
      std::span<const std::uint8_t, kKeySize> private_key);
  KeyPair() noexcept = default;

  std::array<std::uint8_t, kKeySize> private_{};
  PublicKey public_{};
};

// DeriveKeyPair of the KEM (RFC 9180 section 7.1.3) over input keying
// material `ikm`.
[[nodiscard]] std::expected<KeyPair, HpkeError> derive_key_pair(std::span<const std::uint8_t> ikm);

// The pair whose private key is `private_key` (RFC 7748: X25519 of the
// clamped scalar with the base point).
[[nodiscard]] std::expected<KeyPair, HpkeError> key_pair_from_private(
    std::span<const std::uint8_t, kKeySize> private_key);

// The state of one HPKE context after its key schedule. Move-only; every
// field is wiped when the context is dropped.
class Context {
 public:
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  Context(Context&& other) noexcept;
  Context& operator=(Context&& other) noexcept;
  ~Context();

  [[nodiscard]] const std::array<std::uint8_t, 32>& shared_secret() const noexcept {
    return shared_secret_;
  }
  [[nodiscard]] const std::array<std::uint8_t, kAeadKeySize>& key() const noexcept { return key_; }
  [[nodiscard]] const std::array<std::uint8_t, kNonceSize>& base_nonce() const noexcept {
    return base_nonce_;
  }

  // The AEAD output (ciphertext, then its 16-byte tag) of `plaintext` with
  // the first nonce (sequence number 0).
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, HpkeError> seal(
      std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plaintext) const;
  // The plaintext of an AEAD output sealed with the first nonce.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, HpkeError> open(
      std::span<const std::uint8_t> aad, std::span<const std::uint8_t> ciphertext) const;

 private:
  friend class ContextBuilder;
  Context() noexcept = default;
  void wipe() noexcept;

  std::array<std::uint8_t, 32> shared_secret_{};
  std::array<std::uint8_t, kAeadKeySize> key_{};
  std::array<std::uint8_t, kNonceSize> base_nonce_{};
};

struct SenderSetup {
  PublicKey enc;  // the encapsulated key: the ephemeral public key
  Context context;
};

// SetupBaseS with a fresh ephemeral key from the system entropy source.
[[nodiscard]] std::expected<SenderSetup, HpkeError> setup_base_s(
    std::span<const std::uint8_t, kKeySize> recipient_public, std::span<const std::uint8_t> info);
// SetupBaseS whose ephemeral key is DeriveKeyPair(ikm_e): for known-answer
// tests; never reuse an ikm_e.
[[nodiscard]] std::expected<SenderSetup, HpkeError> setup_base_s_derand(
    std::span<const std::uint8_t, kKeySize> recipient_public, std::span<const std::uint8_t> info,
    std::span<const std::uint8_t> ikm_e);
// SetupBaseR.
[[nodiscard]] std::expected<Context, HpkeError> setup_base_r(
    std::span<const std::uint8_t, kKeySize> enc,
    std::span<const std::uint8_t, kKeySize> recipient_private, std::span<const std::uint8_t> info);

}  // namespace kova::crypto::hpke
