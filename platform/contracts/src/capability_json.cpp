/*
 * Gives the capability enums their JSON texts by reusing the arrays of the contracts themselves,
 * so the two cannot drift apart.
 */
#include "kova/contracts/json/capability.h"
#include "kova/json/declare.h"

namespace kova::json {

template <>
struct Describe<contracts::Capability> {
  static constexpr std::string_view name = "Capability";
  // A capability is written as its dotted id, such as "work.change", and not as its camel-case
  // kind.
  static constexpr auto names = contracts::kCapabilityIds;
};

template <>
struct Describe<contracts::RiskClass> {
  static constexpr std::string_view name = "RiskClass";
  static constexpr auto names = contracts::kRiskClassTexts;
};

template <>
struct Describe<contracts::ConfirmationRequirement> {
  static constexpr std::string_view name = "ConfirmationRequirement";
  static constexpr auto names = contracts::kConfirmationTexts;
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::contracts::Capability);
KOVA_JSON_DECLARE(kova::contracts::RiskClass);
KOVA_JSON_DECLARE(kova::contracts::ConfirmationRequirement);
