// The engine over the core's own planner and policy.
#include "kova/engine/core_services.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "kova/contracts/json/envelope.h"
#include "kova/json/api.h"

namespace kova::engine::testing {
namespace {

TEST(SystemCoreServicesTest, RunsACataloguePlanThroughTheEngine) {
  // A day plan: the day planner is not installed, so planning an intent is
  // refused, while the plan itself is judged by the catalogue and runs.
  SystemCoreServices core;
  InMemoryJournal journal(core);
  ManualRuntime runtime(kT0);
  ScriptedExecutor executor;
  ScriptedVerifier verifier;
  executor.set_default(observe_from(journal));
  verifier.set_default(verify_samples());
  const OperationEngine engine(journal, executor, verifier, runtime, core);

  const Plan plan = Samples::day_create(1, kT0);
  const auto outcome = engine.dispatch_plan(plan, std::nullopt);
  ASSERT_TRUE(outcome.has_value());
  const auto* end = std::get_if<TerminalOutcome>(&outcome->v);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->receipt.outcome, contracts::ReceiptOutcome::Succeeded);
  EXPECT_EQ(executor.calls(), 1u);

  const core::PlanningContext context{.domain = contracts::ContractDomain::Day};
  const auto intent = json::from_text<contracts::Intent>(
      R"({"kind":"dayTaskDelete","payload":{"intentId":"01234567-89ab-cdef-0123-456789abcdef",)"
      R"("taskId":"6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c","dayId":"2025-03-01",)"
      R"("expectedTaskRevision":0}})");
  ASSERT_TRUE(intent.has_value());
  EXPECT_EQ(engine.dispatch_intent_with_origin(types::OperationOrigin::manual(), *intent, context),
            EngineResult<OperationOutcome>(
                std::unexpected(EngineError::core(CoreError::plan_invariant()))));
}

}  // namespace
}  // namespace kova::engine::testing
