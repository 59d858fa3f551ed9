// Prepared intents through the one dispatch road, on a real store and the
// engine over the host's effects, with an adapter that records what reached
// the browser.
#include "kova/node_host/dispatch_intent.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "effects_test_support.h"
#include "kova/node_host/web.h"
#include "kova/os/native/executor.h"

namespace dispatch_intent_test {

using namespace kova;
using namespace kova::node_host;
using namespace kova::node_host::testing;
namespace cw = contracts::web;

// A clock with a sub-millisecond part, which no plan may keep.
contracts::Timestamp fine_clock() noexcept {
  return at(10, 123'456'789);
}
contracts::Timestamp later_clock() noexcept {
  return at(70, 5);
}

class DispatchIntent : public HostStoreTest {
 protected:
  NativeEffects native() { return NativeEffects{dir_.path(), adapter_}; }
  cw::OpenWebLinkIntent link(const char* intent) {
    return {.intent_id = uuid(intent), .link = *cw::WebLink::try_new("https://example.org/kova")};
  }
  std::shared_ptr<RecordingAdapter> adapter_ = std::make_shared<RecordingAdapter>();
};

TEST_F(DispatchIntent, TheSameWebLinkTwiceIsOneOperationAndOneHandOver) {
  const auto intent = link("7c1e2d3c-4b5a-4978-8695-a4b3c2d1e0b1");
  const auto first = web::open_web_link(*store_, intent, native(), &fine_clock);
  ASSERT_TRUE(first.has_value());
  ASSERT_FALSE(first->is_pending());
  const auto& ended = std::get<contracts::TerminalOperation>(first->v);
  EXPECT_EQ(ended.receipt.outcome, contracts::ReceiptOutcome::Succeeded);
  EXPECT_EQ(ended.operation_id, host_effects::derived_id(intent.intent_id, "operation"));

  // Later, at another time: the stored plan's time is kept, so the journal
  // answers the first operation.
  const auto second = web::open_web_link(*store_, intent, native(), &later_clock);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(adapter_->requests.size(), 1U);
  EXPECT_EQ(texts("SELECT operation_id FROM operation_journal").size(), 1U);

  // The plan was made at whole milliseconds.
  const auto planned = texts(
      "SELECT COALESCE(json_extract(plan_json,'$.payload.plannedAt'),"
      "json_extract(plan_json,'$.plannedAt')) FROM "
      "operation_journal");
  ASSERT_EQ(planned.size(), 1U);
  EXPECT_EQ(planned[0], "2025-03-01T09:00:10.123Z");
}

TEST_F(DispatchIntent, OneIntentIdTwiceThroughTheRoadLeavesOneJournalRow) {
  const contracts::Uuid intent_id = uuid("7c1e2d3c-4b5a-4978-8695-a4b3c2d1e0b2");
  const contracts::Intent intent{cw::Intent{link("7c1e2d3c-4b5a-4978-8695-a4b3c2d1e0b2")}};
  HostEffects effects = HostEffects::assemble(*store_, native());
  const auto run = [&](contracts::Timestamp planned_at) {
    return dispatch_intent(
        effects, intent,
        host_effects::planning_context(intent_id, planned_at, host_effects::NoBinding{}),
        core::WebContext{}, &fine_clock);
  };
  const auto first = run(at(10));
  const auto second = run(at(20));
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(texts("SELECT operation_id FROM operation_journal").size(), 1U);
  EXPECT_EQ(adapter_->requests.size(), 1U);
}

TEST_F(DispatchIntent, APlannerRefusalWritesNoJournalRow) {
  // A bridge session of no seconds is refused by the web planner.
  const contracts::Uuid intent_id = uuid("7c1e2d3c-4b5a-4978-8695-a4b3c2d1e0b3");
  const contracts::Intent intent{
      cw::Intent{cw::BridgeConnectIntent{.intent_id = intent_id, .max_seconds = 0}}};
  HostEffects effects = HostEffects::assemble(*store_, native());
  const auto refused = dispatch_intent(
      effects, intent, host_effects::planning_context(intent_id, at(10), host_effects::NoBinding{}),
      core::WebContext{}, &fine_clock);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().job(), JobError::Refused);
  EXPECT_EQ(refused.error().desktop().code(), "desktop.invalid_input");
  EXPECT_TRUE(texts("SELECT operation_id FROM operation_journal").empty());
  EXPECT_EQ(adapter_->requests.size(), 0U);
}

}  // namespace dispatch_intent_test
