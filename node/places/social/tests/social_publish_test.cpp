// A publication sent through the node's social module on a real store:
// sent at once twice it reaches one operation, scheduled twice one run and
// one operation, whose identifiers both derive from the intent's own.
#include <gtest/gtest.h>

#include "kova/contracts/workflow.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_social/social.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace kova::node_host {
namespace social_publish_test {

namespace cs = contracts::social;

class SocialPublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::testing::open_new_store(dir_.file("kova.sqlite3"));
    ASSERT_TRUE(opened.has_value());
    store_.emplace(*std::move(opened));
  }

  [[nodiscard]] cs::PublishIntent intent(std::optional<cs::PublicationWindow> schedule) const {
    return cs::PublishIntent{
        .intent_id = contracts::Uuid::new_v4(),
        .payload = cs::Payload{
            .publication = cs::Publication{.account = {cs::Platform::Telegram, "-1001"},
                                           .title = *cs::Title::try_new("Анонс"),
                                           .body = *cs::Body::try_new("Завтра новый выпуск."),
                                           .visibility = cs::Visibility::Public,
                                           .revision = 1},
            .target = std::nullopt,
            .connection_revision = contracts::Uuid::new_v4(),
            .schedule = std::move(schedule),
            .media = std::nullopt}};
  }

  testkit::TempDir dir_;
  std::optional<store::SqliteStore> store_;
  contracts::Timestamp now_ = host_effects::canonical_host_now();
};

TEST_F(SocialPublishTest, AnImmediatePublicationSentTwiceIsOneOperation) {
  const cs::PublishIntent sent = intent(std::nullopt);
  const auto first = social::publish(*store_, sent, now_);
  ASSERT_TRUE(first.has_value()) << first.error().code();
  EXPECT_EQ(first->operation_id(), host_effects::derived_id(sent.intent_id, "operation"));
  const auto again = social::publish(*store_, sent, now_);
  ASSERT_TRUE(again.has_value()) << again.error().code();
  EXPECT_EQ(again->operation_id(), first->operation_id());
  EXPECT_EQ(*again, *first);
}

TEST_F(SocialPublishTest, AScheduledPublicationSentTwiceIsOneRunWithOneOperation) {
  const auto not_before = *contracts::Timestamp::from_parts(now_.seconds() + 3600, 0);
  const cs::PublishIntent sent = intent(cs::PublicationWindow{
      .not_before = not_before,
      .expires_at = *contracts::Timestamp::from_parts(not_before.seconds() + 300, 0)});
  const auto first = social::publish(*store_, sent, now_);
  ASSERT_TRUE(first.has_value()) << first.error().code();
  const auto run = store_->workflow_run(social::schedule_run_id(sent.intent_id));
  ASSERT_TRUE(run.has_value());
  ASSERT_TRUE(run->has_value());
  ASSERT_EQ((*run)->steps().size(), 1U);
  EXPECT_EQ((*run)->steps()[0].operation_id, first->operation_id());

  const auto again = social::publish(*store_, sent, now_);
  ASSERT_TRUE(again.has_value()) << again.error().code();
  EXPECT_EQ(again->operation_id(), first->operation_id());
  const auto same_run = store_->workflow_run(social::schedule_run_id(sent.intent_id));
  ASSERT_TRUE(same_run.has_value() && same_run->has_value());
  EXPECT_EQ((*same_run)->steps()[0].operation_id, first->operation_id());
}

}  // namespace social_publish_test
}  // namespace kova::node_host
