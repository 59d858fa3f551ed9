// The JSON declaration of "installed.json".
#include "install_state.h"
#include "kova/json/declare.h"

namespace kova::json {

// The key strings are the stored format: installed_up_to_date in models.cpp reads back what an
// earlier install_model wrote, so they must stay the same from build to build.
template <>
struct Describe<node_models::InstallState> {
  using T = node_models::InstallState;
  static constexpr std::string_view name = "InstallState";
  static constexpr bool open = true;
  static constexpr auto fields =
      json::fields(req<&T::bundle_id>("bundleId"), req<&T::bundle_version>("bundleVersion"),
                   req<&T::manifest_sha256>("manifestSha256"));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::node_models::InstallState);
