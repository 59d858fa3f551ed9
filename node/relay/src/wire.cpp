/*
 * Checks the relay's identifiers and member records, and signs and verifies commands. new_ turns a
 * command into JSON, signs those bytes behind a fixed label and encodes both parts as base64.
 * decode_verified goes the other way and parses the command after the signature has been checked.
 */
#include "kova/relay/wire.h"

#include <openssl/crypto.h>

#include <string_view>

#include "kova/base/base64.h"
#include "kova/crypto/ed25519.h"

namespace kova::relay {
namespace {

constexpr char kZeroKey[] = "0000000000000000000000000000000000000000000000000000000000000000";
constexpr std::string_view kRequestLabel = "kova-relay-request-v1\n";

// The label ties a signature to this use: one made over the bare payload, or behind another label,
// does not verify here. Signer and verifier share this function, so both see the same bytes.
std::vector<std::uint8_t> signing_input(std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> input;
  input.reserve(kRequestLabel.size() + payload.size());
  input.insert(input.end(), kRequestLabel.begin(), kRequestLabel.end());
  input.insert(input.end(), payload.begin(), payload.end());
  return input;
}

}  // namespace

// 64 digits stand for 32 bytes. Upper case is refused, so a value has one spelling and ids can be
// compared as plain strings.
bool is_hex_id(std::string_view text) noexcept {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_valid_member(const Member& member) noexcept {
  return is_hex_id(member.device) && is_hex_id(member.signing) && is_hex_id(member.encryption) &&
         member.encryption != std::string_view(kZeroKey);
}

// Runs on early returns as well, so the code that creates and loads identities need not wipe its
// Secrets by hand.
Secrets::~Secrets() {
  OPENSSL_cleanse(signing.data(), signing.size());
  OPENSSL_cleanse(encryption.data(), encryption.size());
}

SignedRequest SignedRequest::new_(const Command& command, const kova::crypto::Ed25519SigningKey& key) {
  const std::string json_text = json::to_json(command);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(json_text.data()),
                                            json_text.size());
  const kova::crypto::Ed25519Signature signature = key.sign(signing_input(bytes));
  return SignedRequest{base::base64_encode(bytes), base::base64_encode(signature)};
}

// Success shows that the key signed this payload. The command's version, account, device, nonce
// and time are not compared with anything here.
std::optional<Command> SignedRequest::decode_verified(
    const SignedRequest& request, std::span<const std::uint8_t, 32> verifying_key) {
  const auto payload = base::base64_decode(request.payload);
  // The limit applies to the decoded bytes, not to the longer base64 text.
  if (!payload || payload->size() > kMaxSignedPayload) return std::nullopt;
  const auto signature = base::base64_decode(request.signature);
  if (!signature || signature->size() != 64) return std::nullopt;
  // Verified over the bytes as received, not over JSON written anew, so differences in spacing or
  // field order between writers do not matter.
  if (!kova::crypto::ed25519_verify(verifying_key, signing_input(*payload), *signature)) {
    return std::nullopt;
  }
  auto command = json::from_text<Command>(
      std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
  if (!command) return std::nullopt;
  return std::move(*command);
}

}  // namespace kova::relay
