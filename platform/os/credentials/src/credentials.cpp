#include "kova/os/credentials.h"

#include <openssl/crypto.h>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/contracts/json/social.h"

namespace kova::os::credentials {

std::expected<std::string, contracts::social::SocialError> account_key(
    const contracts::social::Account& account) {
  if (auto valid = account.validate(); !valid) return std::unexpected(valid.error());
  const std::string canonical = json::to_json(account);
  return "Kova/social/" + base::hex_encode(base::sha256(canonical));
}

CredentialOutcome save(Keychain& keychain, const contracts::social::Account& account,
                       std::span<const std::uint8_t> secret) {
  if (secret.empty() || secret.size() > kMaxSecret) return CredentialOutcome::Invalid;
  const auto key = account_key(account);
  if (!key) return CredentialOutcome::Invalid;
  // A failed look-up leaves the keychain untouched; an item found is
  // replaced whatever its data, so that a damaged one can be mended.
  if (auto found = keychain.find(kService, *key); found) {
    OPENSSL_cleanse(found->data(), found->size());
  } else if (found.error() != KeychainError::NotFound) {
    return CredentialOutcome::KeychainError;
  }
  if (!keychain.store(kService, *key, secret)) return CredentialOutcome::KeychainError;
  return CredentialOutcome::Ok;
}

CredentialOutcome remove(Keychain& keychain, const contracts::social::Account& account) {
  const auto key = account_key(account);
  if (!key) return CredentialOutcome::Invalid;
  auto found = find(keychain, *key);
  if (!found) {
    return found.error() == KeychainError::NotFound ? CredentialOutcome::Ok
                                                    : CredentialOutcome::KeychainError;
  }
  OPENSSL_cleanse(found->data(), found->size());
  // An item found and then not deleted (gone in between included) is a
  // failure: the keychain did not do what it was asked.
  if (!keychain.remove(kService, *key)) return CredentialOutcome::KeychainError;
  return CredentialOutcome::Ok;
}

std::expected<std::vector<std::uint8_t>, KeychainError> find(Keychain& keychain,
                                                             std::string_view key) {
  auto data = keychain.find(kService, key);
  if (!data) return data;
  if (data->empty() || data->size() > kMaxSecret) {
    OPENSSL_cleanse(data->data(), data->size());
    return std::unexpected(KeychainError::Failed);
  }
  return data;
}

}  // namespace kova::os::credentials
