// The JSON declaration of the bundle locator "current.json".
#include "kova/json/declare.h"
#include "kova/models/delivery/delivery.h"

namespace kova::json {

template <>
struct Describe<models::delivery::BundleLocator> {
  using T = models::delivery::BundleLocator;
  static constexpr std::string_view name = "BundleLocator";
  // Unknown keys are accepted, so a locator with an added "extra" key still parses.
  static constexpr bool open = true;
  // The order counts too: a locator written as a JSON array fills these fields by position. A
  // missing key makes the parse fail.
  static constexpr auto fields = json::fields(
      req<&T::schema_version>("schemaVersion"), req<&T::component>("component"),
      req<&T::platform>("platform"), req<&T::architecture>("architecture"),
      req<&T::bundle_id>("bundleId"), req<&T::bundle_version>("bundleVersion"),
      req<&T::manifest_path>("manifestPath"), req<&T::manifest_sha256>("manifestSha256"));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::models::delivery::BundleLocator);
