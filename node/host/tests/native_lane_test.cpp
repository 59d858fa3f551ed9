// Native effects through the real engine, the host's effects and a real
// store: the volume set with pactl on a private sound server, an answer for
// another operation, and a day task beside them.
#include <gtest/gtest.h>

#include "effects_test_support.h"
#include "kova/contracts/machine.h"
#include "kova/engine/engine.h"
#include "kova/node_host/host_effects.h"
#include "kova/os/audio/testing/sound_server.h"
#include "kova/os/native/executor.h"
#include "kova/os/native/machine.h"
#include "kova/task_storage/current_tasks.h"
#include "kova/testkit/scoped_env.h"

namespace native_lane_test {

using namespace kova;
using namespace kova::node_host;
using namespace kova::node_host::testing;
namespace machine = contracts::machine;

// Answers every request as done, for an operation of its own choosing.
class EchoingAdapter final : public os::native::NativeAdapter {
 public:
  // With no id given the adapter echoes the request's own operation, which makes it an honest
  // answer.
  explicit EchoingAdapter(std::optional<contracts::Uuid> echo) : echo_(echo) {}
  std::expected<os::native::NativeOutcome, os::native::Unsupported> execute(
      const os::native::NativeRequest& request) override {
    ++calls;
    return os::native::NativeOutcome{
        echo_.value_or(request.operation_id), os::native::NativeStatus::Done, {}};
  }
  int calls = 0;

 private:
  std::optional<contracts::Uuid> echo_;
};

class NativeLane : public HostStoreTest {
 protected:
  // Runs one volume change from intent to end over the fixture's store, with effects and an engine
  // built for this call. The level must be one that VolumeLevel accepts, since the result of
  // try_new is dereferenced directly.
  engine::TerminalOutcome set_volume(const NativeEffects& native, std::uint8_t level,
                                     const contracts::Uuid& intent_id) {
    HostEffects effects = HostEffects::assemble(*store_, native);
    const engine::OperationEngine engine(effects.store(), effects, effects, runtime_,
                                         host_core::services());
    // Both ids are derived from the intent's id under different labels, so a test that passes a
    // new intent id gets a new operation and plan.
    const core::PlanningContext planned{
        .domain = contracts::ContractDomain::Machine,
        .operation_id = host_effects::derived_id(intent_id, "operation"),
        .plan_id = host_effects::derived_id(intent_id, "plan"),
        .planned_at = now()};
    auto outcome = engine.dispatch_intent_with_origin(
        types::OperationOrigin::manual(),
        contracts::Intent{machine::Intent{
            machine::SetVolumeIntent{intent_id, *machine::VolumeLevel::try_new(level)}}},
        planned);
    // A fatal assertion cannot be used in a function that returns a value. On failure the test is
    // marked failed and an empty outcome goes back to the caller.
    EXPECT_TRUE(outcome.has_value());
    if (!outcome) return {};
    const auto* ended = std::get_if<engine::TerminalOutcome>(&outcome->v);
    EXPECT_NE(ended, nullptr);
    return ended != nullptr ? *ended : engine::TerminalOutcome{};
  }

  // "<state> <evidence kind>" of each journal row, in row order.
  std::vector<std::string> journal() {
    // Joining text with NULL gives NULL in SQL, so coalesce puts '-' where a row has no evidence
    // and the state stays readable.
    return texts(
        "SELECT state || ' ' || coalesce(json_extract(evidence_json, '$.kind'), '-') "
        "FROM operation_journal ORDER BY rowid");
  }
};

TEST_F(NativeLane, AVolumeChangeRunsOnTheMachineAndEndsVerified) {
  os::audio::testing::PrivateSoundServer sound;
  if (!sound.ready()) GTEST_SKIP() << "no pulseaudio here";
  // Points the sound clients at the private server until the test ends. It has to be set before
  // the change, or the volume of the machine's own server would be the one set.
  const testkit::ScopedEnv pulse("PULSE_SERVER", sound.address());

  const auto ended =
      set_volume(NativeEffects{dir_.path()}, 35, uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0a1"));
  EXPECT_EQ(ended.receipt.outcome, contracts::ReceiptOutcome::Succeeded);
  EXPECT_EQ(ended.receipt.capability, contracts::Capability::AutomationVolumeSet);
  ASSERT_TRUE(ended.projection.has_value());
  const auto* projection = ended.projection->as<machine::Projection>();
  ASSERT_NE(projection, nullptr);
  EXPECT_EQ(std::get<machine::VolumeProjection>(projection->v).level.value(), 35);
  // Read back from the sound server, apart from what the receipt and the projection claim.
  EXPECT_EQ(os::native::system_volume(), 35);
  EXPECT_EQ(journal(), (std::vector<std::string>{"succeeded automationVolumeChanged"}));

  // A day task in the same journal still goes to the store.
  const DayCreation creation = day_creation(uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0a2"), now());
  // Assembled with native effects as before, so it is the kind of intent that sends this operation
  // to the store and not to the machine.
  HostEffects effects = HostEffects::assemble(*store_, NativeEffects{dir_.path()});
  const engine::OperationEngine engine(effects.store(), effects, effects, runtime_,
                                       host_core::services());
  auto day = engine.dispatch_intent_with_origin(types::OperationOrigin::manual(), creation.intent,
                                                creation.context);
  ASSERT_TRUE(day.has_value());
  EXPECT_EQ(std::get<engine::TerminalOutcome>(day->v).receipt.outcome,
            contracts::ReceiptOutcome::Succeeded);
  // The volume change left a journal row but no task, so the day task is the one projection.
  EXPECT_EQ(task_storage::current_task_projections(*store_)->size(), 1U);
}

TEST_F(NativeLane, AnAnswerForAnotherOperationLeavesItUnknown) {
  // This id differs from the operation id that set_volume derives from its intent, so the answer
  // cannot match the request.
  const auto adapter =
      std::make_shared<EchoingAdapter>(uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0ff"));
  const auto ended = set_volume(NativeEffects{dir_.path(), adapter}, 20,
                                uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0a3"));
  // The adapter was reached, and the mismatch did not make the engine ask again.
  EXPECT_EQ(adapter->calls, 1);
  // Done for another operation proves nothing about this one: the volume may or may not have
  // changed, so the end is neither success nor failure.
  EXPECT_EQ(ended.receipt.outcome, contracts::ReceiptOutcome::Unknown);
  ASSERT_TRUE(ended.receipt.error.has_value());
  EXPECT_EQ(*ended.receipt.error,
            (contracts::OperationError{contracts::OperationErrorCode::EvidenceMismatch, true}));
  // The answer is not kept as evidence, hence the '-'.
  EXPECT_EQ(journal(), (std::vector<std::string>{"unknown -"}));
}

}  // namespace native_lane_test
