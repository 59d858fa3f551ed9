// The core services of the host register the domains' modules, whose
// planners and policies the core dispatches to, before anything plans.
#include <gtest/gtest.h>

#include "kova/core/domain_registry.h"
#include "kova/core/planner.h"
#include "kova/core/policy.h"
#include "kova/node_host/host_core.h"
#include "kova/social/module.h"

namespace kova::node_host {
namespace host_core_domains_test {

TEST(HostCoreDomains, ServicesRegisterTheSocialPlannerAndPolicy) {
  (void)host_core::services();
  constexpr auto kSocial = contracts::ContractDomain::Social;
  EXPECT_EQ(&core::domain_module(kSocial), &social::module());
  EXPECT_EQ(core::domain_module(kSocial).planner, social::module().planner);
  EXPECT_EQ(core::domain_module(kSocial).effect_builder, social::module().effect_builder);
  EXPECT_EQ(core::domain_module(kSocial).policy, social::module().policy);
  EXPECT_NE(social::module().planner, nullptr);
}

}  // namespace host_core_domains_test
}  // namespace kova::node_host
