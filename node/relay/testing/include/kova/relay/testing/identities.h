// Device identities for tests, the same every time for the same number.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kova/relay/client.h"
#include "kova/relay/identity.h"

namespace kova::relay::testing {

// The identity whose keys are made from `n`. REQUIRES: account and device
// are 64 lower-case hexadecimal characters.
inline relay::DeviceIdentity fixed_identity(const std::string& account, const std::string& device,
                                            std::uint8_t n) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(n);
  std::array<std::uint8_t, 32> secret{};
  secret.fill(static_cast<std::uint8_t>(n + 100));
  return relay::DeviceIdentity::from_parts(account, device, seed, secret).value();
}

// A directory entry for `member`.
inline relay::Device listed(const relay::Member& member, bool revoked = false) {
  return relay::Device{member.device, member.signing, member.encryption, revoked};
}

}  // namespace kova::relay::testing
