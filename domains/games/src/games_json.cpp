// The JSON declarations of the games values.
#include "kova/games/games.h"
#include "kova/json/declare.h"

namespace kova::json {

// Gives the JSON layer a type name and a list of value names for two games enums, by specialising
// Describe for each; both specialisations stand ahead of the KOVA_JSON_DECLARE lines that name the
// same types.
template <>
struct Describe<games::RejectionCode> {
  static constexpr std::string_view name = "RejectionCode";
  static constexpr auto names = games::kRejectionCodeNames;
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
