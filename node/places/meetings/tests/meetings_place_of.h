// The meetings place of a node, for the tests that drive it through the
// node.
#pragma once

#include <stdexcept>

#include "kova/node_host/legacy_node.h"
#include "kova/place_meetings/place.h"

namespace kova::place_meetings::testing {

inline MeetingsPlace& meetings_place(const node_host::LegacyNode& node) {
  auto* place = dynamic_cast<MeetingsPlace*>(node.find_place(kPlaceName));
  if (place == nullptr) throw std::runtime_error("no meetings place");
  return *place;
}

}  // namespace kova::place_meetings::testing
