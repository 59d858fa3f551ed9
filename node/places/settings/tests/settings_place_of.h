// The settings place of a node, for the tests that drive it through the
// node.
#pragma once

#include <stdexcept>

#include "kova/node_host/legacy_node.h"
#include "kova/place_settings/place.h"

namespace kova::place_settings::testing {

inline SettingsPlace& settings_place(const node_host::LegacyNode& node) {
  auto* place = dynamic_cast<SettingsPlace*>(node.find_place(kPlaceName));
  if (place == nullptr) throw std::runtime_error("no settings place");
  return *place;
}

}  // namespace kova::place_settings::testing
