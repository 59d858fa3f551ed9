// The JSON forms of the relay's directory.
#include "kova/json/declare.h"
#include "kova/relay/client.h"

namespace json = kova::json;
using kova::relay::Device;
using kova::relay::Directory;

// Must stay ahead of the Directory description, whose devices list holds these records. The order
// of the fields is the order of the written keys.
template <>
struct kova::json::Describe<Device> {
  static constexpr std::string_view name = "Device";
  static constexpr auto fields = json::fields(
      json::req<&Device::device>("device"), json::req<&Device::signing>("signing"),
      json::req<&Device::encryption>("encryption"), json::req<&Device::revoked>("revoked"));
};
KOVA_JSON_DECLARE(Device);

// Covers form only; RelayClient::directory checks the revision and the number of devices after
// reading.
template <>
struct kova::json::Describe<Directory> {
  static constexpr std::string_view name = "Directory";
  static constexpr auto fields = json::fields(json::req<&Directory::revision>("revision"),
                                              json::req<&Directory::devices>("devices"));
};
KOVA_JSON_DECLARE(Directory);
