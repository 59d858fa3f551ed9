// The brain settings' request through the node, over a scene host whose
// workers are the test's own channel ends: its unkeyed answer and a worker
// that is absent.
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "kova/place_settings/place.h"
#include "legacy_node_test_support.h"
#include "settings_place_of.h"

namespace kova::place_settings {
namespace brain_settings_test {

using namespace node_host::legacy_node_testing;
using node_host::JobResult;
using node_host::LegacyNode;
using node_host::SceneHost;
using testing::settings_place;
namespace job_results = node_host::job_results;
namespace scene_jobs = node_host::scene_jobs;

class BrainSettingsTest : public LegacyNodeTest {};

TEST_F(BrainSettingsTest, ARequestForAnAbsentWorkerIsRefusedBusy) {
  SceneHost::Parts parts;
  parts.data_dir = temp_.path();
  node_ = LegacyNode::assemble(SceneHost(std::move(parts)));
  EXPECT_EQ(settings_place(*node_).request_brain_settings(std::nullopt),
            std::unexpected(Refusal::Busy));
  EXPECT_EQ(node_->pending_jobs(), 0u);
}

TEST_F(BrainSettingsTest, TheBrainSettingsOutcomeIsTakenOnlyForTheAwaitedRequest) {
  open();
  ASSERT_TRUE(settings_place(*node_).request_brain_settings(std::nullopt));
  const auto job = jobs_->try_recv();
  ASSERT_TRUE(job);
  const auto& request = std::get<scene_jobs::BrainSettings>(job->v);
  EXPECT_FALSE(request.change);
  EXPECT_TRUE(job->key.empty());
  // The read is awaited on its own line.
  EXPECT_EQ(shows().at(0).view,
            (wire::NodeView{.kind = Kind::Ack,
                            .line = {.text = "Мозг и модель", .mark = Mark::Loading}}));

  // Another request's outcome is not this one's.
  ASSERT_EQ(results_->try_send(JobResult{job_results::BrainSettings{
                .request = contracts::Uuid::new_v4(), .save = false, .summary = std::nullopt}}),
            node_runtime::SendResult::Sent);
  EXPECT_TRUE(poll().empty());
  ASSERT_EQ(results_->try_send(JobResult{job_results::BrainSettings{
                .request = request.request, .save = false, .summary = std::nullopt}}),
            node_runtime::SendResult::Sent);
  EXPECT_EQ(
      shows().at(0).view,
      (wire::NodeView{.kind = Kind::Ack,
                      .line = {.text = "Не удалось прочитать настройки.", .mark = Mark::Failed}}));
  // The wait is over: the same outcome again shows nothing.
  ASSERT_EQ(results_->try_send(JobResult{job_results::BrainSettings{
                .request = request.request, .save = false, .summary = std::nullopt}}),
            node_runtime::SendResult::Sent);
  EXPECT_TRUE(poll().empty());
}

}  // namespace brain_settings_test
}  // namespace kova::place_settings
