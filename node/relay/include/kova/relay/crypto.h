// Sealed envelopes: a payload for one peer device, sealed with HPKE (base
// mode, X25519 / HKDF-SHA256 / ChaCha20-Poly1305, info "kova-relay-v1") to
// the peer's X25519 key. The account, sender, recipient, envelope id and
// expiry are bound into the associated data, so that opening fails when any
// of them differs from what the sender used.
//
//   auto sealed = kova::relay::crypto::seal(peer_key, account, me, peer, id, expires, bytes);
//   auto plain = kova::relay::crypto::open(my_secret, account, sender, me, id, expires,
//                                          put.enc, put.ciphertext);
//
// Pure functions: no state, no keychain, no network; working copies of keys
// are wiped before they return.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kova::relay::crypto {

enum class CryptoError : std::uint8_t {
  Invalid,  // bad Base64, a refused key, a failed HPKE setup or AEAD
  Size,     // a length limit was not met
};

inline constexpr std::size_t kMaxPlaintext = 524'288;
inline constexpr std::size_t kMaxCiphertext = kMaxPlaintext + 16;

// The Put's "enc" and "ciphertext" texts (padded Base64).
struct Sealed {
  std::string enc;
  std::string ciphertext;
};

// Seals `plaintext` (at most 524,288 bytes) to `recipient_key` with a fresh
// ephemeral key.
[[nodiscard]] std::expected<Sealed, CryptoError> seal(
    std::span<const std::uint8_t, 32> recipient_key, std::string_view account,
    std::string_view sender, std::string_view recipient, std::string_view id, std::int64_t expires,
    std::span<const std::uint8_t> plaintext);

// Opens a sealed envelope with this device's X25519 secret key.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, CryptoError> open(
    std::span<const std::uint8_t, 32> secret_key, std::string_view account, std::string_view sender,
    std::string_view recipient, std::string_view id, std::int64_t expires, std::string_view enc,
    std::string_view ciphertext);

// The associated data: the compact JSON array
// ["kova-relay-v1",account,sender,recipient,id,expires].
[[nodiscard]] std::string aad(std::string_view account, std::string_view sender,
                              std::string_view recipient, std::string_view id,
                              std::int64_t expires);

}  // namespace kova::relay::crypto
