/*
 * Seals and opens relay envelopes with HPKE in base mode, with Base64 text on the outside. Both
 * directions build the same associated data through aad, which ties a ciphertext to its account,
 * sender, recipient, identifier and expiry. Changing any of these after sealing makes open fail.
 */
#include "kova/relay/crypto.h"

#include <openssl/crypto.h>

#include <array>

#include "kova/base/base64.h"
#include "kova/crypto/hpke.h"
#include "kova/json/writer.h"

namespace kova::relay::crypto {
namespace {

namespace hpke = kova::crypto::hpke;

// Used both as the HPKE info and as the first element of the associated data; changing it makes
// envelopes already sealed impossible to open.
constexpr std::string_view kInfo = "kova-relay-v1";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// The result looks like ["kova-relay-v1","<account>","<sender>","<recipient>","<id>",1700000000].
// The JSON quoting keeps the boundaries between fields: "ab","c" and "a","bc" give different
// bytes. Sender and receiver must produce it byte for byte alike, so order and form are fixed.
std::string aad(std::string_view account, std::string_view sender, std::string_view recipient,
                std::string_view id, std::int64_t expires) {
  std::string out;
  out.reserve(128);
  json::JsonWriter writer(out);
  writer.begin_array();
  writer.string(kInfo);
  writer.string(account);
  writer.string(sender);
  writer.string(recipient);
  writer.string(id);
  writer.i64(expires);
  writer.end_array();
  return out;
}

std::expected<Sealed, CryptoError> seal(std::span<const std::uint8_t, 32> recipient_key,
                                        std::string_view account, std::string_view sender,
                                        std::string_view recipient, std::string_view id,
                                        std::int64_t expires,
                                        std::span<const std::uint8_t> plaintext) {
  if (plaintext.size() > kMaxPlaintext) return std::unexpected(CryptoError::Size);
  // The context wipes its key and base nonce when it goes, on every path.
  auto setup = hpke::setup_base_s(recipient_key, bytes_of(kInfo));
  if (!setup) return std::unexpected(CryptoError::Invalid);
  // Kept in a named variable because bytes_of only borrows the text.
  const std::string associated = aad(account, sender, recipient, id, expires);
  auto sealed = setup->context.seal(bytes_of(associated), plaintext);
  if (!sealed) return std::unexpected(CryptoError::Invalid);
  return Sealed{base::base64_encode(setup->enc), base::base64_encode(*sealed)};
}

std::expected<std::vector<std::uint8_t>, CryptoError> open(
    std::span<const std::uint8_t, 32> secret_key, std::string_view account, std::string_view sender,
    std::string_view recipient, std::string_view id, std::int64_t expires, std::string_view enc,
    std::string_view ciphertext) {
  const auto enc_bytes = base::base64_decode(enc);
  if (!enc_bytes) return std::unexpected(CryptoError::Invalid);
  const auto sealed = base::base64_decode(ciphertext);
  if (!sealed) return std::unexpected(CryptoError::Invalid);
  // The length check must precede the span built below, which takes exactly 32 bytes from
  // enc_bytes without checking.
  if (enc_bytes->size() != hpke::kKeySize || sealed->size() > kMaxCiphertext) {
    return std::unexpected(CryptoError::Size);
  }
  std::array<std::uint8_t, 32> key_copy{};
  std::copy(secret_key.begin(), secret_key.end(), key_copy.begin());
  auto context = hpke::setup_base_r(std::span<const std::uint8_t, 32>(enc_bytes->data(), 32),
                                    key_copy, bytes_of(kInfo));
  // Wiped before the result is examined, so the copy of the secret key is cleared on failure too.
  OPENSSL_cleanse(key_copy.data(), key_copy.size());
  if (!context) return std::unexpected(CryptoError::Invalid);
  const std::string associated = aad(account, sender, recipient, id, expires);
  auto plaintext = context->open(bytes_of(associated), *sealed);
  // A wrong key, a changed field and a damaged ciphertext all end in Invalid and cannot be told
  // apart by the caller.
  if (!plaintext) return std::unexpected(CryptoError::Invalid);
  return std::move(*plaintext);
}

}  // namespace kova::relay::crypto
