// This installation's membership in the user's relay account: the account
// and device identifiers, the Ed25519 key that signs every relay request,
// the X25519 key that peers seal envelopes to, and a recovery seed shown to
// the user until it is saved.
//
// The private material lives only in the keychain, under the item account
// "<account>:<device>":
//   "ru.ubra.kova.relay.v1"                   the Secrets JSON of both keys
//   "ru.ubra.kova.relay.recovery.pending.v1"  the 32 raw bytes of the recovery seed
//
//   auto identity = kova::relay::DeviceIdentity::load(keychain, account, device);
//   if (!identity && identity.error() == IdentityError::Missing) ... create ...
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kova/crypto/ed25519.h"
#include "kova/relay/wire.h"

namespace kova::os {
class Keychain;
}

namespace kova::relay {

inline constexpr std::string_view kIdentityService = "ru.ubra.kova.relay.v1";
inline constexpr std::string_view kRecoveryService = "ru.ubra.kova.relay.recovery.pending.v1";

enum class IdentityError : std::uint8_t {
  Invalid,   // a malformed identifier, unreadable stored data, or an identity already there
  Missing,   // load found no identity item
  Keychain,  // any other keychain failure
};

using RecoverySeed = std::array<std::uint8_t, 32>;

// Immutable once made; move-only. The private keys are wiped when dropped.
class DeviceIdentity {
 public:
  // A new identity with fresh keys, stored in the keychain, and its recovery
  // seed. Refuses (Invalid, writing nothing) when an identity item exists.
  [[nodiscard]] static std::expected<std::pair<DeviceIdentity, RecoverySeed>, IdentityError> create(
      os::Keychain& keychain, std::string account, std::string device);
  // The stored identity.
  [[nodiscard]] static std::expected<DeviceIdentity, IdentityError> load(os::Keychain& keychain,
                                                                         std::string account,
                                                                         std::string device);
  // An identity from its parts; Invalid when account or device is not 64
  // lower-case hexadecimal characters.
  [[nodiscard]] static std::expected<DeviceIdentity, IdentityError> from_parts(
      std::string account, std::string device, std::span<const std::uint8_t, 32> signing_seed,
      std::span<const std::uint8_t, 32> encryption_secret);

  DeviceIdentity(DeviceIdentity&& other) noexcept;
  DeviceIdentity& operator=(DeviceIdentity&& other) noexcept;
  DeviceIdentity(const DeviceIdentity&) = delete;
  DeviceIdentity& operator=(const DeviceIdentity&) = delete;
  ~DeviceIdentity();

  // The recovery seed while it waits to be saved; none once it is saved.
  [[nodiscard]] std::expected<std::optional<RecoverySeed>, IdentityError> pending_recovery(
      os::Keychain& keychain) const;
  // Drops the pending recovery seed; succeeds when there is none.
  [[nodiscard]] std::expected<void, IdentityError> recovery_saved(os::Keychain& keychain) const;

  [[nodiscard]] const std::string& account() const noexcept { return account_; }
  [[nodiscard]] const std::string& device() const noexcept { return device_; }
  [[nodiscard]] const Member& member() const noexcept { return member_; }
  [[nodiscard]] const crypto::Ed25519SigningKey& signing() const noexcept { return signing_; }
  [[nodiscard]] std::span<const std::uint8_t, 32> encryption() const noexcept {
    return encryption_;
  }
  // "<account>:<device>", the keychain item account of the identity and its pins.
  [[nodiscard]] std::string item_account() const { return account_ + ":" + device_; }

 private:
  DeviceIdentity(std::string account, std::string device, Member member,
                 crypto::Ed25519SigningKey signing,
                 std::span<const std::uint8_t, 32> encryption) noexcept;

  std::string account_;
  std::string device_;
  Member member_;
  crypto::Ed25519SigningKey signing_;
  std::array<std::uint8_t, 32> encryption_{};
};

}  // namespace kova::relay
