/*
 * Checks the form of a model identifier and whether a host falls inside a bundle's compatibility
 * range; both are pure tests.
 */
#include "kova/models/identity.h"

namespace kova::models {

bool valid_model_id(std::string_view text) noexcept {
  if (text.empty() || text.size() > 128) return false;
  for (const char c : text) {
    const bool fits =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!fits) return false;
  }
  return true;
}

bool Compatibility::supports(std::uint16_t protocol, RuntimeAbi abi,
                             ModelVersion host_version) const noexcept {
  if (host_protocol_version != protocol) return false;
  if (runtime_abi != abi) return false;
  // Both ends are inclusive: a host equal to the minimum or the maximum version passes.
  if (host_version < min_host_version) return false;
  return !(host_version > max_host_version);
}

}  // namespace kova::models
