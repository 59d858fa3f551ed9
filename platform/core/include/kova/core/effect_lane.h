// The host's lanes: where an effect is carried out. Each domain's module
// names the lane of each of its effects.
#pragma once

#include <cstdint>

namespace kova::core {

// The store's own executor and verifier, the native lane, or a media, phone
// or social lane.
enum class EffectLane : std::uint8_t {
  Store,
  Native,
  Image,
  Video,
  PhoneStoreWrite,
  PhoneCall,
  Social,
};

}  // namespace kova::core
