// The properties the route response fuzz target checks for every input:
// decode_route_response never crashes, and a response it accepts answers the
// request (binding fields and model echoed) and is accepted again, unchanged,
// once written back as JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/json/ryx.h"
#include "kova/llama/ryx_runtime.h"
#include "route_fuzz_request.h"

namespace kova::llama::ryx::fuzz {

inline const RouteRequest& fuzz_request() {
  static const RouteRequest request = testing::sample_request();
  return request;
}

inline std::optional<std::string> check_route_response(std::string_view input) {
  const RouteRequest& request = fuzz_request();
  const auto decoded = decode_route_response(input, request);
  if (!decoded) {
    if (decoded.error() != RouteError::Rejected) return "a refusal other than Rejected";
    return std::nullopt;
  }
  if (decoded->request_id != request.request_id || decoded->revision != request.revision ||
      decoded->context_sha256 != request.context_sha256 ||
      decoded->catalog_sha256 != request.catalog_sha256 ||
      decoded->contract_sha256 != request.contract_sha256 || decoded->model != kRouteModel) {
    return "an accepted response does not answer the request";
  }
  const auto again = decode_route_response(json::to_json(*decoded), request);
  if (!again || *again != *decoded) return "an accepted response does not read back";
  return std::nullopt;
}

}  // namespace kova::llama::ryx::fuzz
