// "installed.json" in a model kind's staging folder: the release installed
// last. Keys not listed are skipped; the array form of the three values is
// read too.
#pragma once

#include <string>

#include "kova/json/api.h"

namespace kova::node_models {

struct InstallState {
  std::string bundle_id;
  std::string bundle_version;
  std::string manifest_sha256;
};

}  // namespace kova::node_models

KOVA_JSON_EXTERN(kova::node_models::InstallState);
