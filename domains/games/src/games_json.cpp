// The JSON declarations of the games values.
#include "kova/games/games.h"
#include "kova/json/declare.h"

namespace kova::json {

template <>
struct Describe<games::RejectionCode> {
  static constexpr std::string_view name = "RejectionCode";
  static constexpr auto names = std::to_array<std::string_view>(
      {"method_not_allowed", "path_not_allowed", "content_type_not_allowed", "header_too_large",
       "body_too_large", "malformed_request", "read_timeout", "queue_overflow", "rate_limited",
       "malformed_json", "missing_auth", "invalid_token", "unknown_schema",
       "unknown_provider_version", "game_mismatch", "field_out_of_range", "duplicate_payload",
       "out_of_order_sequence", "listener_closed"});
  static_assert(names.size() == games::kRejectionCodeCount);
};

template <>
struct Describe<games::CoachIntensity> {
  static constexpr std::string_view name = "CoachIntensity";
  static constexpr auto names =
      std::to_array<std::string_view>({"silent", "critical", "balanced", "verbose"});
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::games::RejectionCode);
KOVA_JSON_DECLARE(kova::games::CoachIntensity);
