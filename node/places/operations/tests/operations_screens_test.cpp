// The operations screens through a real scene host and node on a real store
// file: "открой историю" lists the operations waiting for the user 32 to a
// page, the next page holds the 33rd, a waiting operation's status offers
// its confirmation and its cancel, the cancel ends it, and the journal's
// recent operations open on the history screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/contracts/web.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/place_operations/place.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace operations_screens_test {

using Show = wire::Event::Show;
namespace c = contracts;

class OperationsScreens : public NodeScreensTest {
 protected:
  // Puts `count` browser bridge connections in the journal, each waiting
  // for the user.
  void operations_awaiting(int count) {
    const std::optional<store::SqliteStore> store = node_->scene_host().store();
    ASSERT_TRUE(store);
    for (int i = 0; i < count; ++i) {
      const c::Uuid intent_id = c::Uuid::new_v4();
      const c::Intent intent{c::web::Intent{c::web::BridgeConnectIntent{intent_id, 60}}};
      auto status = dispatch_intent(
          *store, intent,
          host_effects::planning_context(intent_id, host_effects::canonical_host_now(),
                                         host_effects::NoBinding{}),
          core::WebContext{});
      ASSERT_TRUE(status && status->is_pending());
    }
  }
};

TEST_F(OperationsScreens, WaitingOperationsComeAPageAtATimeAndOneIsDecidedFromItsStatus) {
  ASSERT_NO_FATAL_FAILURE(operations_awaiting(33));
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = "открой историю"}}));
  const Show first = settled();
  EXPECT_EQ(first.view.name, "Операции");
  EXPECT_EQ(first.view.line.text, place_operations::kPendingLine);
  ASSERT_EQ(first.view.rows.size(), 32U);
  EXPECT_EQ(first.view.rows[0].meta, "Ждёт решения");
  EXPECT_EQ(action_verbs(first.view), (std::vector<std::string>{"Показать ещё", "Недавние"}));

  const Show second = act(first, "Показать ещё");
  ASSERT_EQ(second.view.rows.size(), 1U);
  EXPECT_EQ(action_verbs(second.view), std::vector<std::string>{"Недавние"});

  ASSERT_TRUE(second.view.rows[0].open);
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = second.view.rows[0].open->checked().value(), .version = second.version}}));
  const Show status = settled();
  const std::vector<std::string> verbs = action_verbs(status.view);
  ASSERT_FALSE(verbs.empty());
  EXPECT_EQ(verbs.front(), "Подтвердить");
  EXPECT_NE(std::ranges::find(verbs, "Отменить"), verbs.end());
  // The cancel ends it: no operation waits on the next reading but the 32.
  (void)act(status, "Отменить");
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = "открой историю"}}));
  const Show after = settled();
  EXPECT_EQ(after.view.rows.size(), 32U);
  EXPECT_EQ(action_verbs(after.view), std::vector<std::string>{"Недавние"});

  const Show recent = act(after, "Недавние");
  EXPECT_EQ(recent.view.rows.size(), 33U);
}

TEST_F(OperationsScreens, AnEmptyJournalWaitsForNothing) {
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = "открой историю"}}));
  const Show none = settled();
  EXPECT_EQ(none.view.line.text, place_operations::kNothingPendingLine);
  EXPECT_TRUE(none.view.rows.empty());
}

}  // namespace operations_screens_test
}  // namespace kova::node_host::testing
