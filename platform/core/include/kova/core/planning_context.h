// The planning context: what the planner of an intent's domain needs to
// know of that domain's state (today's tasks, the selected project, ...).
// The engine only hands it through to the planner.
#pragma once

#include "kova/contracts/capability.h"

namespace kova::core {

struct PlanningContext {
  // The domain whose planner this context serves; an intent of another
  // domain cannot be planned with it.
  contracts::ContractDomain domain = contracts::ContractDomain::Day;
};

}  // namespace kova::core
