// The keychain secret of each connected social account: one generic item
// with the service "Kova/social" and the account "Kova/social/" followed by
// the SHA-256 (64 lower-case hexadecimal digits) of the account's canonical
// JSON {"platform":...,"id":...}. The secret is 1 to 2560 opaque bytes.
//
//   auto key = kova::os::credentials::account_key(account);
//   if (save(keychain, account, secret) != CredentialOutcome::Ok) ...
//   auto secret = find(keychain, *key);
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/social.h"
#include "kova/os/keychain.h"

namespace kova::os::credentials {

inline constexpr std::string_view kService = "Kova/social";
inline constexpr std::size_t kMaxSecret = 2560;

enum class CredentialOutcome : std::uint8_t {
  Invalid,        // the account or the secret was refused; the keychain was not touched
  KeychainError,  // the keychain reported a failure
  Ok,
};

// The item account of `account`, or the refusal of Account::validate.
[[nodiscard]] std::expected<std::string, contracts::social::SocialError> account_key(
    const contracts::social::Account& account);

// Stores the secret (1 to 2560 bytes), replacing the account's earlier item
// whatever its data (a damaged one included); a failed look-up is a
// KeychainError and nothing is written.
[[nodiscard]] CredentialOutcome save(Keychain& keychain, const contracts::social::Account& account,
                                     std::span<const std::uint8_t> secret);
// Removes the account's secret; Ok when there is none.
[[nodiscard]] CredentialOutcome remove(Keychain& keychain,
                                       const contracts::social::Account& account);
// The secret under an account key. Stored data outside 1 to 2560 bytes is a
// failure of the keychain (Failed), never handed out.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, KeychainError> find(Keychain& keychain,
                                                                           std::string_view key);

}  // namespace kova::os::credentials
