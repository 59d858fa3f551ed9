// The projects place of a node, for the tests that drive it through the
// node.
#pragma once

#include <stdexcept>

#include "kova/node_host/legacy_node.h"
#include "kova/place_projects/place.h"

namespace kova::place_projects::testing {

inline ProjectsPlace& projects_place(const node_host::LegacyNode& node) {
  auto* place = dynamic_cast<ProjectsPlace*>(node.find_place(kPlaceName));
  if (place == nullptr) throw std::runtime_error("no projects place");
  return *place;
}

}  // namespace kova::place_projects::testing
