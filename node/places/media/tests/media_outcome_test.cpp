// Finished media jobs shown by the node, and the order drafts' forms
// taking their fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "kova/place_media/place.h"
#include "legacy_node_test_support.h"

namespace kova::node_host {
namespace {

using namespace legacy_node_testing;

class MediaOutcome : public LegacyNodeTest {
 protected:
  // The node's media place.
  [[nodiscard]] place_media::MediaPlace& media() const {
    auto* place =
        dynamic_cast<place_media::MediaPlace*>(node_->find_place(place_media::kPlaceName));
    if (place == nullptr) throw std::runtime_error("no media place");
    return *place;
  }
};

TEST_F(MediaOutcome, FinishedMediaJobsBecomeScreensAndFormsTakeTheirFields) {
  open();
  const std::uint64_t before = node_->offers().generation();
  // A check whose draft was dropped shows nothing; the offers are new all the same.
  media().show_media_outcome(session::MediaJobKind::ImageCheck,
                             session::MediaCheckResult{"Галерея"});
  EXPECT_TRUE(shows().empty());
  EXPECT_EQ(node_->offers().generation(), before + 1);

  media().show_media_outcome(
      session::MediaJobKind::ImageGeneration,
      session::MediaGenerationResult{session::Ended{contracts::ReceiptOutcome::Failed, {}},
                                     session::artifact::NotRead{}});
  const std::vector<Show> failed = shows();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].view.line,
            (wire::Line{.text = "Нарисовать не получилось.", .mark = Mark::Failed}));
  ASSERT_EQ(failed[0].view.actions.size(), 1u);
  EXPECT_EQ(failed[0].view.actions[0].verb, "Запросить снова");

  // The picture's form takes its own field; a video field without a video
  // draft is not taken.
  media().media_drafts().image = media_domain::ImageDraft{.id = "ab12cd34"};
  const auto fill = [&](const char* field, const char* value) {
    return node_->send(wire::Request{
        wire::Request::Fill{.field = *types::FieldId::try_from(field), .value = value}});
  };
  EXPECT_TRUE(fill("media.image.ab12cd34", "кот"));
  EXPECT_EQ(media().media_drafts().image->prompt, "кот");
  EXPECT_EQ(fill("media.video.ab12cd34", "море"), std::unexpected(Refusal::Stale));
}

}  // namespace
}  // namespace kova::node_host
