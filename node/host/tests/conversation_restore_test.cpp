// The node continues the conversation saved in its store file within the
// last day, through a real scene host.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "kova/conversation/history.h"
#include "kova/conversation_storage/context.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/scene_host.h"
#include "effects_test_support.h"

namespace kova::node_host::testing {
namespace conversation_restore_test {

class ConversationRestoreTest : public HostStoreTest {
 protected:
  // Saves `history` as written `age_ms` before the node's clock, then
  // opens the node over the folder; what it continues.
  std::vector<conversation::ConversationTurn> opened_with(const std::string& history,
                                                          std::int64_t age_ms) {
    const std::int64_t now_ms = at(3600).seconds() * 1000;
    store_->with_connection([&](sql::Connection& db) {
      EXPECT_TRUE(conversation_storage::save(db, "active", history, now_ms - age_ms));
    });
    store_.reset();
    SceneHost::Start started = SceneHost::start();
    auto* host = std::get_if<SceneHost>(&started);
    if (host == nullptr) {
      ADD_FAILURE() << "no scene host";
      return {};
    }
    LegacyNode::Options options;
    options.clock = [] { return core::LocalNow{.utc = at(3600), .offset_seconds = 0}; };
    const std::unique_ptr<LegacyNode> node =
        LegacyNode::assemble(std::move(*host), std::move(options));
    return node->conversation().turns();
  }

  ScopedDataDir data_{dir_.path()};
};

constexpr const char* kExchange =
    R"([{"role":"user","text":"привет"},{"role":"assistant","text":"Привет!"}])";

TEST_F(ConversationRestoreTest, AHistorySavedWithinTheDayIsContinued) {
  const auto turns = opened_with(kExchange, 86'400'000);
  ASSERT_EQ(turns.size(), 2U);
  EXPECT_EQ(turns[0].text, "привет");
  EXPECT_EQ(turns[1].role, conversation::ConversationRole::Assistant);
}

TEST_F(ConversationRestoreTest, AHistoryOlderThanADayStartsEmpty) {
  EXPECT_TRUE(opened_with(kExchange, 86'400'001).empty());
}

TEST_F(ConversationRestoreTest, ATextThatIsNoHistoryStartsEmpty) {
  EXPECT_TRUE(opened_with(R"({"history":[]})", 0).empty());
}

}  // namespace conversation_restore_test
}  // namespace kova::node_host::testing
