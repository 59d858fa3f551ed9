// Pairing: the code a device shows so that another device of the account can
// pin it, and the pins themselves.
//
// The pins of one device are one keychain item, service
// "ru.ubra.kova.relay.pins.v1", item account "<account>:<device>", holding
// the JSON array of PeerPin records in pin order (at most 16). A missing item
// means no pins; the item is never deleted ("[]" after the last is forgotten).
//
//   kova::relay::Pairing pairing(keychain, identity.account(), identity.device());
//   auto pin = pairing.decode(code_text);        // a PeerPin without scopes
//   pin->scopes = {EntityKind::Task};
//   if (auto pinned = pairing.pin(std::move(*pin)); !pinned) ...
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/relay/wire.h"

namespace kova::os {
class Keychain;
}

namespace kova::relay {

class DeviceIdentity;

inline constexpr std::string_view kPinsService = "ru.ubra.kova.relay.pins.v1";
inline constexpr std::size_t kMaxPins = 16;
inline constexpr std::size_t kMaxScopes = 5;
inline constexpr std::size_t kMaxPairCode = 1024;

enum class PairError : std::uint8_t {
  Invalid,   // a code or pin or scope list breaks a rule, the list is full, an unknown device
  Conflict,  // a pin contradicts one already kept
  Keychain,  // the keychain refused a read (other than "not found") or a write
};

// Every operation is relative to this device's account and device. No
// lock: each change reads the whole list and writes it back whole.
class Pairing {
 public:
  Pairing(os::Keychain& keychain, std::string account, std::string device);

  // This device's code: the compact JSON of its PairCode.
  [[nodiscard]] std::expected<std::string, PairError> code(
      const DeviceIdentity& identity, const contracts::Uuid& sync_author) const;
  // The peer a code shows, as a pin without scopes.
  [[nodiscard]] std::expected<PeerPin, PairError> decode(std::string_view code) const;
  // The pins in stored order.
  [[nodiscard]] std::expected<std::vector<PeerPin>, PairError> list() const;
  // Pins a peer; pinning the very same pin again changes nothing.
  [[nodiscard]] std::expected<void, PairError> pin(PeerPin pin) const;
  // Replaces the scopes of a pinned device, keeping its place.
  [[nodiscard]] std::expected<void, PairError> set_scopes(std::string_view device,
                                                          std::vector<EntityKind> scopes) const;
  // Removes a pinned device; none when it was not pinned.
  [[nodiscard]] std::expected<std::optional<PeerPin>, PairError> forget(
      std::string_view device) const;

 private:
  [[nodiscard]] std::string item_account() const { return account_ + ":" + device_; }
  [[nodiscard]] std::expected<void, PairError> write(const std::vector<PeerPin>& pins) const;

  os::Keychain& keychain_;
  std::string account_;
  std::string device_;
};

}  // namespace kova::relay
