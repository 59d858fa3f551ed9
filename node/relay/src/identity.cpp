/*
 * Makes a device's relay keys, keeps them in the keychain and rebuilds them from there. A fresh
 * identity and a loaded one both pass through from_parts, which derives the public keys from the
 * private ones, so the Member shown to peers matches the secrets held. Creation also stores a
 * recovery seed as a second keychain item, which pending_recovery reads back until recovery_saved
 * removes it. The encryption key and the key text that passes through the keychain are wiped with
 * OPENSSL_cleanse, which the compiler does not optimise away.
 */
#include "kova/relay/identity.h"

#include <openssl/crypto.h>

#include "kova/base/hex.h"
#include "kova/base/random.h"
#include "kova/base/try.h"
#include "kova/crypto/hpke.h"
#include "kova/os/keychain.h"

namespace kova::relay {
namespace {

// A view, not a copy: the string must outlive the call that reads the bytes.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

DeviceIdentity::DeviceIdentity(std::string account, std::string device, Member member,
                               kova::crypto::Ed25519SigningKey signing,
                               std::span<const std::uint8_t, 32> encryption) noexcept
    : account_(std::move(account)),
      device_(std::move(device)),
      member_(std::move(member)),
      signing_(std::move(signing)) {
  std::copy(encryption.begin(), encryption.end(), encryption_.begin());
}

// Moving a std::array copies it, so the source would still hold the encryption key; it is wiped
// here by hand.
DeviceIdentity::DeviceIdentity(DeviceIdentity&& other) noexcept
    : account_(std::move(other.account_)),
      device_(std::move(other.device_)),
      member_(std::move(other.member_)),
      signing_(std::move(other.signing_)),
      encryption_(other.encryption_) {
  OPENSSL_cleanse(other.encryption_.data(), other.encryption_.size());
}

DeviceIdentity& DeviceIdentity::operator=(DeviceIdentity&& other) noexcept {
  // Without this check a self-move would wipe the object's own key.
  if (this != &other) {
    account_ = std::move(other.account_);
    device_ = std::move(other.device_);
    member_ = std::move(other.member_);
    signing_ = std::move(other.signing_);
    encryption_ = other.encryption_;
    OPENSSL_cleanse(other.encryption_.data(), other.encryption_.size());
  }
  return *this;
}

DeviceIdentity::~DeviceIdentity() {
  OPENSSL_cleanse(encryption_.data(), encryption_.size());
}

// Both identifiers must be 64 lower-case hex digits. A private key that the HPKE code refuses ends
// in Invalid as well, so no identity exists without a usable key pair.
std::expected<DeviceIdentity, IdentityError> DeviceIdentity::from_parts(
    std::string account, std::string device, std::span<const std::uint8_t, 32> signing_seed,
    std::span<const std::uint8_t, 32> encryption_secret) {
  if (!is_hex_id(account) || !is_hex_id(device)) return std::unexpected(IdentityError::Invalid);
  auto signing = kova::crypto::Ed25519SigningKey::from_seed(signing_seed);
  auto encryption = kova::crypto::hpke::key_pair_from_private(encryption_secret);
  if (!encryption) return std::unexpected(IdentityError::Invalid);
  // Copies device and reads the signing public key before the return below moves both away.
  Member member{device, base::hex_encode(signing.public_key()),
                base::hex_encode(encryption->public_key())};
  return DeviceIdentity(std::move(account), std::move(device), std::move(member),
                        std::move(signing), encryption_secret);
}

std::expected<std::pair<DeviceIdentity, RecoverySeed>, IdentityError> DeviceIdentity::create(
    os::Keychain& keychain, std::string account, std::string device) {
  // The identifiers are checked before the keychain is touched at all.
  if (!is_hex_id(account) || !is_hex_id(device)) return std::unexpected(IdentityError::Invalid);
  // Neither part can hold a colon, since both are hex, so two different pairs cannot give the same
  // item name.
  const std::string item_account = account + ":" + device;
  auto existing = keychain.find(kIdentityService, item_account);
  // An identity that is already there is not replaced: the call fails, and the secret that the
  // look-up brought into memory is wiped first.
  if (existing) {
    OPENSSL_cleanse(existing->data(), existing->size());
    return std::unexpected(IdentityError::Invalid);
  }
  // Only a definite NotFound lets creation go on. A keychain that fails to answer may still hold
  // an identity, and storing a new one could replace it.
  if (existing.error() != os::KeychainError::NotFound) {
    return std::unexpected(IdentityError::Keychain);
  }

  Secrets secrets;
  base::fill_random(secrets.signing);
  RecoverySeed recovery{};
  base::fill_random(recovery);
  {
    // The HPKE private key is derived from random input material, while the signing seed above is
    // used as drawn. The material is wiped before the result is checked, so the failing path wipes
    // it too.
    std::array<std::uint8_t, 32> ikm{};
    base::fill_random(ikm);
    auto pair = kova::crypto::hpke::derive_key_pair(ikm);
    OPENSSL_cleanse(ikm.data(), ikm.size());
    if (!pair) return std::unexpected(IdentityError::Invalid);
    std::copy(pair->private_key().begin(), pair->private_key().end(), secrets.encryption.begin());
  }
  // Runs before anything is stored, so keys that from_parts refuses do not reach the keychain. The
  // strings are copied here, not moved.
  auto identity = TRY(from_parts(account, device, secrets.signing, secrets.encryption));

  std::string json_text = json::to_json(secrets);
  // The recovery seed goes first, so an identity is not stored unless its seed was. If the second
  // store fails, the seed is left behind, but the check at the top looks at the identity item and
  // is not tripped by it. When the first store fails, its error is carried into stored_identity.
  const auto stored_recovery = keychain.store(kRecoveryService, item_account, recovery);
  const auto stored_identity =
      stored_recovery ? keychain.store(kIdentityService, item_account, bytes_of(json_text))
                      : stored_recovery;
  OPENSSL_cleanse(json_text.data(), json_text.size());
  if (!stored_identity) return std::unexpected(IdentityError::Keychain);
  return std::pair<DeviceIdentity, RecoverySeed>(std::move(identity), recovery);
}

std::expected<DeviceIdentity, IdentityError> DeviceIdentity::load(os::Keychain& keychain,
                                                                  std::string account,
                                                                  std::string device) {
  if (!is_hex_id(account) || !is_hex_id(device)) return std::unexpected(IdentityError::Invalid);
  auto data = keychain.find(kIdentityService, account + ":" + device);
  if (!data) {
    // Missing tells the caller that there is no identity yet; Keychain says nothing about whether
    // one exists.
    return std::unexpected(data.error() == os::KeychainError::NotFound ? IdentityError::Missing
                                                                       : IdentityError::Keychain);
  }
  // The keys are copied into Secrets by the parse, so the raw text can be wiped at once, before
  // the result is looked at.
  auto secrets = json::from_text<Secrets>(
      std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  OPENSSL_cleanse(data->data(), data->size());
  if (!secrets) return std::unexpected(IdentityError::Invalid);
  return from_parts(std::move(account), std::move(device), secrets->signing, secrets->encryption);
}

// An empty optional means no seed is waiting, for example after recovery_saved; it is not an
// error.
std::expected<std::optional<RecoverySeed>, IdentityError> DeviceIdentity::pending_recovery(
    os::Keychain& keychain) const {
  auto data = keychain.find(kRecoveryService, item_account());
  if (!data) {
    if (data.error() == os::KeychainError::NotFound) return std::optional<RecoverySeed>();
    return std::unexpected(IdentityError::Keychain);
  }
  // The copy below fills a 32-byte array, so an item of another length has to be turned away
  // first.
  if (data->size() != 32) {
    OPENSSL_cleanse(data->data(), data->size());
    return std::unexpected(IdentityError::Invalid);
  }
  RecoverySeed seed{};
  std::copy(data->begin(), data->end(), seed.begin());
  OPENSSL_cleanse(data->data(), data->size());
  return std::optional<RecoverySeed>(seed);
}

// A seed that is already gone counts as success, so the call can be repeated.
std::expected<void, IdentityError> DeviceIdentity::recovery_saved(os::Keychain& keychain) const {
  auto removed = keychain.remove(kRecoveryService, item_account());
  if (!removed && removed.error() != os::KeychainError::NotFound) {
    return std::unexpected(IdentityError::Keychain);
  }
  return {};
}

}  // namespace kova::relay
