// The JSON forms of the update's records as the files and the feed hold
// them (declared in update_forms_json.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "kova/json/api.h"
#include "kova/update/takeover.h"

namespace kova::update::forms {

struct AppPackage {
  std::string file_name;  // "fileName"
  std::string sha256;
  std::uint64_t bytes = 0;
  std::string format;
};

struct AppManifest {
  std::uint32_t schema_version = 0;
  std::string version;
  std::string revision;
  std::string channel;
  AppPackage package;
  std::string min_supported_version;
  std::string published_at;
};

struct RollbackNote {
  std::uint8_t schema_version = 0;
  std::string failed_version;
};

}  // namespace kova::update::forms

KOVA_JSON_EXTERN(kova::update::forms::AppPackage);
KOVA_JSON_EXTERN(kova::update::forms::AppManifest);
KOVA_JSON_EXTERN(kova::update::forms::RollbackNote);
KOVA_JSON_EXTERN(kova::update::TakeoverMarker);
